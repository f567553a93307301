#pragma once

// Time for the harness's waits: every wait has a deadline on the steady clock.

#include <algorithm>
#include <chrono>

namespace e2e {

using Milliseconds = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// What is left until `deadline`, never below zero.
inline Milliseconds timeLeft(Clock::time_point deadline) {
  return std::max(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()),
                  Milliseconds{0});
}

}  // namespace e2e
