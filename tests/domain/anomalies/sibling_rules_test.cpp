/*
 * Checks that sibling_anomalies reports children of one mother whose births are too close together
 * to be separate pregnancies, yet too far apart to be twins. The parameterised test turns short
 * words and birth dates into persons, passes pointers to them in the order given and compares the
 * described findings with lines built by close. Several cases shuffle the children or put an
 * imprecise birth between two exact ones, because the rule works on neighbours in birth order.
 */
#include "arborel/domain/anomalies/sibling_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "domain/anomalies/anomaly_fixture.hpp"

namespace arborel::domain::anomalies {
namespace {

using testing::described;

struct SiblingCase {
  const char* fault;
  // A null birth leaves the child undated.
  std::vector<std::pair<const char*, const char*>> children;  // (word, birth), in the order given
  std::vector<std::string> expected;
};

// Builds the expected line for one pair. Identifiers run from the later to the earlier child and
// then the mother, but the sentence names the earlier child first: close("max", "luc", 3) starts
// with "siblings_too_close max,luc,mere: Luc Roux et Max Roux".
std::string close(const char* later, const char* earlier, int days) {
  // Gives the first name the test derives from the same word, so luc becomes Luc. The word must
  // start with a lower-case letter from a to z and must not be empty.
  auto upper = [](const char* word) {
    std::string name(word);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
  };
  return "siblings_too_close " + std::string(later) + "," + earlier + ",mere: " + upper(earlier) + " Roux et " +
         upper(later) + " Roux, enfants de Anne Roux, sont nés à " + std::to_string(days) + " jours d'écart.";
}

class SiblingRules : public ::testing::TestWithParam<SiblingCase> {};

TEST_P(SiblingRules, ReportAsStated) {
  const auto& c = GetParam();
  std::vector<Person> children;
  for (const auto& [word, birth] : c.children) {
    std::string name(word);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    children.push_back(testing::person(word, name, "Roux", {.birth = birth}));
  }
  // Pointers are taken only once children is complete, since a push_back that grows the vector
  // would move the persons and leave earlier pointers dangling.
  std::vector<const Person*> given;
  for (const auto& child : children) given.push_back(&child);
  auto mother = testing::person("mere", "Anne", "Roux", {.gender = Gender::FEMALE});
  EXPECT_EQ(described(sibling_anomalies(mother, given)), c.expected);
}

// Gaps from 3 to 269 days are reported: 1900-01-01 to 1900-09-27 is 269 days, and one day more
// passes, as do twins two days apart. Only neighbours are compared, so luc and noe, 243 days apart
// with max between them, give no third line. Twins of the same day keep the given order, and the
// last one is paired with the next child. A birth without a day drops out, so its neighbours meet;
// a vague full date stays in the row and separates them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SiblingRules,
    ::testing::Values(
        SiblingCase{"no_children_reported", {}, {}}, SiblingCase{"single_child_reported", {{"luc", "1900-01-01"}}, {}},
        SiblingCase{"births_without_day_compared", {{"luc", "1900-01"}, {"max", "1900-02"}, {"noe", nullptr}}, {}},
        SiblingCase{"three_days_missed", {{"luc", "1900-01-01"}, {"max", "1900-01-04"}}, {close("max", "luc", 3)}},
        SiblingCase{"twins_reported", {{"luc", "1900-01-01"}, {"max", "1900-01-03"}, {"noe", "1900-01-03"}}, {}},
        SiblingCase{"day_269_missed", {{"luc", "1900-01-01"}, {"max", "1900-09-27"}}, {close("max", "luc", 269)}},
        SiblingCase{"day_270_reported", {{"luc", "1900-01-01"}, {"max", "1900-09-28"}}, {}},
        SiblingCase{"only_neighbours_compared",
                    {{"luc", "1900-01-01"}, {"max", "1900-05-01"}, {"noe", "1900-09-01"}},
                    {close("max", "luc", 120), close("noe", "max", 123)}},
        SiblingCase{"given_order_used_instead_of_birth_order",
                    {{"noe", "1900-09-01"}, {"luc", "1900-01-01"}, {"max", "1900-05-01"}},
                    {close("max", "luc", 120), close("noe", "max", 123)}},
        SiblingCase{"twins_order_not_stable",
                    {{"ada", "1900-01-01"}, {"bob", "1900-01-01"}, {"cyr", "1900-04-11"}},
                    {close("cyr", "bob", 100)}},
        SiblingCase{"twins_order_not_stable_reversed",
                    {{"bob", "1900-01-01"}, {"ada", "1900-01-01"}, {"cyr", "1900-04-11"}},
                    {close("cyr", "ada", 100)}},
        SiblingCase{
            "vague_birth_skipped_over", {{"luc", "1900-01-01"}, {"max", "~1900-03-01"}, {"noe", "1900-05-01"}}, {}},
        SiblingCase{"birth_without_day_kept_between",
                    {{"luc", "1900-01-01"}, {"max", "1900-03"}, {"noe", "1900-05-01"}},
                    {close("noe", "luc", 120)}},
        SiblingCase{"before_date_sorted_by_qualifier", {{"luc", "<1900-01-03"}, {"max", "1900-01-01"}}, {}}),
    [](const auto& info) { return std::string(info.param.fault); });

}  // namespace
}  // namespace arborel::domain::anomalies
