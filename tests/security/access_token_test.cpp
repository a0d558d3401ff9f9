/*
 * Checks which requests get past the access token and how the others are answered.
 * check_access_token returns either nothing, and the request goes on, or an answer: a 303 that
 * moves the token from the address into a cookie, or a 401 with a message. A table of TokenCase
 * rows runs through one parameterised body; the later tests take the cookie name made from the
 * host, cookie reading, token comparison and query parsing on their own.
 */
#include "arborel/security/access_token.hpp"

#include <gtest/gtest.h>

#include "security/requests.hpp"

namespace arborel::security {
namespace {

using testing_support::HeaderList;
using testing_support::make_request;

// Holds just characters that a URL leaves unescaped, so the cases can put it into queries and
// cookies as it is.
const std::string TOKEN = "Tok-en_0123.456~";
// The whole Set-Cookie value for port 8021, compared as one string, so the order of the attributes
// counts. Max-Age is 30 days: 30 * 86400 = 2592000 seconds. It is built from TOKEN, which must
// stay defined above it.
const std::string COOKIE = "arborel-access-8021=" + TOKEN + "; HttpOnly; Max-Age=2592000; Path=/; SameSite=strict";
const std::string MESSAGE =
    "Accès refusé : ouvrez Arborel avec l'adresse qui contient son jeton d'accès (?access=...).";

// The status decides which other fields the test compares; the rest are ignored.
struct Expected {
  int status = 0;        // 0: the request goes on to the application
  std::string location;  // 303
  std::string cookie;    // 303
  bool json = false;     // 401
};

Expected passes() { return {}; }
// The default cookie fits plain http on port 8021; cases with another host or with https give
// their own.
Expected redirected(std::string location, std::string cookie = COOKIE) { return {303, location, cookie, false}; }
Expected refused_text() { return {401, "", "", false}; }
Expected refused_json() { return {401, "", "", true}; }

// `fault` names the mistake that a failure would reveal, not the expected outcome:
// "static_file_refused" expects the request to pass. It is also the test's name, so it must be
// unique and keep to letters, digits and underscores. `scheme` stands last so that rows can leave
// it out.
struct TokenCase {
  const char* fault;
  std::string method;
  std::string path;
  std::string query;
  HeaderList headers;
  Expected expected;
  std::string scheme = "http";
};

class CheckAccessToken : public testing::TestWithParam<TokenCase> {};

TEST_P(CheckAccessToken, PassesRedirectsOrRefuses) {
  const auto& param = GetParam();
  const auto answer =
      check_access_token(make_request(param.method, param.path, param.headers, param.query, param.scheme), TOKEN);
  if (param.expected.status == 0) {
    // The streamed message is evaluated only on failure, when an answer exists, so the dereference
    // does not touch an empty result.
    EXPECT_FALSE(answer) << param.fault << " answered " << answer->status;
    return;
  }
  // Has to be an ASSERT: the lines below dereference the answer.
  ASSERT_TRUE(answer) << param.fault << " passed";
  EXPECT_EQ(answer->status, param.expected.status) << param.fault;
  if (param.expected.status == 303) {
    EXPECT_EQ(answer->headers.get("location"), param.expected.location) << param.fault;
    EXPECT_EQ(answer->headers.get("set-cookie"), param.expected.cookie) << param.fault;
    EXPECT_EQ(answer->text_body(), "") << param.fault;
    EXPECT_EQ(answer->content_length(), 0u) << param.fault;
    return;
  }
  // A refusal must neither set a cookie nor send the browser elsewhere.
  EXPECT_FALSE(answer->headers.get("set-cookie")) << param.fault;
  EXPECT_FALSE(answer->headers.get("location")) << param.fault;
  if (param.expected.json) {
    EXPECT_EQ(answer->text_body(), "{\"detail\":\"" + MESSAGE + "\"}") << param.fault;
  } else {
    EXPECT_EQ(answer->text_body(), MESSAGE) << param.fault;
  }
}

const HeaderList HOST{{"Host", "localhost:8021"}};

HeaderList with_cookie(std::string cookie, std::string host = "localhost:8021") {
  return {{"Host", host}, {"Cookie", cookie}};
}

// The rows fix these rules. Paths below /static/ and /assets/ pass without a token, but /static
// itself does not. Refusals under /api/ are JSON, others text. An address token counts for GET and
// HEAD, not for POST, and the first access pair decides; a valid cookie still passes beside a
// wrong address token. The redirect drops every access pair and writes the other parameters anew:
// in the query_not_reencoded row %20 becomes +, "flag" becomes "flag=", the empty piece between &&
// goes, and the stray % of %zz becomes %25.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckAccessToken,
    testing::Values(
        TokenCase{"static_file_refused", "GET", "/static/app.js", "", HOST, passes()},
        TokenCase{"asset_refused", "GET", "/assets/logo.png", "", HOST, passes()},
        TokenCase{"page_without_token_served", "GET", "/", "", HOST, refused_text()},
        TokenCase{"static_without_slash_public", "GET", "/static", "", HOST, refused_text()},
        TokenCase{"api_refusal_not_json", "GET", "/api/health", "", HOST, refused_json()},
        TokenCase{"token_in_address_not_stored", "GET", "/", "access=" + TOKEN, HOST, redirected("/")},
        TokenCase{"cookie_not_honoured", "GET", "/", "", with_cookie("arborel-access-8021=" + TOKEN), passes()},
        TokenCase{"cookie_among_others_missed", "POST", "/api/profiles", "",
                  with_cookie("theme=dark;arborel-access-8021=" + TOKEN + "; lang=fr"), passes()},
        TokenCase{"other_parameters_lost_or_reordered", "GET", "/page", "a=1&access=" + TOKEN + "&b=2", HOST,
                  redirected("/page?a=1&b=2")},
        TokenCase{"second_access_pair_kept", "GET", "/", "access=" + TOKEN + "&access=wrong", HOST, redirected("/")},
        TokenCase{"later_access_pair_read", "GET", "/", "access=wrong&access=" + TOKEN, HOST, refused_text()},
        TokenCase{"head_not_redirected", "HEAD", "/", "access=" + TOKEN, HOST, redirected("/")},
        TokenCase{"post_token_in_address_accepted", "POST", "/api/profiles", "access=" + TOKEN, HOST, refused_json()},
        TokenCase{"cookie_of_other_port_honoured", "GET", "/", "", with_cookie("arborel-access-8022=" + TOKEN),
                  refused_text()},
        TokenCase{"portless_host_cookie_name_wrong", "GET", "/", "",
                  with_cookie("arborel-access-default=" + TOKEN, "localhost"), passes()},
        TokenCase{"ipv6_host_port_not_used", "GET", "/", "", with_cookie("arborel-access-8021=" + TOKEN, "[::1]:8021"),
                  passes()},
        TokenCase{"wrong_address_token_refused_despite_cookie", "GET", "/", "access=wrong",
                  with_cookie("arborel-access-8021=" + TOKEN), passes()},
        TokenCase{"quoted_cookie_unquoted", "GET", "/", "", with_cookie("arborel-access-8021=\"" + TOKEN + "\""),
                  refused_text()},
        TokenCase{"spaces_around_equals_matched", "GET", "/", "", with_cookie("arborel-access-8021 = " + TOKEN),
                  refused_text()},
        TokenCase{"later_cookie_of_same_name_read", "GET", "/", "",
                  with_cookie("arborel-access-8021=wrong; arborel-access-8021=" + TOKEN), refused_text()},
        TokenCase{"cookie_name_case_ignored", "GET", "/", "", with_cookie("Arborel-Access-8021=" + TOKEN),
                  refused_text()},
        TokenCase{"wrong_token_accepted", "GET", "/", "access=" + TOKEN + "x", HOST, refused_text()},
        TokenCase{"token_prefix_accepted", "GET", "/", "access=" + TOKEN.substr(0, 15), HOST, refused_text()},
        TokenCase{"empty_access_accepted", "GET", "/", "access=", HOST, refused_text()},
        TokenCase{"secure_missing_over_https", "GET", "/", "access=" + TOKEN, HOST,
                  redirected("/", COOKIE + "; Secure"), "https"},
        TokenCase{"portless_cookie_name_wrong",
                  "GET",
                  "/",
                  "access=" + TOKEN,
                  {{"Host", "localhost"}},
                  redirected("/", "arborel-access-default=" + TOKEN +
                                      "; HttpOnly; Max-Age=2592000; Path=/; SameSite=strict")},
        TokenCase{"missing_host_cookie_name_wrong",
                  "GET",
                  "/",
                  "access=" + TOKEN,
                  {},
                  redirected("/", "arborel-access-default=" + TOKEN +
                                      "; HttpOnly; Max-Age=2592000; Path=/; SameSite=strict")},
        TokenCase{"letters_in_port_put_in_cookie_name",
                  "GET",
                  "/",
                  "access=" + TOKEN,
                  {{"Host", "localhost:80 x"}},
                  refused_text()},
        TokenCase{"letters_in_port_cookie_read", "GET", "/", "",
                  with_cookie("arborel-access-abc=" + TOKEN, "localhost:abc"), refused_text()},
        TokenCase{"six_digit_port_put_in_cookie_name",
                  "GET",
                  "/",
                  "access=" + TOKEN,
                  {{"Host", "localhost:123456"}},
                  refused_text()},
        TokenCase{
            "bracket_junk_put_in_cookie_name", "GET", "/", "access=" + TOKEN, {{"Host", "[::1]/x"}}, refused_text()},
        TokenCase{"query_not_reencoded", "GET", "/", "q=a+b&access=" + TOKEN + "&x=%C3%A9%20&flag&&e=&bad=%zz", HOST,
                  redirected("/?q=a+b&x=%C3%A9+&flag=&e=&bad=%25zz")},
        TokenCase{"escaped_access_name_missed", "GET", "/", "acc%65ss=" + TOKEN, HOST, redirected("/")},
        TokenCase{"decoded_path_not_reencoded", "GET", "/a%20b/%C3%A9%25", "access=" + TOKEN, HOST,
                  redirected("/a%20b/%C3%A9%")}),
    [](const auto& info) { return std::string(info.param.fault); });

// Covers text and JSON refusals, headers included. The last query is the token without its final
// character, so an answer repeating the rejected value would be caught; searching for the first
// six characters finds partial copies too.
TEST(CheckAccessToken, NeverEchoesTheToken) {
  for (const auto* query : {"access=wrong", "", "access=Tok-en_0123.456"}) {
    for (const auto* path : {"/", "/api/profiles"}) {
      const auto answer = check_access_token(make_request("GET", path, HOST, query), TOKEN);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->text_body().find("Tok-en"), std::string::npos);
      for (const auto& [name, value] : answer->headers.entries()) {
        EXPECT_EQ(value.find("Tok-en"), std::string::npos) << name;
      }
    }
  }
}

// A missing or empty port gives the default name, and the colons inside an IPv6 host's brackets
// are not taken for the port's. No name at all comes back for six digits, a sign, letters,
// full-width digits or text after the bracket; the table above expects a refusal for such hosts
// even with the right token.
TEST(GetAccessCookieName, UsesADecimalPortOrDefault) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"localhost:8021", "arborel-access-8021"},
      {"[::1]:8021", "arborel-access-8021"},
      {"localhost", "arborel-access-default"},
      {"localhost:", "arborel-access-default"},
      {"", "arborel-access-default"},
      {"localhost:1", "arborel-access-1"},
      {"localhost:65535", "arborel-access-65535"},
      {"localhost:123456", std::nullopt},
      {"localhost:8o21", std::nullopt},
      {"localhost:+80", std::nullopt},
      {"localhost:８０", std::nullopt},
      {"[::1]junk", std::nullopt},
  };
  for (const auto& [host, expected] : cases) EXPECT_EQ(get_access_cookie_name(host), expected) << host;
}

// Spaces around a pair are dropped, but one before the equals sign belongs to the name, so "name
// =value" does not match. The value starts after the first equals sign ("a=b" stays whole) and
// keeps its quotes and escapes. A bare name gives an empty value, unlike an absent one.
TEST(ReadCookie, FindsTheFirstExactName) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"name=value", "value"},
      {"  name=value  ; other=x", "value"},
      {"other=x;name=a=b", "a=b"},
      {"name", ""},
      {"name=", ""},
      {"name=\"quoted\"", "\"quoted\""},
      {"name=%41", "%41"},
      {"Name=value", std::nullopt},
      {"name =value", std::nullopt},
      {"", std::nullopt},
      {";;;", std::nullopt},
      {"name=first; name=second", "first"},
  };
  for (const auto& [cookie, expected] : cases) {
    EXPECT_EQ(make_request("GET", "/", {{"Cookie", cookie}}).cookie("name"), expected) << cookie;
  }
  EXPECT_FALSE(make_request("GET", "/", {}).cookie("name"));
  // With several Cookie headers, the first match wins as well.
  EXPECT_EQ(make_request("GET", "/", {{"Cookie", "name=one"}, {"Cookie", "name=two"}}).cookie("name"), "one");
}

TEST(IsSameToken, ComparesWholeTokens) {
  EXPECT_TRUE(is_same_token(TOKEN, TOKEN));
  EXPECT_FALSE(is_same_token(std::nullopt, TOKEN));
  EXPECT_FALSE(is_same_token(std::string(""), TOKEN));
  EXPECT_FALSE(is_same_token(TOKEN + "x", TOKEN));
  EXPECT_FALSE(is_same_token(TOKEN.substr(1), TOKEN));
  // Same length and different only at the end, so a comparison that stops early would be noticed.
  std::string last_differs = TOKEN;
  last_differs.back() = 'X';
  EXPECT_FALSE(is_same_token(last_differs, TOKEN));
}

// Pairs keep their order, and empty pieces between ampersands vanish. Splitting comes before
// decoding: in "x=%2B%26%3D" the escaped & and = stay part of the value. An escaped byte that is
// not UTF-8 (%E9) turns into the replacement character, whereas the same byte unescaped is read as
// Latin-1 and gives é. Broken escapes such as %zz stay as written.
TEST(ParseFormQuery, ReadsLeniently) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const std::vector<std::pair<std::string, Pairs>> cases{
      {"", {}},
      {"a=1&&b", {{"a", "1"}, {"b", ""}}},
      {"&a=&", {{"a", ""}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"x=%2B%26%3D", {{"x", "+&="}}},
      {"x=caf%C3%A9", {{"x", "café"}}},
      {"x=caf%c3%a9", {{"x", "café"}}},
      {"x=%E9", {{"x", "\xEF\xBF\xBD"}}},
      {"x=caf\xe9", {{"x", "café"}}},
      {"x=%zz%4", {{"x", "%zz%4"}}},
      {"a=b=c", {{"a", "b=c"}}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(make_request("GET", "/", {}, query).query(), expected) << query;
}

}  // namespace
}  // namespace arborel::security
