#include "arborel/base/shared_value.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace arborel {
namespace {

TEST(SharedValue, ChangesInPlaceOnlyWhenNoSnapshotIsHeld) {
  SharedValue<std::vector<int>> value(std::vector<int>{1, 2, 3});
  const int* original = value->data();
  value.own()[0] = 10;  // never shared: in place
  EXPECT_EQ(value->data(), original);

  auto snapshot = value.share();
  auto copy_of_snapshot = snapshot;  // copies of one snapshot hold it together
  snapshot.reset();
  value.own()[1] = 20;  // still held: the change goes to a copy
  EXPECT_EQ(*copy_of_snapshot, (std::vector<int>{10, 2, 3}));
  EXPECT_EQ(*value, (std::vector<int>{10, 20, 3}));
  const int* copy = value->data();
  EXPECT_NE(copy, original);

  copy_of_snapshot.reset();
  auto dropped = value.share();
  dropped.reset();
  value.own()[2] = 30;  // every snapshot let go: in place again
  EXPECT_EQ(value->data(), copy);
  EXPECT_EQ(*value, (std::vector<int>{10, 20, 30}));
}

// Readers take snapshots under the owner's lock and read them after letting
// the lock go, as the server's workers do, while the owner changes the value:
// no reader ever sees a snapshot change (and a thread sanitizer sees no race
// between a reader's last read and the owner's next change in place).
TEST(SharedValue, SnapshotsReadOnOtherThreadsNeverChange) {
  std::mutex lock;
  SharedValue<std::vector<int>> value(std::vector<int>(64, 0));
  std::atomic<bool> done{false};
  std::atomic<int> changed_under_a_reader{0};
  std::vector<std::thread> readers;
  readers.reserve(4);
  for (int reader = 0; reader < 4; ++reader) {
    readers.emplace_back([&] {
      while (!done.load()) {
        std::shared_ptr<const std::vector<int>> snapshot;
        {
          std::lock_guard guard(lock);
          snapshot = value.share();
        }
        const int first = snapshot->front();
        for (int element : *snapshot) {
          if (element != first) changed_under_a_reader.fetch_add(1);
        }
      }
    });
  }
  for (int round = 1; round <= 2000; ++round) {
    std::lock_guard guard(lock);
    for (int& element : value.own()) element = round;
  }
  done.store(true);
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(changed_under_a_reader.load(), 0);
  EXPECT_EQ(value->back(), 2000);
}

}  // namespace
}  // namespace arborel
