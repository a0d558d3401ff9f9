/*
 * Captures standard error to check that report writes its text plus one line feed, and that
 * report_error writes an exception along with the one nested in it.
 */
#include "arborel/desktop/report.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace arborel::desktop {
namespace {

TEST(Report, WritesTheMessageUnchangedAndOneLineFeed) {
  testing::internal::CaptureStderr();
  report("Données : /tmp/a b");
  report("");
  report("deux\nlignes");
  // The blank line in the middle comes from the empty report.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Données : /tmp/a b\n\ndeux\nlignes\n");
}

TEST(ReportError, NamesTheKindTheMessageAndEachCause) {
  try {
    try {
      throw std::out_of_range("FreeBSD");
    } catch (...) {
      // throw_with_nested stores the exception being handled, so it must run inside this handler
      // for the out_of_range to become the cause.
      std::throw_with_nested(std::runtime_error("Système non pris en charge : FreeBSD"));
    }
  } catch (const std::exception& error) {
    testing::internal::CaptureStderr();
    report_error(error);
    std::string written = testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("runtime_error"), std::string::npos) << written;
    EXPECT_NE(written.find(": Système non pris en charge : FreeBSD\n"), std::string::npos) << written;
    EXPECT_NE(written.find("cause : std::out_of_range: FreeBSD\n"), std::string::npos) << written;
  }
}

}  // namespace
}  // namespace arborel::desktop
