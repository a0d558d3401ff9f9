/*
 * Checks the anomaly search on small family trees built in memory, with the date of judgment
 * passed in rather than read from a clock. The first tests give find_anomalies a tree and compare
 * its result, mostly as text through search and codes. The later ones take that whole search as
 * the reference: on random trees from namesakes, the search for one person and the search put
 * together from parts must give the same anomalies in the same order. ListDirectory lets those
 * narrower searches read the persons of a tree.
 */
#include "arborel/domain/anomalies/anomaly_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/anomalies/anomaly_fixture.hpp"

namespace arborel::domain::anomalies {
namespace {

using testing::described;
using testing::event;
using testing::person;
using testing::Tree;
using testing::union_of;

// Fixed, so that the expected texts hold whatever day the tests run: births in 2026 or 2030 lie in
// the future of this date.
constexpr std::chrono::year_month_day JUDGED_ON{std::chrono::year(2025), std::chrono::January, std::chrono::day(1)};

// Each anomaly becomes one text, its code, then the keys of its persons, then a colon and the
// message. Tests that care about wording compare these texts whole, the others cut them with
// codes.
std::vector<std::string> search(const Tree& tree, const EventsByPerson& events = {},
                                std::chrono::year_month_day today = JUDGED_ON) {
  return described(find_anomalies(tree.persons, tree.graph(), events, today));
}

// The codes and persons of each anomaly, without the messages.
std::vector<std::string> codes(const std::vector<std::string>& described) {
  std::vector<std::string> result;
  result.reserve(described.size());
  // The first colon ends the code and persons. Messages may hold further colons, as "Ada Roux :
  // décès à 120 ans." does, so the search must stop at the first one.
  for (const auto& text : described) result.push_back(text.substr(0, text.find(':')));
  return result;
}

TEST(AnomalySearch, EmptyTreeHasNone) { EXPECT_TRUE(search(Tree()).empty()); }

// Both records would matter if their other person were known: the parent "absent" and the partner
// "autre" are in the graph but not in the list. The union of 1790 even precedes the birth of 1800,
// yet nothing is reported.
TEST(AnomalySearch, RecordsOutsideThePersonsAreSkipped) {
  Tree tree;
  tree.add(person("fils", "Luc", "Roux", {.birth = "1800"}))
      .child_of("fils", {"absent"})
      .unite(union_of("fils", "autre", "1790"));
  EXPECT_TRUE(search(tree).empty());
}

TEST(AnomalySearch, UnionCheckedOnceInItsOwnPartnerOrder) {
  // The second partner comes first in the list; the union still names its
  // first partner's anomalies first, and a second union of the same pair
  // is checked too.
  Tree tree;
  tree.add(person("elle", "Anne", "Morel", {.birth = "1855"}))
      .add(person("lui", "Paul", "Roux", {.birth = "1856"}))
      .unite(union_of("lui", "elle", "1850"))
      .unite(union_of("lui", "elle", "1851"));
  // Both unions, of 1850 and 1851, precede both births, of 1855 and 1856, so each union yields one
  // anomaly for each partner: four in all, with the partner concerned named first.
  EXPECT_EQ(codes(search(tree)), (std::vector<std::string>{
                                     "union_before_birth elle,lui",
                                     "union_before_birth elle,lui",
                                     "union_before_birth lui,elle",
                                     "union_before_birth lui,elle",
                                 }));
  // The codes alone cannot tell the two unions apart. The messages show that anomalies equal in
  // severity, persons and code stay in the order of the unions, 1850 before 1851.
  auto found = find_anomalies(tree.persons, tree.graph(), {}, JUDGED_ON);
  EXPECT_EQ(found[0].message, "Anne Morel : union (1850) avant sa naissance (1855).");
  EXPECT_EQ(found[1].message, "Anne Morel : union (1851) avant sa naissance (1855).");
}

TEST(AnomalySearch, SiblingsAreTheBiologicalChildrenOfAWoman) {
  Tree tree;
  tree.add(person("mere", "Anne", "Roux", {.gender = Gender::FEMALE}))
      .add(person("pere", "Paul", "Roux", {.gender = Gender::MALE}))
      .add(person("luc", "Luc", "Roux", {.birth = "1900-01-01"}))
      .add(person("max", "Max", "Roux", {.birth = "1900-02-01"}))
      .add(person("noe", "Noé", "Roux", {.birth = "1900-03-01"}))
      .child_of("luc", {"mere", "pere"})
      .child_of("max", {"pere"})
      .link("mere", "noe", ParentLinkKind::ADOPTIVE)
      .link("pere", "noe");
  // Max is not her child, Noé only by adoption: nothing compared. The
  // father's three children are never compared as his.
  EXPECT_TRUE(search(tree).empty());
  // With this biological link Luc and Max become children of the same woman, born 31 days apart,
  // and are reported with the later born first and the mother last. Noé, born on 1 March, still
  // counts only as adopted and forms no pair.
  tree.link("mere", "max");
  EXPECT_EQ(codes(search(tree)), (std::vector<std::string>{"siblings_too_close max,luc,mere"}));
}

// Ada appears again after Bob in the expected list because a less severe group starts there, at
// parent_too_old. Inside a group the person decides first and the code second, so very_old ada
// stands before parent_too_old bob.
TEST(AnomalySearch, OrderIsSeverityThenFirstPersonThenCode) {
  Tree tree;
  tree.add(person("ada", "Ada", "Roux", {.birth = "1900", .death = "2020"}))
      .add(person("bob", "Bob", "Roux", {.birth = "2030"}))
      .add(person("cyr", "Cyr", "Roux", {.gender = Gender::FEMALE, .birth = "1800"}))
      .child_of("ada", {"cyr"})
      .child_of("bob", {"cyr"});
  EventsByPerson events;
  // The two census entries share severity, person and code, so they show that ties keep the order
  // of the events. A title such as "Second" replaces the name of the kind in the message, while
  // the untitled baptism is called "baptême".
  events.insert_or_assign(testing::id("ada"),
                          {event("ada", EventKind::BAPTISM, "1890"), event("ada", EventKind::CENSUS, "2021", "Second"),
                           event("ada", EventKind::CENSUS, "2022", "Troisième")});
  EXPECT_EQ(search(tree, events), (std::vector<std::string>{
                                      "event_after_death ada: Ada Roux : Second (2021) après le décès (2020).",
                                      "event_after_death ada: Ada Roux : Troisième (2022) après le décès (2020).",
                                      "event_before_birth ada: Ada Roux : baptême (1890) avant la naissance (1900).",
                                      "future_date bob: Bob Roux : naissance dans le futur (2030).",
                                      "parent_too_old ada,cyr: Cyr Roux avait 100 ans à la naissance de Ada Roux.",
                                      "very_old ada: Ada Roux : décès à 120 ans.",
                                      "parent_too_old bob,cyr: Cyr Roux avait 230 ans à la naissance de Bob Roux.",
                                  }));
}

TEST(AnomalySearch, TodayDecidesWhatLiesInTheFuture) {
  Tree tree;
  tree.add(person("bob", "Bob", "Roux", {.birth = "2026-03-01"}));
  EXPECT_EQ(codes(search(tree)), (std::vector<std::string>{"future_date bob"}));
  // A birth on the day of judgment itself is not in the future; only a later one is.
  EXPECT_TRUE(
      search(tree, {}, std::chrono::year_month_day{std::chrono::year(2026), std::chrono::March, std::chrono::day(1)})
          .empty());
}

// Jean sorts before Zoé by key, so the last place of the pair comes from its severity and not from
// the order of persons. The message gives the shared day of birth as its reason and leaves the
// equal names unmentioned.
TEST(AnomalySearch, DuplicatesComeLastWithoutNameReasons) {
  Tree tree;
  tree.add(person("ada", "Ada", "Roux", {.birth = "2030"}))
      .add(person("jean", "Jean", "Martin", {.gender = Gender::MALE, .birth = "1900-05-10"}))
      .add(person("jeaz", "Jean", "Martin", {.gender = Gender::MALE, .birth = "1900-05-10"}))
      .add(person("zoe", "Zoé", "Roux", {.birth = "~1800", .death = "1950"}));
  auto found = find_anomalies(tree.persons, tree.graph(), {}, JUDGED_ON);
  EXPECT_EQ(codes(described(found)),
            (std::vector<std::string>{"future_date ada", "very_old zoe", "probable_duplicate jean,jeaz"}));
  EXPECT_EQ(found.back().severity, Severity::DUPLICATE);
  EXPECT_EQ(found.back().message, "Jean Martin est peut-être en double (nés le même jour).");
}

TEST(AnomalySearch, DuplicateKeyDoesNotDependOnTheOrderOfPersons) {
  Tree tree;
  tree.add(person("jeaz", "Jean", "Martin", {.gender = Gender::MALE, .birth = "1900-05-10"}))
      .add(person("jean", "Jean", "Martin", {.gender = Gender::MALE, .birth = "1900-05-10"}));
  auto found = find_anomalies(tree.persons, tree.graph(), {}, JUDGED_ON);
  ASSERT_EQ(found.size(), 1u);
  // The list holds "jeaz" first, but the key names "jean" first. A key built from list order would
  // change whenever the persons were reordered, and one pair would then count as two different
  // anomalies.
  EXPECT_EQ(found[0].key(), "probable_duplicate:" + testing::id("jean") + ":" + testing::id("jeaz"));
}

// A person list with no events, as anomalies_naming reads a tree kept
// elsewhere; its groups are found by the scan of the base class.
class ListDirectory : public PersonDirectory {
 public:
  explicit ListDirectory(const std::vector<Person>& persons) : persons_(persons) {
    // Positions are indexes into the list as it stands now, so the list must not be reordered or
    // shortened while the directory is in use. If an identifier occurred twice, emplace would keep
    // the first position.
    for (std::size_t at = 0; at < persons.size(); ++at) positions_.emplace(persons[at].identifier(), at);
  }
  PersonRange persons() const override { return persons_; }
  std::optional<std::size_t> position_of(std::string_view identifier) const override {
    // The map is keyed by std::string and its default hash takes no string_view, so the lookup
    // needs a temporary string. An unknown identifier gives nullopt rather than an error.
    auto found = positions_.find(std::string(identifier));
    if (found == positions_.end()) return std::nullopt;
    return found->second;
  }
  // Without events here, the whole searches used for comparison must also be run with an empty
  // event map, or they would find anomalies that the directory cannot show.
  std::vector<PersonEvent> events_of(std::string_view) const override { return {}; }

 private:
  // Held by reference and not copied: the caller's list must outlive the directory.
  const std::vector<Person>& persons_;
  std::unordered_map<std::string, std::size_t> positions_;
};

// A tree of many namesakes: spelling variants of one last name, first names
// that agree, differ, abbreviate or are missing, close or vague years, no
// gender or dates at all, parents, children and partners.
Tree namesakes(unsigned seed) {
  static const std::vector<std::string> LAST{"Martin", "Martín", "Marten", "Martineau", "Marti", "Dubois"};
  static const std::vector<std::string> FIRST{"Jean",  "Jeanne",     "Jean-Pierre", "J.",   "Jean Louis",
                                              "Marie", "Louis Jean", "?",           "Jehan"};
  // The null birth stands twice among seven values, so about two persons in seven have no birth
  // date.
  static const std::vector<const char*> BIRTHS{nullptr, nullptr, "1870", "1871", "1872-03-04", "~1875", "1890"};
  // The generator's sequence for a seed is fixed by the standard, and plain modulo avoids the
  // library's distributions, whose results may differ between implementations. A seed printed by a
  // failing test therefore brings the same tree back when the same build runs again.
  std::mt19937 random(seed);
  auto pick = [&](const auto& values) { return values[random() % values.size()]; };
  Tree tree;
  const int size = 90;
  for (int at = 0; at < size; ++at) {
    tree.add(person(
        "p" + std::to_string(at), pick(FIRST), pick(LAST),
        {.gender = Gender::members()[random() % 3], .birth = pick(BIRTHS), .death = random() % 4 ? nullptr : "1930"}));
  }
  for (int link = 0; link < size; ++link) {
    const auto parent = random() % size;
    const auto child = random() % size;
    // Links run only from a lower number to a higher one, so nobody becomes their own parent or
    // ancestor. Pairs drawn the other way round are dropped, which leaves fewer links than the 90
    // attempts.
    if (parent < child) tree.link("p" + std::to_string(parent), "p" + std::to_string(child));
  }
  // There are 22 attempts, 90 / 4 rounded down, and a draw that would unite a person with
  // themselves is dropped. The unions carry no date.
  for (int union_ = 0; union_ < size / 4; ++union_) {
    const auto first = random() % size;
    const auto second = random() % size;
    if (first != second) tree.unite(union_of("p" + std::to_string(first), "p" + std::to_string(second), nullptr));
  }
  return tree;
}

TEST(AnomaliesNaming, AreTheAnomaliesOfTheWholeSearchThatNameThePerson) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    const Tree tree = namesakes(seed);
    const auto graph = tree.graph();
    const auto whole = find_anomalies(tree.persons, graph, {}, JUDGED_ON);
    // Guards the comparison below: on a tree without duplicates, the part of anomalies_naming that
    // looks for namesakes could fail unnoticed.
    ASSERT_TRUE(std::any_of(whole.begin(), whole.end(),
                            [](const Anomaly& anomaly) { return anomaly.severity == Severity::DUPLICATE; }))
        << "seed " << seed << " has no duplicates to find";
    const ListDirectory directory(tree.persons);
    for (const auto& person : tree.persons) {
      std::vector<Anomaly> expected;
      // Filtering keeps the order of the whole search, so the comparison also demands the same
      // order from anomalies_naming. A person counts as named at any place in the anomaly, for
      // example as the parent in a child's anomaly.
      std::copy_if(whole.begin(), whole.end(), std::back_inserter(expected), [&](const Anomaly& anomaly) {
        return std::find(anomaly.persons.begin(), anomaly.persons.end(), person.identifier()) != anomaly.persons.end();
      });
      EXPECT_EQ(described(anomalies_naming(person.identifier(), directory, graph, JUDGED_ON)), described(expected))
          << "seed " << seed << ", " << testing_family::name_of(person.identifier());
    }
  }
}

}  // namespace
}  // namespace arborel::domain::anomalies

namespace arborel::domain::anomalies {
namespace {

// Anomalies are gathered in two kinds of parts, one for each position in the list and one for each
// group of last names, and then merged by ordered_anomalies. The result must equal the whole
// search and must refer to the parts instead of copying them.
TEST(AnomalySearchByParts, PutTogetherSharingThePartsItIsTheWholeSearch) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    const Tree tree = namesakes(seed);
    const auto graph = tree.graph();
    const ListDirectory directory(tree.persons);
    const auto whole = find_anomalies(tree.persons, graph, {}, JUDGED_ON);
    std::vector<AnomalyPart> found;
    std::set<std::string> groups;
    for (std::size_t at = 0; at < tree.persons.size(); ++at) {
      found.push_back(
          std::make_shared<const std::vector<Anomaly>>(anomalies_found_at(at, directory, graph, JUDGED_ON)));
      // A set, because many persons share a group: scanning a group once per person would report
      // its pairs again and again.
      groups.insert(matching::duplicate_group(tree.persons[at].last_name()));
    }
    // Groups in reverse order: a group's pairs keep their order whatever
    // the order of the groups.
    std::vector<AnomalyPart> duplicates;
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
      std::vector<Anomaly> pairs;
      for (const auto& duplicate : group_duplicates(*group, directory, graph)) {
        // The pair carries identifiers, while duplicate_anomaly wants the person behind the first
        // one. The position can be dereferenced unchecked because the pair was found through this
        // same directory.
        auto first = directory.position_of(duplicate.first);
        pairs.push_back(duplicate_anomaly(duplicate, &tree.persons[*first]));
      }
      duplicates.push_back(std::make_shared<const std::vector<Anomaly>>(std::move(pairs)));
    }
    // Taken before the vector is moved away below. It is a second owner of the part, so the
    // addresses compared afterwards stay valid.
    const auto shared = duplicates.front();
    const AnomalyList list = ordered_anomalies(found, std::move(duplicates), directory);
    EXPECT_EQ(list, AnomalyList(whole)) << "seed " << seed;
    // Counts the listed anomalies whose address lies inside the storage of the shared part. Copies
    // would be equal in value but live elsewhere, so only a list that views the part reaches its
    // full size.
    EXPECT_EQ(std::count_if(list.begin(), list.end(),
                            [&](const Anomaly& anomaly) {
                              return &anomaly >= shared->data() && &anomaly < shared->data() + shared->size();
                            }),
              static_cast<std::ptrdiff_t>(shared->size()))
        << "seed " << seed << ": the list views the part it was given";
  }
}

// The lookup for one person starts from a position in the directory. Its pairs must match the
// whole search exactly, order included, whether the person stands first or second in them.
TEST(AnomalySearchByParts, DuplicatesOfAPersonAreThePairsOfTheWholeSearchThatNameIt) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    const Tree tree = namesakes(seed);
    const auto graph = tree.graph();
    const ListDirectory directory(tree.persons);
    const auto whole = matching::find_duplicates(tree.persons, graph);
    for (std::size_t at = 0; at < tree.persons.size(); ++at) {
      const auto& identifier = tree.persons[at].identifier();
      std::vector<matching::Duplicate> expected;
      std::copy_if(whole.begin(), whole.end(), std::back_inserter(expected), [&](const matching::Duplicate& pair) {
        return pair.first == identifier || pair.second == identifier;
      });
      EXPECT_EQ(duplicates_of(at, directory, graph), expected)
          << "seed " << seed << ", " << testing_family::name_of(identifier);
    }
  }
}

}  // namespace
}  // namespace arborel::domain::anomalies
