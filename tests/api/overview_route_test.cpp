// The dashboard route through a real server: the figures that need the
// database (generations, row counts, located places, last changes), the
// shape of the answer, and its cache per database state.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>

#include "arborel/api/overview_routes.hpp"
#include "arborel/domain/person.hpp"
#include "family_site.hpp"

namespace arborel {
namespace {

using domain::places::Place;
using domain::places::PlaceStatus;

// Year and place are set independently, so a birth can count for one figure and not the other:
// born(std::nullopt, "nantes") counts in with_birth_place but not in with_birth_date.
domain::LifeEvent born(std::optional<int> year, std::optional<std::string> place = std::nullopt) {
  return domain::LifeEvent(
      {.date = year ? std::optional(domain::PartialDate(*year)) : std::nullopt, .place = std::move(place)});
}

class OverviewSite : public testing::FamilySite {
 public:
  std::string stored(std::string first_name, std::string last_name = "Martin", domain::LifeEvent birth = {}) {
    domain::Person person(
        {.first_name = std::move(first_name), .last_name = std::move(last_name), .birth = std::move(birth)});
    repository()->add_person(person);
    return person.identifier();
  }
  void parent(const std::string& parent, const std::string& child) {
    repository()->add_parent_link(domain::ParentLink(parent, child));
  }
  // An ASSERT needs a function returning void, so a wrong status is reported here with its body
  // and the method still goes on to parse the answer.
  boost::json::value overview() {
    auto answer = get("/overview");
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }
  // Suits the counts and not first_year or last_year, which are null in an empty tree: as_int64
  // throws on a value that is not an integer.
  std::int64_t figure(const char* name) { return overview().at(name).as_int64(); }
};

TEST(OverviewRoute, EmptyTreeAnswersZeroAndNull) {
  OverviewSite site;
  auto answer = site.get("/overview");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.text(),
            R"({"person_count":0,"living_count":0,"family_count":0,"generation_count":0,"union_count":0,)"
            R"("event_count":0,"document_count":0,"first_year":null,"last_year":null,"with_birth_date":0,)"
            R"("with_birth_place":0,"with_parents":0,"place_count":0,"located_place_count":0,"family_names":[],)"
            R"("places":[],"recent":[]})");
}

// Anne is the parent of Lise, which gives two generations. Spellings that differ by case make one
// entry: Durand and DURAND are one family of 3, Nantes and nantes one place of 2. Paris comes from
// an event, so it is the third place of place_count while with_birth_place counts the three
// births. Lise has a place without a year, so with_birth_date is 2.
TEST(OverviewRoute, AnswersTheFiguresOfTheTree) {
  OverviewSite site;
  auto anne = site.stored("Anne", "Durand", born(1850, "Nantes"));
  auto paul = site.stored("Paul", "DURAND", born(1848, "Rezé"));
  auto lise = site.stored("Lise", "Durand", born(std::nullopt, "nantes"));
  site.parent(anne, lise);
  site.repository()->add_union(domain::Union({.first_partner_identifier = anne, .second_partner_identifier = paul}));
  site.repository()->add_event(domain::PersonEvent({.person_identifier = paul, .place = "Paris"}));
  site.repository()->add_document(domain::Document({.identifier = generate_identifier(),
                                                    .person_identifier = lise,
                                                    .title = "Acte",
                                                    .file_name = "acte.pdf",
                                                    .media_type = "application/pdf"}));
  auto answer = site.overview();
  auto text = boost::json::serialize(answer);
  // The comparison stops before "recent" because that list holds times and identifiers that change
  // from run to run.
  EXPECT_EQ(text.substr(0, text.find(R"(,"recent")")),
            R"({"person_count":3,"living_count":0,"family_count":1,"generation_count":2,"union_count":1,)"
            R"("event_count":1,"document_count":1,"first_year":1848,"last_year":1850,"with_birth_date":2,)"
            R"("with_birth_place":3,"with_parents":1,"place_count":3,"located_place_count":0,)"
            R"("family_names":[{"label":"Durand","count":3}],)"
            R"("places":[{"label":"Nantes","count":2},{"label":"Rezé","count":1},{"label":"Paris","count":1}])");
  ASSERT_EQ(answer.at("recent").as_array().size(), 3u);
  const auto& first = answer.at("recent").at(0);
  // Lise was stored last, so she leads the list even when the three rows carry the same second.
  EXPECT_EQ(first.at("person").at("identifier").as_string(), lise);
  EXPECT_EQ(first.at("updated_at").as_string().size(), 19u);
}

struct GenerationCase {
  const char* fault;
  int families;      // unconnected families of a parent and a child
  int lone_persons;  // persons without any link
  std::int64_t expected;
};

class GenerationCount : public ::testing::TestWithParam<GenerationCase> {};

// Unconnected families share their rows: two pairs of parent and child give 2 generations, not 4.
// Persons without links share one row, so three of them give 1.
TEST_P(GenerationCount, CountsDistinctRowsOverTheTree) {
  OverviewSite site;
  for (int family = 0; family < GetParam().families; ++family)
    site.parent(site.stored("Parent"), site.stored("Enfant"));
  for (int lone = 0; lone < GetParam().lone_persons; ++lone) site.stored("Seul");
  EXPECT_EQ(site.figure("generation_count"), GetParam().expected);
}

// The fault becomes part of the test's name, so it must be unique here and made of letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, GenerationCount,
                         ::testing::Values(GenerationCase{"families_added_up", 2, 0, 2},
                                           GenerationCase{"lone_persons_make_rows", 0, 3, 1},
                                           GenerationCase{"empty_tree_has_none", 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.fault); });

// A located place is cited by a person, has the status FOUND or MANUAL, and has both coordinates;
// Nantes and Brest give the 2. Caen is NOT_FOUND despite its coordinates and Dax has no longitude.
// Oublié is complete but cited by nobody, so it is in neither figure, while Foix is cited without
// a saved row and still counts among the 5.
TEST(OverviewRoute, CountsCitedPlacesWithBothCoordinates) {
  OverviewSite site;
  for (const char* place : {"Nantes", "Brest", "Caen", "Dax", "Foix"}) site.stored("A", "Roux", born(1900, place));
  auto repository = site.repository();
  repository->save_place(Place{"nantes", "Nantes", PlaceStatus::FOUND, std::nullopt, 47.2, -1.5, "Nantes, France"});
  repository->save_place(Place{"brest", "Brest", PlaceStatus::MANUAL, std::nullopt, 48.4, -4.5});
  repository->save_place(Place{"caen", "Caen", PlaceStatus::NOT_FOUND, std::nullopt, 49.2, -0.4});
  repository->save_place(Place{"dax", "Dax", PlaceStatus::MANUAL, std::nullopt, 43.7});
  repository->save_place(Place{"oublie", "Oublié", PlaceStatus::FOUND, std::nullopt, 1.0, 2.0, "Oublié"});
  auto answer = site.overview();
  EXPECT_EQ(answer.at("located_place_count"), 2);
  EXPECT_EQ(answer.at("place_count"), 5);
}

// The first UPDATE gives the eight rows one time, so the result does not depend on how fast they
// were inserted. The second lifts P1 alone. The list is then P1 followed by P7 down to P3, and P2
// and P0 fall outside the six.
TEST(OverviewRoute, ListsTheSixPersonsChangedLastLatestFirst) {
  OverviewSite site;
  std::vector<std::string> identifiers;
  for (int index = 0; index < 8; ++index) identifiers.push_back(site.stored("P" + std::to_string(index)));
  // Equal times: the row inserted later comes first, unless changed later.
  site.database().execute("UPDATE persons SET updated_at = '2020-01-01 00:00:00'");
  site.database().execute("UPDATE persons SET updated_at = '2021-01-01 00:00:00' WHERE identifier = ?",
                          {identifiers[1]});
  // The array is copied on purpose: a reference would point into the temporary answer, which is
  // gone after this statement.
  auto recent = site.overview().at("recent").as_array();
  std::vector<std::string> listed;
  for (const auto& entry : recent) listed.emplace_back(entry.at("person").at("identifier").as_string());
  EXPECT_EQ(listed, (std::vector<std::string>{identifiers[1], identifiers[7], identifiers[6], identifiers[5],
                                              identifiers[4], identifiers[3]}));
  EXPECT_EQ(recent.at(0).at("updated_at"), "2021-01-01 00:00:00");
  EXPECT_EQ(recent.at(1).at("person").at("display_name"), "P7 Martin");
}

TEST(OverviewRoute, IsBuiltOncePerDatabaseState) {
  OverviewSite site;
  auto identifier = site.stored("Anne");
  auto repository = site.repository();
  std::string base = site.prefix();
  auto first = api::read_overview(*repository, base);
  EXPECT_EQ(api::read_overview(*repository, base), first);
  EXPECT_EQ(site.overview().at("person_count"), 1);
  EXPECT_EQ(api::read_overview(*repository, base), first);

  // A write that changes no figure still starts a new state.
  auto person = repository->get_person(identifier);
  // The person is written back just as it was read, so a different result can only come from the
  // write itself and not from a new count.
  repository->update_person(person);
  auto second = api::read_overview(*repository, base);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->person_count, 1);

  // So does a commit of another connection.
  site.database().execute("DELETE FROM persons");
  EXPECT_EQ(site.figure("person_count"), 0);
}

// These requests use client() with a full path because site.get asks within the site's own
// profile. The text "nope" does not have the form of an identifier and gives 422; the 32
// hexadecimal digits are well formed but name no profile, so they give 404.
TEST(OverviewRoute, RefusesAMalformedOrUnknownProfile) {
  OverviewSite site;
  EXPECT_EQ(site.client().get("/api/profiles/nope/overview").status, 422);
  auto missing = site.client().get("/api/profiles/0123456789abcdef0123456789abcdef/overview");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.text(), testing::NOT_FOUND_BODY);
}

}  // namespace
}  // namespace arborel
