/*
 * Checks how missing birth years are estimated from deaths, union starts and relatives, and how
 * the results are rounded, limited and marked. Dated builds small families under short names;
 * estimate runs compute_birth_years on them and named turns the result into readable text, so that
 * a test compares whole maps. A table of families is used twice: once for the expected years and
 * once to show that compute_chronology agrees with the separate computations of rows and years.
 * The remaining tests cover undated families, long lines of descent, the order of persons, and
 * lists that differ from the graph.
 */
#include "arborel/domain/chronology/birth_years.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "arborel/domain/chronology/generations.hpp"
#include "arborel/domain/family_graph.hpp"
#include "domain/family_fixture.hpp"

namespace arborel::domain::chronology {
namespace {

using testing_family::id;
using testing_family::name_of;

// A fixed current year, so that no case depends on today's date.
constexpr int NOW = 2026;

// Persons named by short words (identifiers sort as the names), with the
// years of their birth, death and union starts, and their parent links.
class Dated {
 public:
  // Adds a person and returns the builder for chaining. The qualifier has an effect only together
  // with a birth. Using a name again adds a second person with the same identifier, which the
  // duplicate case relies on.
  Dated& person(const std::string& name, std::optional<int> birth = std::nullopt,
                std::optional<int> death = std::nullopt, DateQualifier qualifier = DateQualifier::EXACT) {
    Person::Fields fields;
    fields.first_name = name;
    fields.last_name = "Test";
    fields.identifier = id(name);
    if (birth) {
      std::optional<PartialDate> second;
      // A range gets its end ten years on, 1905 to 1915 for example, while the expected year
      // remains the first one.
      if (qualifier == DateQualifier::BETWEEN) second = PartialDate(*birth + 10);
      fields.birth = LifeEvent({.date = PartialDate(*birth, std::nullopt, std::nullopt, qualifier, second)});
    }
    if (death) fields.death = LifeEvent({.date = PartialDate(*death)});
    persons_.emplace_back(std::move(fields));
    // The graph learns its persons from this map, so undated persons without any link are filed
    // too.
    genders_.insert_or_assign(id(name), Gender::UNKNOWN);
    return *this;
  }
  // Adds one link of the default kind for each parent. It creates no persons, so both names need
  // their own call to person.
  Dated& child_of(const std::string& child, std::initializer_list<std::string> parents) {
    for (const auto& parent : parents) links_.emplace_back(id(parent), id(child));
    return *this;
  }
  Dated& link(const std::string& parent, const std::string& child, ParentLinkKind kind) {
    links_.emplace_back(id(parent), id(child), kind);
    return *this;
  }
  // Repeated calls for the same couple give separate unions, and one of the cases depends on that.
  // Without a start the union still makes the two partners relatives.
  Dated& union_of(const std::string& first, const std::string& second, std::optional<int> start = std::nullopt) {
    Union::Fields fields{.first_partner_identifier = id(first), .second_partner_identifier = id(second)};
    if (start) fields.start = LifeEvent({.date = PartialDate(*start)});
    unions_.emplace_back(std::move(fields));
    return *this;
  }

  std::vector<Person>& persons() { return persons_; }
  // Builds a new graph from the present state, so persons added later are missing from a graph
  // obtained earlier.
  FamilyGraph graph() const { return FamilyGraph::build(genders_, links_, unions_); }

 private:
  std::vector<Person> persons_;
  GenderMap genders_;
  std::vector<ParentLink> links_;
  std::vector<Union> unions_;
};

// "1842~" for an estimate, "1842" for a recorded year, by name.
using Named = std::map<std::string, std::string>;

// Persons without a year have no entry, so comparing whole maps also proves that nobody received
// an unexpected one.
Named named(const BirthYears& years) {
  Named result;
  for (const auto& [identifier, year] : years) {
    result[name_of(identifier)] = std::to_string(year.year) + (year.estimated ? "~" : "");
  }
  return result;
}

// Takes a modifiable reference because persons() is not const, so a temporary Dated must first be
// stored in a variable. By default there are no generation rows, which leaves a family without any
// date without years.
Named estimate(Dated& dated, const GenerationRows& generations = {}, std::optional<int> now = NOW) {
  return named(compute_birth_years(dated.persons(), dated.graph(), generations, now));
}

struct QuotientCase {
  const char* fault;
  std::vector<int> values;
  // Empty for an empty list, as is the median.
  std::optional<int> mean;
  std::optional<int> median;
};

TEST(BirthYearRounding, HalvesGoToTheEvenNeighbourExactly) {
  // A half goes to the even neighbour: 1900.5 gives 1900, 1901.5 gives 1902 and -3.5 gives -4.
  // Other fractions go to the nearest year: 5699 / 3 is 1899.67 and gives 1900, where integer
  // division would give 1899. The values 1907, 1900, 1902 are out of order on purpose, since their
  // median is 1902 only after sorting.
  const QuotientCase cases[] = {
      {"EmptyListHasAMean", {}, std::nullopt, std::nullopt},
      {"HalfRoundedUp", {1900, 1901}, 1900, 1900},
      {"HalfRoundedDown", {1901, 1902}, 1902, 1902},
      {"ThirdRoundedAsHalf", {1899, 1900, 1900}, 1900, 1900},
      {"TwoThirdsTruncated", {1899, 1899, 1901}, 1900, 1899},
      {"MedianOfEvenCountNotAveraged", {1900, 1903}, 1902, 1902},
      {"MedianOfOddCountAveraged", {1907, 1900, 1902}, 1903, 1902},
      {"NegativeHalfTruncatedTowardZero", {-3, -2}, -2, -2},
      {"NegativeHalfToOddNeighbour", {-5, -2}, -4, -4},
      {"NegativeThirdTruncatedTowardZero", {-1, -1, 0}, -1, -1},
      {"NegativeTwoThirdsRoundedTowardZero", {-2, -2, -1}, -2, -2},
      {"MixedSignsHalf", {-1, 2}, 0, 0},
      {"LargeSumOverflows", {9999, 9999, 9998, 9998}, 9998, 9998},
  };
  for (const auto& c : cases) {
    // The name is added to the message because a loop in a plain test does not show which case
    // failed.
    EXPECT_EQ(rounded_mean(c.values), c.mean) << c.fault;
    EXPECT_EQ(rounded_median(c.values), c.median) << c.fault;
  }
  // The exact results are -3.5, -2.5, -2.33 and 2.33. Division in C++ truncates toward zero, so -7
  // / 2 alone would give -3 instead of -4.
  EXPECT_EQ(rounded_quotient(-7, 2), -4);
  EXPECT_EQ(rounded_quotient(-5, 2), -2);
  EXPECT_EQ(rounded_quotient(-7, 3), -2);
  EXPECT_EQ(rounded_quotient(7, 3), 2);
}

struct EstimationCase {
  const char* fault;
  // A function rather than a finished tree, so that each of the two tests builds its own when it
  // runs.
  std::function<Dated()> tree;
  Named years;  // expected, by name ("~" marks an estimate)
};

// GoogleTest finds this overload by the type of its argument. Without it, a failing case would be
// printed as raw bytes.
void PrintTo(const EstimationCase& c, std::ostream* out) { *out << c.fault; }

class Estimation : public ::testing::TestWithParam<EstimationCase> {};

TEST_P(Estimation, YearsAsRecordedOrEstimated) {
  auto dated = GetParam().tree();
  EXPECT_EQ(estimate(dated), GetParam().years);
}

// The rows and years laid out over one index are those of the two
// computations one after the other.
void expect_both_computations(const std::vector<Person>& persons, const FamilyGraph& graph) {
  // The rows depend on the graph alone, even when persons is a different list. They are then
  // handed to compute_birth_years, as the combined computation must do the same internally to
  // agree.
  const auto rows = compute_generations(graph, graph.persons_with_gender());
  const auto both = compute_chronology(persons, graph, NOW);
  EXPECT_EQ(both.rows, rows);
  EXPECT_EQ(both.years, compute_birth_years(persons, graph, rows, NOW));
}

TEST_P(Estimation, OneIndexGivesTheRowsAndYearsOfBothComputations) {
  auto dated = GetParam().tree();
  expect_both_computations(dated.persons(), dated.graph());
}

// An estimate is the rounded mean of its candidates: death less 60, union start less 25, a parent
// plus 28, a child less 28, a partner's year unchanged. Death 1900 and union 1870 give 1840 and
// 1845, hence 1842. Limits follow: not after the own death or the current year, and 15 years from
// parents and children. Persons are adjusted in identifier order: child a at 1950 with parent b at
// 1940 moves to 1955, but when a is the parent, a moves from 1940 to 1935. Recorded years stay
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, Estimation,
    ::testing::Values(
        EstimationCase{"NoPersonGivesYears", [] { return Dated(); }, {}},
        EstimationCase{
            "UndatedRelativesGiveYears",
            [] { return Dated().person("a").person("b").person("c").child_of("c", {"a"}).union_of("a", "b"); },
            {}},
        EstimationCase{"QualifiedRecordedYearChanged",
                       [] {
                         // Qualified years count as recorded: they keep their value and get no ~,
                         // even b, born only five years after its parent.
                         return Dated()
                             .person("a", 1900, std::nullopt, DateQualifier::ABOUT)
                             .person("b", 1905, std::nullopt, DateQualifier::BETWEEN)
                             .person("c", 1901, std::nullopt, DateQualifier::BEFORE)
                             .child_of("b", {"a"});
                       },
                       {{"a", "1900"}, {"b", "1905"}, {"c", "1901"}}},
        EstimationCase{"RecordedYearAfterNowLowered", [] { return Dated().person("a", 2030); }, {{"a", "2030"}}},
        EstimationCase{"DeathIgnored", [] { return Dated().person("a", std::nullopt, 1900); }, {{"a", "1840~"}}},
        EstimationCase{"DeathAndUnionNotAveraged",
                       [] { return Dated().person("a", std::nullopt, 1900).person("b").union_of("a", "b", 1870); },
                       {{"a", "1842~"}, {"b", "1845~"}}},
        EstimationCase{"RecordedParentsNotAveraged",
                       [] {
                         // The parents offer 1928 and 1938, whose mean is 1933.
                         return Dated().person("a", 1900).person("b", 1910).person("c").child_of("c", {"a", "b"});
                       },
                       {{"a", "1900"}, {"b", "1910"}, {"c", "1933~"}}},
        EstimationCase{"BoundsThatDoNotFitApplied",
                       [] {
                         // The candidates for m are 1928 from p, 1897 from k and 1930 from the
                         // death, with a mean of 1918. A distance of 15 years would require 1915
                         // or later because of p and 1910 or earlier because of k. No year
                         // satisfies both, so the mean stands.
                         return Dated()
                             .person("p", 1900)
                             .person("m", std::nullopt, 1990)
                             .person("k", 1925)
                             .child_of("m", {"p"})
                             .child_of("k", {"m"});
                       },
                       {{"p", "1900"}, {"m", "1918~"}, {"k", "1925"}}},
        EstimationCase{"EstimateAfterDeathKept",
                       [] { return Dated().person("a", std::nullopt, 1900).person("b").union_of("a", "b", 1990); },
                       {{"a", "1900~"}, {"b", "1965~"}}},
        EstimationCase{
            "GrandchildEstimatedFromGrandparentDirectly",
            [] { return Dated().person("g", 1900).person("p").person("c").child_of("p", {"g"}).child_of("c", {"p"}); },
            {{"g", "1900"}, {"p", "1928~"}, {"c", "1956~"}}},
        EstimationCase{"FirstPassEstimatesFeedEachOther",
                       [] { return Dated().person("a", std::nullopt, 1900).person("c").child_of("c", {"a"}); },
                       {{"a", "1840~"}, {"c", "1868~"}}},
        EstimationCase{
            "ChildFirstAdjustmentOrderIgnored",
            [] { return Dated().person("a", std::nullopt, 2010).person("b", std::nullopt, 2000).child_of("a", {"b"}); },
            {{"a", "1955~"}, {"b", "1940~"}}},
        EstimationCase{
            "ParentFirstAdjustmentOrderIgnored",
            [] { return Dated().person("a", std::nullopt, 2000).person("b", std::nullopt, 2010).child_of("b", {"a"}); },
            {{"a", "1935~"}, {"b", "1950~"}}},
        EstimationCase{"EstimateAfterNowKept",
                       [] { return Dated().person("a", NOW).person("c").child_of("c", {"a"}); },
                       {{"a", "2026"}, {"c", "2026~"}}},
        EstimationCase{"RecordedChildTooCloseToParentMoved",
                       [] { return Dated().person("a", 1900).person("b", 1905).child_of("b", {"a"}); },
                       {{"a", "1900"}, {"b", "1905"}}},
        EstimationCase{"PartnerCountedOncePerUnionMissed",
                       [] {
                         // The partner counts once per union. Counted only once, 1900 and 1932
                         // would give 1916.
                         return Dated()
                             .person("a", 1900)
                             .person("b")
                             .person("c", 1960)
                             .union_of("a", "b")
                             .union_of("a", "b")
                             .child_of("c", {"b"});
                       },
                       // 1900, 1900 and 1932: 1910.67 gives 1911.
                       {{"a", "1900"}, {"b", "1911~"}, {"c", "1960"}}},
        EstimationCase{
            "CareLinkTreatedAsParent",
            [] {
              // A foster link offers no candidate, so the partner's 1900 decides alone. Taken as a
              // parent, a would also offer 1928 and the mean would be 1914.
              return Dated().person("a", 1900).person("b").link("a", "b", ParentLinkKind::FOSTER).union_of("b", "a");
            },
            {{"a", "1900"}, {"b", "1900~"}}},
        EstimationCase{"AdoptiveParentIgnored",
                       [] { return Dated().person("a", 1900).person("b").link("a", "b", ParentLinkKind::ADOPTIVE); },
                       {{"a", "1900"}, {"b", "1928~"}}},
        EstimationCase{"DuplicateIdentifierKeepsTheFirst",
                       [] { return Dated().person("a", 1900).person("a", 1950); },
                       {{"a", "1950"}}}),
    [](const auto& info) { return std::string(info.param.fault); });

// Generation rows serve only families without any date: they are aligned on
// the median offset between rows and years of everyone already placed.
TEST(BirthYearEstimation, UndatedFamilyAlignedOnTheMedianOffset) {
  // The x family has dates and the u family has none, so u0 and u1 can get years only through the
  // rows. The flag adds a third dated person, which turns the even number of offsets into an odd
  // one.
  auto tree = [](bool third) {
    Dated dated;
    dated.person("x0", 1900).person("x1", 1930).child_of("x1", {"x0"}).person("u0").person("u1").child_of("u1", {"u0"});
    if (third) dated.person("x2", 1935).child_of("x2", {"x0"});
    return dated;
  };
  // Serves both trees; the row of x2 has no effect while that person is absent.
  GenerationRows rows{{id("x0"), 0}, {id("x1"), 1}, {id("x2"), 1}, {id("u0"), 0}, {id("u1"), 1}};
  auto two = tree(false);
  // An offset is the year less 28 for each row: 1900 for x0 and 1930 - 28 = 1902 for x1. The
  // median 1901 is the year of row 0, and row 1 is 28 years later, 1929.
  EXPECT_EQ(estimate(two, rows), (Named{{"x0", "1900"}, {"x1", "1930"}, {"u0", "1901~"}, {"u1", "1929~"}}));
  // x2 adds the offset 1935 - 28 = 1907, and the median of 1900, 1902 and 1907 is 1902. A mean
  // would have given 1903.
  auto three = tree(true);
  EXPECT_EQ(estimate(three, rows),
            (Named{{"x0", "1900"}, {"x1", "1930"}, {"x2", "1935"}, {"u0", "1902~"}, {"u1", "1930~"}}));
  // Estimated persons of dated families count among the offsets: y1's
  // estimate 1928 at row 1 gives offset 1900, beside 1900 and 1902.
  Dated estimated = tree(false);
  estimated.person("y1").child_of("y1", {"x0"});
  // The new person needs a row of its own, or its estimate could not give an offset.
  rows[id("y1")] = 1;
  EXPECT_EQ(estimate(estimated, rows)["u0"], "1900~");
  // Without rows the undated family stays without years.
  EXPECT_EQ(estimate(two), (Named{{"x0", "1900"}, {"x1", "1930"}}));
}

// Each spreading pass rests only on the years of the passes before it: along
// a long undated line every generation is one span further, from whichever
// end the line is dated, and a person between two dated relatives averages
// the two nearest ones only.
TEST(BirthYearEstimation, SpreadingWalksOutwardsPassByPass) {
  constexpr int LENGTH = 60;
  for (bool dated_at_top : {true, false}) {
    Dated dated;
    for (int generation = 0; generation < LENGTH; ++generation) {
      // Starting at 100 keeps three digits in every name, so the order of the names is the order
      // of the generations.
      std::string name = "g" + std::to_string(100 + generation);
      bool recorded = dated_at_top ? generation == 0 : generation == LENGTH - 1;
      // Dated at the bottom, the last generation gets 1000 + 28 * 59 = 2652, so both directions
      // expect the same years.
      dated.person(name, recorded ? std::optional<int>(dated_at_top ? 1000 : 1000 + 28 * (LENGTH - 1)) : std::nullopt);
      if (generation > 0) dated.child_of(name, {"g" + std::to_string(99 + generation)});
    }
    // The current year is set far ahead because the line runs to 2652, and estimates after NOW
    // would be lowered to it.
    auto years = estimate(dated, {}, 9999);
    for (int generation = 0; generation < LENGTH; ++generation) {
      std::string name = "g" + std::to_string(100 + generation);
      bool recorded = dated_at_top ? generation == 0 : generation == LENGTH - 1;
      EXPECT_EQ(years[name], std::to_string(1000 + 28 * generation) + (recorded ? "" : "~")) << name;
    }
  }
  // m is two passes from a (1900 -> 1928 -> 1956) and one from z: the pass
  // that reaches m first decides alone.
  Dated between;
  between.person("a", 1900).person("b").person("m").person("z", 2000).child_of("b", {"a"}).child_of("m", {"b"});
  // The union has no start, so z offers m only its own year, 2000. Averaged with the 1956 that
  // arrives from a, m would become 1978.
  between.union_of("m", "z");
  EXPECT_EQ(estimate(between)["m"], "2000~");
}

TEST(BirthYearEstimation, OrderOfPersonsChangesNoYear) {
  Dated dated;
  dated.person("a", std::nullopt, 1950)
      .person("b")
      .person("c", 1960)
      .person("d")
      .person("e", std::nullopt, 2001)
      .child_of("c", {"a", "b"})
      .child_of("d", {"c"})
      .union_of("a", "b", 1955)
      .union_of("d", "e");
  // The graph is built once and kept, so that only the order of the list of persons varies.
  auto graph = dated.graph();
  auto persons = dated.persons();
  auto reference = compute_birth_years(persons, graph, {}, NOW);
  // Sorting with the comparator used below starts at the first permutation. From any other start,
  // next_permutation would end before all 120 orders of the five persons had been tried.
  std::sort(persons.begin(), persons.end(),
            [](const Person& left, const Person& right) { return left.identifier() > right.identifier(); });
  do {
    EXPECT_EQ(compute_birth_years(persons, graph, {}, NOW), reference);
  } while (std::next_permutation(persons.begin(), persons.end(), [](const Person& left, const Person& right) {
    // Must remain the same comparison as in the sort, or the loop would skip orders.
    return left.identifier() > right.identifier();
  }));
}

// A relative that is in the graph but not among the persons never yields a
// candidate, and the current year defaults to today's.
TEST(BirthYearEstimation, RelativesOutsideThePersonsAreIgnored) {
  Dated dated;
  dated.person("a").person("o", 1900).child_of("a", {"o"}).person("b", std::nullopt, 1990).union_of("a", "b");
  // Leaves out o, the parent of a. If it counted, its 1900 would offer 1928 to a; as it is, a
  // takes 1930 from its partner b, who died in 1990.
  std::vector<Person> only_a_and_b{dated.persons()[0], dated.persons()[2]};
  auto years = named(compute_birth_years(only_a_and_b, dated.graph(), {}));
  EXPECT_EQ(years, (Named{{"a", "1930~"}, {"b", "1930~"}}));
  Dated recent;
  // A child of someone born this year would be born 28 years from now and is lowered to the
  // current year, which shows that the default is in use.
  recent.person("p", current_local_year()).person("c").child_of("c", {"p"});
  EXPECT_EQ(named(compute_birth_years(recent.persons(), recent.graph(), {}))["c"],
            std::to_string(current_local_year()) + "~");
}

// With an undated family beside dated ones; and for a list that is not the
// graph's set of persons (fewer, or a person the graph does not file).
TEST(BirthYearEstimation, UndatedFamilyAndOtherListsGiveBothComputations) {
  Dated dated;
  dated.person("a").person("o", 1900).child_of("a", {"o"}).person("b", std::nullopt, 1990).union_of("a", "b");
  // Without any date, u and v can get years only through the generation rows, so this family
  // brings the alignment into the comparison.
  dated.person("u").person("v").child_of("v", {"u"});
  const auto graph = dated.graph();
  expect_both_computations(dated.persons(), graph);
  // The list lacks o, u and v, which the graph still contains.
  expect_both_computations({dated.persons()[0], dated.persons()[2]}, graph);
  Dated more = dated;
  // The graph was built before z was added, so the list now holds a dated person the graph does
  // not know.
  more.person("z", 1950);
  expect_both_computations(more.persons(), graph);
}

}  // namespace
}  // namespace arborel::domain::chronology
