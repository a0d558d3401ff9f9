#include "arborel/base/shared_chunks.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace arborel {
namespace {

using Texts = SharedChunks<std::string, 4>;

std::vector<std::string> contents(const Texts& texts) {
  std::vector<std::string> held;
  for (std::size_t at = 0; at < texts.size(); ++at) held.push_back(texts[at]);
  return held;
}

Texts numbered(int count) {
  Texts texts;
  for (int number = 0; number < count; ++number) texts.push_back("record " + std::to_string(number));
  return texts;
}

TEST(SharedChunks, CopiesShareUntilOneChangesThenDiffer) {
  Texts original = numbered(10);  // chunks of 4, 4 and 2
  const std::string* untouched = &original[1];
  Texts copy = original;
  EXPECT_EQ(&copy[1], untouched);  // the copy shares the records

  copy.set(5, "changed");
  copy.push_back("added");  // into the shared last chunk
  original.set(9, "changed too");

  EXPECT_EQ(contents(original)[5], "record 5");
  EXPECT_EQ(original.size(), 10U);
  EXPECT_EQ(contents(original)[9], "changed too");
  EXPECT_EQ(contents(copy)[5], "changed");
  EXPECT_EQ(contents(copy)[9], "record 9");
  EXPECT_EQ(contents(copy)[10], "added");
  EXPECT_EQ(&copy[1], untouched);  // a chunk no one changed stays shared
  EXPECT_EQ(&original[1], untouched);

  // Alone again, an array changes its chunk in place.
  copy = Texts();
  original.set(1, "in place");
  EXPECT_EQ(&original[1], untouched);
  EXPECT_EQ(original[1], "in place");
}

TEST(SharedChunks, MovedAndClearedArraysHoldNothing) {
  Texts original = numbered(6);
  Texts moved = std::move(original);
  EXPECT_EQ(contents(moved), contents(numbered(6)));
  EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): a moved-from array is empty
  moved.clear();
  EXPECT_TRUE(moved.empty());
  moved.push_back("again");
  EXPECT_EQ(contents(moved), std::vector<std::string>{"again"});
}

// A copy read and dropped on another thread while the original changes the
// chunks they share: the reader never sees a change (and a thread sanitizer
// sees no race between its last read and the change in place that follows).
TEST(SharedChunks, CopiesReadOnOtherThreadsNeverChange) {
  Texts original = numbered(64);
  const auto expected = contents(original);
  for (int round = 0; round < 50; ++round) {
    std::thread reader([copy = original, &expected]() mutable {
      EXPECT_EQ(contents(copy), expected);
      copy = Texts();
    });
    for (std::size_t at = 0; at < original.size(); at += 3) original.set(at, "round " + std::to_string(round));
    reader.join();
    for (std::size_t at = 0; at < original.size(); at += 3) original.set(at, expected[at]);
  }
  EXPECT_EQ(contents(original), expected);
}

}  // namespace
}  // namespace arborel
