/*
 * Checks how the accepted host names and the access token are built, refused and compared.
 * Constructor cases go straight to SecuritySettings, while loader cases first place values in the
 * process environment through EnvironmentGuard and then call
 * load_security_settings_from_environment, which must fail with the same messages. In the two
 * parameterised tables a row's fault is also the name of its generated test, so it has to be
 * unique in its table and made of letters, digits and underscores. The functions that normalise,
 * split and classify host names are tested apart, on plain tables of input and expected result.
 */
#include "arborel/security/security_settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "arborel/base/errors.hpp"
#include "support/error_messages.hpp"

namespace arborel::security {
namespace {

const std::string TOKEN = "abcdefghijklmnop";  // 16 valid characters
const std::string WILDCARD_MESSAGE = "ARBOREL_ALLOWED_HOSTS=* demande aussi ARBOREL_ACCESS_TOKEN.";
const std::string SHORT_MESSAGE = "ARBOREL_ACCESS_TOKEN doit compter au moins 16 caractères.";
const std::string CHARACTERS_MESSAGE = "ARBOREL_ACCESS_TOKEN ne doit contenir que des lettres, des chiffres et - _ . ~";

TEST(SecuritySettings, DefaultsToTheLoopbackNamesWithoutToken) {
  SecuritySettings settings;
  EXPECT_EQ(settings.allowed_hosts(), (HostNames{"localhost", "127.0.0.1", "::1"}));
  EXPECT_FALSE(settings.access_token().has_value());
  EXPECT_EQ(settings, SecuritySettings(loopback_host_names(), std::nullopt));
}

// The fault names the wrong behaviour that the row would reveal, so it reads as the opposite of
// what is expected: space_accepted passes when a space is refused.
struct BuildCase {
  const char* fault;
  HostNames hosts;
  std::optional<std::string> token;
  std::optional<std::string> message;  // absent: built
};

class BuildSettings : public testing::TestWithParam<BuildCase> {};

// An accepted row must give back both values exactly as passed in, which shows that the
// constructor does not normalise host names. A refused row must throw InvalidValue; another
// exception type escapes the catch and fails the test.
TEST_P(BuildSettings, RunsTheChecksInOrder) {
  const auto& param = GetParam();
  try {
    SecuritySettings settings(param.hosts, param.token);
    EXPECT_FALSE(param.message) << param.fault << " was accepted";
    EXPECT_EQ(settings.allowed_hosts(), param.hosts);
    EXPECT_EQ(settings.access_token(), param.token);
  } catch (const InvalidValue& error) {
    // ASSERT leaves the test here when no message was expected, so the next line never
    // dereferences an empty optional.
    ASSERT_TRUE(param.message) << param.fault << " refused: " << error.what();
    EXPECT_EQ(std::string(error.what()), *param.message) << param.fault;
  }
}

// The rows fix both the order of the checks and the unit of length. "abc def+ghi/jkl" has
// forbidden signs but only 15 characters, and the length message wins. "abcdefghijklmné" is 16
// bytes but 15 characters, so it is too short; "abcdefghijklmnoé" reaches 16 characters and fails
// on the accent instead. An empty token is a short token, not an absent one, and an empty host set
// is allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildSettings,
    testing::Values(
        BuildCase{"wildcard_without_token_accepted", {"*"}, std::nullopt, WILDCARD_MESSAGE},
        BuildCase{
            "wildcard_beside_a_name_without_token_accepted", {"*", "example.org"}, std::nullopt, WILDCARD_MESSAGE},
        BuildCase{"characters_checked_before_length", loopback_host_names(), std::string("abc def+ghi/jkl"),
                  SHORT_MESSAGE},
        BuildCase{"length_counted_in_bytes", loopback_host_names(), std::string("abcdefghijklmné"), SHORT_MESSAGE},
        BuildCase{"space_accepted", loopback_host_names(), std::string("abcdefgh ijklmnop"), CHARACTERS_MESSAGE},
        BuildCase{"plus_accepted", loopback_host_names(), std::string("abcdefgh+ijklmnop"), CHARACTERS_MESSAGE},
        BuildCase{"slash_accepted", loopback_host_names(), std::string("abcdefgh/ijklmnop"), CHARACTERS_MESSAGE},
        BuildCase{"accented_letter_accepted", loopback_host_names(), std::string("abcdefghijklmnoé"),
                  CHARACTERS_MESSAGE},
        BuildCase{"empty_token_accepted", loopback_host_names(), std::string(""), SHORT_MESSAGE},
        BuildCase{"unreserved_signs_refused", loopback_host_names(), std::string("AZaz09-_.~AZaz09"), std::nullopt},
        BuildCase{"sixteen_characters_refused", loopback_host_names(), TOKEN, std::nullopt},
        BuildCase{"wildcard_with_token_refused", {"*", "example.org"}, TOKEN, std::nullopt},
        BuildCase{"empty_host_set_refused", {}, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.fault); });

// The wildcard check comes first: a wildcard without token is named even when
// the token would also be wrong; with a token, a short one is then named.
TEST(SecuritySettings, WildcardWithShortTokenFailsOnLength) {
  EXPECT_EQ(test::message_of<InvalidValue>([&] { SecuritySettings({"*"}, std::string("short")); }), SHORT_MESSAGE);
}

// Names are compared as they stand, without lowering, trimming a final dot or dropping brackets. A
// caller has to pass the host through normalize_host_name or split_host_header first.
TEST(AcceptsHost, ComparesExactly) {
  SecuritySettings defaults;
  EXPECT_TRUE(defaults.accepts_host("localhost"));
  EXPECT_TRUE(defaults.accepts_host("::1"));
  EXPECT_FALSE(defaults.accepts_host("LOCALHOST"));
  EXPECT_FALSE(defaults.accepts_host("localhost."));
  EXPECT_FALSE(defaults.accepts_host("127.0.0.2"));
  EXPECT_FALSE(defaults.accepts_host("[::1]"));
  EXPECT_FALSE(defaults.accepts_host(""));

  // A "*" among the names opens the settings to whatever is asked, even an empty name, and the
  // other entries no longer restrict anything.
  SecuritySettings any({"*", "example.org"}, TOKEN);
  for (const char* name : {"", "example.com", "EXAMPLE.ORG", "10.0.0.1"}) {
    EXPECT_TRUE(any.accepts_host(name)) << name;
  }

  // A port written in an entry stays part of the name, so "example.org:8021" does not match the
  // bare name that split_host_header would give.
  SecuritySettings with_port({"example.org:8021"}, std::nullopt);
  EXPECT_FALSE(with_port.accepts_host("example.org"));
}

// Outer white space goes first, then one opening and one closing bracket, each dropped even
// without the other. Nothing is trimmed after that, so "[ ::1 ]" keeps its inner spaces. Lowering
// reaches accented letters, and a port is left in place.
TEST(NormalizeHostName, TrimsLowersAndDropsBrackets) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"  Example.ORG \t", "example.org"},
      {"[::1]", "::1"},
      {"[::1", "::1"},
      {"::1]", "::1"},
      {"[ ::1 ]", " ::1 "},
      {"Example.org:8021", "example.org:8021"},
      {"ÉCOLE.fr", "école.fr"},
      {"", ""},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(normalize_host_name(value), expected) << value;
}

// With an opening bracket, the name ends at the closing one and the rest is the port, less a
// single leading colon: "[::1]::8021" gives ":8021". Without brackets, the header is split only
// when it holds exactly one colon, so "::1" and "a:b:c" stay whole names. The port is returned
// unchecked, as "abc" shows.
TEST(SplitHostHeader, SplitsNameAndPort) {
  struct Case {
    std::string header, name, port;
  };
  const std::vector<Case> cases{
      {"[::1]:8021", "::1", "8021"},
      {"[::1]", "::1", ""},
      {"[::1", "::1", ""},
      {"localhost", "localhost", ""},
      {"  LocalHost:8021  ", "localhost", "8021"},
      {"localhost:", "localhost", ""},
      {":8021", "", "8021"},
      {"::1", "::1", ""},
      {"a:b:c", "a:b:c", ""},
      {"", "", ""},
      {"localhost:abc", "localhost", "abc"},
      {"[::1]junk", "::1", "junk"},
      {"[::1]::8021", "::1", ":8021"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_host_header(c.header), std::make_pair(c.name, c.port)) << c.header;
  }
}

TEST(IsLoopbackHost, KnowsTheLoopbackRangeOnly) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"localhost", true}, {" LocalHost ", true},  {"127.0.0.1", true},    {"127.255.0.9", true},
      {"::1", true},       {"[::1]", true},        {"0.0.0.0", false},     {"128.0.0.1", false},
      {"::", false},       {"192.168.1.2", false}, {"example.org", false}, {"", false},
      {"127.1", false},
  };
  for (const auto& [host, expected] : cases) EXPECT_EQ(is_loopback_host(host), expected) << host;
}

// The wildcard host makes a token mandatory, so building the settings proves that a generated
// token passes the constructor's own checks.
TEST(GenerateAccessToken, GivesDistinctValidTokens) {
  const auto first = generate_access_token();
  const auto second = generate_access_token();
  EXPECT_NE(first, second);
  EXPECT_EQ(first.size(), 43u);
  for (const auto& token : {first, second}) {
    EXPECT_NO_THROW(SecuritySettings({"*"}, token));
    EXPECT_EQ(token.find_first_not_of(ACCESS_TOKEN_CHARACTERS), std::string::npos) << token;
  }
}

// Sets or removes the two variables for the life of the guard.
class EnvironmentGuard {
 public:
  // The environment belongs to the whole process, so two guards must not overlap: the end of one
  // removes the variables that the other relies on.
  EnvironmentGuard(std::optional<std::string> hosts, std::optional<std::string> token) {
    assign("ARBOREL_ALLOWED_HOSTS", hosts);
    assign("ARBOREL_ACCESS_TOKEN", token);
  }
  // Both variables end up unset, whatever they held before the guard; earlier values are not put
  // back.
  ~EnvironmentGuard() {
    unsetenv("ARBOREL_ALLOWED_HOSTS");
    unsetenv("ARBOREL_ACCESS_TOKEN");
  }
  // A copy would unset the variables at its own end while the first guard is still in use.
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

 private:
  // An absent value removes the variable, which differs from setting it to an empty text. The last
  // argument of setenv lets it replace a value already there.
  static void assign(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
};

struct LoaderCase {
  const char* fault;
  std::optional<std::string> hosts;
  std::optional<std::string> token;
  HostNames expected_hosts;
  std::optional<std::string> expected_token;
  std::optional<std::string> message;  // present: the loader fails with it
};

class LoadSecuritySettings : public testing::TestWithParam<LoaderCase> {};

// The guard must be built before the loader is called and lives until the test ends, so the next
// row starts with both variables unset.
TEST_P(LoadSecuritySettings, BuildsFromTheEnvironment) {
  const auto& param = GetParam();
  EnvironmentGuard guard(param.hosts, param.token);
  try {
    const auto settings = load_security_settings_from_environment();
    // ASSERT rather than EXPECT: rows that should fail carry empty expected values, and comparing
    // them would only add misleading failures.
    ASSERT_FALSE(param.message) << param.fault << " was accepted";
    EXPECT_EQ(settings.allowed_hosts(), param.expected_hosts) << param.fault;
    EXPECT_EQ(settings.access_token(), param.expected_token) << param.fault;
  } catch (const InvalidValue& error) {
    ASSERT_TRUE(param.message) << param.fault << " refused: " << error.what();
    EXPECT_EQ(std::string(error.what()), *param.message) << param.fault;
  }
}

// Written out rather than taken from loopback_host_names(), so a change to that function shows up
// in the loader rows.
const HostNames LOOPBACK{"localhost", "127.0.0.1", "::1"};

// Blank values count as unset. Without a usable list, the hosts are the loopback names when there
// is no token and "*" when there is one; ",, ,"  has no usable entry and follows the same rule. A
// real list is added to the loopback names, so "[::1]" merges with the "::1" already there, and
// "*" keeps them beside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadSecuritySettings,
    testing::Values(
        LoaderCase{"unset_not_loopback", std::nullopt, std::nullopt, LOOPBACK, std::nullopt, std::nullopt},
        LoaderCase{"blank_values_read_as_given", " ", " \t ", LOOPBACK, std::nullopt, std::nullopt},
        LoaderCase{"token_alone_not_any_host", std::nullopt, TOKEN, {"*"}, TOKEN, std::nullopt},
        LoaderCase{"token_not_trimmed", std::nullopt, "  " + TOKEN + " \n", {"*"}, TOKEN, std::nullopt},
        LoaderCase{"list_entries_not_normalised",
                   " Example.ORG , ,[::1] ",
                   std::nullopt,
                   {"localhost", "127.0.0.1", "::1", "example.org"},
                   std::nullopt,
                   std::nullopt},
        LoaderCase{"list_of_commas_taken_as_list", ",, ,", TOKEN, {"*"}, TOKEN, std::nullopt},
        LoaderCase{"list_with_token_replaced_by_any_host",
                   "example.org",
                   TOKEN,
                   {"localhost", "127.0.0.1", "::1", "example.org"},
                   TOKEN,
                   std::nullopt},
        LoaderCase{"wildcard_without_token_accepted", "*", std::nullopt, {}, std::nullopt, WILDCARD_MESSAGE},
        LoaderCase{"wildcard_with_token_drops_loopback",
                   "*",
                   TOKEN,
                   {"*", "localhost", "127.0.0.1", "::1"},
                   TOKEN,
                   std::nullopt},
        LoaderCase{"entry_port_removed",
                   "example.org:8021",
                   std::nullopt,
                   {"localhost", "127.0.0.1", "::1", "example.org:8021"},
                   std::nullopt,
                   std::nullopt},
        LoaderCase{"invalid_token_accepted", std::nullopt, "short", {}, std::nullopt, SHORT_MESSAGE},
        LoaderCase{
            "token_characters_unchecked", std::nullopt, "abcdefgh ijklmnop", {}, std::nullopt, CHARACTERS_MESSAGE}),
    [](const auto& info) { return std::string(info.param.fault); });

// The inner block ends the first guard before the second is built. A loader that kept its first
// result would still accept example.org at the last line.
TEST(LoadSecuritySettings, ReadsTheEnvironmentAtEachCall) {
  {
    EnvironmentGuard guard("example.org", std::nullopt);
    EXPECT_TRUE(load_security_settings_from_environment().accepts_host("example.org"));
  }
  EnvironmentGuard guard(std::nullopt, std::nullopt);
  EXPECT_FALSE(load_security_settings_from_environment().accepts_host("example.org"));
}

}  // namespace
}  // namespace arborel::security
