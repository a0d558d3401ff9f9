/*
 * Checks how a computed relationship becomes the schema that the API answers with. Each test
 * builds a domain relationship by hand and passes it to from_domain with a map of known persons
 * and a base path. Identifiers found in the map become person summaries, identifiers not found are
 * dropped, and the computed facts are copied as they are. No repository or server takes part.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arborel/api/schemas/kinship_models.hpp"

namespace arborel::api::schemas {
namespace {

using C = domain::kinship::RelationshipCategory;

const std::string BASE = "/api/profiles/00000000000000000000000000000001";
// Four distinct identifiers of 32 characters in rising letter order, so a list such as C1 then A
// cannot be mistaken for a sorted one. C1 has its digit because C already names the category enum.
const std::string A(32, 'a');
const std::string B(32, 'b');
const std::string C1(32, 'c');
const std::string D(32, 'd');

domain::Person person(const std::string& identifier, const std::string& first_name) {
  return domain::Person({.first_name = first_name, .last_name = "Martin", .identifier = identifier});
}

// A relationship with every field given, as the kinship computation makes it.
domain::kinship::Relationship relation(C category, std::string label, std::optional<int> civil_degree = {},
                                       std::optional<int> up_from_first = {}, std::optional<int> up_from_second = {},
                                       std::vector<std::string> common_ancestors = {},
                                       std::optional<std::string> through_identifier = {}, bool half = false,
                                       bool ended = false) {
  // The fields are filled by position, so this list must follow the order in which Relationship
  // declares them.
  return domain::kinship::Relationship{
      category, label, civil_degree, up_from_first, up_from_second, common_ancestors, through_identifier, half, ended};
}

// Keeps the order and any duplicates, so comparing the result checks order as well as presence.
std::vector<std::string> identifiers_of(const std::vector<PersonSummary>& summaries) {
  std::vector<std::string> identifiers;
  for (const auto& summary : summaries) identifiers.push_back(summary.identifier);
  return identifiers;
}

TEST(RelationshipSchemaFromDomain, ResolvesCitedPersonsAndKeepsTheComputedFacts) {
  PersonsByIdentifier persons{{A, person(A, "Anne")}, {B, person(B, "Bruno")}, {C1, person(C1, "Claire")}};
  auto cousin = relation(C::CONSANGUINITY, "cousine germaine", 4, 2, 2, {C1, A}, std::nullopt, true);
  auto model = RelationshipSchema::from_domain(cousin, persons, BASE);
  EXPECT_EQ(model.category, C::CONSANGUINITY);
  EXPECT_EQ(model.label, "cousine germaine");
  EXPECT_EQ(model.civil_degree, 4);
  EXPECT_EQ(model.up_from_first, 2);
  EXPECT_EQ(model.up_from_second, 2);
  EXPECT_EQ(identifiers_of(model.common_ancestors), (std::vector<std::string>{C1, A})) << "order of the map taken";
  // Comparing with a summary built from the same person and base also covers the summary fields
  // other than the identifier.
  EXPECT_EQ(model.common_ancestors[0], PersonSummary::from_domain(persons.at(C1), BASE));
  EXPECT_EQ(model.through, std::nullopt);
  EXPECT_TRUE(model.half);
  EXPECT_FALSE(model.ended);
}

// Only Anne and Bruno are in the map, so C1 and D stand for persons who cannot be resolved.
TEST(RelationshipSchemaFromDomain, MissingPersonsAreLeftOutWithoutError) {
  PersonsByIdentifier persons{{A, person(A, "Anne")}, {B, person(B, "Bruno")}};
  // The fault text names what a broken conversion would do and is printed when its case fails.
  struct Case {
    const char* fault;
    domain::kinship::Relationship relationship;
    std::vector<std::string> ancestors;
    std::optional<std::string> through;
  };
  // With ancestors C1 and B, only B is in the map, so the expected list is B alone. An
  // intermediary that is unknown, empty or absent gives no through at all.
  const std::vector<Case> cases{
      {"all_ancestors_missing_fails", relation(C::CONSANGUINITY, "frère", 2, 1, 1, {C1, D}), {}, std::nullopt},
      {"one_missing_ancestor_drops_the_other",
       relation(C::CONSANGUINITY, "demi-frère", 2, 1, 1, {C1, B}, std::nullopt, true),
       {B},
       std::nullopt},
      {"missing_intermediary_fails",
       relation(C::AFFINITY, "belle-sœur", std::nullopt, 0, 1, {}, D, false, true),
       {},
       std::nullopt},
      {"known_intermediary_lost", relation(C::AFFINITY, "beau-frère", std::nullopt, 1, 1, {A}, B), {A}, B},
      {"empty_intermediary_looked_up", relation(C::AFFINITY, "bru", std::nullopt, 0, 1, {}, ""), {}, std::nullopt},
      {"null_intermediary_looked_up", relation(C::AFFINITY, "bru", std::nullopt, 0, 1), {}, std::nullopt},
  };
  for (const auto& [fault, relationship, ancestors, through] : cases) {
    auto model = RelationshipSchema::from_domain(relationship, persons, BASE);
    EXPECT_EQ(identifiers_of(model.common_ancestors), ancestors) << fault;
    // Reduces the optional summary to an optional identifier, so a missing person and a wrong one
    // both show up in a single comparison.
    EXPECT_EQ(model.through ? std::optional(model.through->identifier) : std::nullopt, through) << fault;
    EXPECT_EQ(model.label, relationship.label) << fault;
    EXPECT_EQ(model.civil_degree, relationship.civil_degree) << fault;
    EXPECT_EQ(model.ended, relationship.ended) << fault;
  }
}

TEST(RelationshipSchemaFromDomain, DirectUnionLeavesBloodFieldsEmpty) {
  auto partner =
      relation(C::PARTNERSHIP, "ex-épouse", std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, false, true);
  auto model = RelationshipSchema::from_domain(partner, {}, BASE);
  // Starts from a default schema and sets three fields, so the comparison also fails if the
  // conversion fills in a degree, an ancestor, an intermediary or the half flag.
  RelationshipSchema expected;
  expected.category = C::PARTNERSHIP;
  expected.label = "ex-épouse";
  expected.ended = true;
  EXPECT_EQ(model, expected);
}

}  // namespace
}  // namespace arborel::api::schemas
