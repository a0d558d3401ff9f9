// The map and its place routes through a real server, the geocoder asking a
// fake service on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/serialize.hpp>

#include "arborel/api/dependencies.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/storage/database.hpp"
#include "support/app_site.hpp"
#include "support/fake_geocoder_service.hpp"

namespace arborel {
namespace {

using domain::places::Place;
using domain::places::PlaceStatus;
using test::FakeAnswer;
using test::FakeRequest;

// Either half may be missing. at(1850, "Nantes") gives a date holding only a year,
// at(std::nullopt, "Éze") a place without a date, and at(2010, std::nullopt) a date without a
// place.
domain::LifeEvent at(std::optional<int> year, std::optional<std::string> place) {
  return domain::LifeEvent(
      {.date = year ? std::optional(domain::PartialDate(*year)) : std::nullopt, .place = std::move(place)});
}

// A server whose geocoder asks a fake service, and the default profile.
class MapSite {
 public:
  MapSite() : site_({}, std::make_shared<NominatimGeocoder>(service.url())) {
    // The identifier is read through the API, so the constructor already needs a running server
    // that lists at least one profile.
    profile = std::string(site_.client().get("/api/profiles").json().at(0).at("identifier").as_string());
    // The repository comes from the manager held in the application's own state.
    // BuiltAgainAfterAWriteOrAnotherConnectionsCommit relies on the contrast between a write made
    // here and one made through a second connection.
    repository = site_.application().state().get<storage::ProfileManager>(api::PROFILES_STATE)->repository(profile);
  }

  // Life events left at their default carry neither date nor place. No identifier is passed in: it
  // is read back from the local Person and returned, so that wedding() and event() can refer to
  // the stored person.
  std::string person(std::string first_name, std::string last_name, domain::LifeEvent birth = {},
                     domain::LifeEvent death = {}) {
    domain::Person person({.first_name = std::move(first_name),
                           .last_name = std::move(last_name),
                           .birth = std::move(birth),
                           .death = std::move(death)});
    repository->add_person(person);
    return person.identifier();
  }
  // The LifeEvent only carries a date and a place here. The stored kind is CENSUS whatever the
  // caller passes, and the map reports such a stop under the kind "event".
  void event(const std::string& person, domain::LifeEvent where) {
    repository->add_event(domain::PersonEvent({.person_identifier = person,
                                               .kind = domain::EventKind::CENSUS,
                                               .date = where.date(),
                                               .place = where.place()}));
  }
  // One union puts a dated place on the journeys of both partners, which is how Paul gets onto the
  // map without any event of his own.
  void wedding(const std::string& first, const std::string& second, domain::LifeEvent start) {
    repository->add_union(domain::Union(
        {.first_partner_identifier = first, .second_partner_identifier = second, .start = std::move(start)}));
  }

  // Pending, most used first: reze (on the journeys of Anne, Paul, Bob and
  // Cara), abbaye (Cara, Zoé), then by key eze (Zoé), nantes (Anne) and
  // zermatt (Dan, whose journey starts at his estimated birth year).
  void family() {
    // Spellings vary in case, accents and outer spaces but reduce to the same key: "Nantes" and
    // "nantes " give nantes, while " Rezé", "Rezé" and "REZÉ" give reze. The tests count on
    // exactly five distinct keys, so a new place here changes their pending counts.
    anne = person("Anne", "Durand", at(1850, "Nantes"), at(1902, "nantes "));
    paul = person("Paul", "Martin");
    wedding(anne, paul, at(1875, " Rezé"));
    event(anne, at(1881, "Rezé"));
    person("Bob", "Moreau", at(1900, "REZÉ"));
    auto cara = person("Cara", "Roux", at(1920, "abbaye"));
    event(cara, at(1930, "Rezé"));
    // Her birth has a place but no date, and her death a date but no place, so the start of her
    // journey depends on an estimated year.
    zoe = person("Zoé", "Petit", at(std::nullopt, "Éze"), at(2010, std::nullopt));
    event(zoe, at(2000, "abbaye"));
    auto dan = person("Dan", "Vidal");
    event(dan, at(std::nullopt, "Zermatt"));
    // Without any place she is the one person counted in unlocated_count.
    person("Eve", "Zola");
  }

  test::HttpAnswer get_map() { return client_.get("/api/profiles/" + profile + "/map"); }
  // A missing body differs from "{}": std::nullopt sends neither content type nor content and is
  // refused, whereas "{}" is accepted and takes the default limit.
  test::HttpAnswer geocode(const std::optional<std::string>& body) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (body) headers.emplace_back("content-type", "application/json");
    return client_.request("POST", "/api/profiles/" + profile + "/map/places/geocode", headers, body.value_or(""));
  }
  // The body is sent exactly as given, which lets the edit cases pass missing keys, wrong types
  // and values out of range.
  test::HttpAnswer change(const std::string& body) {
    return client_.request("PUT", "/api/profiles/" + profile + "/map/places", {{"content-type", "application/json"}},
                           body);
  }
  // Hands out a client apart from client_, for requests outside the default profile or from a
  // second thread.
  test::HttpClient client() { return site_.client(); }
  std::filesystem::path database() const { return site_.data_directory() / "profiles" / profile / "arborel.sqlite3"; }

  // Members are built in declaration order: the service must exist before site_, whose geocoder is
  // given its URL, and client_ comes last because it is obtained from site_. Destruction runs
  // backwards, so the server is gone before the service it asks.
  test::FakeGeocoderService service;
  std::string profile;
  std::shared_ptr<storage::FamilyRepository> repository;
  // Filled by family() and empty until it has run.
  std::string anne, paul, zoe;

 private:
  testing::AppSite site_;
  test::HttpClient client_{site_.client()};
};

// Comparing serialized text also fixes the order of object members, which an equality test between
// two Boost.JSON objects would ignore.
std::string json_of(const boost::json::value& value) { return boost::json::serialize(value); }

// The same body answers an unknown profile and a place key the family does not use.
const std::string NOT_FOUND = R"({"detail":"Élément introuvable."})";

// With no dated journey both year bounds are null rather than 0, and the two lists are present but
// empty.
TEST(MapRoute, EmptyTreeHasNothingToShow) {
  MapSite site;
  auto answer = site.get_map();
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.text(), R"({"persons":[],"places":[],"unlocated_count":0,"first_year":null,"last_year":null})");
}

TEST(MapRoute, JourneysAndEveryPlaceOfTheFamilyWithWhatIsKnown) {
  MapSite site;
  site.family();
  // The initializers follow the order key, label, status, query, latitude, longitude, display
  // name; trailing ones left out stay without a value. The three rows cover a place found, a place
  // looked up in vain, and a key that no one in the family uses.
  site.repository->save_place(Place{"nantes", "Nantes (ancien)", PlaceStatus::FOUND, std::nullopt, 47.2186371,
                                    -1.5541362, "Nantes, Loire-Atlantique, France"});
  site.repository->save_place(Place{"eze", "Éze", PlaceStatus::NOT_FOUND, "Eze, France"});
  site.repository->save_place(Place{"gone", "Plus écrit", PlaceStatus::MANUAL, std::nullopt, 1.0, 2.0});
  auto answer = site.get_map();
  ASSERT_EQ(answer.status, 200);

  // Code point order of the labels (capitals, then small letters, then
  // accented capitals); the family's label, not the stored one; a stored
  // place no longer written anywhere is left out.
  std::string body = answer.text();
  // The first match of "places": is the top-level member, since the stops inside persons use
  // "place":. Cutting the raw text up to unlocated_count keeps the comparison sensitive to number
  // formatting, explicit nulls and member order.
  std::string places = body.substr(body.find(R"("places":)"));
  // A null status means that no row is stored for the key, unlike not_found, which records a
  // search without result.
  EXPECT_EQ(places.substr(0, places.find(R"(,"unlocated_count")")),
            R"("places":[{"key":"nantes","label":"Nantes","status":"found","query":null,"latitude":47.2186371,)"
            R"("longitude":-1.5541362,"display_name":"Nantes, Loire-Atlantique, France"},)"
            R"({"key":"reze","label":"Rezé","status":null,"query":null,"latitude":null,"longitude":null,)"
            R"("display_name":null},)"
            R"({"key":"zermatt","label":"Zermatt","status":null,"query":null,"latitude":null,"longitude":null,)"
            R"("display_name":null},)"
            R"({"key":"abbaye","label":"abbaye","status":null,"query":null,"latitude":null,"longitude":null,)"
            R"("display_name":null},)"
            R"({"key":"eze","label":"Éze","status":"not_found","query":"Eze, France","latitude":null,)"
            R"("longitude":null,"display_name":null}])");
  auto json = answer.json();

  // Persons in the order of the person list; Paul is on the map through his
  // wedding, Dan from his estimated birth year at his only, undated, place;
  // Eve, without any place, is not.
  std::vector<std::string> names;
  for (const auto& entry : json.at("persons").as_array()) {
    names.emplace_back(entry.at("person").at("first_name").as_string());
  }
  // The sequence matches the last names Durand, Martin, Moreau, Petit, Roux, Vidal, so Zoé
  // precedes Cara although she was added after her.
  EXPECT_EQ(names, (std::vector<std::string>{"Anne", "Paul", "Bob", "Zoé", "Cara", "Dan"}));
  EXPECT_EQ(json.at("unlocated_count"), 1);
  // An undated place cannot become a stop, as stops carry a year. Dan's only place therefore
  // serves as his origin and his list of stops is empty.
  const auto& dan = json.at("persons").at(5);
  EXPECT_EQ(dan.at("origin"), "zermatt");
  EXPECT_EQ(dan.at("birth_year_estimated"), true);
  EXPECT_TRUE(dan.at("stops").as_array().empty());
  // 1850 is Anne's birth year. 2010 is the year of Zoé's death, which counts towards the range
  // even though that death has no place.
  EXPECT_EQ(json.at("first_year"), 1850);
  EXPECT_EQ(json.at("last_year"), 2010);
  const auto& anne = json.at("persons").at(0).as_object();
  EXPECT_EQ(anne.at("person").at("identifier").as_string(), site.anne);
  std::vector<std::string> keys;
  // Boost.JSON iterates over members in insertion order, so this checks their order in the answer
  // as well as their names.
  for (const auto& [key, value] : anne) keys.emplace_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"person", "start_year", "end_year", "birth_year_estimated", "origin", "stops"}));
  // Anne's birth is not repeated as a stop: its place is the origin and its year the start. The
  // wedding, census and death follow by year, and the death written "nantes " leads back to the
  // key nantes.
  EXPECT_EQ(json_of(anne.at("stops")),
            R"([{"year":1875,"place":"reze","kind":"union"},{"year":1881,"place":"reze","kind":"event"},)"
            R"({"year":1902,"place":"nantes","kind":"death"}])");
  EXPECT_EQ(anne.at("start_year"), 1850);
  EXPECT_EQ(anne.at("end_year"), 1902);
  EXPECT_EQ(anne.at("birth_year_estimated"), false);
  EXPECT_EQ(anne.at("origin"), "nantes");
  const auto& zoe = json.at("persons").at(3).as_object();
  // Only the event of 2000 has both a year and a place. The undated birth gives the origin, and
  // the death without a place gives no stop but still sets end_year.
  EXPECT_EQ(json_of(zoe.at("stops")), R"([{"year":2000,"place":"abbaye","kind":"event"}])");
  // Her birth year is estimated from her death: the journey starts there.
  EXPECT_EQ(zoe.at("origin"), "eze");
  // The estimate lies sixty years before the death: 2010 - 60 = 1950.
  EXPECT_EQ(zoe.at("start_year"), 1950);
  EXPECT_EQ(zoe.at("birth_year_estimated"), true);
  EXPECT_EQ(zoe.at("end_year"), 2010);
}

TEST(MapRoute, BuiltAgainAfterAWriteOrAnotherConnectionsCommit) {
  MapSite site;
  site.family();
  auto first = site.get_map().text();
  EXPECT_EQ(site.get_map().text(), first);

  site.repository->save_place(Place{"reze", "Rezé", PlaceStatus::MANUAL, std::nullopt, 47.18, -1.55});
  auto after_write = site.get_map().json();
  // Places are sorted by label, here Nantes, Rezé, Zermatt, abbaye, Éze, so index 1 is reze.
  EXPECT_EQ(after_write.at("places").at(1).at("status"), "manual");

  // The outside assistant commits through its own connection.
  auto outside = storage::open_database(site.database());
  // This statement bypasses the repository, so the change has to be noticed from the database
  // itself. The coordinates are cleared along with the status, since a place found nowhere has
  // none.
  outside.execute("UPDATE places SET status = 'not_found', latitude = NULL, longitude = NULL WHERE key = 'reze'");
  EXPECT_EQ(site.get_map().json().at("places").at(1).at("status"), "not_found");
}

TEST(MapRoute, UnknownProfileIsNotFound) {
  MapSite site;
  // Thirty-two f's have the form of an identifier but match no profile, hence 404; "nope" fails
  // the check of the form itself, hence 422.
  auto answer = site.client().get("/api/profiles/" + std::string(32, 'f') + "/map");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, NOT_FOUND);
  EXPECT_EQ(site.client().get("/api/profiles/nope/map").status, 422);
}

TEST(MapRoute, DescribedUnderTheMapTag) {
  MapSite site;
  auto document = site.client().get("/openapi.json").json();
  const auto& read = document.at("paths").at("/api/profiles/{profile_identifier}/map").at("get");
  // A position of 0 makes this a prefix check, leaving the rest of the operation id free.
  EXPECT_EQ(read.at("operationId").as_string().find("read_map"), 0u);
  EXPECT_EQ(read.at("description"),
            "Return the journeys of persons and the places of the family (cached until the next write).");
  EXPECT_EQ(json_of(read.at("tags")), R"(["carte"])");
  const auto& schemas = document.at("components").at("schemas");
  EXPECT_EQ(schemas.at("MapResponse").at("description"), "Everything the map needs.");
  EXPECT_EQ(schemas.at("MapPerson").at("description"), "A person and their journey.");
  EXPECT_EQ(schemas.at("MapResponse").at("properties").at("unlocated_count").at("description"),
            "Personnes sans aucun lieu (ou sans aucune date), absentes de la carte");
}

// --- Batch lookups ------------------------------------------------------------

TEST(GeocodeRoute, NothingPendingSendsNoSearch) {
  MapSite site;
  auto empty = site.geocode("{}");
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, R"({"places":[],"pending_count":0,"error":null})");
  site.person("Jean", "Seul", at(1900, "Lyon"));
  // A stored row takes its key out of the pending places even when its status is NOT_FOUND. Lyon
  // is thus written in the family, yet there is nothing to look up.
  site.repository->save_place(Place{"lyon", "Lyon", PlaceStatus::NOT_FOUND});
  EXPECT_EQ(site.geocode(R"({"limit":10})").body, R"({"places":[],"pending_count":0,"error":null})");
  EXPECT_TRUE(site.service.requests().empty());
}

TEST(GeocodeRoute, BodyBoundsAreCheckedBeforeAnySearch) {
  MapSite site;
  site.family();
  // Accepted limits run from 1 to 10, and 0 and 11 sit just outside. An explicit null is refused
  // too, rather than read as the default.
  for (std::optional<std::string> body :
       {std::optional<std::string>(R"({"limit":0})"), std::optional<std::string>(R"({"limit":11})"),
        std::optional<std::string>(R"({"limit":null})"), std::optional<std::string>()}) {
    SCOPED_TRACE(body.value_or("no body"));
    EXPECT_EQ(site.geocode(body).status, 422);
  }
  // The family has five pending places, so a batch that got past the checks would have left a
  // request here.
  EXPECT_TRUE(site.service.requests().empty());
}

TEST(GeocodeRoute, MostUsedFirstSavedAtOnceAndPaced) {
  MapSite site;
  site.family();
  // "Rezé" is found by its full text; "abbaye" by none; "Éze" found.
  site.service.know({{"Rezé", {47.18, -1.55}}, {"Éze", {43.72, 7.36}}});
  // Without a limit the batch takes three places: five were pending, reze, abbaye and eze are
  // looked up, and two remain. The query stays null in each row because the label was searched,
  // not a text typed by the user.
  auto answer = site.geocode("{}");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.body,
            R"({"places":[{"key":"reze","label":"Rezé","status":"found","query":null,"latitude":47.18,)"
            R"("longitude":-1.55,"display_name":"Rezé, France"},)"
            R"({"key":"abbaye","label":"abbaye","status":"not_found","query":null,"latitude":null,)"
            R"("longitude":null,"display_name":null},)"
            R"({"key":"eze","label":"Éze","status":"found","query":null,"latitude":43.72,"longitude":7.36,)"
            R"("display_name":"Éze, France"}],"pending_count":2,"error":null})");
  auto requests = site.service.requests();
  std::vector<std::string> asked;
  for (const auto& request : requests) asked.push_back(request.q);
  EXPECT_EQ(asked, (std::vector<std::string>{"Rezé", "abbaye", "Éze"}));
  // The pause has to hold between requests of one batch, so the smallest gap is compared, not an
  // average.
  EXPECT_GE(test::smallest_gap(requests), MINIMUM_INTERVAL);
  // The unsuccessful search for abbaye is stored as well, which is what keeps it out of the next
  // batch.
  EXPECT_EQ(site.repository->all_places().size(), 3u);

  // A place found nowhere is not offered again: the next batch takes the rest.
  auto next = site.geocode(R"({"limit":10})").json();
  EXPECT_EQ(next.at("places").at(0).at("key"), "nantes");
  EXPECT_EQ(next.at("places").at(1).at("key"), "zermatt");
  EXPECT_EQ(next.at("pending_count"), 0);
}

TEST(GeocodeRoute, FailureAfterTheFirstLookupIsReportedAndLeavesTheKeyPending) {
  MapSite site;
  site.family();
  // An empty list with status 200 is a valid answer meaning "found nowhere", so reze counts as
  // looked up. Only abbaye, second in line, meets a failing service.
  site.service.answer_with([](const FakeRequest& request) {
    return request.q == "abbaye" ? FakeAnswer{503, "busy"} : FakeAnswer{200, "[]"};
  });
  auto answer = site.geocode("{}");
  // One result is already saved, so the request succeeds and carries the failure in its error
  // member.
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto json = answer.json();
  EXPECT_EQ(json.at("places").as_array().size(), 1u);
  // The four left are abbaye, whose lookup failed, and eze, nantes and zermatt.
  EXPECT_EQ(json.at("pending_count"), 4);  // five before, one looked up
  std::string error(json.at("error").as_string());
  // rfind with position 0 can match only at the very start, which makes it a prefix test. The next
  // check requires some detail after the prefix.
  EXPECT_EQ(error.rfind("Le service de localisation (OpenStreetMap) ne répond pas : ", 0), 0u) << error;
  EXPECT_GT(error.size(), std::string("Le service de localisation (OpenStreetMap) ne répond pas : ").size());
  EXPECT_FALSE(site.repository->all_places().contains("abbaye"));
}

TEST(GeocodeRoute, FailureOfTheFirstLookupIsServiceUnavailableAndWritesNothing) {
  MapSite site;
  site.family();
  // A 200 whose body is not JSON counts as a failure of the service, not as a place found nowhere,
  // which would have been stored.
  site.service.answer_with([](const FakeRequest&) { return FakeAnswer{200, "<html>"}; });
  auto answer = site.geocode(R"({"limit":2})");
  EXPECT_EQ(answer.status, 503);
  std::string detail(answer.json().at("detail").as_string());
  EXPECT_EQ(detail.rfind("Le service de localisation (OpenStreetMap) ne répond pas : ", 0), 0u) << detail;
  EXPECT_TRUE(site.repository->all_places().empty());
  // The limit allowed two lookups, but the batch stops at the first failure and does not repeat
  // the search.
  EXPECT_EQ(site.service.requests().size(), 1u);
}

TEST(GeocodeRoute, PlaceSetByHandDuringTheBatchIsKept) {
  MapSite site;
  site.family();
  // The delay of 800 ms holds the lookup open long enough for the edit below, and the empty list
  // would then make reze not_found if the batch overwrote it.
  site.service.answer_with([](const FakeRequest&) {
    return FakeAnswer{200, "[]", false, std::chrono::milliseconds(800)};
  });
  std::optional<test::HttpAnswer> batch;
  // The batch runs in its own thread with its own client, because client_ is used meanwhile for
  // the edit. Waiting until the fake service has seen a request ensures that the edit arrives
  // after the lookup has begun.
  std::thread running([&] {
    auto client = site.client();
    batch = client.request("POST", "/api/profiles/" + site.profile + "/map/places/geocode",
                           {{"content-type", "application/json"}}, R"({"limit":1})");
  });
  while (site.service.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The batch is looking "Rezé" up; the user places it meanwhile.
  auto placed = site.change(R"({"key":"reze","latitude":47.1,"longitude":-1.6})");
  ASSERT_EQ(placed.status, 200) << placed.body;
  // batch is written by the other thread and may be read only after this join.
  running.join();
  ASSERT_EQ(batch->status, 200) << batch->body;
  // The batch answers with the row the user stored, not with its own empty result. The key still
  // leaves the pending places, so four of five remain.
  EXPECT_EQ(batch->text(), R"({"places":[{"key":"reze","label":"Rezé","status":"manual","query":null,"latitude":47.1,)"
                           R"("longitude":-1.6,"display_name":null}],"pending_count":4,"error":null})");
  EXPECT_EQ(site.repository->all_places().at("reze").status, PlaceStatus::MANUAL);
}

// What the service answers is held to the bounds of a place: a longer full
// name is cut to the length of a place text, and coordinates off the globe
// are a failure of the service that stores nothing.
TEST(GeocodeRoute, LongNameIsCutAndImpossibleCoordinatesAreRefused) {
  MapSite site;
  site.family();
  // The prefix is six characters long, so the full name has 406. The limit is 300 characters,
  // which leaves 294 times "é"; as that letter takes two bytes in UTF-8, a cut counted in bytes
  // would give a shorter text.
  std::string long_name = "Rezé, ";
  for (int count = 0; count < 400; ++count) long_name += "é";
  site.service.answer_with([&](const FakeRequest& request) {
    if (request.q == "Rezé") {
      return FakeAnswer{200, R"([{"lat":"47.18","lon":"-1.55","display_name":")" + long_name + R"("}])"};
    }
    // A latitude of 91 is one degree past the pole, while the longitude is valid, so the latitude
    // alone causes the refusal.
    return FakeAnswer{200, R"([{"lat":"91","lon":"-1.55","display_name":"Nulle part"}])"};
  });
  std::string cut = "Rezé, ";
  for (int count = 0; count < 294; ++count) cut += "é";

  auto found = site.change(R"({"key":"reze","query":"Rezé"})");
  ASSERT_EQ(found.status, 200) << found.body;
  EXPECT_EQ(found.json().at("display_name").as_string(), cut);
  EXPECT_EQ(site.repository->all_places().at("reze").display_name, cut);

  auto off = site.change(R"({"key":"reze","query":"Ailleurs"})");
  ASSERT_EQ(off.status, 503) << off.body;
  EXPECT_EQ(off.json().at("detail").as_string(),
            "Le service de localisation (OpenStreetMap) ne répond pas : " + std::string(IMPOSSIBLE_COORDINATES));
  // The row saved by the first request survives the failed second one.
  EXPECT_EQ(site.repository->all_places().at("reze").latitude, 47.18);
}

// --- Editing one place ---------------------------------------------------------

struct EditCase {
  // Becomes the last part of the test name, so it must be unique and, by GoogleTest's rules, free
  // of spaces and punctuation.
  std::string name;
  std::optional<Place> before;  // the stored row of "reze" before the request
  std::string body;
  int status;
  // Some accepted cases leave this empty too and rely on the stored row instead.
  std::string answer;                   // the exact body, or "" for the 422 list
  // Left out, it asserts that nothing was sent. When several texts are listed, each follows a
  // search without result: "St-Nulle, 44" is asked as "Saint-Nulle, 44", then as "Saint-Nulle".
  std::vector<std::string> searched{};  // the texts sent to the service
  // Left out, it expects no row at all, so a case whose earlier row must survive has to name that
  // row again.
  std::optional<Place> after{};         // the stored row of "reze" afterwards
};

class EditPlace : public ::testing::TestWithParam<EditCase> {};

// Each case gets a fresh server and family, sends one PUT, then checks the answer, the searches
// made and the stored row. Checking all three shows that a refused request neither asked the
// service nor changed anything.
TEST_P(EditPlace, AnswersAndStoresAsExpected) {
  const auto& c = GetParam();
  MapSite site;
  site.family();
  // The searched text selects the outcome: "panne" fails, "Rezé, France" is found, and anything
  // else is found nowhere.
  site.service.answer_with([](const FakeRequest& request) {
    if (request.q == "panne") return FakeAnswer{500, "oops"};
    if (request.q == "Rezé, France") return FakeAnswer{200, R"([{"lat":"47.18","lon":"-1.55","display_name":"Rezé"}])"};
    return FakeAnswer{200, "[]"};
  });
  if (c.before) site.repository->save_place(*c.before);
  auto answer = site.change(c.body);
  ASSERT_EQ(answer.status, c.status) << answer.body;
  if (!c.answer.empty()) {
    EXPECT_EQ(answer.body, c.answer);
  }
  std::vector<std::string> searched;
  for (const auto& request : site.service.requests()) searched.push_back(request.q);
  EXPECT_EQ(searched, c.searched);
  auto stored = site.repository->all_places();
  auto row = stored.find("reze");
  // Comparing optionals covers both directions: a missing row equals only an expected nullopt, and
  // a present one must match in full.
  EXPECT_EQ(row == stored.end() ? std::nullopt : std::optional(row->second), c.after);
}

// These coordinates differ from the 47.18 and -1.55 of the fake service, so a kept row can be told
// from a newly found one.
const Place FOUND_REZE{"reze", "Rezé", PlaceStatus::FOUND, std::nullopt, 47.0, -1.0, "Rezé, France"};
const std::string COORDINATES = R"({"detail":"La latitude et la longitude vont ensemble."})";
const std::string GEOCODING_FAILED_PREFIX = "Le service de localisation (OpenStreetMap) ne répond pas : ";

// The cases fix the order of the rules. Half a pair of coordinates is refused even beside a query;
// a full pair wins over a query, which is stored but not searched; only a query alone reaches the
// geocoder. Bounds are inclusive, so 90 and -180 pass and 90.5 does not, and a query may have 300
// characters but not 301. The stored query stays as typed, even when it holds only separators and
// nothing is sent. The key is matched literally: "Rezé" is unknown where "reze" is found.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditPlace,
    ::testing::Values(
        EditCase{"UnknownKeyIsNotFound", std::nullopt, R"({"key":"paris","latitude":1,"longitude":2})", 404, NOT_FOUND},
        EditCase{"KeyIsTakenAsSentNotReduced", std::nullopt, R"({"key":"Rezé","latitude":1,"longitude":2})", 404,
                 NOT_FOUND},
        EditCase{
            "LatitudeAloneIsRefused", FOUND_REZE, R"({"key":"reze","latitude":1})", 422, COORDINATES, {}, FOUND_REZE},
        EditCase{"LongitudeAloneIsRefusedEvenWithAQuery", std::nullopt,
                 R"({"key":"reze","longitude":1,"query":"Rezé, France"})", 422, COORDINATES},
        EditCase{"NeitherCoordinatesNorQueryIsRefused", std::nullopt, R"({"key":"reze","query":null})", 422,
                 R"({"detail":"Indiquez des coordonnées ou un texte à chercher."})"},
        EditCase{"CoordinatesWithAQueryArePlacedByHandWithoutSearch",
                 FOUND_REZE,
                 R"({"key":"reze","query":"Rezé, France","latitude":-90,"longitude":180})",
                 200,
                 R"({"key":"reze","label":"Rezé","status":"manual","query":"Rezé, France","latitude":-90.0,)"
                 R"("longitude":180.0,"display_name":null})",
                 {},
                 Place{"reze", "Rezé", PlaceStatus::MANUAL, "Rezé, France", -90.0, 180.0}},
        EditCase{"OtherBoundsAreAccepted",
                 std::nullopt,
                 R"({"key":"reze","latitude":90,"longitude":-180})",
                 200,
                 "",
                 {},
                 Place{"reze", "Rezé", PlaceStatus::MANUAL, std::nullopt, 90.0, -180.0}},
        EditCase{"TypedTextFound",
                 std::nullopt,
                 R"({"key":"reze","query":"Rezé, France"})",
                 200,
                 R"({"key":"reze","label":"Rezé","status":"found","query":"Rezé, France","latitude":47.18,)"
                 R"("longitude":-1.55,"display_name":"Rezé"})",
                 {"Rezé, France"},
                 Place{"reze", "Rezé", PlaceStatus::FOUND, "Rezé, France", 47.18, -1.55, "Rezé"}},
        EditCase{"TypedTextFoundNowhereReplacesTheCoordinates",
                 FOUND_REZE,
                 R"({"key":"reze","query":"St-Nulle, 44"})",
                 200,
                 R"({"key":"reze","label":"Rezé","status":"not_found","query":"St-Nulle, 44","latitude":null,)"
                 R"("longitude":null,"display_name":null})",
                 {"Saint-Nulle, 44", "Saint-Nulle"},
                 Place{"reze", "Rezé", PlaceStatus::NOT_FOUND, "St-Nulle, 44"}},
        EditCase{"SeparatorsOnlySendNothingAndStoreNotFound",
                 std::nullopt,
                 R"({"key":"reze","query":" ,; "})",
                 200,
                 "",
                 {},
                 Place{"reze", "Rezé", PlaceStatus::NOT_FOUND, " ,; "}},
        EditCase{"GeocoderFailureLeavesTheRowUnchanged",
                 FOUND_REZE,
                 R"({"key":"reze","query":"panne"})",
                 503,
                 R"({"detail":")" + GEOCODING_FAILED_PREFIX + R"(The requested URL returned error: 500"})",
                 {"panne"},
                 FOUND_REZE},
        EditCase{"QueryOfThreeHundredCharactersAccepted",
                 std::nullopt,
                 R"({"key":"reze","query":")" + std::string(300, 'x') + "\"}",
                 200,
                 "",
                 {std::string(300, 'x')},
                 Place{"reze", "Rezé", PlaceStatus::NOT_FOUND, std::string(300, 'x')}},
        EditCase{"QueryOfThreeHundredAndOneRefused", std::nullopt,
                 R"({"key":"reze","query":")" + std::string(301, 'x') + "\"}", 422, ""},
        EditCase{"EmptyQueryRefused", std::nullopt, R"({"key":"reze","query":""})", 422, ""},
        EditCase{"LatitudeOutOfRangeRefused", std::nullopt, R"({"key":"reze","latitude":90.5,"longitude":0})", 422, ""},
        EditCase{"CoordinateThatIsNoNumberRefused", std::nullopt, R"({"key":"reze","latitude":"nord","longitude":0})",
                 422, ""},
        EditCase{"MissingKeyRefused", std::nullopt, R"({"latitude":1,"longitude":2})", 422, ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace arborel
