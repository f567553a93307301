/*
 * Fills in a fixed table of terminal claims and one of clean-ups, both in the shared state, where
 * each object holds one slot by its index from construction to destruction. Every access to the
 * tables is made under a HandlerGuard, so a handler finds an entry either as it was or fully
 * changed. Taking or freeing a slot ends in updateHandlers(), and changes to the claims or the
 * keyboard mode also in noteForGuardian(). On an object with a negative slot_ the methods return
 * at once.
 */
#include "posix/program_endings.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "posix/ending_state.h"

// The claims on terminals and the clean-ups that every ending and stop acts on, filled in
// with the handlers kept away.
namespace posix {
namespace {

// Keeps at most the first MaxBytes bytes and adds no terminating zero, so the bytes count only
// together with the length.
void copyBytes(std::string_view from, char* to, std::size_t& length) {
  length = std::min(from.size(), TerminalClaim::MaxBytes);
  std::memcpy(to, from.data(), length);
}

}  // namespace

using namespace endings;

TerminalClaim::TerminalClaim(int inputFd, int outputFd, const termios& user,
                             const termios& program) {
  HandlerGuard guard;
  for (std::size_t i = 0; i < MaxClaims; ++i) {
    Claim& claim = state.claims[i];
    if (claim.inUse) continue;
    // A fresh Claim first, so that lengths, flags and held input of an earlier owner do not carry
    // over.
    claim = Claim{};
    claim.inputFd = inputFd;
    claim.outputFd = outputFd;
    claim.user = user;
    claim.program = program;
    claim.inUse = true;
    ++state.claimsInUse;
    slot_ = static_cast<int>(i);
    break;
  }
  makeWakePipe();
  updateHandlers();
  noteForGuardian();
}

TerminalClaim::~TerminalClaim() {
  if (slot_ < 0) return;
  HandlerGuard guard;
  // Clears inUse along with the rest, which is what lets the constructor's search take the slot
  // again.
  state.claims[static_cast<std::size_t>(slot_)] = Claim{};
  --state.claimsInUse;
  updateHandlers();
  noteForGuardian();
}

void TerminalClaim::setKeyboardMode(long user, long program, bool on) {
  if (slot_ < 0) return;
  HandlerGuard guard;
  Claim& claim = state.claims[static_cast<std::size_t>(slot_)];
  claim.keyboardUser = user;
  claim.keyboardProgram = program;
  claim.keyboardTaken = on;
  // The guardian acts on the last note it read, so a change of the keyboard mode needs a new one;
  // the number of claims is unchanged, and the handlers are left alone.
  noteForGuardian();
}

// Both strings change under one guard, so that a new enter string is not seen beside an old leave
// string.
void TerminalClaim::setBytes(std::string_view enter, std::string_view leave) {
  if (slot_ < 0) return;
  HandlerGuard guard;
  Claim& claim = state.claims[static_cast<std::size_t>(slot_)];
  copyBytes(enter, claim.enter, claim.enterLength);
  copyBytes(leave, claim.leave, claim.leaveLength);
}

void TerminalClaim::setOwedAnswers(std::size_t cursorReports, long long untilMs) {
  if (slot_ < 0) return;
  HandlerGuard guard;
  Claim& claim = state.claims[static_cast<std::size_t>(slot_)];
  claim.owedReports = cursorReports;
  claim.owedUntilMs = untilMs;
}

std::string TerminalClaim::takeHeldInput() {
  if (slot_ < 0) return {};
  HandlerGuard guard;
  Claim& claim = state.claims[static_cast<std::size_t>(slot_)];
  // Built from the stored length, so zero bytes in the input survive. With the length then set to
  // 0, a second call gives an empty string unless more was held in between.
  std::string input(claim.held, claim.heldLength);
  std::memset(claim.held, 0, claim.heldLength);
  claim.heldLength = 0;
  return input;
}

void TerminalClaim::discardInputWhenLeaving() {
  if (slot_ < 0) return;
  HandlerGuard guard;
  state.claims[static_cast<std::size_t>(slot_)].discardsInput = true;
}

void TerminalClaim::followTerminalSettings(tcflag_t localFlagsOff) {
  if (slot_ < 0) return;
  HandlerGuard guard;
  Claim& claim = state.claims[static_cast<std::size_t>(slot_)];
  claim.followsTerminal = true;
  claim.localFlagsOff = localFlagsOff;
}

TerminalClaim::Settings TerminalClaim::settings() const {
  if (slot_ < 0) return {};
  HandlerGuard guard;
  const Claim& claim = state.claims[static_cast<std::size_t>(slot_)];
  // Both settings are copied under the same guard and so belong together.
  return {claim.user, claim.program};
}

// A null function marks a free slot. The context is kept as a bare pointer, so what it points to
// must outlive this object.
ScopedCleanup::ScopedCleanup(CleanupFunction cleanup, const void* context) {
  HandlerGuard guard;
  for (std::size_t i = 0; i < MaxCleanups; ++i) {
    if (state.cleanups[i].function != nullptr) continue;
    state.cleanups[i] = {cleanup, context};
    slot_ = static_cast<int>(i);
    break;
  }
  updateHandlers();
}

ScopedCleanup::~ScopedCleanup() {
  if (slot_ < 0) return;
  HandlerGuard guard;
  state.cleanups[static_cast<std::size_t>(slot_)] = Cleanup{};
  updateHandlers();
}

}  // namespace posix
