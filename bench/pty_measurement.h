#pragma once

// What both screen benchmarks measure in the pseudo-terminal harness: how long a program
// takes to a settled screen and to its exit, and the spread of the figures over the runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "support/pty_session.h"

namespace bench {

using Clock = std::chrono::steady_clock;
using e2e::Milliseconds;
using e2e::PtySession;

struct Settled {
  double firstMs;  // from the reference time to the first byte
  double ms;       // from the reference time to the last byte
  std::size_t bytes;
};

inline double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Reads output until the predicate holds and no byte has come for `quiet`.
inline std::optional<Settled> settle(PtySession& session, Clock::time_point from,
                                     const std::function<bool(const PtySession&)>& done,
                                     Milliseconds quiet) {
  const auto deadline = Clock::now() + Milliseconds{10'000};
  const std::size_t startBytes = session.output().size();
  auto lastByte = from;
  std::optional<Clock::time_point> firstByte;
  while (Clock::now() < deadline) {
    const bool holds = done(session);
    const auto now = Clock::now();
    if (holds && now - lastByte >= quiet) {
      return Settled{msBetween(from, firstByte.value_or(lastByte)), msBetween(from, lastByte),
                     session.output().size() - startBytes};
    }
    const auto wait =
        holds ? std::chrono::duration_cast<Milliseconds>(lastByte + quiet - now) : Milliseconds{50};
    if (session.pump(std::max(wait, Milliseconds{1}))) {
      lastByte = Clock::now();
      if (!firstByte) firstByte = lastByte;
    } else if (!session.running()) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The time from `from` to the program's exit, or nothing when it still runs after 5 s.
// Short polls, so the moment of exit is seen within about a millisecond.
inline std::optional<double> msToExit(PtySession& session, Clock::time_point from) {
  const auto deadline = from + Milliseconds{5'000};
  while (session.running() && Clock::now() < deadline) session.pump(Milliseconds{1});
  if (session.running()) return std::nullopt;
  return msBetween(from, Clock::now());
}

// The options both benchmarks take, with their defaults.
struct RunOptions {
  int runs = 15;
  int keys = 5;       // typed in each run
  int quietMs = 100;  // no byte for this long: the screen is complete
};

// Takes --runs, --keys or --quiet-ms with its value; false for any other option.
inline bool takeRunOption(const char* option, const char* value, RunOptions& options) {
  int* field = std::strcmp(option, "--runs") == 0       ? &options.runs
               : std::strcmp(option, "--keys") == 0     ? &options.keys
               : std::strcmp(option, "--quiet-ms") == 0 ? &options.quietMs
                                                        : nullptr;
  if (field == nullptr) return false;
  *field = std::atoi(value);
  return true;
}

}  // namespace bench
