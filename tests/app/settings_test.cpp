/*
 * Checks how the storage, geocoder and server settings are read from environment variables, and
 * which values they fall back to. Each test sets its variables through a guard that puts the
 * earlier state back, then calls a loader and compares the result. The environment belongs to the
 * whole process, so a guard must be alive during the call and gone before another test relies on
 * the old value. Accepted values, refused ports and the plain records are covered separately.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "arborel/base/errors.hpp"
#include "arborel/settings.hpp"

namespace arborel {
namespace {

// Sets (or unsets) one environment variable for the life of the guard.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied into a string because the pointer from getenv may no longer be valid
    // after setenv. A variable that was absent leaves previous_ empty, which the destructor takes
    // as "unset it again".
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly over a value set in between.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the guard; the tests pass string literals.
  const char* name_;
  std::optional<std::string> previous_;
};

struct DataDirectoryCase {
  std::string name;
  // No value means the variable is unset, which differs from an empty string.
  std::optional<std::string> value;
  std::string expected;
};

class DataDirectory : public ::testing::TestWithParam<DataDirectoryCase> {};

TEST_P(DataDirectory, IsTakenAsWrittenOrDefaults) {
  ScopedVariable variable("ARBOREL_DATA_DIRECTORY", GetParam().value);
  EXPECT_EQ(load_storage_settings_from_environment().data_directory, std::filesystem::path(GetParam().expected));
}

// Absent and empty both give "data", but nothing is trimmed: three spaces are a path of three
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataDirectory,
    ::testing::Values(DataDirectoryCase{"AbsentFallsBackToRelativeData", std::nullopt, "data"},
                      DataDirectoryCase{"EmptyFallsBackToRelativeData", "", "data"},
                      DataDirectoryCase{"SurroundingSpacesAreKept", "  /tmp/arbre  ", "  /tmp/arbre  "},
                      DataDirectoryCase{"OnlySpacesIsAPathNotTheDefault", "   ", "   "},
                      DataDirectoryCase{"RelativePathIsNotMadeAbsolute", "mes/arbres", "mes/arbres"}),
    [](const auto& info) { return info.param.name; });

TEST(GeocoderUrl, TakenAsWrittenOrThePublicService) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, std::string(NOMINATIM_URL)},
      {"", std::string(NOMINATIM_URL)},
      {"http://127.0.0.1:9/search", "http://127.0.0.1:9/search"},
  };
  for (const auto& [value, expected] : cases) {
    // The guard lives for one iteration, so each case starts from the original environment.
    ScopedVariable variable("ARBOREL_GEOCODER_URL", value);
    EXPECT_EQ(load_geocoder_settings_from_environment().url, expected);
  }
}

struct ServerCase {
  std::string name;
  std::optional<std::string> host;
  std::optional<std::string> port;
  std::string expected_host;
  int expected_port;
};

class ServerFromEnvironment : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ServerFromEnvironment, ReadsHostAndPort) {
  // Both variables are guarded even when a case gives no value, so a host or port set on the
  // machine running the tests cannot change the expected defaults.
  ScopedVariable host("ARBOREL_HOST", GetParam().host);
  ScopedVariable port("ARBOREL_PORT", GetParam().port);
  auto settings = load_settings_from_environment();
  EXPECT_EQ(settings.host, GetParam().expected_host);
  EXPECT_EQ(settings.port, GetParam().expected_port);
}

// An empty host is kept as it is, unlike an empty data directory. The port is parsed more loosely
// than the host: " +08021\t" loses its white space, sign and leading zero and gives 8021.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerFromEnvironment,
    ::testing::Values(ServerCase{"BothAbsentGiveTheDefaults", std::nullopt, std::nullopt, "127.0.0.1", 8020},
                      ServerCase{"EmptyHostStaysEmpty", "", std::nullopt, "", 8020},
                      ServerCase{"HostKeptAsWritten", " 0.0.0.0 ", std::nullopt, " 0.0.0.0 ", 8020},
                      ServerCase{"LowestPortAccepted", std::nullopt, "1", "127.0.0.1", 1},
                      ServerCase{"HighestPortAccepted", std::nullopt, "65535", "127.0.0.1", 65535},
                      ServerCase{"WhiteSpaceSignAndLeadingZerosAccepted", std::nullopt, " +08021\t", "127.0.0.1",
                                 8021}),
    [](const auto& info) { return info.param.name; });

struct BadPortCase {
  std::string name;
  std::string value;
  std::string message;
};

class BadPort : public ::testing::TestWithParam<BadPortCase> {};

TEST_P(BadPort, FailsWithoutFallingBackToTheDefault) {
  ScopedVariable port("ARBOREL_PORT", GetParam().value);
  try {
    load_settings_from_environment();
    // FAIL returns from the test, so a load that succeeds is reported here. An exception of
    // another type is not caught below and fails the test through the framework.
    FAIL() << "no error for " << GetParam().value;
  } catch (const InvalidValue& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

// The two messages show the value differently. Out of range prints the normalized number, so
// "-000" appears as 0 and the huge one loses its three leading zeros. A conversion error quotes
// the text as written. The huge number exceeds 64 bits, yet must still be reported as out of range
// with all its digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPort,
    ::testing::Values(
        BadPortCase{"ZeroIsOutOfRange", "0", "ARBOREL_PORT out of range: 0"},
        BadPortCase{"OneAboveTheLastPort", "65536", "ARBOREL_PORT out of range: 65536"},
        BadPortCase{"NegativePort", "-80", "ARBOREL_PORT out of range: -80"},
        BadPortCase{"NegativeZeroIsZero", "-000", "ARBOREL_PORT out of range: 0"},
        BadPortCase{"HugeNumberDoesNotOverflow", "000123456789012345678901",
                    "ARBOREL_PORT out of range: 123456789012345678901"},
        BadPortCase{"EmptyIsAConversionError", "", "ARBOREL_PORT is not a decimal integer: ''"},
        BadPortCase{"LettersAreAConversionError", "http", "ARBOREL_PORT is not a decimal integer: 'http'"},
        BadPortCase{"SignAloneIsAConversionError", "+", "ARBOREL_PORT is not a decimal integer: '+'"},
        BadPortCase{"FractionIsAConversionError", "80.5", "ARBOREL_PORT is not a decimal integer: '80.5'"}),
    [](const auto& info) { return info.param.name; });

TEST(Settings, RecordsAcceptAnyValueAndCompareByValue) {
  ServerSettings odd{"", 0};
  EXPECT_EQ(odd, (ServerSettings{"", 0}));
  EXPECT_NE(odd, ServerSettings{});
  EXPECT_EQ(ServerSettings{}, (ServerSettings{"127.0.0.1", 8020}));
  StorageSettings missing{"/no/such/place"};
  EXPECT_EQ(missing, StorageSettings{"/no/such/place"});
  EXPECT_EQ(StorageSettings{}.data_directory, std::filesystem::path("data"));
  // This pins the version text, so changing the constant means changing this line too.
  EXPECT_EQ(APPLICATION_VERSION, "0.16.0");
}

// The first guard ends before the second begins. A loader that remembered its first result would
// answer 9000 again.
TEST(Settings, EnvironmentIsReadAtEachCall) {
  {
    ScopedVariable port("ARBOREL_PORT", "9000");
    EXPECT_EQ(load_settings_from_environment().port, 9000);
  }
  ScopedVariable port("ARBOREL_PORT", "9001");
  EXPECT_EQ(load_settings_from_environment().port, 9001);
}

}  // namespace
}  // namespace arborel
