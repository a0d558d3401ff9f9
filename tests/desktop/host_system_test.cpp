/*
 * Pins how operating system names become HostSystem members and how members become lower-case
 * text. One parameterized suite covers the accepted names, another the refused ones together with
 * the nested cause of the error. The last test expects detection to answer Linux, so it holds on a
 * Linux machine.
 */
#include "arborel/host_system.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "arborel/base/errors.hpp"

namespace arborel::desktop {
namespace {

struct KnownName {
  const char* name;
  HostSystem member;
  const char* value;
};

class KnownSystem : public testing::TestWithParam<KnownName> {};

TEST_P(KnownSystem, MapsToItsMember) {
  EXPECT_EQ(host_system_from_name(GetParam().name), GetParam().member);
  // The two directions are not inverses: "Linux" goes in and "linux" comes out, which the suite
  // below refuses as a name.
  EXPECT_EQ(host_system_value(GetParam().member), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Names, KnownSystem,
                         testing::Values(KnownName{"Linux", HostSystem::LINUX, "linux"},
                                         KnownName{"Windows", HostSystem::WINDOWS, "windows"},
                                         KnownName{"Darwin", HostSystem::MACOS, "macos"}));

struct UnknownName {
  // Names the test case, since the refused name may be empty or hold a space, which a test name
  // may not.
  const char* fault;
  std::string name;
};

class UnsupportedSystem : public testing::TestWithParam<UnknownName> {};

TEST_P(UnsupportedSystem, IsRefusedNamingItWithTheLookupAsCause) {
  const auto& name = GetParam().name;
  try {
    host_system_from_name(name);
    FAIL() << GetParam().fault << " was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Système non pris en charge : " + name);
    try {
      // Throws the attached cause into the catch below; with no cause it simply returns, and the
      // FAIL after it is reached.
      std::rethrow_if_nested(error);
      FAIL() << "no cause attached";
    } catch (const MissingKey& cause) {
      EXPECT_EQ(std::string(cause.what()), name);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Names, UnsupportedSystem,
                         testing::Values(UnknownName{"other_system", "FreeBSD"},
                                         UnknownName{"lower_case_name", "linux"},
                                         UnknownName{"trailing_space", "Linux "}, UnknownName{"empty_name", ""}),
                         [](const auto& info) { return std::string(info.param.fault); });

TEST(DetectHostSystem, GivesLinuxHereAndTheSameAnswerTwice) {
  EXPECT_EQ(detect_host_system(), HostSystem::LINUX);
  EXPECT_EQ(detect_host_system(), detect_host_system());
}

}  // namespace
}  // namespace arborel::desktop
