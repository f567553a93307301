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

TEST(InteractiveTargetName, ExactlyOneFileIsTheTarget) {
  const auto target = [](Arguments files) {
    app::CommandLine line;
    line.files = std::move(files);
    return app::interactiveTargetName(line);
  };
  EXPECT_EQ(target({}), "ZOD.COM");
  EXPECT_EQ(target({"OTHER.COM"}), "OTHER.COM");
  EXPECT_EQ(target({"A.COM", "B.COM"}), "ZOD.COM");
}

}  // namespace
