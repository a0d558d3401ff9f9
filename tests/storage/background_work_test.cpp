// Work asked for from any thread runs on a thread of its own: asks made
// while a run waits to begin share it, an ask made during a run gets
// another run after it.
#include "arborel/storage/background_work.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <vector>

namespace arborel::storage {
namespace {

TEST(BackgroundWork, AsksDuringARunShareOneRunAfterIt) {
  std::atomic<int> runs = 0;
  std::latch first_begun(1);
  std::promise<void> release_first;
  const std::shared_future<void> released = release_first.get_future().share();
  BackgroundWork work([&] {
    if (++runs == 1) {
      first_begun.count_down();
      released.wait();
    }
  });
  auto first = work.ask();
  first_begun.wait();
  std::vector<std::shared_future<void>> during{work.ask(), work.ask(), work.ask()};
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  release_first.set_value();
  first.wait();
  for (auto& asked : during) asked.wait();
  EXPECT_EQ(runs.load(), 2);
  work.ask().wait();
  EXPECT_EQ(runs.load(), 3);
}

TEST(BackgroundWork, EndingRunsWhatWasAskedAndNeverStartsWithoutAnAsk) {
  std::atomic<int> runs = 0;
  {
    BackgroundWork never([&] { ++runs; });
  }
  EXPECT_EQ(runs.load(), 0);
  {
    BackgroundWork asked([&] { ++runs; });
    asked.ask();
  }
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace arborel::storage
