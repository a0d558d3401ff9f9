/*
 * Checks the enumerations whose members are stored as text, from reading a text to comparing,
 * printing, hashing and sorting the member it gives. The shared behaviour is tried on a few of the
 * types, and a last test covers the rule that tells filiation from care.
 */
#include "arborel/domain/enumerations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <unordered_set>
#include <vector>

namespace arborel::domain {
namespace {

TEST(Enumeration, MemberBehavesAsItsStoredText) {
  auto kind = ParentLinkKind::from_text("biological");
  EXPECT_EQ(kind, ParentLinkKind::BIOLOGICAL);
  EXPECT_EQ(kind, std::string_view("biological"));
  EXPECT_EQ(kind.text(), "biological");
  std::ostringstream printed;
  printed << kind;
  EXPECT_EQ(printed.str(), "biological");
  // Equal hashes, along with the equality above, are what a hashed lookup needs to treat a member
  // and its text alike.
  EXPECT_EQ(std::hash<ParentLinkKind>{}(kind), std::hash<std::string_view>{}("biological"));
}

// Matching is exact: case, a trailing space and an empty text are refused. The DomainError handler
// comes first so that an InvalidValue deriving from it would be caught there and fail the test.
TEST(Enumeration, UnknownTextIsAnInvalidValueNotADomainError) {
  for (std::string_view text : {"Biological", "BIOLOGICAL", "", "biological "}) {
    try {
      ParentLinkKind::from_text(text);
      FAIL() << text;
    } catch (const DomainError&) {
      FAIL() << "a DomainError for " << text;
    } catch (const InvalidValue&) {
    }
  }
}

TEST(Enumeration, SortsByStoredTextAndWalksInDeclarationOrder) {
  std::vector<PersonSituation> situations{PersonSituation::ORPHAN, PersonSituation::ABANDONED,
                                          PersonSituation::WARD_OF_STATE};
  std::sort(situations.begin(), situations.end());
  EXPECT_EQ(situations, (std::vector<PersonSituation>{PersonSituation::ABANDONED, PersonSituation::ORPHAN,
                                                      PersonSituation::WARD_OF_STATE}));
  // Declaration order shows here because "ai_reviewed" comes last; sorted by text it would come
  // before "user".
  auto members = Provenance::members();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].text(), "user");
  EXPECT_EQ(members[2].text(), "ai_reviewed");
  auto all_kinds = EventKind::members();
  // A set drops duplicates, so a size of 11 means as many distinct members.
  std::unordered_set<EventKind> kinds(all_kinds.begin(), all_kinds.end());
  EXPECT_EQ(kinds.size(), 11u);
}

TEST(Enumeration, EveryStoredTextIsTheLowerCaseName) {
  EXPECT_EQ(DateQualifier::from_text("calculated"), DateQualifier::CALCULATED);
  EXPECT_EQ(PersonSituation(PersonSituation::WARD_OF_NATION).text(), "ward_of_nation");
  EXPECT_EQ(UnionKind(UnionKind::CIVIL_PARTNERSHIP).text(), "civil_partnership");
  EXPECT_EQ(UnionEndReason::from_text("death"), UnionEndReason::DEATH);
  EXPECT_EQ(Gender::from_text("unknown"), Gender::UNKNOWN);
  EXPECT_EQ(VitalStatus::from_text("deceased"), VitalStatus::DECEASED);
}

TEST(ParentLinkKind, OnlyBiologicalAndAdoptiveAreFiliation) {
  EXPECT_TRUE(is_filiation(ParentLinkKind::BIOLOGICAL));
  EXPECT_TRUE(is_filiation(ParentLinkKind::ADOPTIVE));
  EXPECT_FALSE(is_filiation(ParentLinkKind::FOSTER));
  EXPECT_FALSE(is_filiation(ParentLinkKind::GUARDIAN));
}

}  // namespace
}  // namespace arborel::domain
