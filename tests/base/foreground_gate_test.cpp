/*
 * Checks that a wait for quiet on the gate succeeds only once no pass is held and the quiet time
 * has gone by, and fails at its bound or when the gate is opened. Tests that must act during a
 * wait run it on a second thread. Expected successes get bounds of a minute, so a slow machine
 * does not fail them.
 */
#include "arborel/base/foreground_gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>

namespace arborel {
namespace {

using std::chrono::milliseconds;

// A wait for quiet run on a thread of its own.
std::future<bool> waiting(ForegroundGate& gate, milliseconds quiet, milliseconds most) {
  // The async policy forces a thread; a deferred call would not start until get(). The gate is
  // captured by reference and must outlive the future.
  return std::async(std::launch::async, [&gate, quiet, most] { return gate.wait_for_quiet(quiet, most); });
}

TEST(ForegroundGate, WithNoPassTheWaitLastsTheQuietAndSucceeds) {
  ForegroundGate gate;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(gate.wait_for_quiet(milliseconds(20), milliseconds(60000)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(20));
}

TEST(ForegroundGate, AHeldPassKeepsTheWaitUntilItEndsAndTheQuietFollows) {
  ForegroundGate gate;
  // The optional lets the test end the pass at a chosen moment with reset().
  std::optional<ForegroundGate::Pass> pass(gate.pass());
  auto wait = waiting(gate, milliseconds(10), milliseconds(60000));
  EXPECT_EQ(wait.wait_for(milliseconds(100)), std::future_status::timeout) << "ended while a pass was held";
  // Read before the release, so the measured time cannot be shorter than the quiet that follows
  // it.
  const auto ended = std::chrono::steady_clock::now();
  pass.reset();
  EXPECT_TRUE(wait.get());
  EXPECT_GE(std::chrono::steady_clock::now() - ended, milliseconds(10));
}

TEST(ForegroundGate, APassHeldThroughoutEndsTheWaitAtItsBound) {
  ForegroundGate gate;
  auto pass = gate.pass();
  EXPECT_FALSE(gate.wait_for_quiet(milliseconds(10), milliseconds(30)));
}

TEST(ForegroundGate, OpeningEndsAWaitAtOnceAndTheLaterOnes) {
  ForegroundGate gate;
  auto pass = gate.pass();
  // With a bound of ten minutes, a prompt false can only come from open().
  auto wait = waiting(gate, milliseconds(10), milliseconds(600000));
  gate.open();
  EXPECT_FALSE(wait.get());
  EXPECT_FALSE(gate.wait_for_quiet(milliseconds(600000), milliseconds(600000)));
}

TEST(ForegroundGate, AMovedPassIsReleasedOnce) {
  ForegroundGate gate;
  {
    auto first = gate.pass();
    ForegroundGate::Pass second(std::move(first));
  }
  EXPECT_TRUE(gate.wait_for_quiet(milliseconds(1), milliseconds(60000))) << "a pass still counted as held";
}

}  // namespace
}  // namespace arborel
