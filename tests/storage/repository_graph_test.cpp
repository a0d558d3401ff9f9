// Loading the family graph.
#include <gtest/gtest.h>

#include "arborel/base/errors.hpp"
#include "arborel/storage/row_encoding.hpp"
#include "storage/repository_fixture.hpp"
#include "support/error_messages.hpp"

namespace arborel::storage {
namespace {

using domain::Gender;
using domain::ParentLinkKind;

// Checks that the family graph matches the rows of the tables, both when load_graph() builds it
// afresh and when shared_graph() keeps it between calls. Persons go in through the repository, but
// links and unions are written by plain SQL on its connection, so a test can store values that
// loading refuses. Some tests write through a second connection to the same file, a change the
// kept graph has to pick up. The last test turns a single union row into an object without a
// repository.
class GraphLoading : public RepositoryTest {
 protected:
  void link(const domain::Person& parent, const domain::Person& child, std::string kind = "biological") {
    connection().execute("INSERT INTO parent_links (parent_identifier, child_identifier, kind) VALUES (?, ?, ?)",
                         {parent.identifier(), child.identifier(), kind});
  }
  std::string unite(const domain::Person& first, const domain::Person& second, SqlValue end_reason = {}) {
    // Made here and returned, so a test can recognise the union in the graph.
    auto identifier = arborel::generate_identifier();
    connection().execute(
        "INSERT INTO unions (identifier, first_partner_identifier, second_partner_identifier, kind, end_reason) "
        "VALUES (?, ?, ?, 'marriage', ?)",
        {identifier, first.identifier(), second.identifier(), std::move(end_reason)});
    return identifier;
  }
};

TEST_F(GraphLoading, EmptyTreeGivesAnEmptyGraph) {
  auto graph = repository_.load_graph();
  EXPECT_TRUE(graph.genders.empty());
  EXPECT_TRUE(graph.parent_links.empty());
  EXPECT_TRUE(graph.unions.empty());
}

TEST_F(GraphLoading, LoadsGendersLinksCareAndUnions) {
  auto father = added("Jean", "Martin", {.gender = Gender::MALE});
  auto mother = added("Marie", "Roux", {.gender = Gender::FEMALE});
  auto child = added("Paul", "Martin");
  auto alone = added("Luc", "Blanc");
  link(father, child);
  link(mother, child);
  // A foster link goes among the care links, so the child still has two parents below, not three.
  link(alone, child, "foster");
  auto union_identifier = unite(father, mother, std::string());
  auto graph = repository_.load_graph();
  // Persons stored without a gender are counted too: the child and 'alone' are in the map as
  // UNKNOWN.
  EXPECT_EQ(graph.genders.size(), 4u);
  EXPECT_EQ(graph.gender_of(alone.identifier()), Gender::UNKNOWN);
  EXPECT_EQ(graph.gender_of(mother.identifier()), Gender::FEMALE);
  EXPECT_EQ(graph.parents_of(child.identifier()).size(), 2u);
  // Stops the test here if nothing was found, since the next line dereferences the pointer.
  ASSERT_NE(graph.care_links.find(child.identifier()), nullptr);
  EXPECT_EQ(graph.care_links.find(child.identifier())->front().kind(), ParentLinkKind::FOSTER);
  auto unions = graph.unions_of(mother.identifier());
  ASSERT_EQ(unions.size(), 1u);
  EXPECT_EQ(unions[0].identifier(), union_identifier);
  EXPECT_EQ(unions[0].end_reason(), std::nullopt);
}

// A link row given other persons in place (as another program may write
// it) moves the link in the kept graph, whichever of its two pairs the
// change log names first, and the former pair can be linked again.
TEST_F(GraphLoading, LinkRowGivenOtherPersonsMovesInTheKeptGraph) {
  auto first = added("Jean", "Martin");
  auto second = added("Marie", "Roux");
  auto child = added("Paul", "Martin");
  Connection other(path_);
  auto link_first_to_child = [&] {
    other.execute("INSERT INTO parent_links (parent_identifier, child_identifier) VALUES (?, ?)",
                  {first.identifier(), child.identifier()});
  };
  // Each pass moves one end of the link, so the former pair and the new one differ by the parent
  // in the first pass and by the child in the second.
  for (const char* column : {"parent_identifier", "child_identifier"}) {
    // Clears the links of the pass before, so that the update below, which has no WHERE, changes a
    // single row.
    other.execute("DELETE FROM parent_links");
    link_first_to_child();
    repository_.shared_graph();  // kept, then brought up to date
    other.execute(std::string("UPDATE parent_links SET ") + column + " = ?", {second.identifier()});
    // The graph loaded afresh from the rows is the measure: the kept one must have lost the former
    // pair and gained the new one.
    EXPECT_EQ(repository_.shared_graph()->parent_links.map(), repository_.load_graph().parent_links.map()) << column;
    link_first_to_child();
    EXPECT_EQ(repository_.shared_graph()->parent_links.map(), repository_.load_graph().parent_links.map()) << column;
    // When the parent was moved, the child has the second person and, linked again, the first: 2.
    // When the child was moved, that link now leads to the second person, and only the new one
    // reaches the child: 1.
    EXPECT_EQ(repository_.shared_graph()->parents_of(child.identifier()).size(),
              std::string(column) == "parent_identifier" ? 2u : 1u)
        << column;
  }
}

TEST_F(GraphLoading, ExcludedLinkIsLeftOutInItsDirectionOnly) {
  auto father = added("Jean", "Martin");
  auto mother = added("Marie", "Roux");
  auto child = added("Paul", "Martin");
  link(father, child);
  link(mother, child);
  // The pair is read as parent, then child, so only the mother is left.
  auto without = repository_.load_graph(std::pair{father.identifier(), child.identifier()});
  EXPECT_EQ(without.parents_of(child.identifier()), std::vector<std::string>{mother.identifier()});
  // No link runs from the child to the father, so this pair excludes nothing and both parents
  // stay.
  auto reversed = repository_.load_graph(std::pair{child.identifier(), father.identifier()});
  EXPECT_EQ(reversed.parents_of(child.identifier()).size(), 2u);
}

TEST_F(GraphLoading, LoadedGraphsAreIndependentAndTheSharedOneIsCached) {
  auto father = added("Jean", "Martin");
  auto child = added("Paul", "Martin");
  auto shared = repository_.shared_graph();
  // Nothing was written in between, so the very same object comes back.
  EXPECT_EQ(repository_.shared_graph().get(), shared.get());
  auto first = repository_.load_graph();
  auto second = repository_.load_graph();
  // Changes only this copy: neither the other loaded graph nor the shared one may show the link.
  first.add_link(domain::ParentLink(father.identifier(), child.identifier()));
  EXPECT_TRUE(second.parents_of(child.identifier()).empty());
  EXPECT_TRUE(shared->parents_of(child.identifier()).empty());
  // The assistant adds a link through its own connection.
  Connection assistant(path_);
  assistant.set_busy_timeout(5000);
  assistant.execute("INSERT INTO parent_links (parent_identifier, child_identifier) VALUES (?, ?)",
                    {father.identifier(), child.identifier()});
  // The new link appears although it was written past the repository, so the graph kept before it
  // was not served again.
  EXPECT_EQ(repository_.shared_graph()->parents_of(child.identifier()).size(), 1u);
}

TEST_F(GraphLoading, BrokenRowsFailTheLoad) {
  auto a = added("A", "A");
  auto b = added("B", "B");
  unite(a, b, std::string("divorced"));
  // The reason 'divorced' is not one that loading accepts, unlike 'divorce' below, and one such
  // row fails the whole load.
  EXPECT_THROW(repository_.load_graph(), InvalidValue);
  // The reason is put right first, so that the load gets as far as the dates, where an end in 1800
  // comes before a start in 1900.
  connection().execute(
      "UPDATE unions SET end_reason = 'divorce', start_year = 1900, start_qualifier = 'exact', "
      "end_year = 1800, end_qualifier = 'exact'");
  EXPECT_EQ(test::message_of<DomainError>([&] { repository_.load_graph(); }),
            "La fin de l'union ne peut pas précéder son début.");
}

TEST(UnionFromRow, ReadsEveryColumn) {
  // The tables are there as soon as the database is opened, so rows can be inserted at once.
  auto connection = open_database(":memory:");
  connection.execute_script(
      "INSERT INTO persons (identifier, first_name, last_name) VALUES ('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'A', 'A'),"
      " ('bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', 'B', 'B');"
      "INSERT INTO unions (identifier, first_partner_identifier, second_partner_identifier, kind, start_year,"
      " start_place, end_reason, provenance, gedcom_extra) VALUES ('cccccccccccccccccccccccccccccccc',"
      " 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', 'civil_partnership', 1900, 'Lyon',"
      " 'separation', 'ai', '{\"MARR\": \"2 NOTE x\"}')");
  auto union_ = union_from_row(*connection.query_one("SELECT * FROM unions"));
  EXPECT_EQ(union_.kind(), domain::UnionKind::CIVIL_PARTNERSHIP);
  // Only the year was stored, and it must equal a date built from the year alone.
  EXPECT_EQ(union_.start().date(), domain::PartialDate(1900));
  EXPECT_EQ(union_.start().place(), "Lyon");
  EXPECT_EQ(union_.end_reason(), domain::UnionEndReason::SEPARATION);
  EXPECT_EQ(union_.provenance(), domain::Provenance::AI);
  // The column holds JSON text, which is read into a map from tag to content.
  EXPECT_EQ(union_.gedcom_extra().at("MARR"), "2 NOTE x");
}

}  // namespace
}  // namespace arborel::storage
