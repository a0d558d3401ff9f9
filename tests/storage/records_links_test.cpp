// Parent links: the graph rules checked against a freshly loaded graph,
// refusals that write nothing, kind changes that keep the provenance.
#include <gtest/gtest.h>

#include "storage/records_fixture.hpp"

namespace arborel::storage {
namespace {

using domain::ParentLink;
using domain::ParentLinkKind;
using domain::Provenance;

// Exercises adding, changing, reading and removing parent links on a chain of three generations.
// Refusals are compared by their exact message, and often also by a snapshot and a cache probe,
// which tell a refusal made before the write from one made inside it. Several tests write through
// a second connection or warm the cached graph first, because the rules must hold for the tree as
// committed, not as last loaded.
constexpr std::string_view REPEATED = "Un lien existe déjà entre ces deux personnes.";
constexpr std::string_view CYCLE = "Ce lien créerait un cycle : une personne serait son propre ancêtre.";
constexpr std::string_view THIRD_PARENT = "Une personne a au plus deux parents biologiques.";

// The three persons are stored while the test object is built, after the base fixture and before
// SetUp links them. The members are public because the tests form pointers such as
// &ParentLinks::parent_, which a derived test class could not do with protected members.
class ParentLinks : public RecordsTest {
 public:
  // grandparent -> parent -> child, biological.
  std::string grandparent_ = person_id("Aïeul");
  std::string parent_ = person_id("Parent");
  std::string child_ = person_id("Enfant");

  void SetUp() override {
    repository_.add_parent_link(ParentLink(grandparent_, parent_));
    repository_.add_parent_link(ParentLink(parent_, child_));
  }
};

TEST_F(ParentLinks, AddedLinkReadsBackWithItsKindAndProvenance) {
  auto guardian = person_id("Tuteur");
  ParentLink link(guardian, child_, ParentLinkKind::GUARDIAN, Provenance::AI);
  // The address is compared, not the value: the call returns the very object it was given.
  EXPECT_EQ(&repository_.add_parent_link(link), &link);
  EXPECT_EQ(repository_.get_parent_link(guardian, child_), link);
}

// The identifiers are generated for each run, so a case names its two persons by pointers to
// fixture members and the loop resolves them on the running test.
struct RefusedLink {
  const char* fault;
  std::string ParentLinks::*parent;
  std::string ParentLinks::*child;
  ParentLinkKind kind;
  std::string_view message;
};

TEST_F(ParentLinks, BrokenGraphRulesAreRefusedAndWriteNothing) {
  // Gives the child its second biological parent, next to parent_. The limit is now reached, so
  // the biological link from the third person below must fail.
  auto other_father = person_id("Autre");
  repository_.add_parent_link(ParentLink(other_father, child_));
  auto third = person_id("Troisième");
  const std::vector<RefusedLink> cases = {
      {"second link of another kind between the same two", &ParentLinks::parent_, &ParentLinks::child_,
       ParentLinkKind::FOSTER, REPEATED},
      {"biological link from a descendant to an ancestor", &ParentLinks::child_, &ParentLinks::grandparent_,
       ParentLinkKind::BIOLOGICAL, CYCLE},
      {"adoptive link from a descendant to an ancestor", &ParentLinks::child_, &ParentLinks::grandparent_,
       ParentLinkKind::ADOPTIVE, CYCLE},
  };
  for (const auto& refused : cases) {
    SCOPED_TRACE(refused.fault);
    auto before = snapshot();
    prime_cache();
    EXPECT_EQ(message_of<DomainError>([&] {
                repository_.add_parent_link(ParentLink(this->*refused.parent, this->*refused.child, refused.kind));
              }),
              refused.message);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(cache_recomputed()) << "a refusal before the write counts no write";
  }
  SCOPED_TRACE("third biological parent");
  auto before = snapshot();
  EXPECT_EQ(message_of<DomainError>([&] { repository_.add_parent_link(ParentLink(third, child_)); }), THIRD_PARENT);
  EXPECT_EQ(snapshot(), before);
  // Care is not kinship: a foster link to an ancestor is accepted.
  repository_.add_parent_link(ParentLink(child_, grandparent_, ParentLinkKind::FOSTER));
  // The child already has two biological parents, yet an adoptive one is accepted: only biological
  // links count towards the limit.
  repository_.add_parent_link(ParentLink(third, child_, ParentLinkKind::ADOPTIVE));
}

TEST_F(ParentLinks, MissingPersonsAreNamedParentFirst) {
  auto ghost = arborel::generate_identifier();
  auto other_ghost = arborel::generate_identifier();
  // Both persons are missing here and the message holds the parent's identifier. In the next check
  // the parent exists, so the child's is reported.
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.add_parent_link(ParentLink(ghost, other_ghost)); }), ghost);
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.add_parent_link(ParentLink(parent_, ghost)); }), ghost);
}

TEST_F(ParentLinks, CheckSeesWhatAnotherConnectionCommitted) {
  // The assistant adds a second biological parent behind the repository's
  // back; the next check must count it.
  auto mother = person_id("Mère");
  auto assistant = outside();
  // No transaction is opened, so SQLite commits this statement at once and the repository's
  // connection can see it. With parent_ and the mother, the child now has two biological parents.
  assistant.execute(
      "INSERT INTO parent_links (parent_identifier, child_identifier, kind, provenance) "
      "VALUES (?, ?, 'biological', 'ai')",
      SqlValues{mother, child_});
  repository_.shared_graph();  // a cached graph must not serve the check
  auto third = person_id("Troisième");
  EXPECT_EQ(message_of<DomainError>([&] { repository_.add_parent_link(ParentLink(third, child_)); }), THIRD_PARENT);
}

TEST_F(ParentLinks, CommitOfAnotherConnectionBetweenTwoChecksIsSeen) {
  // The graph cached after the first write holds the state of that write;
  // the assistant's commit changes the data version, so the second check
  // must not take the cached graph for the current tree.
  struct Case {
    const char* fault;
    std::function<void(Connection&)> assistant_writes;
    std::function<ParentLink()> second;
    std::string_view message;
  };
  auto mother = person_id("Mère");
  auto third = person_id("Troisième");
  auto descendant = person_id("Descendant");
  const std::vector<Case> cases = {
      {"stale graph misses a second biological parent",
       [&](Connection& assistant) {
         // The kind is left to the column's default. The expected refusal shows that such a link
         // counts as biological.
         assistant.execute("INSERT INTO parent_links (parent_identifier, child_identifier) VALUES (?, ?)",
                           SqlValues{mother, child_});
       },
       [&] { return ParentLink(third, child_); }, THIRD_PARENT},
      {"stale graph misses a descendant",
       [&](Connection& assistant) {
         assistant.execute("INSERT INTO parent_links (parent_identifier, child_identifier) VALUES (?, ?)",
                           SqlValues{child_, descendant});
       },
       [&] { return ParentLink(descendant, grandparent_, ParentLinkKind::ADOPTIVE); }, CYCLE},
  };
  for (const auto& [fault, assistant_writes, second, message] : cases) {
    SCOPED_TRACE(fault);
    repository_.add_parent_link(ParentLink(person_id("Tuteur"), child_, ParentLinkKind::GUARDIAN));
    // Holding the old graph keeps its memory in use, so a newly loaded one cannot get the same
    // address and the pointer comparison below means something.
    auto cached = repository_.shared_graph();
    auto assistant = outside();
    assistant_writes(assistant);
    EXPECT_EQ(message_of<DomainError>([&] { repository_.add_parent_link(second()); }), message);
    EXPECT_NE(repository_.shared_graph().get(), cached.get());
    // Takes out the guardian link and whichever link the assistant added, from the mother or from
    // the child. The next case starts again from the plain chain.
    assistant.execute("DELETE FROM parent_links WHERE kind = 'guardian' OR parent_identifier IN (?, ?)",
                      SqlValues{mother, child_});
  }
}

TEST_F(ParentLinks, ChecksOnAnUnchangedStateAgreeWithAFreshLoad) {
  // The same refusals and acceptances whether the check finds the cached
  // graph current or loads one.
  auto mother = person_id("Mère");
  auto third = person_id("Troisième");
  // Fills the second biological place, so the third person is refused until the mother's link
  // changes its kind further down.
  repository_.add_parent_link(ParentLink(mother, child_));
  for (bool warm : {true, false}) {
    SCOPED_TRACE(warm ? "cached graph" : "loaded graph");
    if (warm) repository_.shared_graph();
    EXPECT_EQ(message_of<DomainError>([&] { repository_.add_parent_link(ParentLink(third, child_)); }), THIRD_PARENT);
    if (warm) repository_.shared_graph();
    EXPECT_EQ(message_of<DomainError>([&] { repository_.add_parent_link(ParentLink(child_, grandparent_)); }), CYCLE);
    if (warm) repository_.shared_graph();
    EXPECT_EQ(message_of<NotFoundError>(
                  [&] { repository_.update_parent_link(ParentLink(third, child_, ParentLinkKind::ADOPTIVE)); }),
              third + " -> " + child_);
  }
  repository_.shared_graph();
  // Turning the mother's link adoptive frees a biological place, and the third person's link,
  // refused in the loop, is now accepted.
  repository_.update_parent_link(ParentLink(mother, child_, ParentLinkKind::ADOPTIVE));
  repository_.shared_graph();
  repository_.add_parent_link(ParentLink(third, child_));
  // The two biological parents are expected before the adoptive mother, although her link was
  // stored before the third person's.
  EXPECT_EQ(repository_.shared_graph()->parents_of(child_), (std::vector<std::string>{parent_, third, mother}));
}

TEST_F(ParentLinks, KindChangesAreCheckedWithoutTheLinkItself) {
  auto mother = person_id("Mère");
  auto adopter = person_id("Adoptant");
  repository_.add_parent_link(ParentLink(mother, child_));
  repository_.add_parent_link(ParentLink(adopter, child_, ParentLinkKind::ADOPTIVE));

  // Biological again, with two biological parents: the link does not count
  // itself, and the unchanged kind is still a write.
  prime_cache();
  repository_.update_parent_link(ParentLink(mother, child_, ParentLinkKind::BIOLOGICAL));
  EXPECT_TRUE(cache_recomputed());

  auto before = snapshot();
  // Without the adopter's own link there are still two biological parents, parent_ and the mother,
  // so this change would make a third.
  EXPECT_EQ(message_of<DomainError>(
                [&] { repository_.update_parent_link(ParentLink(adopter, child_, ParentLinkKind::BIOLOGICAL)); }),
            THIRD_PARENT);
  EXPECT_EQ(snapshot(), before);

  repository_.add_parent_link(ParentLink(child_, grandparent_, ParentLinkKind::FOSTER));
  // The foster link was allowed to point back to an ancestor. Made adoptive, it would count as
  // kinship and close the circle, so a change of kind needs the same cycle check as a new link.
  EXPECT_EQ(message_of<DomainError>(
                [&] { repository_.update_parent_link(ParentLink(child_, grandparent_, ParentLinkKind::ADOPTIVE)); }),
            CYCLE);
  EXPECT_EQ(repository_.get_parent_link(child_, grandparent_).kind(), ParentLinkKind::FOSTER);
}

TEST_F(ParentLinks, KindChangeKeepsTheStoredProvenance) {
  // A link has no identifier of its own here: it is addressed as the parent's and the child's
  // identifiers joined by a colon.
  repository_.set_provenance("parent_link", parent_ + ":" + child_, Provenance::AI);
  ParentLink changed(parent_, child_, ParentLinkKind::ADOPTIVE, Provenance::USER);
  // The returned object is the caller's own and still says USER, while the stored link keeps AI.
  // Callers who need the stored provenance must read the link again.
  EXPECT_EQ(&repository_.update_parent_link(changed), &changed);
  EXPECT_EQ(repository_.get_parent_link(parent_, child_),
            ParentLink(parent_, child_, ParentLinkKind::ADOPTIVE, Provenance::AI));
}

TEST_F(ParentLinks, MissingLinkIsNamedByItsPair) {
  // The two persons are linked, but in the other direction. The pair is ordered, so the link
  // counts as missing when asked for from child to parent.
  const std::string swapped = child_ + " -> " + parent_;
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.get_parent_link(child_, parent_); }), swapped);
  prime_cache();
  // An update of a missing link is refused before the write begins, so the cache stays valid,
  // unlike the failed removal below.
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.update_parent_link(ParentLink(child_, parent_)); }), swapped);
  EXPECT_FALSE(cache_recomputed());

  auto before = snapshot();
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.remove_parent_link(child_, parent_); }), swapped);
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(cache_recomputed()) << "a removal that fails inside its scope still counts as a write";

  // The probe just above ran again and so is primed anew: the last check of this test reports this
  // removal and not the failed one.
  repository_.remove_parent_link(parent_, child_);
  EXPECT_THROW(repository_.get_parent_link(parent_, child_), NotFoundError);
  EXPECT_TRUE(cache_recomputed());
}

}  // namespace
}  // namespace arborel::storage
