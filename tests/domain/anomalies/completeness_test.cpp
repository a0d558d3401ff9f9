/*
 * Checks how missing or imprecise facts about a person are reported as gaps. Most tests start from
 * a person complete in every respect, take something away and compare the resulting gaps as texts
 * of category, code and label. The tests named PersonGaps examine one person at a time, along with
 * the helper rules for unknown names, presumed death and imprecise dates. Those named FindGaps run
 * the search over a list and check its order, its handling of absent events and where partners'
 * names come from.
 */
#include "arborel/domain/anomalies/completeness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/anomalies/anomaly_fixture.hpp"

namespace arborel::domain::anomalies {
namespace {

using testing::date;
using testing::id;
using testing::maybe_date;
using testing::Tree;

// Ages in these tests are differences of calendar years, so the first of January stands for the
// whole year. Someone born in December 2010 counts as 16 on 1 January 2026.
std::chrono::year_month_day day_of(int year) {
  return std::chrono::year_month_day{std::chrono::year(year), std::chrono::January, std::chrono::day(1)};
}

// A person complete in everything but what a case takes away.
Person::Fields complete(std::string_view key) {
  // Every field here closes a possible gap, so a new kind of gap needs its fact added here or the
  // tests that expect none will fail. Residence is not a field: it comes from the events, which is
  // why gaps_of supplies RESIDENT by default.
  return Person::Fields{.first_name = "Jean",
                        .last_name = "Martin",
                        .identifier = id(key),
                        .gender = Gender::MALE,
                        .vital_status = VitalStatus::DECEASED,
                        .birth = LifeEvent({.date = date("1850-03-02"), .place = "Lyon", .source = "Registre"}),
                        .death = LifeEvent({.date = date("1920-05-06"), .place = "Lyon", .source = "Registre"}),
                        .professions = {"Forgeron"}};
}

// A null date makes an event without a date, which can still have a place or a source.
LifeEvent life(const char* when, std::optional<std::string> place = std::nullopt,
               std::optional<std::string> source = std::nullopt) {
  return LifeEvent({.date = maybe_date(when), .place = std::move(place), .source = std::move(source)});
}

std::vector<std::string> codes_of(const std::vector<Gap>& gaps) {
  std::vector<std::string> texts;
  for (const auto& gap : gaps) texts.push_back(gap.category + "/" + gap.code + ": " + gap.label);
  return texts;
}

// The event has no date, and that is enough: the residence gap asks only whether such an event
// exists.
const std::vector<PersonEvent> RESIDENT{testing::event("jean", EventKind::RESIDENCE, nullptr)};

// The defaults describe a person without family who has a known residence, so a test passes only
// what its case changes. The names map supplies the partners' names for union labels and is keyed
// by views, so the caller must keep the identifiers alive during the call.
std::vector<std::string> gaps_of(const Person& person, const Tree& tree = Tree(),
                                 const std::vector<PersonEvent>& events = RESIDENT, int year = 2025,
                                 const std::unordered_map<std::string_view, std::string>& names = {}) {
  return codes_of(detail::person_gaps(person, tree.graph(), names, events, day_of(year)));
}

TEST(PersonGaps, CompletePersonHasNone) { EXPECT_TRUE(gaps_of(Person(complete("jean"))).empty()); }

TEST(PersonGaps, NothingKnownButAFirstName) {
  // A last name of "?" counts as missing. No death gap is expected, since neither the status, a
  // death nor an age suggests that he died, and no source gap, since there is no fact to source.
  // Profession and residence are asked for although his age is unknown.
  Person jean({.first_name = "Jean", .last_name = "?", .identifier = id("jean")});
  EXPECT_EQ(gaps_of(jean, Tree(), {}), (std::vector<std::string>{
                                           "identity/last_name: Nom inconnu",
                                           "identity/gender: Sexe inconnu",
                                           "dates/birth_date: Date de naissance inconnue",
                                           "places/birth_place: Lieu de naissance inconnu",
                                           "details/profession: Profession inconnue",
                                           "details/residence: Aucune résidence connue",
                                       }));
}

TEST(PersonGaps, UnknownNames) {
  // A name is unknown when it consists of question marks, with or without spaces between and
  // around them. Any other character makes it known, and a tab is not taken for a space.
  for (const char* name : {"?", "??", "? ?", " ?? "}) EXPECT_TRUE(detail::unknown_name(name)) << name;
  for (const char* name : {"Jean ?", "\t?", "?a"}) EXPECT_FALSE(detail::unknown_name(name)) << name;
}

TEST(PersonGaps, WhoIsTakenAsDead) {
  struct Case {
    // Names the mistake that a failure of the row would reveal, not the correct behavior; it is
    // printed when the row fails.
    const char* fault;
    VitalStatus status;
    const char* birth;
    LifeEvent death;
    bool expected;
  };
  // The status decides first: a person marked living is never presumed dead, even when born in
  // 1800. Otherwise a death with a place but no date is enough, though an empty place is not.
  // Failing that, the age decides from 111 years on: 2025 - 1914 = 111 counts, even from an
  // approximate date, and 2025 - 1915 = 110 does not.
  const std::vector<Case> cases{
      {"deceased_status_ignored", VitalStatus::DECEASED, nullptr, {}, true},
      {"death_place_ignored", VitalStatus::UNKNOWN, nullptr, life(nullptr, "Lyon"), true},
      {"empty_death_place_counted", VitalStatus::UNKNOWN, "1990", life(nullptr, ""), false},
      {"age_111_missed", VitalStatus::UNKNOWN, "~1914", {}, true},
      {"age_110_taken_as_dead", VitalStatus::UNKNOWN, "1915-12-31", {}, false},
      {"living_taken_as_dead_by_age", VitalStatus::LIVING, "1800", {}, false},
      {"no_birth_taken_as_dead", VitalStatus::UNKNOWN, nullptr, {}, false},
  };
  for (const auto& c : cases) {
    Person person(
        {.first_name = "A", .last_name = "B", .vital_status = c.status, .birth = life(c.birth), .death = c.death});
    EXPECT_EQ(detail::taken_as_dead(person, day_of(2025)), c.expected) << c.fault;
  }
}

TEST(PersonGaps, ImpreciseDates) {
  struct Case {
    const char* date;
    const char* suffix;  // nullptr: exact to the day
    const char* words;
  };
  // Approximation outweighs precision: "~1850-03-02" names a day, yet it is approximate and its
  // words keep only the year. Ranges and alternatives are approximate too, but their words leave
  // out the years. The year is written as a number, so 0850 reads 850.
  const std::vector<Case> cases{
      {"1850", "year_only", "année seule (1850)"},
      {"1850-03", "month_only", "jour inconnu (03/1850)"},
      {"~1850-03-02", "approximate", "vers 1850"},
      {"<1890", "approximate", "avant 1890"},
      {">1890", "approximate", "après 1890"},
      {"est 1890", "approximate", "estimée 1890"},
      {"calc 1890", "approximate", "calculée 1890"},
      {"1850..1855", "approximate", "entre deux dates"},
      {"1850|1851", "approximate", "deux dates possibles"},
      {"0850", "year_only", "année seule (850)"},
      {"1850-03-02", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // The result is empty for a date exact to the day. Otherwise it holds a suffix and the words
    // for the label: "year_only" becomes the code birth_year_only for a birth or union_year_only
    // for a union.
    auto found = detail::imprecision(date(c.date));
    if (c.suffix == nullptr) {
      EXPECT_FALSE(found) << c.date;
    } else {
      // ASSERT and not EXPECT, because the lines below dereference the result.
      ASSERT_TRUE(found) << c.date;
      EXPECT_EQ(found->first, c.suffix) << c.date;
      EXPECT_EQ(found->second, c.words) << c.date;
    }
  }
}

// The death stands before the birth here because its date is approximate while the birth is only
// incomplete. The kind of imprecision thus weighs more than the order of the events in a life.
TEST(PersonGaps, ApproximateDatesBeforeIncompleteOnes) {
  auto fields = complete("jean");
  fields.birth = life("1850", "Lyon", "Registre");
  fields.death = life("~1921", "Lyon", "Registre");
  EXPECT_EQ(gaps_of(Person(fields)), (std::vector<std::string>{
                                         "precision/death_approximate: Décès imprécise : vers 1921",
                                         "precision/birth_year_only: Naissance imprécise : année seule (1850)",
                                     }));
}

TEST(PersonGaps, SecondParent) {
  struct Case {
    const char* fault;
    Tree tree;
    std::vector<std::string> expected;
  };
  auto parent = [](const char* key, Gender gender) { return testing::person(key, "P", "Q", {.gender = gender}); };
  // The gap appears when just one parent counts, and the known parent's gender decides which one
  // is called missing. If that gender is unknown, or the parent is not among the persons, the
  // label stays neutral. An adoptive parent counts as a second one and a foster parent does not
  // count at all. Having no parent is not reported.
  const std::vector<Case> cases{
      {"father_alone_missed",
       Tree().add(parent("pere", Gender::MALE)).child_of("jean", {"pere"}),
       {"parents/second_parent: Mère inconnue"}},
      {"mother_alone_missed",
       Tree().add(parent("mere", Gender::FEMALE)).child_of("jean", {"mere"}),
       {"parents/second_parent: Père inconnu"}},
      {"parent_of_unknown_gender_missed",
       Tree().add(parent("p", Gender::UNKNOWN)).child_of("jean", {"p"}),
       {"parents/second_parent: Second parent inconnu"}},
      {"parent_outside_the_graph_missed",
       Tree().child_of("jean", {"absent"}),
       {"parents/second_parent: Second parent inconnu"}},
      {"foster_parent_counted", Tree().add(parent("p", Gender::MALE)).link("p", "jean", ParentLinkKind::FOSTER), {}},
      {"adoptive_parent_ignored",
       Tree()
           .add(parent("p", Gender::MALE))
           .add(parent("m", Gender::FEMALE))
           .child_of("jean", {"p"})
           .link("m", "jean", ParentLinkKind::ADOPTIVE),
       {}},
      {"no_parent_reported", Tree(), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(gaps_of(Person(complete("jean")), c.tree), c.expected) << c.fault;
}

TEST(PersonGaps, Unions) {
  Tree tree;
  // Jean stands first in two unions and second in the other, so the partner must be taken from the
  // opposite side each time. Anne has no entry in the names and is shown as "?". The empty place
  // of the last union counts as unknown, just like no place.
  tree.unite(testing::union_of("jean", "anne", nullptr))
      .unite(testing::union_of("marie", "jean", "<1890", "Lyon"))
      .unite(testing::union_of("jean", "lea", "1895", ""));
  std::unordered_map<std::string_view, std::string> names;
  // The map's keys are views into these strings, which must therefore stay alive as long as the
  // map is used. A view of a temporary identifier would dangle.
  const std::string marie = id("marie");
  const std::string lea = id("lea");
  names[marie] = "Marie Roux";
  names[lea] = "Léa Blanc";
  // Gaps follow the order of the unions, and within each union the date comes before the place.
  // The imprecision of a union date is reported here among the unions, not under "precision" as
  // for births and deaths.
  EXPECT_EQ(gaps_of(Person(complete("jean")), tree, RESIDENT, 2025, names),
            (std::vector<std::string>{
                "unions/union_date: Union avec ? : date inconnue",
                "unions/union_place: Union avec ? : lieu inconnu",
                "unions/union_approximate: Union avec Marie Roux : date imprécise, avant 1890",
                "unions/union_year_only: Union avec Léa Blanc : date imprécise, année seule (1895)",
                "unions/union_place: Union avec Léa Blanc : lieu inconnu",
            }));
}

TEST(PersonGaps, DetailsFromTheAgeOfSixteen) {
  auto fields = complete("jean");
  fields.vital_status = VitalStatus::LIVING;
  fields.birth = life("2010-12", "Lyon", "Registre");
  fields.death = LifeEvent();
  fields.professions.clear();
  const std::vector<std::string> precision{"precision/birth_month_only: Naissance imprécise : jour inconnu (12/2010)"};
  // In 2025 the age is 2025 - 2010 = 15, so neither profession nor residence is asked for. The
  // imprecise birth is reported at any age.
  EXPECT_EQ(gaps_of(Person(fields), Tree(), {}, 2025), precision);
  auto adult = precision;
  adult.push_back("details/profession: Profession inconnue");
  adult.push_back("details/residence: Aucune résidence connue");
  // One year later the age is 16 and both details are expected. The census passed here shows that
  // being counted somewhere does not stand for a residence.
  EXPECT_EQ(gaps_of(Person(fields), Tree(), {testing::event("jean", EventKind::CENSUS, nullptr)}, 2026), adult);

  // For someone who died, the age at death counts and not the years since birth: 1912 - 1900 = 12
  // is under 16, although 125 years have passed by 2025.
  auto child = complete("jean");
  child.birth = life("1900-01-01", "Lyon", "Registre");
  child.death = life("1912-01-01", "Lyon", "Registre");
  child.professions.clear();
  EXPECT_TRUE(gaps_of(Person(child), Tree(), {}, 2025).empty());
}

TEST(PersonGaps, Sources) {
  auto fields = complete("jean");
  fields.birth = life("1850-03-02", "Lyon");
  // A source given for the person as a whole covers a birth that has none of its own.
  fields.source = "Livre de famille";
  EXPECT_TRUE(gaps_of(Person(fields)).empty());

  // A place of death is enough to treat the person as dead, so the date is missed, and it is also
  // a fact that needs a source. The birth has its own source and stays out of the list.
  Person unsourced({.first_name = "Jean",
                    .last_name = "Martin",
                    .identifier = id("jean"),
                    .gender = Gender::MALE,
                    .birth = life("1850-03-02", "Lyon", "Registre"),
                    .death = life(nullptr, "Lyon"),
                    .professions = {"Forgeron"}});
  EXPECT_EQ(gaps_of(unsourced), (std::vector<std::string>{"dates/death_date: Date de décès inconnue",
                                                          "sources/death_source: Décès sans source"}));
}

std::vector<std::string> order_of(const std::vector<PersonGaps>& found) {
  std::vector<std::string> words;
  for (const auto& entry : found) words.push_back(testing_family::name_of(entry.person->identifier()));
  return words;
}

Person named(std::string_view key, std::string first, std::string last) {
  auto fields = complete(key);
  fields.first_name = std::move(first);
  fields.last_name = std::move(last);
  return Person(fields);
}

// The expected order rests on several rules. "plein" has no gap and is left out. "inconnu" and
// "anonyme" lead, since one identity gap outweighs the many lesser gaps of "beaucoup". Among equal
// counts the names decide without regard to case, last name first, so "dupontb" and "dupontc" tie
// and keep their list order. An accented capital is not folded, which puts "Éclair" after "Zola".
TEST(FindGaps, OrderIsGapCountsByCategoryThenNames) {
  std::vector<Person> persons;
  persons.push_back(Person(complete("plein")));
  auto many = complete("beaucoup");
  many.birth = life("1850");
  many.death = life("~1920");
  many.professions.clear();
  persons.push_back(Person(many));
  auto anonymous = complete("anonyme");
  anonymous.gender = Gender::UNKNOWN;
  persons.push_back(Person(anonymous));
  persons.push_back(named("eclair", "Jean", "Éclair"));
  persons.push_back(named("zola", "Jean", "Zola"));
  persons.push_back(named("dupont", "jean", "dupont"));
  persons.push_back(named("dupontb", "Anne", "Dupont"));
  persons.push_back(named("inconnu", "Jean", "?"));
  persons.push_back(named("dupontc", "ANNE", "DUPONT"));
  EventsByPerson events;
  // Gives everyone a residence, so that no residence gap disturbs the counts being compared.
  for (const auto& person : persons) events.insert_or_assign(person.identifier(), RESIDENT);

  Tree tree;
  for (const auto& person : persons) tree.add(person);
  // The five without another gap get one of the same category: a missing
  // birth place, so that only their names decide.
  for (auto& person : tree.persons) {
    // Changes the copies held by the tree, not the local list, so the search below has to be given
    // tree.persons.
    if (person.identifier() != id("plein") && person.identifier() != id("beaucoup") &&
        person.identifier() != id("anonyme") && person.identifier() != id("inconnu")) {
      person.set_birth(life("1850-03-02", std::nullopt, "Registre"));
    }
  }
  auto found = find_gaps(tree.persons, tree.graph(), events, day_of(2025));
  EXPECT_EQ(order_of(found), (std::vector<std::string>{"inconnu", "anonyme", "beaucoup", "dupontb", "dupontc", "dupont",
                                                       "zola", "eclair"}));
  // Results point into the list that was searched instead of copying its persons, so that list
  // must outlive them. Index 2 is "anonyme", the third one added.
  EXPECT_EQ(found[1].person, &tree.persons[2]);
}

TEST(FindGaps, MissingEventsAreNoEvents) {
  std::vector<Person> persons{Person(complete("jean"))};
  // A person without an entry in the event map is treated as having no events: the otherwise
  // complete Jean lacks only a residence.
  EXPECT_EQ(find_gaps(persons, FamilyGraph(), {}, day_of(2025)).at(0).gaps.back().code, "residence");
  EXPECT_TRUE(find_gaps({}, FamilyGraph(), {}, day_of(2025)).empty());
}

TEST(FindGaps, PartnersAreNamedFromTheWholeTree) {
  Tree tree;
  tree.add(Person(complete("jean")))
      .add(named("marie", "Marie", "Roux"))
      .unite(testing::union_of("jean", "marie", nullptr, "Lyon"));
  // Only Jean is examined, while the graph still holds his union with Marie.
  std::vector<Person> examined{tree.persons[0]};
  EventsByPerson events;
  events.insert_or_assign(id("jean"), RESIDENT);
  auto alone = find_gaps(examined, tree.graph(), events, day_of(2025));
  EXPECT_EQ(alone.at(0).gaps.at(0).label, "Union avec ? : date inconnue");
  // The optional last argument is the list from which partners are named. Without it only the
  // examined persons have names, and Marie is shown as "?".
  auto named_from_tree = find_gaps(examined, tree.graph(), events, day_of(2025), &tree.persons);
  EXPECT_EQ(named_from_tree.at(0).gaps.at(0).label, "Union avec Marie Roux : date inconnue");
}

}  // namespace
}  // namespace arborel::domain::anomalies
