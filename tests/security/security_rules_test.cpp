/*
 * Calls the rules of the security layer directly on requests from make_request, with no server or
 * connection involved. Three tables feed find_refusal, one each for the host, the Sec-Fetch
 * headers and the origin, and settings_of supplies the settings that a case names. The remaining
 * tests take the functions around it one by one: the origin comparison, the screening that adds
 * the token check, the form of a refusal, the reading of headers and the adding of the security
 * headers.
 */
#include <gtest/gtest.h>

#include "arborel/security/security_rules.hpp"
#include "security/requests.hpp"

namespace arborel::security {
namespace {

using testing_support::HeaderList;
using testing_support::make_request;

const std::string TOKEN = "abcdefghijklmnop";
// Status and message are compared together as one Refusal, so a right status with another rule's
// message also fails.
const Refusal UNKNOWN_HOST{400, "Adresse non autorisée pour ce serveur Arborel."};
const Refusal FOREIGN{403, "Requête refusée : elle vient d'un autre site que Arborel."};

// A case names a kind of settings, and settings_of builds the object when the test runs, which
// keeps the tables short.
enum class Settings { DEFAULTS, ANY_HOST_WITH_TOKEN, LISTED };

// DEFAULTS leaves the switch and reaches the last return. There is no default label, so compilers
// that check switches over enums can point out a kind added later; without its own case it would
// get the default settings.
SecuritySettings settings_of(Settings kind) {
  switch (kind) {
    case Settings::ANY_HOST_WITH_TOKEN:
      return SecuritySettings({"*"}, TOKEN);
    case Settings::LISTED:
      // The IPv6 address is listed without brackets, although a Host header carries them, as in
      // "[::1]:8021". The names are listed without a port because any port is accepted.
      return SecuritySettings({"localhost", "127.0.0.1", "::1", "example.org"}, std::nullopt);
    case Settings::DEFAULTS:
      break;
  }
  return SecuritySettings();
}

// "fault" names the mistake a failing case would reveal and serves as the test's name, so
// "capitals_refused" expects acceptance. An empty "expected" means that no rule refuses and the
// request goes on.
struct RuleCase {
  const char* fault;
  Settings settings;
  std::string method;
  HeaderList headers;
  std::optional<Refusal> expected;
};

class FindRefusal : public testing::TestWithParam<RuleCase> {};

TEST_P(FindRefusal, AppliesTheFirstRuleThatRefuses) {
  const auto& param = GetParam();
  const auto request = make_request(param.method, "/api/profiles", param.headers);
  EXPECT_EQ(find_refusal(request, settings_of(param.settings)), param.expected) << param.fault;
}

// Passes the host rule, so a refusal of a request built on it must come from a later rule.
const HeaderList LOCAL{{"Host", "localhost:8021"}};

// Appends after the Host header and keeps the given order. That order matters when a name occurs
// twice, as in first_value_not_read, where the first value decides.
HeaderList local_with(HeaderList extra) {
  HeaderList headers = LOCAL;
  headers.insert(headers.end(), extra.begin(), extra.end());
  return headers;
}

// Without a destination the Sec-Fetch-Dest header is left out, while an empty text sends the
// header with no value. Both are tested, and both count as an ordinary navigation.
HeaderList navigation(std::string site, std::optional<std::string> dest = "document") {
  HeaderList headers = local_with({{"Sec-Fetch-Site", site}, {"Sec-Fetch-Mode", "navigate"}});
  if (dest) headers.emplace_back("Sec-Fetch-Dest", *dest);
  return headers;
}

// host_rule_not_first breaks all three rules at once and expects the host's 400, which fixes the
// order. Capitals, outer spaces and the port are ignored, but a trailing dot makes another name.
// Allowing any host still demands one: " " is empty after trimming and is refused. With two Host
// headers the first decides, so "evil.example" followed by "localhost" is refused.
INSTANTIATE_TEST_SUITE_P(
    HostRule, FindRefusal,
    testing::Values(
        RuleCase{"missing_host_accepted", Settings::DEFAULTS, "GET", {}, UNKNOWN_HOST},
        RuleCase{"empty_host_accepted", Settings::DEFAULTS, "GET", {{"Host", ""}}, UNKNOWN_HOST},
        RuleCase{"port_without_name_accepted", Settings::DEFAULTS, "GET", {{"Host", ":8021"}}, UNKNOWN_HOST},
        RuleCase{"capitals_refused", Settings::DEFAULTS, "GET", {{"Host", "LOCALHOST:8021"}}, std::nullopt},
        RuleCase{"spaces_refused", Settings::DEFAULTS, "GET", {{"Host", " 127.0.0.1 "}}, std::nullopt},
        RuleCase{"bracketed_ipv6_refused", Settings::DEFAULTS, "GET", {{"Host", "[::1]:8021"}}, std::nullopt},
        RuleCase{"any_port_refused", Settings::DEFAULTS, "GET", {{"Host", "localhost:1"}}, std::nullopt},
        RuleCase{"public_name_accepted", Settings::DEFAULTS, "GET", {{"Host", "example.org"}}, UNKNOWN_HOST},
        RuleCase{
            "other_loopback_address_accepted", Settings::DEFAULTS, "GET", {{"Host", "127.0.0.2:8021"}}, UNKNOWN_HOST},
        RuleCase{"trailing_dot_accepted", Settings::DEFAULTS, "GET", {{"Host", "localhost.:8021"}}, UNKNOWN_HOST},
        RuleCase{"host_rule_not_first",
                 Settings::DEFAULTS,
                 "POST",
                 {{"Host", "evil.example"}, {"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://evil.example"}},
                 UNKNOWN_HOST},
        RuleCase{"listed_name_refused", Settings::LISTED, "GET", {{"Host", "Example.org:8021"}}, std::nullopt},
        RuleCase{
            "any_host_refuses_a_name", Settings::ANY_HOST_WITH_TOKEN, "GET", {{"Host", "evil.example"}}, std::nullopt},
        RuleCase{"any_host_accepts_empty", Settings::ANY_HOST_WITH_TOKEN, "GET", {{"Host", " "}}, UNKNOWN_HOST},
        RuleCase{"any_host_accepts_missing", Settings::ANY_HOST_WITH_TOKEN, "GET", {}, UNKNOWN_HOST},
        RuleCase{"second_host_header_read",
                 Settings::DEFAULTS,
                 "GET",
                 {{"Host", "evil.example"}, {"host", "localhost"}},
                 UNKNOWN_HOST}),
    [](const auto& info) { return std::string(info.param.fault); });

// A cross-site request passes only as a navigation: GET or HEAD, mode "navigate", and a
// destination that is "document", empty or absent. If the mode is missing it is refused, even with
// the destination "document". Header names are matched in any case, but values exactly, so
// "Cross-Site" is not recognised as "cross-site" and the request goes on to the next rule.
INSTANTIATE_TEST_SUITE_P(
    FetchSiteRule, FindRefusal,
    testing::Values(
        RuleCase{"navigation_from_another_program_refused", Settings::DEFAULTS, "GET", navigation("cross-site"),
                 std::nullopt},
        RuleCase{"head_navigation_refused", Settings::DEFAULTS, "HEAD", navigation("cross-site"), std::nullopt},
        RuleCase{"navigation_without_destination_refused", Settings::DEFAULTS, "GET",
                 navigation("cross-site", std::nullopt), std::nullopt},
        RuleCase{"navigation_with_empty_destination_refused", Settings::DEFAULTS, "GET", navigation("cross-site", ""),
                 std::nullopt},
        RuleCase{"frame_taken_for_navigation", Settings::DEFAULTS, "GET", navigation("cross-site", "iframe"), FOREIGN},
        RuleCase{"foreign_form_post_taken_for_navigation", Settings::DEFAULTS, "POST", navigation("cross-site"),
                 FOREIGN},
        RuleCase{"cross_site_fetch_accepted", Settings::DEFAULTS, "GET",
                 local_with({{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "cors"}}), FOREIGN},
        RuleCase{"missing_mode_taken_for_navigation", Settings::DEFAULTS, "GET",
                 local_with({{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Dest", "document"}}), FOREIGN},
        RuleCase{"same_site_accepted", Settings::DEFAULTS, "GET",
                 local_with({{"Sec-Fetch-Site", "same-site"}, {"Sec-Fetch-Mode", "cors"}}), FOREIGN},
        RuleCase{"same_site_navigation_refused", Settings::DEFAULTS, "GET", navigation("same-site"), std::nullopt},
        RuleCase{"other_capitals_refused", Settings::DEFAULTS, "POST", local_with({{"Sec-Fetch-Site", "Cross-Site"}}),
                 std::nullopt},
        RuleCase{"same_origin_refused", Settings::DEFAULTS, "POST", local_with({{"Sec-Fetch-Site", "same-origin"}}),
                 std::nullopt},
        RuleCase{"user_started_refused", Settings::DEFAULTS, "GET", local_with({{"Sec-Fetch-Site", "none"}}),
                 std::nullopt},
        RuleCase{"header_name_in_capitals_missed", Settings::DEFAULTS, "PUT",
                 local_with({{"SEC-FETCH-SITE", "cross-site"}}), FOREIGN},
        RuleCase{"first_value_not_read", Settings::DEFAULTS, "PUT",
                 local_with({{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Site", "same-origin"}}), FOREIGN}),
    [](const auto& info) { return std::string(info.param.fault); });

// Only the writing methods are held to their origin: the same foreign origin gives 403 for PUT and
// PATCH, and passes for GET and OPTIONS. A missing Origin passes, as programs other than browsers
// send none, whereas "null" is a value that matches no host. The scheme is not compared, so https
// passes against the same host and port.
INSTANTIATE_TEST_SUITE_P(OriginRule, FindRefusal,
                         testing::Values(RuleCase{"null_origin_accepted", Settings::DEFAULTS, "DELETE",
                                                  local_with({{"Origin", "null"}}), FOREIGN},
                                         RuleCase{"write_without_origin_refused", Settings::DEFAULTS, "DELETE", LOCAL,
                                                  std::nullopt},
                                         RuleCase{"https_origin_refused", Settings::DEFAULTS, "POST",
                                                  local_with({{"Origin", "https://localhost:8021"}}), std::nullopt},
                                         RuleCase{"origin_without_port_accepted", Settings::DEFAULTS, "POST",
                                                  local_with({{"Origin", "http://localhost"}}), FOREIGN},
                                         RuleCase{"foreign_origin_accepted_on_put", Settings::DEFAULTS, "PUT",
                                                  local_with({{"Origin", "http://evil.example"}}), FOREIGN},
                                         RuleCase{"foreign_origin_accepted_on_patch", Settings::DEFAULTS, "PATCH",
                                                  local_with({{"Origin", "http://evil.example"}}), FOREIGN},
                                         RuleCase{"foreign_origin_refused_on_get", Settings::DEFAULTS, "GET",
                                                  local_with({{"Origin", "http://evil.example"}}), std::nullopt},
                                         RuleCase{"foreign_origin_refused_on_options", Settings::DEFAULTS, "OPTIONS",
                                                  local_with({{"Origin", "http://evil.example"}}), std::nullopt},
                                         RuleCase{"unbalanced_bracket_taken_for_same_origin",
                                                  Settings::DEFAULTS,
                                                  "POST",
                                                  {{"Host", "[::1"}, {"Origin", "http://[::1"}},
                                                  FOREIGN}),
                         [](const auto& info) { return std::string(info.param.fault); });

TEST(IsSameOrigin, ComparesTheNetworkLocation) {
  struct Case {
    std::string origin, host;
    bool expected;
  };
  const std::vector<Case> cases{
      {"http://localhost:8021", "localhost:8021", true},
      {" HTTPS://LocalHost:8021 ", " LOCALHOST:8021", true},
      {"http://localhost:8021/some/path?x#y", "localhost:8021", true},
      {"http://[::1]:8021", "[::1]:8021", true},
      {"app+x-1.2://localhost", "localhost", true},
      {"null", "localhost", false},
      {"http://localhost", "localhost:8021", false},
      {"http://localhost:8021", "localhost", false},
      {"//localhost:8021", "localhost:8021", false},
      {"1http://localhost", "localhost", false},
      {"ht_tp://localhost", "localhost", false},
      {"http://user@localhost:8021", "localhost:8021", false},
      {"http://[::1:8021", "[::1:8021", false},
      {"http://::1]:8021", "::1]:8021", false},
      {"http://[not-ip]:8021", "[not-ip]:8021", false},
      {"http:localhost", "localhost", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_same_origin(c.origin, c.host), c.expected) << c.origin << " / " << c.host;
}

TEST(ScreenRequest, HostRuleComesBeforeTheToken) {
  const SecuritySettings settings({"localhost", "127.0.0.1", "::1"}, TOKEN);
  // This request has both a foreign host and no token, so the status tells which check ran first:
  // 400 for the host, 401 for the token.
  const auto answer = screen_request(make_request("GET", "/", {{"Host", "evil.example"}}), settings);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(answer->text_body(), UNKNOWN_HOST.message);

  // The same settings with an accepted host now give 401, which proves that the token was being
  // asked for and that the 400 above did not come from settings without one.
  const auto missing = screen_request(make_request("GET", "/", LOCAL), settings);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 401);
}

TEST(ScreenRequest, WithoutTokenAcceptedRequestsGoOn) {
  // No answer means that the application handles the request. Without a token in the settings,
  // "access=x" is an ordinary parameter and is not checked.
  EXPECT_FALSE(screen_request(make_request("POST", "/api/profiles", LOCAL, "access=x"), SecuritySettings()));
}

TEST(Refuse, JsonUnderApiPlainTextElsewhere) {
  struct Case {
    std::string path;
    bool json;
  };
  // The slash after "api" belongs to the prefix, so "/api/" gets JSON while "/api" and "/apis/x"
  // get plain text.
  for (const auto& c : std::vector<Case>{{"/api/profiles", true},
                                         {"/api/", true},
                                         {"/api", false},
                                         {"/apis/x", false},
                                         {"/static/app.js", false},
                                         {"/", false}}) {
    const auto answer = refuse(make_request("GET", c.path, LOCAL), FOREIGN);
    EXPECT_EQ(answer.status, 403);
    if (c.json) {
      EXPECT_EQ(answer.text_body(), "{\"detail\":\"Requête refusée : elle vient d'un autre site que Arborel.\"}")
          << c.path;
      EXPECT_EQ(answer.headers.get("content-type"), "application/json") << c.path;
    } else {
      EXPECT_EQ(answer.text_body(), FOREIGN.message) << c.path;
      EXPECT_EQ(answer.headers.get("content-type"), "text/plain; charset=utf-8") << c.path;
    }
    // The length must count UTF-8 bytes, because the accented letters of the message take two
    // bytes each.
    EXPECT_EQ(answer.content_length(), answer.text_body().size()) << c.path;
  }
}

TEST(SecurityRequest, ReadsHeadersWithoutRegardToCaseFirstValueAsLatin1) {
  // The byte E9 is "é" in Latin-1 and not valid UTF-8 by itself; header_text has to return it as
  // the two bytes C3 A9. The escape stands at the end of the literal on purpose: a hex digit after
  // it would be read as part of it.
  const auto request = make_request("GET", "/", {{"X-Thing", "first"}, {"x-thing", "second"}, {"X-Latin", "caf\xe9"}});
  EXPECT_EQ(header_text(request, "x-thing"), "first");
  EXPECT_EQ(header_text(request, "X-THING"), "first");
  EXPECT_EQ(header_text(request, "x-latin"), "café");
  // An absent header gives an empty optional, which callers can tell from a header sent with an
  // empty value.
  EXPECT_FALSE(header_text(request, "x-absent"));
}

TEST(AddSecurityHeaders, AppendsTheMissingOnesAfterTheAnswersOwn) {
  web::Headers none;
  add_security_headers(none);
  // The entries are compared as an ordered list with exact names, so the order in which the
  // headers are added is part of the expectation.
  EXPECT_EQ(none.entries(), (HeaderList{{"x-content-type-options", "nosniff"},
                                        {"x-frame-options", "DENY"},
                                        {"cross-origin-resource-policy", "same-origin"},
                                        {"cross-origin-opener-policy", "same-origin"}}));

  // The answer's own header is found although its name is written in capitals, so DENY is not
  // added beside SAMEORIGIN. The other three follow the existing entries, whose order and spelling
  // stay unchanged.
  web::Headers own{{"Content-Type", "text/html"}, {"X-Frame-Options", "SAMEORIGIN"}};
  add_security_headers(own);
  EXPECT_EQ(own.entries(), (HeaderList{{"Content-Type", "text/html"},
                                       {"X-Frame-Options", "SAMEORIGIN"},
                                       {"x-content-type-options", "nosniff"},
                                       {"cross-origin-resource-policy", "same-origin"},
                                       {"cross-origin-opener-policy", "same-origin"}}));
}

}  // namespace
}  // namespace arborel::security
