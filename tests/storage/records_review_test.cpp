// Provenance and review: what the outside assistant writes through its own
// connection is listed for review, counted for the right person, and marked
// as reviewed.
#include <gtest/gtest.h>

#include "storage/records_fixture.hpp"

namespace arborel::storage {
namespace {

using domain::Provenance;

// Stores two persons through the repository and opens a second connection for the assistant. The
// helpers insert rows directly, without the repository's checks, and those that create a row with
// its own identifier return it for later calls. A test reads the result back through repository_,
// which has to see what the other connection wrote.
class Review : public RecordsTest {
 protected:
  // The names give roles only: no link joins the two until a test adds one. Both persons have the
  // USER provenance, so they do not count as pending themselves.
  std::string parent_ = person_id("Jean");
  std::string child_ = person_id("Paul");
  Connection assistant_ = outside();

  // Rows as the assistant writes them: plain INSERTs with "ai".
  std::string assistant_person(const std::string& first_name) {
    auto identifier = arborel::generate_identifier();
    assistant_.execute(
        "INSERT INTO persons (identifier, first_name, last_name, gender, vital_status, provenance) "
        "VALUES (?, ?, 'Roux', 'unknown', 'unknown', 'ai')",
        SqlValues{identifier, first_name});
    return identifier;
  }
  std::string assistant_event(const std::string& person) {
    auto identifier = arborel::generate_identifier();
    assistant_.execute(
        "INSERT INTO events (identifier, person_identifier, kind, provenance) VALUES (?, ?, 'other', 'ai')",
        SqlValues{identifier, person});
    return identifier;
  }
  std::string assistant_document(const std::string& person) {
    auto identifier = arborel::generate_identifier();
    assistant_.execute(
        "INSERT INTO documents (identifier, person_identifier, title, file_name, media_type, provenance) "
        "VALUES (?, ?, 'Acte', 'acte.pdf', 'application/pdf', 'ai')",
        SqlValues{identifier, person});
    return identifier;
  }
  std::string assistant_union(const std::string& first, const std::string& second) {
    auto identifier = arborel::generate_identifier();
    assistant_.execute(
        "INSERT INTO unions (identifier, first_partner_identifier, second_partner_identifier, kind, provenance) "
        "VALUES (?, ?, ?, 'marriage', 'ai')",
        SqlValues{identifier, first, second});
    return identifier;
  }
  // Returns nothing because a link has no identifier of its own. The pair names it, written as
  // "parent:child" where a single text is needed.
  void assistant_link(const std::string& parent, const std::string& child) {
    assistant_.execute(
        "INSERT INTO parent_links (parent_identifier, child_identifier, kind, provenance) "
        "VALUES (?, ?, 'biological', 'ai')",
        SqlValues{parent, child});
  }
};

TEST_F(Review, NothingFromTheAssistantMeansNothingPending) { EXPECT_TRUE(repository_.pending_review().empty()); }

TEST_F(Review, EachPieceCountsForOnePerson) {
  auto entered = assistant_person("Luc");
  assistant_event(entered);
  assistant_event(entered);
  assistant_document(entered);
  assistant_union(parent_, child_);  // counts for the first partner only
  assistant_link(parent_, child_);   // counts for the child only
  // The list goes from the highest count down. Luc has 4: the person itself, two events and one
  // document. The other two have 1 each, so their order depends on their generated identifiers;
  // min and max work it out at run time.
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {entered, 4},
      std::min(std::pair{parent_, std::int64_t{1}}, std::pair{child_, std::int64_t{1}}),
      std::max(std::pair{parent_, std::int64_t{1}}, std::pair{child_, std::int64_t{1}})};
  EXPECT_EQ(repository_.pending_review(), expected);
}

TEST_F(Review, EqualCountsComeInIdentifierOrder) {
  for (const auto& person : {parent_, child_}) {
    // Equal counts of 3 leave the identifier as the only thing that can decide the order.
    for (int index = 0; index < 3; ++index) assistant_event(person);
  }
  auto pending = repository_.pending_review();
  ASSERT_EQ(pending.size(), 2u);
  // Strictly less, so this also proves that the two entries are different persons.
  EXPECT_LT(pending[0].first, pending[1].first);
  EXPECT_EQ(pending[0].second, 3);
}

TEST_F(Review, ReviewedPiecesNoLongerCount) {
  auto event = assistant_event(child_);
  auto union_ = assistant_union(parent_, child_);
  assistant_link(parent_, child_);
  prime_cache();
  repository_.set_provenance("event", event, Provenance::AI_REVIEWED);
  repository_.set_provenance("union", union_, Provenance::AI_REVIEWED);
  // The parent comes first, then a colon, then the child. The order matters: the reversed pair
  // names another link.
  repository_.set_provenance("parent_link", parent_ + ":" + child_, Provenance::AI_REVIEWED);
  EXPECT_TRUE(cache_recomputed());
  // Before the calls the parent had 1 piece (the union) and the child 2 (the event and the link).
  // Persons whose count falls to zero leave the list; they are not listed with 0.
  EXPECT_TRUE(repository_.pending_review().empty());
  EXPECT_EQ(repository_.get_event(event).provenance(), Provenance::AI_REVIEWED);
  EXPECT_EQ(repository_.get_parent_link(parent_, child_).provenance(), Provenance::AI_REVIEWED);
  // Giving a piece the provenance it has is no error.
  repository_.set_provenance("person", parent_, Provenance::USER);
}

TEST_F(Review, UnmatchedPiecesAreNotFoundAsPassed) {
  assistant_link(parent_, child_);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"person", arborel::generate_identifier()},
      {"document", arborel::generate_identifier()},
      {"parent_link", child_ + ":" + parent_},  // reversed
      {"parent_link", parent_},                 // no colon: empty child
  };
  // One snapshot serves all the cases, so a change made by any of the refused calls would show in
  // the comparison after the loop.
  auto before = snapshot();
  for (const auto& [kind, identifier] : cases) {
    SCOPED_TRACE(kind + " " + identifier);
    // The message has to be the text exactly as the caller passed it. For a parent link that means
    // the whole "parent:child", not one half or a reordered pair.
    EXPECT_EQ(message_of<NotFoundError>([&] { repository_.set_provenance(kind, identifier, Provenance::USER); }),
              identifier);
  }
  EXPECT_EQ(snapshot(), before);
  try {
    // The person exists, so the kind is the only thing wrong with this call. It has to be refused
    // as an unknown name, before it can act as part of a statement.
    repository_.set_provenance("persons; DROP TABLE persons", parent_, Provenance::USER);
    FAIL();
  } catch (const NotFoundError&) {
    FAIL() << "an unknown kind is a lookup error, not a missing record";
  } catch (const MissingKey&) {
  }
  // Reached only when MissingKey was caught, because FAIL() returns from the test. It shows that
  // the odd kind changed no row.
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Review, ItemsOfPersonGatherWhatHangsOnIt) {
  auto grandparent = person_id("Aïeul");
  assistant_link(grandparent, parent_);
  // Added through the repository, unlike the link above, so the person is the child in one link
  // and the parent in the other. Both directions are gathered, which gives the 2 links expected
  // below.
  repository_.add_parent_link(domain::ParentLink(parent_, child_));
  // Here the person is the second partner. items_of_person still lists the union, whereas
  // pending_review counts a union for its first partner.
  auto union_ = assistant_union(child_, parent_);
  assistant_document(parent_);
  auto items = repository_.items_of_person(parent_);
  std::vector<std::string> keys;
  for (const auto& [key, provenances] : items) keys.push_back(key);
  // The keys come in a fixed order and "event" is present without any event, so a caller can walk
  // the result without testing for missing keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"parent_link", "union", "event", "document"}));
  EXPECT_EQ(items.find("parent_link")->size(), 2u);
  EXPECT_EQ(*items.find("union"), std::vector<Provenance>{Provenance::AI});
  EXPECT_TRUE(items.find("event")->empty());
  EXPECT_EQ(*items.find("document"), std::vector<Provenance>{Provenance::AI});

  // A person who does not exist is no error here: the same four keys come back, each with an empty
  // list.
  auto unknown = repository_.items_of_person(arborel::generate_identifier());
  EXPECT_EQ(unknown.size(), 4u);
  for (const auto& [key, provenances] : unknown) EXPECT_TRUE(provenances.empty()) << key;

  assistant_.execute("UPDATE unions SET provenance = 'robot' WHERE identifier = ?", SqlValues{union_});
  EXPECT_THROW(repository_.items_of_person(parent_), InvalidValue);
  // The one person left is the parent, with a link and a document marked 'ai'. The union no longer
  // matches that text; had it still counted, its first partner, the child, would have been a
  // second entry.
  EXPECT_EQ(repository_.pending_review().size(), 1u) << "the review compares texts and still answers";
}

}  // namespace
}  // namespace arborel::storage
