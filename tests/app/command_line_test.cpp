#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using app::Action;
using Arguments = std::vector<std::string>;

TEST(ParseCommandLine, OptionsAndFileNames) {
  struct Case {
    const char* name;
    Arguments arguments;
    Action action;
    Arguments files;
    std::optional<pc::DisplayKind> display;
  };
  // An absent display option stays nullopt instead of becoming a default, so a caller can tell
  // "not asked" from a choice. Options may follow file names until "--"; after it even "--mono" is
  // a file, which is why that row expects two files and no display.
  const Case cases[] = {
      {"nothing", {}, Action::Run, {}, std::nullopt},
      {"one file", {"OTHER.COM"}, Action::Run, {"OTHER.COM"}, std::nullopt},
      {"two files", {"A.COM", "B.COM"}, Action::Run, {"A.COM", "B.COM"}, std::nullopt},
      {"help", {"--help"}, Action::Help, {}, std::nullopt},
      {"version", {"--version"}, Action::Version, {}, std::nullopt},
      {"key tester", {"--keys"}, Action::KeyTester, {}, std::nullopt},
      {"mono", {"--mono", "ZOD.COM"}, Action::Run, {"ZOD.COM"}, pc::DisplayKind::Monochrome},
      {"color after the file",
       {"ZOD.COM", "--color"},
       Action::Run,
       {"ZOD.COM"},
       pc::DisplayKind::Colour},
      {"a lone dash is a file", {"-"}, Action::Run, {"-"}, std::nullopt},
      {"after --, a dash name is a file",
       {"--", "-odd.com", "--mono"},
       Action::Run,
       {"-odd.com", "--mono"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const app::ParsedCommandLine parsed = app::parseCommandLine(c.arguments);
    // ASSERT leaves the whole test at the first bad row, which keeps the dereferences below from
    // reaching an empty optional. The message after << is evaluated only when the assertion fails,
    // that is, when there is an error to read.
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    ASSERT_TRUE(parsed.commandLine);
    EXPECT_EQ(parsed.commandLine->action, c.action);
    EXPECT_EQ(parsed.commandLine->files, c.files);
    EXPECT_EQ(parsed.commandLine->display, c.display);
  }
}

TEST(ParseCommandLine, UsageErrorsSayWhatIsWrong) {
  struct Case {
    Arguments arguments;
    std::string message;
  };
  // When two options clash, the message for "--help --version" names the later one, so the order
  // of the arguments is part of what this row expects.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x", "ZOD.COM"}, "unknown option '-x'"},
      {{"--mono", "--color"}, "--mono and --color conflict"},
      {{"--help", "--version"}, "'--version' conflicts with an earlier option"},
      {{"--version", "ZOD.COM"}, "unexpected file name 'ZOD.COM'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const app::ParsedCommandLine parsed = app::parseCommandLine(c.arguments);
    EXPECT_FALSE(parsed.commandLine);
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ(parsed.error->message, c.message);
  }
}

TEST(ParseCommandLine, PaletteChoice) {
  struct Case {
    const char* name;
    Arguments arguments;
    std::optional<terminal::Palette> palette;
  };
  // Repeating the same palette is accepted, in the joined and the separate form alike; only two
  // different values conflict, as the error table below shows.
  const Case cases[] = {
      {"none given", {"ZOD.COM"}, std::nullopt},
      {"joined", {"--palette=terminal"}, terminal::Palette::Terminal},
      {"separate", {"--palette", "pc", "ZOD.COM"}, terminal::Palette::Pc},
      {"the same twice", {"--palette=pc", "--palette", "pc"}, terminal::Palette::Pc},
      {"with --color", {"--color", "--palette=terminal"}, terminal::Palette::Terminal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const app::ParsedCommandLine parsed = app::parseCommandLine(c.arguments);
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    EXPECT_EQ(parsed.commandLine->palette, c.palette);
  }
  struct Error {
    Arguments arguments;
    std::string message;
  };
  // A bare "--palette" with nothing after it and an empty "--palette=" are told apart: the first
  // lacks a value, the second has one that is not allowed. The clash with --mono is reported in
  // the same words whichever option comes first.
  const Error errors[] = {
      {{"--palette"}, "--palette needs pc or terminal"},
      {{"--palette=cga"}, "--palette takes pc or terminal"},
      {{"--palette="}, "--palette takes pc or terminal"},
      {{"--palette=pc", "--palette=terminal"}, "--palette=pc and --palette=terminal conflict"},
      {{"--mono", "--palette=pc"}, "--mono and --palette conflict"},
      {{"--palette=terminal", "--mono"}, "--mono and --palette conflict"},
      {{"--show", "--palette=pc"}, "--palette goes with the full-screen run"},
  };
  for (const Error& e : errors) {
    SCOPED_TRACE(e.message);
    const app::ParsedCommandLine parsed = app::parseCommandLine(e.arguments);
    EXPECT_FALSE(parsed.commandLine);
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ(parsed.error->message, e.message);
  }
}

TEST(ParseCommandLine, DiskImageAndPartition) {
  struct Case {
    const char* name;
    Arguments arguments;
    Action action;
    std::optional<std::string> image;
    std::optional<int> partition;
    Arguments files;
  };
  const std::vector<Case> cases = {
      {"full-screen run", {"--image", "DISK.IMG"}, Action::Run, "DISK.IMG", std::nullopt, {}},
      {"joined, with a partition and a file",
       {"--image=disk.img", "--partition=2", "GAMES\\ZOD.COM"},
       Action::Run,
       "disk.img",
       2,
       {"GAMES\\ZOD.COM"}},
      {"an image whose name looks like an option",
       {"--image", "--set", "--show"},
       Action::Show,
       "--set",
       std::nullopt,
       {}},
      {"with --set",
       {"--image", "a.img", "--set", "--no-password", "--partition", "5"},
       Action::Set,
       "a.img",
       5,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const app::ParsedCommandLine parsed = app::parseCommandLine(c.arguments);
    ASSERT_TRUE(parsed.commandLine) << parsed.error->message;
    EXPECT_EQ(parsed.commandLine->action, c.action);
    EXPECT_EQ(parsed.commandLine->image, c.image);
    EXPECT_EQ(parsed.commandLine->partition, c.partition);
    EXPECT_EQ(parsed.commandLine->files, c.files);
  }
  struct Error {
    Arguments arguments;
    const char* message;
  };
  for (const Error& e : std::vector<Error>{
           {{"--image"}, "--image needs a disk image"},
           {{"--image="}, "--image needs a disk image"},
           {{"--image", "a", "--image", "b"}, "--image given twice"},
           {{"--partition", "1"}, "--partition goes with --image"},
           {{"--image", "a", "--partition"}, "--partition needs a partition number"},
           {{"--image", "a", "--partition", "0"},
            "--partition takes a number from 1 to 999, not '0'"},
           {{"--image", "a", "--partition=-1"},
            "--partition takes a number from 1 to 999, not '-1'"},
           {{"--image", "a", "--partition=1x"},
            "--partition takes a number from 1 to 999, not '1x'"},
           {{"--image", "a", "--partition=1", "--partition=2"}, "--partition given twice"},
           {{"--image", "a", "--keys"}, "--image goes with the full-screen run, --show and --set"},
       }) {
    SCOPED_TRACE(e.message);
    const app::ParsedCommandLine parsed = app::parseCommandLine(e.arguments);
    EXPECT_FALSE(parsed.commandLine);
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ(parsed.error->message, e.message);
  }
}

TEST(InteractiveTargetName, ExactlyOneFileIsTheTarget) {
  // Sets nothing but the file list, so the other members keep their defaults and the result can
  // depend only on how many names were given.
  const auto target = [](Arguments files) {
    app::CommandLine line;
    line.files = std::move(files);
    return app::interactiveTargetName(line);
  };
  EXPECT_EQ(target({}), "ZOD.COM");
  EXPECT_EQ(target({"OTHER.COM"}), "OTHER.COM");
  // Two names do not select the first one: any count tried here other than one falls back to
  // ZOD.COM.
  EXPECT_EQ(target({"A.COM", "B.COM"}), "ZOD.COM");
}

}  // namespace
