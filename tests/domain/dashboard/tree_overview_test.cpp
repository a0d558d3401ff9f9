// The figures of a whole tree, figure by figure, each table named after the
// fault its cases catch.
#include "arborel/domain/dashboard/tree_overview.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace arborel::domain::dashboard {
namespace {

// Gives a date made of a year alone, or no date when there is no year, so that the helpers below
// can leave the date out.
std::optional<PartialDate> year(std::optional<int> value) {
  return value ? std::optional(PartialDate(*value)) : std::nullopt;
}

// An event with a year, a place, both or neither; `at(std::nullopt, "Paris")` has a place and no
// date.
LifeEvent at(std::optional<int> when, std::optional<std::string> where = std::nullopt) {
  return LifeEvent({.date = year(when), .place = std::move(where)});
}

// An event with a place and no date, for the cases where a year would blur what is tested.
LifeEvent in(std::string where) { return at(std::nullopt, std::move(where)); }

// A tree built in the order of the calls; persons keep that order.
class Tree {
 public:
  // Adds a person and returns the identifier, which the other methods take to refer to that
  // person. None is passed in the fields, so it is read back from the stored person. It is
  // returned as a copy and stays valid when the vector grows and moves its elements. The status is
  // independent of the death: a person given a death date keeps UNKNOWN unless told otherwise.
  std::string person(std::string last_name, LifeEvent birth = {}, LifeEvent death = {},
                     VitalStatus status = VitalStatus::UNKNOWN) {
    persons_.emplace_back(PersonFields{.first_name = "Jean",
                                       .last_name = std::move(last_name),
                                       .vital_status = status,
                                       .birth = std::move(birth),
                                       .death = std::move(death)});
    return persons_.back().identifier();
  }
  // Files the event under the person's identifier and writes the same identifier into the event.
  // Nothing checks that the person is in the tree, which lets a case add events for a stranger.
  void event(const std::string& person, LifeEvent where) {
    events_[person].push_back(PersonEvent({.person_identifier = person, .date = where.date(), .place = where.place()}));
  }
  // The parent comes first and the child second; swapping them turns the filiation round.
  void link(const std::string& parent, const std::string& child, ParentLinkKind kind = ParentLinkKind::BIOLOGICAL) {
    links_.emplace_back(parent, child, kind);
  }
  // Without a start the union has neither date nor place, so it ties two partners and cites
  // nothing.
  void wed(const std::string& first, const std::string& second, LifeEvent start = {}) {
    unions_.emplace_back(
        UnionFields{.first_partner_identifier = first, .second_partner_identifier = second, .start = std::move(start)});
  }
  // Builds the graph anew from the links and unions, with an empty gender map, and hands over the
  // persons and their events beside it. Someone without link or union therefore reaches the
  // figures through the list of persons. The tree is left unchanged, so one tree can be computed
  // several times with different limits.
  TreeOverview compute(int limit = DEFAULT_LIMIT) const {
    auto graph = FamilyGraph::build({}, links_, unions_);
    return compute_overview(persons_, graph, events_, limit);
  }

 private:
  std::vector<Person> persons_;
  std::vector<ParentLink> links_;
  std::vector<Union> unions_;
  InsertionOrderedMap<std::vector<PersonEvent>> events_;
};

// One person for each entry: a name given twice makes two bearers, not one.
Tree of_names(const std::vector<std::string>& names) {
  Tree tree;
  for (const auto& name : names) tree.person(name);
  return tree;
}

// The test name of a case: its fault, spaces made underscores.
const auto fault_name = [](const auto& info) {
  std::string name = info.param.fault;
  // GoogleTest refuses spaces in the name of a parameterised test. Faults must therefore be made
  // of plain letters, digits and spaces, and be distinct within their table.
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
};

// Compares the whole record with a default one, so a figure that does not stay at its default in
// an empty tree shows up.
TEST(TreeOverview, EmptyTreeHasNoFigures) { EXPECT_EQ(Tree().compute(), TreeOverview{}); }

// Three persons set the figures apart. Two are LIVING; the third has a death date and an unknown
// status, and is not counted as living. The first has a birth date without a place and the second
// a birth place without a date, so both counts are 1. The name "?" stands for no family, which
// leaves Martin as the one family.
TEST(TreeOverview, CountsPersonsLivingAndDatedBirths) {
  Tree tree;
  tree.person("Martin", at(1900), {}, VitalStatus::LIVING);
  tree.person("?", at(std::nullopt, "Paris"), {}, VitalStatus::LIVING);
  tree.person("?", {}, at(1950));
  auto overview = tree.compute();
  EXPECT_EQ(overview.person_count, 3);
  EXPECT_EQ(overview.living_count, 2);
  EXPECT_EQ(overview.with_birth_date, 1);
  EXPECT_EQ(overview.with_birth_place, 1);
  EXPECT_EQ(overview.family_count, 1);
}

// A tree and the span of years it must show; both ends are empty when no birth or death gives a
// year.
struct YearCase {
  const char* fault;
  std::function<Tree()> tree;
  std::optional<int> first;
  std::optional<int> last;
};

class Years : public ::testing::TestWithParam<YearCase> {};

TEST_P(Years, ComeFromBirthsAndDeathsOnly) {
  auto overview = GetParam().tree().compute();
  EXPECT_EQ(overview.first_year, GetParam().first);
  EXPECT_EQ(overview.last_year, GetParam().last);
}

// A death can open the span as well as close it, and other events leave it alone. A date with two
// years counts by its first one, and a qualifier such as ABOUT does not exclude the date.
INSTANTIATE_TEST_SUITE_P(
    Cases, Years,
    ::testing::Values(YearCase{"deaths ignored",
                               [] {
                                 Tree tree;
                                 tree.person("A", at(1850), at(1920));
                                 // This death is earlier than the other person's birth in 1850, so
                                 // a first year taken from births alone would give 1850 and not
                                 // 1790.
                                 tree.person("B", {}, at(1790));
                                 return tree;
                               },
                               1790, 1920},
                      YearCase{"event and union dates counted",
                               [] {
                                 Tree tree;
                                 // The birth has a place but no year, which leaves 1700 and 1720
                                 // below as the dates of the tree; neither may appear in the span.
                                 auto a = tree.person("A", in("Nantes"));
                                 auto b = tree.person("B");
                                 tree.event(a, at(1700));
                                 tree.wed(a, b, at(1720));
                                 return tree;
                               },
                               std::nullopt, std::nullopt},
                      YearCase{"second date of a between read",
                               [] {
                                 Tree tree;
                                 // The bound of 1860 would become the last year if it were read;
                                 // the span stays 1850 to 1850.
                                 tree.person(
                                     "A", LifeEvent({.date = PartialDate(1850, std::nullopt, std::nullopt,
                                                                         DateQualifier::BETWEEN, PartialDate(1860))}));
                                 return tree;
                               },
                               1850, 1850},
                      YearCase{"qualified dates skipped",
                               [] {
                                 Tree tree;
                                 tree.person("A", LifeEvent({.date = PartialDate(1870, std::nullopt, std::nullopt,
                                                                                 DateQualifier::ABOUT)}));
                                 // Of the two years offered, 1880 closes the span and 1890 is left
                                 // out.
                                 tree.person("B",
                                             LifeEvent({.date = PartialDate(1880, std::nullopt, std::nullopt,
                                                                            DateQualifier::OR, PartialDate(1890))}));
                                 return tree;
                               },
                               1870, 1880}),
    fault_name);

// Last names in the order their bearers are added, and the table of families they must give.
// `family_count` stands apart from `expected` because the limit shortens the list and not the
// count.
struct NameCase {
  const char* fault;
  std::vector<std::string> names;
  int limit;
  std::vector<NameCount> expected;
  std::int64_t family_count;
};

class FamilyNames : public ::testing::TestWithParam<NameCase> {};

// The number of persons is that of the names given, "?" included, even where the table lists fewer
// bearers.
TEST_P(FamilyNames, AreCountedByKeyAndLabelled) {
  auto overview = of_names(GetParam().names).compute(GetParam().limit);
  EXPECT_EQ(overview.family_names, GetParam().expected);
  EXPECT_EQ(overview.family_count, GetParam().family_count);
  EXPECT_EQ(overview.person_count, static_cast<std::int64_t>(GetParam().names.size()));
}

// NomA has one bearer, NomB two, and so on up to NomJ with ten, 55 persons in total. The rarest
// come first, so a list in order of arrival would be the wrong way round. With a limit of 8, NomB
// and NomA fall off the end.
std::vector<std::string> ten_families() {
  std::vector<std::string> names;
  for (int family = 0; family < 10; ++family)
    for (int bearer = 0; bearer <= family; ++bearer) names.push_back("Nom" + std::string(1, char('A' + family)));
  return names;
}

// Spellings that differ by case, accents or outer spaces form one family, labelled with its most
// frequent spelling: "Durand" twice, "DURAND" and "durând" give Durand with 4. On a tie a spelling
// not all in capitals is preferred, then the one met first. Families with equal counts also keep
// the order in which they were met, so Blanc precedes Adam. A hyphen and a space inside a name
// keep two families apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, FamilyNames,
    ::testing::Values(
        NameCase{"case and accents make families", {"Durand", "DURAND", "durând", "Durand"}, 8, {{"Durand", 4}}, 1},
        NameCase{"capitals win a tie", {"MARTIN", "Martin"}, 8, {{"Martin", 2}}, 1},
        NameCase{"capitals lose when more frequent", {"MARTIN", "Martin", "MARTIN"}, 8, {{"MARTIN", 3}}, 1},
        NameCase{"later spelling wins a tie", {"de la Tour", "De la Tour"}, 8, {{"de la Tour", 2}}, 1},
        NameCase{"sharp s kept apart", {"Strauß", "STRAUSS", "Strauss"}, 8, {{"Strauß", 3}}, 1},
        NameCase{"inner signs ignored", {"Saint-Jean", "Saint Jean"}, 8, {{"Saint-Jean", 1}, {"Saint Jean", 1}}, 2},
        NameCase{"unknown name counted", {"?", "Roux", "?"}, 8, {{"Roux", 1}}, 1},
        NameCase{"ties ordered by key",
                 {"Blanc", "Adam", "Adam", "Blanc", "Cole"},
                 8,
                 {{"Blanc", 2}, {"Adam", 2}, {"Cole", 1}},
                 3},
        NameCase{
            "limit ignored",
            ten_families(),
            8,
            {{"NomJ", 10}, {"NomI", 9}, {"NomH", 8}, {"NomG", 7}, {"NomF", 6}, {"NomE", 5}, {"NomD", 4}, {"NomC", 3}},
            10},
        NameCase{"limit zero lists something", ten_families(), 0, {}, 10},
        NameCase{"surrounding space makes a spelling", {" Petit", "Petit "}, 8, {{"Petit", 2}}, 1}),
    fault_name);

// Digits, spaces and punctuation are neutral: they neither spoil "ÉLODIE 2" nor make "123"
// capitals. One lower-case letter is enough to refuse, as in "MARTIn". "ǅ" is a single title-case
// character, which is not upper case, so it is refused too.
TEST(AllCapitals, NeedsAnUpperCaseLetterAndNoOther) {
  const std::vector<std::pair<std::string, bool>> cases{{"MARTIN", true},  {"O'NEIL-DUPRÉ", true}, {"Martin", false},
                                                        {"MARTIn", false}, {"123", false},         {"-", false},
                                                        {"", false},       {"ǅ", false},           {"ÉLODIE 2", true}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_all_capitals(text), expected) << text;
}

// A tree and the places it must list. `keys` holds the folded form under which spellings are
// grouped, while `expected` holds the label shown and its number of citations.
struct PlaceCase {
  const char* fault;
  std::function<Tree()> tree;
  std::vector<NameCount> expected;
  std::int64_t with_birth_place;
  std::set<std::string> keys;
};

class Places : public ::testing::TestWithParam<PlaceCase> {};

// The count of places is checked against the set of keys, not against the list, which the limit
// may shorten.
TEST_P(Places, AreCitationsUnderOneKey) {
  auto overview = GetParam().tree().compute();
  EXPECT_EQ(overview.places, GetParam().expected);
  EXPECT_EQ(overview.with_birth_place, GetParam().with_birth_place);
  EXPECT_EQ(overview.place_keys, GetParam().keys);
  EXPECT_EQ(overview.place_count, static_cast<std::int64_t>(GetParam().keys.size()));
}

// Births, deaths, events and union starts all cite places. The figures count citations and not
// persons, so one person can add two to the same place, while `with_birth_place` counts persons by
// their birth alone.
INSTANTIATE_TEST_SUITE_P(Cases, Places,
                         ::testing::Values(PlaceCase{"a place cited once per person",
                                                     [] {
                                                       Tree tree;
                                                       // Birth and death fold to the same key once the
                                                       // trailing separator and the case are removed, hence
                                                       // 2 citations and a single birth place.
                                                       tree.person("A", in("Nantes"), in("nantes ,"));
                                                       return tree;
                                                     },
                                                     {{"Nantes", 2}},
                                                     1,
                                                     {"nantes"}},
                                           PlaceCase{"spellings not grouped",
                                                     [] {
                                                       Tree tree;
                                                       // Five births share the key "reze". "Rezé" is
                                                       // written twice and the other spellings once, so it
                                                       // gives the label although it is neither first nor
                                                       // last.
                                                       tree.person("A", in("REZÉ"));
                                                       tree.person("B", in("Reze"));
                                                       tree.person("C", in("Rezé"));
                                                       tree.person("D", in("  rezé ;"));
                                                       tree.person("E", in("Rezé"));
                                                       return tree;
                                                     },
                                                     {{"Rezé", 5}},
                                                     5,
                                                     {"reze"}},
                                           PlaceCase{"separators taken for a place",
                                                     [] {
                                                       Tree tree;
                                                       // Nothing is left of either text once separators and
                                                       // spaces are removed, so the birth does not count as
                                                       // having a place.
                                                       tree.person("A", in(" , ;"), in(""));
                                                       return tree;
                                                     },
                                                     {},
                                                     0,
                                                     {}},
                                           PlaceCase{"union start cited twice",
                                                     [] {
                                                       Tree tree;
                                                       auto a = tree.person("A");
                                                       auto b = tree.person("B");
                                                       auto c = tree.person("C");
                                                       // The union can be reached from both partners but
                                                       // its place must be cited once. The doubled space is
                                                       // reduced to one in the label and in the key.
                                                       tree.wed(a, b, in("Saint  Malo"));
                                                       // Gives b a second union, this one without a place,
                                                       // so b is met in two unions while a and c are in one
                                                       // each.
                                                       tree.wed(c, b);
                                                       return tree;
                                                     },
                                                     {{"Saint Malo", 1}},
                                                     0,
                                                     {"saint malo"}},
                                           PlaceCase{"union start before events",
                                                     [] {
                                                       Tree tree;
                                                       auto a = tree.person("A");
                                                       auto b = tree.person("B");
                                                       // The wedding is recorded before the events, yet
                                                       // Paris must be listed ahead of Zermatt, both cited
                                                       // once. Lyon leads with one citation from each
                                                       // partner.
                                                       tree.wed(a, b, in("Zermatt"));
                                                       tree.event(b, in("Paris"));
                                                       tree.event(b, in("Lyon"));
                                                       tree.event(a, in("Lyon"));
                                                       return tree;
                                                     },
                                                     {{"Lyon", 2}, {"Paris", 1}, {"Zermatt", 1}},
                                                     0,
                                                     {"lyon", "paris", "zermatt"}},
                                           PlaceCase{"events of strangers read",
                                                     [] {
                                                       Tree tree;
                                                       tree.person("A", in("Brest"));
                                                       // No person of the tree has this identifier, so
                                                       // Quimper must appear in neither the list nor the
                                                       // keys.
                                                       tree.event("0123456789abcdef0123456789abcdef", in("Quimper"));
                                                       return tree;
                                                     },
                                                     {{"Brest", 1}},
                                                     1,
                                                     {"brest"}}),
                         fault_name);

// Ten births in ten places: the default limit lists 8 and a limit of 0 lists none, but the count
// stays at 10 and the keys stay the same.
TEST(Places, LimitNeverChangesTheCountOrKeys) {
  Tree tree;
  for (const char* place : {"Arles", "Brest", "Caen", "Dax", "Évian", "Foix", "Gap", "Hyères", "Issy", "Jouy"})
    tree.person("A", in(place));
  auto all = tree.compute();
  auto none = tree.compute(0);
  EXPECT_EQ(all.places.size(), 8u);
  EXPECT_TRUE(none.places.empty());
  EXPECT_EQ(none.place_count, 10);
  EXPECT_EQ(none.place_keys, all.place_keys);
}

struct ParentCase {
  const char* fault;
  std::vector<ParentLinkKind> kinds;  // links from distinct parents to one child
  std::int64_t expected;
};

class WithParents : public ::testing::TestWithParam<ParentCase> {};

// The figure counts children who have a parent, not links, so two biological parents still give 1.
// A new person is made for each link, and these parents have no parents of their own to add to the
// figure.
TEST_P(WithParents, CountsFiliationOnly) {
  Tree tree;
  auto child = tree.person("Enfant");
  for (auto kind : GetParam().kinds) tree.link(tree.person("Parent"), child, kind);
  EXPECT_EQ(tree.compute().with_parents, GetParam().expected);
}

// Adoption counts like birth, while foster care and guardianship do not; a guardian beside a
// biological parent neither adds to the 1 nor cancels it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WithParents,
    ::testing::Values(ParentCase{"foster care counted", {ParentLinkKind::FOSTER}, 0},
                      ParentCase{"guardian counted", {ParentLinkKind::GUARDIAN}, 0},
                      ParentCase{"adoption not counted", {ParentLinkKind::ADOPTIVE}, 1},
                      ParentCase{
                          "two parents counted twice", {ParentLinkKind::BIOLOGICAL, ParentLinkKind::BIOLOGICAL}, 1},
                      ParentCase{"care beside filiation", {ParentLinkKind::GUARDIAN, ParentLinkKind::BIOLOGICAL}, 1}),
    fault_name);

}  // namespace
}  // namespace arborel::domain::dashboard
