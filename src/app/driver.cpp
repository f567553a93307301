#include "app/driver.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/colour_choice.h"
#include "app/exit_status.h"
#include "app/header_texts.h"
#include "app/setting_warnings.h"
#include "app/settings_edit.h"
#include "app/target_name.h"
#include "config/config_record.h"
#include "config/console_lines.h"
#include "config/password_encoding.h"
#include "config/target_files.h"
#include "dialogue/hot_key_dialog.h"
#include "dialogue/text_field.h"
#include "screen/bios.h"
#include "screen/pc_keys.h"
#include "screen/pc_machine.h"
#include "screen/window_kit.h"

namespace app {
namespace {

// The main window fills the screen: its frame is the screen's outer edge.
constexpr int MainWidth = 78;
constexpr int MainHeight = 23;
constexpr int HeaderColumn = 3;
// Screen row 4, just below the three header lines (window rows 0 to 2).
constexpr int SeparatorScreenRow = 4;
constexpr std::uint8_t SingleLine = 0xC4;

constexpr int NameRow = 5;
constexpr int NotFoundColumn = 1;
constexpr int AlteredColumn = 25;
constexpr int PasswordRow = 12;
constexpr int PasswordColumn = 24;
constexpr char PasswordFill = ' ';

void clearSecret(void* bytes, std::size_t size) { ::explicit_bzero(bytes, size); }

void printReason(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "razereze: %s%s%s\n", what.c_str(), why.empty() ? "" : ": ", why.c_str());
}

// A prompt that could not be edited (result 0) gave the user no chance to answer; it
// ends the run as Escape does rather than going on with an answer nobody gave.
bool endsTheRun(int promptResult) {
  return promptResult == pc::keys::EscapeChar || promptResult == 0;
}

class Run {
 public:
  Run(std::string targetName, config::EditTarget& files, RunGuard& guard)
      : fieldName_(std::move(targetName)), edit_(guard, files, [this] { closeScreen(); }) {}
  ~Run() { clearSecret(&record_, sizeof record_); }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  int execute();
  // Once the edit is done and its lines printed: what was stored that may not do what the
  // user meant.
  void printWarnings() const { app::printWarnings(warnings_); }
  void printNotices() { edit_.printNotices(); }

 private:
  struct Opened {
    RunStep step = RunStep::goOn();
    bool askedForName = false;  // the not-found prompt was shown
  };

  void drawHeader();
  using NameFromField = std::string (*)(std::string_view shownName, const char* fieldText);
  [[nodiscard]] int namePrompt(int column, const char* prompt, NameFromField takeName);
  [[nodiscard]] Opened openAndCopy();
  [[nodiscard]] RunStep confirmName();
  [[nodiscard]] RunStep askPassword();
  void chooseHotKey();
  [[nodiscard]] int writeAndReplace();

  void closeScreen();
  [[nodiscard]] RunStep cancel();

  // The name the file-name fields show and hand back; the file opened goes by
  // edit_.targetName().
  std::string fieldName_;
  dialogue::ColourScheme scheme_{};
  WindowHandle mainWindow_ = nullptr;
  // Closes the screen before it prints anything.
  SettingsEdit edit_;
  config::ConfigRecord record_{};
  std::vector<std::string> warnings_;
};

int Run::execute() {
  scheme_ = schemeForEquipment(bios::equipmentList());
  wn_startup();
  wn_retrace(0);
  mainWindow_ = wn_create(0, 0, 0, MainWidth, MainHeight, scheme_.mainAttr, scheme_.mainAttr);
  if (mainWindow_ == nullptr) {
    const std::string why = wn_failure();
    wn_shutdown();
    printReason("cannot open the main window", why);
    return ExitNoScreen;
  }
  drawHeader();

  if (const RunStep step = openAndCopy().step; step.endsTheRun()) return step.exitStatus();
  if (const RunStep step = confirmName(); step.endsTheRun()) return step.exitStatus();
  if (const RunStep step = askPassword(); step.endsTheRun()) return step.exitStatus();
  config::encodePassword(record_);
  chooseHotKey();
  return writeAndReplace();
}

// A hot key chosen now that fires on a key alone is warned of: where the terminal sends
// Ctrl with a digit as the plain digit, the user pressed Ctrl and got UNDEF-.
void Run::chooseHotKey() {
  const std::uint8_t scanBefore = record_.hotKeyScan;
  const std::uint8_t shiftBefore = record_.hotKeyShift;
  if (!dialogue::chooseHotKey(record_, scheme_)) {
    // Stops where it is: the main window stays up, the working copy stays a complete
    // copy of the target, and the target is untouched.
    clearSecret(&record_, sizeof record_);
    const std::string message = "razereze: cannot open the hot-key dialog: " + wn_failure() + "\n";
    pc::endProgramAtOnce(ExitNoScreen, message.c_str());
  }
  const bool changed = record_.hotKeyScan != scanBefore || record_.hotKeyShift != shiftBefore;
  if (const auto warning = plainHotKeyWarning(record_); changed && warning)
    warnings_.push_back(*warning);
}

void Run::drawHeader() {
  wn_puts(mainWindow_, 0, HeaderColumn, TitleText.data());
  wn_puts(mainWindow_, 1, HeaderColumn, RightsText.data());
  wn_puts(mainWindow_, 2, HeaderColumn, CreditText.data());
  vid_setpos(0, SeparatorScreenRow, 1);
  vid_repchar(0, SingleLine, scheme_.mainAttr, MainWidth);
}

// Both file-name prompts edit a copy of the name's first cells; `takeName` makes the name
// of what the field hands back.
int Run::namePrompt(int column, const char* prompt, NameFromField takeName) {
  NameFieldBuffer buffer = nameFieldBuffer(fieldName_);
  const int result =
      wn_gtext(FieldModeEditNow, nullptr, 0, mainWindow_, NameRow, column, prompt,
               scheme_.fieldAttr, NameFieldFill, NameFieldWidth, buffer.data(), NameHelp, "");
  fieldName_ = takeName(fieldName_, buffer.data());
  return result;
}

// The not-found prompt asks for another name whatever kept a name from opening. When the
// user gives up, why the last name that is there could not be opened (a directory, no
// permission) is said once the screen is closed, in --set's words; a name that nothing
// has needs no more words than the prompt's.
Run::Opened Run::openAndCopy() {
  Opened opened;
  std::optional<std::string> whyNotOpened;
  while (const auto failure = edit_.openTarget(fieldName_)) {
    if (failure->kind != config::Failure::Kind::NotFound && !fieldName_.empty())
      whyNotOpened = edit_.cannotOpenLine(*failure);
    opened.askedForName = true;
    if (endsTheRun(namePrompt(NotFoundColumn, NotFoundPrompt, retriedName))) {
      opened.step = cancel();
      if (whyNotOpened) printReason(*whyNotOpened, "");
      return opened;
    }
  }
  fieldName_ = edit_.targetName();
  opened.step = edit_.copyAndRead(record_);
  return opened;
}

// A name changed here opens and copies that file in place of the first one, so that the
// file replaced at the end is always the file that was read. A name that needed the
// not-found prompt comes back here to be confirmed, as at the start.
RunStep Run::confirmName() {
  for (;;) {
    if (endsTheRun(namePrompt(AlteredColumn, AlteredPrompt, nameFromField))) return cancel();
    if (fieldName_ == edit_.targetName()) return RunStep::goOn();
    if (!edit_.discardCopy()) return RunStep::endHere(ExitFileFailure);
    const Opened opened = openAndCopy();
    if (opened.step.endsTheRun() || !opened.askedForName) return opened.step;
  }
}

// The password is typed straight into the record, so no other copy of it exists.
RunStep Run::askPassword() {
  char* text = config::passwordText(record_);
  constexpr std::size_t TextBytes = config::PasswordLength + 1;
  const bool hadPassword = std::any_of(record_.passwordKeys.begin(), record_.passwordKeys.end(),
                                       [](std::uint8_t key) { return key != 0; });
  std::memset(text, 0, TextBytes);
  const int result = wn_ghidden(FieldModeEditNow, nullptr, 0, mainWindow_, PasswordRow,
                                PasswordColumn, PasswordPrompt, scheme_.fieldAttr, PasswordFill,
                                static_cast<int>(config::PasswordLength), text, PasswordHelp, "");
  if (endsTheRun(result)) {
    clearSecret(text, TextBytes);
    return cancel();
  }
  warnings_ = passwordWarnings(config::passwordSurprises({text, config::PasswordLength}),
                               PasswordOrigin::Field, hadPassword);
  return RunStep::goOn();
}

int Run::writeAndReplace() {
  closeScreen();
  return edit_.writeAndReplace(record_);
}

// What the edit has to say besides its outcome waits for the restored screen.
void Run::closeScreen() {
  if (mainWindow_ != nullptr) wn_close(mainWindow_);
  mainWindow_ = nullptr;
  wn_shutdown();
  edit_.printNotices();
}

RunStep Run::cancel() {
  closeScreen();
  return RunStep::endHere(edit_.discardCopy() ? ExitSuccess : ExitFileFailure);
}

}  // namespace

int runInteractive(std::string targetName, config::EditTarget& files, RunGuard& guard) {
  Run run(std::move(targetName), files, guard);
  const int status = run.execute();
  config::endConsoleLines(config::FinalLineFeed::OnTerminal);
  // Below the outcome; the warnings only for settings that were stored.
  run.printNotices();
  if (status == ExitSuccess) run.printWarnings();
  return status;
}

int runInteractive(std::string targetName, RunGuard& guard) {
  config::TargetFiles files;
  return runInteractive(std::move(targetName), files, guard);
}

}  // namespace app
