// The geocoder against a fake service on 127.0.0.1: the form of its requests,
// the reading of answers and failures, and the pacing of its exchanges.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arborel/api/dependencies.hpp"
#include "arborel/geocoding.hpp"
#include "support/app_site.hpp"
#include "support/fake_geocoder_service.hpp"

namespace arborel {
namespace {

using test::FakeAnswer;
using test::FakeGeocoderService;
using test::FakeRequest;
using Clock = std::chrono::steady_clock;

// Only a steady clock fits here, because the pacing checks compare short waits and a wall clock
// adjustment would distort them. The result is negative if `to` precedes `from`.
double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

TEST(GeocoderRequest, ExactQueryStringAndUserAgentOnTheGivenEndpoint) {
  FakeGeocoderService service;
  NominatimGeocoder geocoder(service.url());
  EXPECT_EQ(geocoder.url(), service.url());
  // No answer was set on the service, so its default reply is what the geocoder reads as no
  // result. The text covers three encodings: É is two UTF-8 bytes and becomes %C3%89, the comma
  // becomes %2C and the space becomes +.
  EXPECT_EQ(geocoder.search("Saint-Étienne, Loire"), std::nullopt);
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/search?q=Saint-%C3%89tienne%2C+Loire&format=jsonv2&limit=1&accept-language=fr");
  EXPECT_EQ(requests[0].headers.at("user-agent"), "Arborel/0.16.0 (application de genealogie personnelle)");
  // Checks the encoder alone, without an exchange. The marks _ . - ~ pass unchanged, while / & = +
  // and the apostrophe must be escaped: a raw & or = would split the q parameter, and a raw +
  // would be read back as a space.
  EXPECT_EQ(search_query_string("a_b.c-d~e f/g&h=i+j'k"),
            "q=a_b.c-d~e+f%2Fg%26h%3Di%2Bj%27k&format=jsonv2&limit=1&accept-language=fr");
}

// One row of a table-driven test: the service gives `answer`, then the search must either return
// `expected` or fail with `error`. The defaults let a row leave out what it does not need, and
// `expected` is ignored once `error` is set.
struct AnswerCase {
  std::string fault;
  FakeAnswer answer;
  // Left empty with no `error`, this means the search succeeds and finds no place, which is a
  // different outcome from a failure.
  std::optional<GeocodeResult> expected{};
  // When set, the search fails with this message ("*" for any message that
  // is not the unreadable answer's).
  std::optional<std::string> error{};
};

const std::string UNREADABLE(UNREADABLE_ANSWER);

TEST(GeocoderAnswer, ReadAsResultNothingOrGeocodingError) {
  // Empty or false-like JSON counts as no result, while any other JSON of the wrong shape is
  // unreadable. In the row with two items, " 47.2186371" is accepted despite its leading space and
  // the second item is ignored. Rows without a usable display_name expect "Rezé", so they depend
  // on the query the loop below sends.
  const std::vector<AnswerCase> cases = {
      {"an empty list is nothing", {200, "[]"}},
      {"null is nothing", {200, "null"}},
      {"false is nothing", {200, "false"}},
      {"zero is nothing", {200, "0"}},
      {"an empty text is nothing", {200, R"("")"}},
      {"an empty object is nothing", {200, "{}"}},
      {"texts of numbers and the first item only",
       {200, R"([{"lat":" 47.2186371","lon":"-1.5541362","display_name":"Nantes, France"},{"lat":"1","lon":"2"}])"},
       GeocodeResult{47.2186371, -1.5541362, "Nantes, France"}},
      {"JSON numbers", {200, R"([{"lat":47,"lon":-1.5,"display_name":"Nantes"}])"}, GeocodeResult{47, -1.5, "Nantes"}},
      {"a missing name is the query", {200, R"([{"lat":"1.5","lon":"2"}])"}, GeocodeResult{1.5, 2, "Rezé"}},
      {"a name that is no text is the query",
       {200, R"([{"lat":"1.5","lon":"2","display_name":null}])"},
       GeocodeResult{1.5, 2, "Rezé"}},
      {"a missing lon", {200, R"([{"lat":"1.5"}])"}, std::nullopt, UNREADABLE},
      {"a lat text without a number", {200, R"([{"lat":"nord","lon":"2"}])"}, std::nullopt, UNREADABLE},
      {"a lat text with a decimal comma", {200, R"([{"lat":"47,2","lon":"2"}])"}, std::nullopt, UNREADABLE},
      {"a boolean coordinate", {200, R"([{"lat":true,"lon":"2"}])"}, std::nullopt, UNREADABLE},
      {"a coordinate that is not finite", {200, R"([{"lat":"nan","lon":"inf"}])"}, std::nullopt, UNREADABLE},
      {"a first item that is a text", {200, R"(["Nantes"])"}, std::nullopt, UNREADABLE},
      {"a first item that is a list", {200, R"([[1,2]])"}, std::nullopt, UNREADABLE},
      {"an answer that is a non-empty object", {200, R"({"lat":"1","lon":"2"})"}, std::nullopt, UNREADABLE},
      {"an answer that is true", {200, "true"}, std::nullopt, UNREADABLE},
      {"an answer that is a number", {200, "12"}, std::nullopt, UNREADABLE},
      {"a body that is not JSON", {200, "<html>"}, std::nullopt, "*"},
      {"a body that is not UTF-8", {200, "[\"\xff\"]"}, std::nullopt, "*"},
      {"an error status", {503, R"([{"lat":"1","lon":"2"}])"}, std::nullopt, "*"},
      {"a dropped connection", {200, "[]", true}, std::nullopt, "*"},
  };
  FakeGeocoderService service;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // Replaces the handler of the one service shared by all rows, so it has to run before the
    // row's search. The handler owns a copy of the answer.
    service.answer_with([answer = c.answer](const FakeRequest&) { return answer; });
    // A fresh geocoder sends at once: the cases need not wait for each other.
    NominatimGeocoder geocoder(service.url());
    if (!c.error) {
      EXPECT_EQ(geocoder.search("Rezé"), c.expected);
      continue;
    }
    try {
      geocoder.search("Rezé");
      // Reached only when the search returned normally. It records a failure without leaving the
      // loop, so the remaining rows still run.
      ADD_FAILURE() << "no GeocodingError";
    } catch (const GeocodingError& error) {
      // The wording for broken JSON, error statuses and dropped connections is left free, but it
      // must not be empty or pass for the message kept for well-formed JSON of the wrong shape.
      if (*c.error == "*") {
        EXPECT_NE(std::string(error.what()), UNREADABLE);
        EXPECT_FALSE(std::string(error.what()).empty());
      } else {
        EXPECT_EQ(std::string(error.what()), *c.error);
      }
    }
  }
}

// The answer is bounded: a body past MAXIMUM_ANSWER_BYTES is refused without
// being read whole, announced or not, and a result off the globe is no place.
TEST(GeocoderAnswer, BodyAndCoordinatesAreBounded) {
  auto named = [](std::size_t length) {
    return R"([{"lat":"1","lon":"2","display_name":")" + std::string(length, 'n') + R"("}])";
  };
  // named(0) is the JSON around an empty name, 41 bytes, so a name of MAXIMUM_ANSWER_BYTES - 41
  // letters makes a body of exactly the bound. One more letter makes the smallest body that must
  // be refused.
  const std::size_t fitting = MAXIMUM_ANSWER_BYTES - named(0).size();
  const std::string TOO_LARGE(ANSWER_TOO_LARGE);
  const std::string OFF_THE_GLOBE(IMPOSSIBLE_COORDINATES);
  // Builds a well-formed answer with status 200, so that only the range of the coordinates can
  // make the search fail.
  auto at = [](std::string latitude, std::string longitude) {
    return FakeAnswer{200, R"([{"lat":")" + latitude + R"(","lon":")" + longitude + R"(","display_name":"x"}])"};
  };
  // Both limits are inclusive: a body of exactly the bound is read, and 90 with -180 is a place
  // while 90.0001 is not. The rows ending in `true` send the body without an announced length, so
  // the geocoder has to count the bytes it receives instead of relying on a header.
  const std::vector<AnswerCase> cases = {
      {"a body of exactly the bound", {200, named(fitting)}, GeocodeResult{1, 2, std::string(fitting, 'n')}},
      {"a body one byte past the bound", {200, named(fitting + 1)}, std::nullopt, TOO_LARGE},
      {"a body of 20 MB", {200, named(20 << 20)}, std::nullopt, TOO_LARGE},
      {"a body past the bound of no announced length",
       {200, named(fitting + 1), false, {}, true},
       std::nullopt,
       TOO_LARGE},
      {"a body within the bound of no announced length",
       {200, named(10), false, {}, true},
       GeocodeResult{1, 2, std::string(10, 'n')}},
      {"a latitude past the north pole", at("90.0001", "2"), std::nullopt, OFF_THE_GLOBE},
      {"a latitude past the south pole", at("-90.5", "2"), std::nullopt, OFF_THE_GLOBE},
      {"a longitude past 180", at("1", "180.0001"), std::nullopt, OFF_THE_GLOBE},
      {"a longitude below -180", at("1", "-181"), std::nullopt, OFF_THE_GLOBE},
      {"the poles and the date line are places", at("90", "-180"), GeocodeResult{90, -180, "x"}},
      {"the other bounds too", at("-90", "180"), GeocodeResult{-90, 180, "x"}},
  };
  FakeGeocoderService service;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    service.answer_with([answer = c.answer](const FakeRequest&) { return answer; });
    NominatimGeocoder geocoder(service.url());
    if (!c.error) {
      EXPECT_EQ(geocoder.search("Rezé"), c.expected);
      continue;
    }
    try {
      geocoder.search("Rezé");
      ADD_FAILURE() << "no GeocodingError";
    } catch (const GeocodingError& error) {
      // Unlike the previous table, every failing row here names its exact message, which tells a
      // body that is too large from coordinates off the globe.
      EXPECT_EQ(std::string(error.what()), *c.error);
    }
  }
}

TEST(GeocoderAnswer, ErrorStatusAndUnreachableServiceAreWordedByTheClient) {
  FakeGeocoderService service;
  service.answer_with([](const FakeRequest&) { return FakeAnswer{503, "busy"}; });
  try {
    NominatimGeocoder(service.url()).search("Nantes");
    ADD_FAILURE();
  } catch (const GeocodingError& error) {
    // Only the status number is required in the message, so the rest of the wording can change
    // freely.
    EXPECT_NE(std::string(error.what()).find("503"), std::string::npos) << error.what();
  }
  // Constructor and search sit in one statement, so the error may come from either: here from a
  // port where no service is expected to listen, below from a scheme that is not HTTP.
  EXPECT_THROW(NominatimGeocoder("http://127.0.0.1:1/search").search("Nantes"), GeocodingError);
  EXPECT_THROW(NominatimGeocoder("ftp://127.0.0.1:1/search").search("Nantes"), GeocodingError);
}

TEST(GeocoderPacing, ExchangesStartAtLeastTheIntervalAfterTheLastOneEnded) {
  FakeGeocoderService service;
  service.answer_with([](const FakeRequest& request) {
    // The middle search gets a 500, which puts a failed exchange between two successful ones and
    // shows that failures do not bypass the wait.
    return request.q == "panne" ? FakeAnswer{500, "oops"} : FakeAnswer{200, "[]"};
  });
  NominatimGeocoder geocoder(service.url());
  auto first_call = Clock::now();
  geocoder.search("un");
  EXPECT_THROW(geocoder.search("panne"), GeocodingError);  // a failure counts as an exchange
  geocoder.search("deux");
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_LT(seconds_between(first_call, requests[0].arrived), 0.5);  // the first one does not wait
  // Arrival times are enough to check the rule: an exchange ends after its request arrived, so a
  // wait counted from that end leaves arrivals at least as far apart.
  EXPECT_GE(test::smallest_gap(requests), MINIMUM_INTERVAL);

  // A caller coming later than the interval sends at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  // The sleep above must stay longer than MINIMUM_INTERVAL, otherwise the next search would still
  // have part of the interval to wait.
  auto late_call = Clock::now();
  geocoder.search("trois");
  EXPECT_LT(seconds_between(late_call, service.requests().back().arrived), 0.5);
}

TEST(GeocoderPacing, ThreadsSearchingAtOnceGoOneAtATime) {
  FakeGeocoderService service;
  NominatimGeocoder geocoder(service.url());
  std::vector<std::thread> threads;
  for (int index = 0; index < 3; ++index) {
    // The geocoder is shared by reference, and the index is copied because the loop changes it. An
    // exception leaving a thread would end the whole test program, so these searches must not
    // fail.
    threads.emplace_back([&geocoder, index] { geocoder.search("lieu " + std::to_string(index)); });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(service.requests().size(), 3u);
  EXPECT_GE(test::smallest_gap(service.requests()), MINIMUM_INTERVAL);
}

TEST(GeocoderPacing, GeocodersSharingAPacingFileKeepTheIntervalTogether) {
  // Two applications on one data directory each have their own geocoder.
  FakeGeocoderService service;
  auto directory = testing::fresh_directory("pacing");
  // The two geocoders share nothing but this path, so a gap kept between their requests can only
  // come from the file.
  NominatimGeocoder first(service.url(), directory / GEOCODER_PACING_FILE);
  NominatimGeocoder second(service.url(), directory / GEOCODER_PACING_FILE);
  std::thread other([&second] {
    second.search("b1");
    second.search("b2");
  });
  first.search("a1");
  first.search("a2");
  // Joined before the assertion below, which may return early: destroying a thread that is still
  // joinable terminates the program. It also ensures that all four requests have been recorded.
  other.join();
  ASSERT_EQ(service.requests().size(), 4u);
  EXPECT_GE(test::smallest_gap(service.requests()), MINIMUM_INTERVAL);
  EXPECT_TRUE(std::filesystem::exists(directory / GEOCODER_PACING_FILE));
  std::filesystem::remove_all(directory);
}

TEST(GeocoderPacing, UnusablePacingFileIsAGeocodingErrorWithoutRequest) {
  FakeGeocoderService service;
  NominatimGeocoder geocoder(service.url(), std::filesystem::path("/no/such/directory") / GEOCODER_PACING_FILE);
  // The parent directory does not exist, so the pacing file cannot be created. The search must
  // fail before contacting the service, rather than send an unpaced request.
  EXPECT_THROW(geocoder.search("Nantes"), GeocodingError);
  EXPECT_TRUE(service.requests().empty());
}

TEST(GeocoderTimeout, AnExchangeLongerThanTheLimitFails) {
  FakeGeocoderService service;
  service.answer_with([](const FakeRequest&) {
    // The delay of 10.5 s has to stay above TIMEOUT plus the 0.4 s margin checked below, or a
    // geocoder that simply waited for the answer would pass the time check.
    return FakeAnswer{200, "[]", false, std::chrono::milliseconds(10500)};
  });
  NominatimGeocoder geocoder(service.url());
  auto start = Clock::now();
  EXPECT_THROW(geocoder.search("lent"), GeocodingError);
  EXPECT_LT(seconds_between(start, Clock::now()), TIMEOUT + 0.4);
}

TEST(ApplicationGeocoder, EndpointFromTheEnvironmentPacedInTheDataDirectory) {
  FakeGeocoderService service;
  ::setenv("ARBOREL_GEOCODER_URL", service.url().c_str(), 1);
  // The variable is set only while the application is built and is removed before the search, so
  // the endpoint must be read during construction and kept. Removing it also keeps later tests in
  // this process from using this service.
  testing::AppSite site;
  ::unsetenv("ARBOREL_GEOCODER_URL");
  auto geocoder = site.application().state().get<Geocoder>(api::GEOCODER_STATE);
  service.know({{"Nantes", {47.2, -1.55}}});
  EXPECT_EQ(geocoder->search("Nantes"), (GeocodeResult{47.2, -1.55, "Nantes, France"}));
  // A single request shows that starting the application sent none of its own.
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(site.data_directory() / GEOCODER_PACING_FILE));
}

}  // namespace
}  // namespace arborel
