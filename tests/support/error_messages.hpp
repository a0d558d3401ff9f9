// The messages of expected errors, for tests that compare them whole.
//
//   EXPECT_EQ(test::refusal_of([] { PartialDate(0); }), "Année hors limites : 0");
//   EXPECT_EQ(test::message_of<NotFoundError>([&] { repository.get_person(id); }), id);
//
// Header only; every helper runs the given action on the calling thread.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "arborel/base/errors.hpp"

namespace arborel::test {

// What refusal_of answers for an action that throws nothing.
inline const std::string ACCEPTED = "<accepted>";

// The French message of the DomainError that `action` throws, or ACCEPTED
// when it throws none. Any other error escapes (and fails the test).
inline std::string refusal_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const DomainError& error) {
    return error.what();
  }
  return ACCEPTED;
}

// One action and the message it must be refused with (ACCEPTED: none), named
// after the fault it catches.
struct RefusalCase {
  const char* fault;
  std::function<void()> build;
  std::string message;
};

// Checks every case with refusal_of, naming the fault of each mismatch.
inline void expect_refusals(const std::vector<RefusalCase>& cases) {
  for (const auto& [fault, build, message] : cases) EXPECT_EQ(refusal_of(build), message) << fault;
}

// The message of the error of type Error (or a type derived from it) that
// `action` throws; fails the test, and answers "", when it throws nothing or
// an error of another type.
template <typename Error>
std::string message_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  } catch (const std::exception& error) {
    ADD_FAILURE() << "unexpected error: " << error.what();
    return {};
  }
  ADD_FAILURE() << "no error";
  return {};
}

}  // namespace arborel::test
