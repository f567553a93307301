#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace config {

// A step on the files that failed, in words: what failed, the file it concerns and the
// system's reason, as one line without line feeds. Steps print nothing; the console lines
// (console_lines.h) show it once the screen is restored. A step that gives nothing back
// returns std::optional<Failure>; one that gives a value returns Outcome.
struct Failure {
  // What a caller may have to tell apart; most failures are only said.
  enum class Kind {
    Other,
    // Nothing has the name: the name to try next is the one that matches it ignoring case.
    NotFound,
    // The file was there, but the open call refused it (error says why)...
    OpenFailed,
    // ...and it has no write bit for anyone.
    MarkedReadOnly,
    // The file was found and opened, but what it holds could not be read.
    CannotRead,
    // The file ends before the record does, or is not as long as ZOD's program file.
    WrongLength,
    // The target could not take the backup's name: the line is "Could not create ... file."
    BackupRefused,
    // An ending signal waits: the step stopped part way, for the run to end.
    Interrupted,
    // Another run holds the lock past the wait.
    Busy,
    // The file system keeps no locks.
    LocksUnsupported,
  };

  std::string message;
  Kind kind = Kind::Other;
  // The errno of the call that failed; 0 when no call did.
  int error = 0;
};

// The lines of the failures every kind of target has, with the file as lines show it
// and why: "Cannot edit NAME: why" (the run will not edit it), "Could not read NAME: why"
// and "Could not write NAME: why".
[[nodiscard]] inline Failure cannotEdit(std::string_view shownName, std::string_view why) {
  return {"Cannot edit " + std::string(shownName) + ": " + std::string(why)};
}
[[nodiscard]] inline Failure couldNotRead(std::string_view shownName, std::string_view why) {
  return {"Could not read " + std::string(shownName) + ": " + std::string(why)};
}
[[nodiscard]] inline Failure couldNotWrite(std::string_view shownName, std::string_view why) {
  return {"Could not write " + std::string(shownName) + ": " + std::string(why)};
}

// What a step that can fail gives back: its value, or the Failure that stopped it.
template <typename T>
class [[nodiscard]] Outcome {
 public:
  // Not explicit, so that a step returns its value or its failure as it is.
  Outcome(T value) : value_(std::move(value)) {}
  Outcome(Failure failure) : failure_(std::move(failure)) {}

  [[nodiscard]] bool ok() const { return value_.has_value(); }
  // Nothing when the step succeeded.
  [[nodiscard]] const std::optional<Failure>& failure() const { return failure_; }
  [[nodiscard]] std::optional<Failure> takeFailure() { return std::move(failure_); }

  // Only when ok().
  [[nodiscard]] T& value() { return *value_; }
  [[nodiscard]] const T& value() const { return *value_; }
  [[nodiscard]] T* operator->() { return &*value_; }
  [[nodiscard]] const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  std::optional<Failure> failure_;
};

}  // namespace config
