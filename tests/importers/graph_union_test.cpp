// The union of another graph into a tree: added and completed persons, their
// files, links and unions, identifier clashes, and what a failure leaves.
#include "arborel/importers/graph_union.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arborel/base/errors.hpp"
#include "arborel/storage/database.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::importers {
namespace {

using namespace graph_union_detail;
using domain::Document;
using domain::Gender;
using domain::LifeEvent;
using domain::ParentLink;
using domain::ParentLinkKind;
using domain::PartialDate;
using domain::Person;
using domain::PersonEvent;
using domain::Union;
using domain::VitalStatus;

// A profile (database and file store) in its own folder.
struct Side {
  // Database and files sit under the one folder given, so sides built on different folders share
  // neither rows nor files.
  Side(const std::filesystem::path& folder)
      : repository(storage::open_database(folder / "family.db")), files(folder / "files") {}
  storage::FamilyRepository repository;
  storage::FileStore files;

  // Returns the person as written. A first or last name of "?" stands for an unknown one, which
  // the merge may fill.
  Person add(std::string identifier, std::string first, std::string last = "Martin",
             std::optional<std::string> photo = std::nullopt) {
    Person person({.first_name = std::move(first),
                   .last_name = std::move(last),
                   .identifier = std::move(identifier),
                   .photo_file_name = std::move(photo)});
    repository.add_person(person);
    return person;
  }
  // Returns the name the store chose, which is what a person's photo or a document's file name
  // must hold to refer to these bytes.
  std::string store(const std::string& bytes, const std::string& suffix = ".jpg") {
    return files.save(storage::source_of(bytes), suffix, 1 << 20);
  }
  std::size_t file_count() const {
    // The empty braces become a default-constructed iterator, which marks the end of any
    // directory. Only direct entries are counted, and the directory has to exist, even when zero
    // files are expected.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(files.directory()), {}));
  }
};

// Repeating one character gives readable identifiers of 32 characters whose order follows that
// character: id('b') sorts before id('c'), which the parent order test relies on.
std::string id(char digit) { return std::string(32, digit); }

class GraphUnionTest : public testing::Test {
 protected:
  // Must stay declared before the two sides: they use its path while being built, and since
  // members are destroyed in reverse order, both databases are closed before the folder object
  // goes.
  test::TemporaryDirectory folder_;
  Side tree_{folder_.path() / "tree"};
  Side other_{folder_.path() / "other"};

  // Jean and Anne in both graphs, united in the tree by the union id('5').
  void couple_in_both() {
    tree_.add(id('1'), "Jean");
    tree_.add(id('2'), "Anne");
    // The fixed identifier lets a test fetch this very union after the merge. It has no start or
    // end, so both are gaps to fill. The other graph gets the couple but no union; each test adds
    // its own.
    tree_.repository.add_union(
        Union({.first_partner_identifier = id('1'), .second_partner_identifier = id('2'), .identifier = id('5')}));
    other_.add(id('a'), "Jean");
    other_.add(id('b'), "Anne");
  }

  // Runs the merge from the other side into the tree. Each pair reads foreign identifier first,
  // tree identifier second; kept lists the foreign persons to add as new ones. Without files, a
  // null store is passed in place of the other side's.
  UnionReport merge(std::vector<std::pair<std::string, std::string>> pairs, std::unordered_set<std::string> kept,
                    bool with_files = true) {
    // Pairs keep the order in which the test lists them, which matters when two of them complete
    // the same tree person one after the other.
    InsertionOrderedMap<std::string> matches;
    for (auto& [foreign, local] : pairs) matches.insert_or_assign(foreign, local);
    return merge_graph(tree_.repository, tree_.files, other_.repository, with_files ? &other_.files : nullptr, matches,
                       kept);
  }
};

TEST_F(GraphUnionTest, NothingChosenChangesNothing) {
  tree_.add(id('1'), "Jean");
  other_.add(id('2'), "Paul");
  // Paul exists only on the other side, yet he does not cross: a foreign person has to be matched
  // or kept to have any effect.
  EXPECT_EQ(merge({}, {}), UnionReport{});
  EXPECT_EQ(tree_.repository.count_persons(), 1);
}

TEST_F(GraphUnionTest, KeptPersonsLandWithTheirRecordsAndFiles) {
  tree_.add(id('a'), "Jean");
  auto photo = other_.store("photo");
  // Since Jean already holds id('a'), Paul must receive a new identifier, and his link, union,
  // event and document have to be rewritten to it. If one of them kept the old identifier, it
  // would attach to Jean.
  other_.add(id('a'), "Paul", "Durand", photo);  // clashes with the tree
  other_.add(id('b'), "Anne", "Durand");         // free identifier
  // The first argument is the parent: Paul is the parent of Anne, as the parents_of check below
  // confirms.
  other_.repository.add_parent_link(ParentLink(id('a'), id('b')));
  other_.repository.add_union(Union({.first_partner_identifier = id('b'), .second_partner_identifier = id('a')}));
  other_.repository.add_event(PersonEvent({.person_identifier = id('a'), .title = "Service"}));
  other_.repository.add_document(Document({.identifier = id('d'),
                                           .person_identifier = id('a'),
                                           .title = "Acte",
                                           .file_name = other_.store("pdf", ".pdf"),
                                           .media_type = "application/pdf"}));
  // No file of this name was ever stored on the other side, so the document cannot be brought
  // along with its content.
  other_.repository.add_document(Document({.identifier = id('e'),
                                           .person_identifier = id('a'),
                                           .title = "Perdu",
                                           .file_name = "absent.pdf",
                                           .media_type = "application/pdf"}));

  // id('f') names nobody in either graph. It is ignored: the count of added persons stays at two
  // and nothing is thrown.
  auto report = merge({}, {id('a'), id('b'), id('f')});

  // Comparing the whole report also checks the counters left at their defaults, so no completed
  // person or skipped link may appear.
  EXPECT_EQ(report, (UnionReport{.added_persons = 2, .added_links = 1, .added_unions = 1}));
  EXPECT_EQ(tree_.repository.get_person(id('a')).first_name(), "Jean");
  EXPECT_EQ(tree_.repository.get_person(id('b')).first_name(), "Anne");
  // Paul's new identifier is not known in advance, so he is found by his first name. The two
  // assertions that follow stop the test if he is absent or still carries the identifier that
  // belongs to Jean.
  std::string paul;
  for (const auto& person : tree_.repository.all_persons()) {
    if (person.first_name() == "Paul") paul = person.identifier();
  }
  ASSERT_NE(paul, "");
  ASSERT_NE(paul, id('a'));
  auto landed = tree_.repository.get_person(paul);
  ASSERT_TRUE(landed.photo_file_name());
  // The copy gets a name of its own in the tree's store; only the suffix carries over. The person
  // must therefore refer to the new name, not to the one used on the other side.
  EXPECT_NE(*landed.photo_file_name(), photo);
  EXPECT_TRUE(landed.photo_file_name()->ends_with(".jpg"));
  EXPECT_EQ(tree_.repository.load_graph().parents_of(id('b')), std::vector<std::string>{paul});
  EXPECT_EQ(tree_.repository.list_events(paul).size(), 1u);
  auto documents = tree_.repository.list_documents(paul);
  ASSERT_EQ(documents.size(), 1u);  // the one whose file is missing stays out
  EXPECT_EQ(documents[0].title(), "Acte");
  // One photo and one PDF. The missing document leaves no empty file behind.
  EXPECT_EQ(tree_.file_count(), 2u);
  // The other graph is only read, so it still has both of its persons.
  EXPECT_EQ(other_.repository.count_persons(), 2);
}

TEST_F(GraphUnionTest, WithoutTheOtherStoreNoFileIsBrought) {
  other_.add(id('a'), "Paul", "Durand", other_.store("photo"));
  // A missing store does not stop the person from being added. The photo name is dropped with the
  // file, since it would otherwise refer to nothing in the tree's store.
  EXPECT_EQ(merge({}, {id('a')}, false).added_persons, 1);
  EXPECT_FALSE(tree_.repository.get_person(id('a')).photo_file_name());
  EXPECT_EQ(tree_.file_count(), 0u);
}

TEST_F(GraphUnionTest, MatchedPersonIsCompletedNotAdded) {
  tree_.add(id('1'), "?");
  // Stray spaces and case differ from the foreign event on purpose: both must count as the same
  // event. One event already here plus "Retour" makes the two expected at the end.
  tree_.repository.add_event(PersonEvent({.person_identifier = id('1'), .title = " Mobilisation", .place = "Nantes"}));
  other_.add(id('a'), "Jeanne");
  other_.repository.add_event(PersonEvent({.person_identifier = id('a'), .title = "mobilisation ", .place = "nantes"}));
  other_.repository.add_event(PersonEvent({.person_identifier = id('a'), .title = "Retour"}));

  // The same foreign person is both matched and kept. The match takes precedence, otherwise Jeanne
  // would be completed and also added a second time.
  auto report = merge({{id('a'), id('1')}}, {id('a')});

  EXPECT_EQ(report, (UnionReport{.completed_persons = 1}));
  EXPECT_EQ(tree_.repository.get_person(id('1')).first_name(), "Jeanne");
  EXPECT_EQ(tree_.repository.count_persons(), 1);
  EXPECT_EQ(tree_.repository.list_events(id('1')).size(), 2u);
}

TEST_F(GraphUnionTest, InvalidPairNeitherCompletesNorBlocksTheKeptPerson) {
  other_.add(id('a'), "Jeanne");
  // The tree has no id('9'), so the pair is dropped. A person left out of the additions merely
  // because a pair mentions her would be lost here.
  auto report = merge({{id('a'), id('9')}}, {id('a')});
  EXPECT_EQ(report, (UnionReport{.added_persons = 1}));
}

TEST_F(GraphUnionTest, TwoPairsOnOneTreePersonCompleteItCumulatively) {
  tree_.add(id('1'), "?", "?");
  // Each foreign person knows what the other lacks: the first brings the first name, the second
  // the last name and gender.
  Person first({.first_name = "Jeanne", .last_name = "?", .identifier = id('a')});
  Person second({.first_name = "?", .last_name = "Martin", .identifier = id('b'), .gender = Gender::FEMALE});
  other_.repository.add_person(first);
  other_.repository.add_person(second);

  auto report = merge({{id('a'), id('1')}, {id('b'), id('1')}}, {});

  // The counter follows pairs that brought something, not distinct persons: one tree person is
  // completed twice. The second completion must start from the result of the first; starting from
  // the person as first loaded would write "?" back over "Jeanne".
  EXPECT_EQ(report.completed_persons, 2);
  auto person = tree_.repository.get_person(id('1'));
  EXPECT_EQ(person.first_name(), "Jeanne");
  EXPECT_EQ(person.last_name(), "Martin");
  EXPECT_EQ(person.gender(), Gender::FEMALE);
}

TEST_F(GraphUnionTest, TwoPairsOnOneTreePersonBringEachEventAndDocumentOnce) {
  tree_.add(id('1'), "Jean");
  for (char foreign : {'a', 'b'}) {
    other_.add(id(foreign), "Jean");
    other_.repository.add_event(PersonEvent({.person_identifier = id(foreign), .title = "Mobilisation"}));
    // The identifiers differ, 31 times a or b followed by d, and so do the stored files.
    // Duplicates therefore have to be recognised by what the document says, not by its identifier
    // or file name.
    other_.repository.add_document(Document({.identifier = std::string(31, foreign) + "d",
                                             .person_identifier = id(foreign),
                                             .title = "Acte",
                                             .file_name = other_.store("pdf", ".pdf"),
                                             .media_type = "application/pdf"}));
  }

  auto report = merge({{id('a'), id('1')}, {id('b'), id('1')}}, {});

  // Jean's own fields are already equal on both sides, so the single completion comes from the
  // event and document of the first pair.
  EXPECT_EQ(report.completed_persons, 1);  // the second pair brings nothing new
  EXPECT_EQ(tree_.repository.list_events(id('1')).size(), 1u);
  EXPECT_EQ(tree_.repository.list_documents(id('1')).size(), 1u);
  // The duplicate document must not leave a second copy of its file in the tree's store.
  EXPECT_EQ(tree_.file_count(), 1u);
}

TEST_F(GraphUnionTest, MatchedPersonTakesThePhotoOnlyWhenItHasNone) {
  struct Case {
    const char* name;
    bool tree_photo;
    bool other_file_present;
    bool photo_after;
    std::size_t files_after;
  };
  // In the first case the one file is the tree's own photo, so nothing was copied beside it. In
  // the last, the foreign person names a file that was never stored, and the tree person must end
  // without a photo name.
  const Case cases[] = {
      {"tree photo kept", true, true, true, 1},
      {"photo copied", false, true, true, 1},
      {"missing file leaves none", false, false, false, 0},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    // Each case builds its own folders and sides instead of using the fixture's, so files from one
    // case cannot change the count in the next.
    test::TemporaryDirectory folder;
    Side tree(folder.path() / "tree");
    Side other(folder.path() / "other");
    std::optional<std::string> mine;
    if (item.tree_photo) mine = tree.store("mine");
    tree.add(id('1'), "Jean", "Martin", mine);
    other.add(id('a'), "Jean", "Martin", item.other_file_present ? other.store("theirs") : "absent.jpg");
    InsertionOrderedMap<std::string> matches;
    matches.insert_or_assign(id('a'), id('1'));
    merge_graph(tree.repository, tree.files, other.repository, &other.files, matches, {});
    auto photo = tree.repository.get_person(id('1')).photo_file_name();
    EXPECT_EQ(photo.has_value(), item.photo_after);
    // When the tree had a photo, its presence is not enough: the name must be unchanged, which
    // shows that it was not replaced.
    if (item.tree_photo) {
      EXPECT_EQ(photo, mine);
    }
    EXPECT_EQ(tree.file_count(), item.files_after);
  }
}

TEST_F(GraphUnionTest, ParentsComeInOrderAndTreeRulesRefuseTheRest) {
  tree_.add(id('1'), "Enfant");
  tree_.add(id('2'), "Parent");
  // The child already has one parent before the merge, and the expected result leaves room for
  // only one more.
  tree_.repository.add_parent_link(ParentLink(id('2'), id('1')));
  other_.add(id('a'), "Enfant");
  other_.add(id('b'), "Mère");
  other_.add(id('c'), "Père");
  other_.add(id('d'), "Parent");
  // Stored with c before b on purpose. The merge takes parents by identifier, so b gets the
  // remaining place and c is the one refused.
  other_.repository.add_parent_link(ParentLink(id('c'), id('a')));
  other_.repository.add_parent_link(ParentLink(id('b'), id('a')));
  // The reverse of the tree's link makes a cycle; the same link already exists.
  other_.repository.add_parent_link(ParentLink(id('a'), id('d'), ParentLinkKind::FOSTER));

  auto report = merge({{id('a'), id('1')}, {id('d'), id('2')}}, {id('b'), id('c')});

  // The three foreign links are all accounted for: two added and one skipped. The foster link
  // becomes id('1') as parent of id('2'), the reverse of the tree's own link, and is still
  // accepted.
  EXPECT_EQ(report.added_links, 2);  // the mother (smaller identifier) and the care link
  EXPECT_EQ(report.skipped_links, 1);
  auto parents = tree_.repository.load_graph().parents_of(id('1'));
  // The parent already in the tree stays first; the new one comes after it.
  EXPECT_EQ(parents, (std::vector<std::string>{id('2'), id('b')}));
}

TEST_F(GraphUnionTest, ExistingUnionIsCompletedAndNewOnesAdded) {
  couple_in_both();
  other_.add(id('c'), "Marie");
  // Through the matches this is the couple 1 and 2, whose union id('5') exists, so its date and
  // place go into that union and no second one is created.
  other_.repository.add_union(Union({.first_partner_identifier = id('a'),
                                     .second_partner_identifier = id('b'),
                                     .start = LifeEvent({.date = PartialDate(1900)}),
                                     .end = LifeEvent({.place = "Brest"})}));
  other_.repository.add_union(Union({.first_partner_identifier = id('c'), .second_partner_identifier = id('a')}));

  auto report = merge({{id('a'), id('1')}, {id('b'), id('2')}}, {id('c')});

  // Only Marie's union counts as added; completing id('5') does not raise this number. Together
  // they make the two unions of Jean checked at the end.
  EXPECT_EQ(report.added_unions, 1);
  auto completed = tree_.repository.get_union(id('5'));
  EXPECT_EQ(completed.start().date(), PartialDate(1900));
  EXPECT_EQ(completed.end().place(), "Brest");
  EXPECT_EQ(tree_.repository.load_graph().unions_of(id('1')).size(), 2u);
}

TEST_F(GraphUnionTest, TwoUnionsOnOneTreeUnionCompleteItCumulatively) {
  couple_in_both();
  other_.repository.add_union(Union({.first_partner_identifier = id('a'),
                                     .second_partner_identifier = id('b'),
                                     .start = LifeEvent({.date = PartialDate(1900)})}));
  // The partners are listed the other way round, yet it is the same couple: the order of partners
  // must not matter when looking for the tree's union.
  other_.repository.add_union(Union({.first_partner_identifier = id('b'),
                                     .second_partner_identifier = id('a'),
                                     .start = LifeEvent({.place = "Brest"}),
                                     .end = LifeEvent({.date = PartialDate(1950)})}));

  auto report = merge({{id('a'), id('1')}, {id('b'), id('2')}}, {});

  // The report has no trace of completed unions, and the matched persons bring nothing new, so it
  // stays empty although the tree has changed.
  EXPECT_EQ(report, UnionReport{});
  auto completed = tree_.repository.get_union(id('5'));
  // The date comes from the first foreign union and the place from the second. Completing the
  // second from the union as it stood before the merge would lose the date.
  EXPECT_EQ(completed.start(), LifeEvent({.date = PartialDate(1900), .place = "Brest"}));
  EXPECT_EQ(completed.end().date(), PartialDate(1950));
  EXPECT_EQ(tree_.repository.load_graph().unions_of(id('1')).size(), 1u);
}

TEST_F(GraphUnionTest, FailingMergeRemovesTheFilesItCopied) {
  // Marked as living, so the foreign death of 1950 cannot be taken over: building the completed
  // person breaks a rule of the domain and throws in the middle of the merge.
  Person living(
      {.first_name = "Jean", .last_name = "Martin", .identifier = id('1'), .vital_status = VitalStatus::LIVING});
  tree_.repository.add_person(living);
  other_.add(id('a'), "Paul", "Durand", other_.store("photo"));
  Person dead({.first_name = "Jean",
               .last_name = "Martin",
               .identifier = id('b'),
               .death = LifeEvent({.date = PartialDate(1950)})});
  other_.repository.add_person(dead);

  try {
    merge({{id('b'), id('1')}}, {id('a')});
    // FAIL records the failure and returns from the test; it throws nothing, so the handler below
    // cannot swallow it.
    FAIL() << "the living person took a death";
  } catch (const DomainError& error) {
    // Comparing the message makes sure that this rule stopped the merge, and not some other
    // DomainError.
    EXPECT_STREQ(error.what(), "Une personne vivante ne peut pas avoir de décès renseigné.");
  }
  // Paul was kept and has a photo, but he never reaches the tree, so no file of his may stay in
  // its store.
  EXPECT_EQ(tree_.file_count(), 0u);
  EXPECT_EQ(tree_.repository.count_persons(), 1);
}

// A failure after a matched person was written: the photo copied for that
// person is in use and stays; the files of the kept person, whose batch
// never reaches the tree, go.
TEST_F(GraphUnionTest, FailingMergeKeepsTheFilesOfWrittenPersons) {
  tree_.add(id('1'), "Jean");
  tree_.add(id('2'), "Anne");
  // This union starts in 1950 and has no end. The foreign one brings an end in 1900, so completing
  // it gives 1950 to 1900 and throws, after the matched persons have been written.
  tree_.repository.add_union(Union({.first_partner_identifier = id('1'),
                                    .second_partner_identifier = id('2'),
                                    .start = LifeEvent({.date = PartialDate(1950)})}));
  other_.add(id('a'), "Jean", "Martin", other_.store("jean"));
  other_.add(id('b'), "Anne");
  other_.add(id('c'), "Paul", "Durand", other_.store("paul"));
  other_.repository.add_union(Union({.first_partner_identifier = id('a'),
                                     .second_partner_identifier = id('b'),
                                     .end = LifeEvent({.date = PartialDate(1900)})}));

  try {
    merge({{id('a'), id('1')}, {id('b'), id('2')}}, {id('c')});
    FAIL() << "the union ended before it began";
  } catch (const DomainError& error) {
    EXPECT_STREQ(error.what(), "La fin de l'union ne peut pas précéder son début.");
  }
  auto photo = tree_.repository.get_person(id('1')).photo_file_name();
  // Stops the test before the optional is dereferenced; without a photo name there would be no
  // path to check.
  ASSERT_TRUE(photo);
  EXPECT_TRUE(std::filesystem::exists(tree_.files.path_of(*photo)));
  // The one file left is Jean's. A second one would be Paul's photo, kept although no person uses
  // it.
  EXPECT_EQ(tree_.file_count(), 1u);
  EXPECT_EQ(tree_.repository.count_persons(), 2);
}

TEST(CompletePerson, TheTreeWinsAndOnlyGapsAreFilled) {
  // Identifier and last name are the same for both sides, so only the first name, gender and
  // professions can make a difference.
  auto person = [](std::string first, Gender gender, std::vector<std::string> professions) {
    return Person({.first_name = std::move(first),
                   .last_name = "Martin",
                   .identifier = id('1'),
                   .gender = gender,
                   .professions = std::move(professions)});
  };
  struct Case {
    Person mine, theirs;
    std::string first;
    Gender gender;
    std::vector<std::string> professions;
  };
  // A name made only of question marks counts as unknown, so "? ?" gives way even to "?".
  // Professions are compared exactly: from the foreign list only "Meunier", already in the tree,
  // is left out, while "meunier" and both "Boulanger" entries are appended in their order.
  std::vector<Case> cases{
      {person("?", Gender::UNKNOWN, {}), person("Jeanne", Gender::FEMALE, {}), "Jeanne", Gender::FEMALE, {}},
      {person("Jean", Gender::MALE, {}), person("Jehan", Gender::FEMALE, {}), "Jean", Gender::MALE, {}},
      {person("? ?", Gender::UNKNOWN, {}), person("?", Gender::UNKNOWN, {}), "?", Gender::UNKNOWN, {}},
      {person("Jean", Gender::MALE, {"Meunier"}),
       person("Jean", Gender::MALE, {"Boulanger", "meunier", "Meunier", "Boulanger"}),
       "Jean",
       Gender::MALE,
       {"Meunier", "Boulanger", "meunier", "Boulanger"}},
  };
  for (const auto& item : cases) {
    auto completed = complete_person(item.mine, item.theirs);
    EXPECT_EQ(completed.first_name(), item.first);
    EXPECT_EQ(completed.gender(), item.gender);
    EXPECT_EQ(completed.professions(), item.professions);
  }
  auto unchanged = person("Jean", Gender::MALE, {});
  // With nothing to fill, the result equals the input in all its fields.
  EXPECT_EQ(complete_person(unchanged, person("?", Gender::UNKNOWN, {})), unchanged);
}

TEST(CompletePerson, DeathsFollowThePersonRules) {
  Person unknown({.first_name = "Jean",
                  .last_name = "Martin",
                  .identifier = id('1'),
                  .birth = LifeEvent({.date = PartialDate(1900, 5, 1)})});
  Person dead({.first_name = "Jean",
               .last_name = "Martin",
               .identifier = id('2'),
               .death = LifeEvent({.date = PartialDate(1950), .place = "Brest", .source = "Registre"})});
  auto completed = complete_person(unknown, dead);
  // The status was not given as deceased; taking over the death is what changes it.
  EXPECT_EQ(completed.vital_status(), VitalStatus::DECEASED);
  EXPECT_EQ(completed.death().place(), "Brest");

  Person early({.first_name = "Jean",
                .last_name = "Martin",
                .identifier = id('2'),
                .death = LifeEvent({.date = PartialDate(1850, 1, 1)})});
  // A death on 1 January 1850 lies before the birth on 1 May 1900. The rule is checked on the
  // combined person, since each of the two is valid alone.
  EXPECT_THROW(complete_person(unknown, early), DomainError);
  // Only the year of birth is known, so a death on 1 January 1900 may still follow it. An
  // imprecise date must not be read as a contradiction.
  Person by_year({.first_name = "Jean",
                  .last_name = "Martin",
                  .identifier = id('1'),
                  .birth = LifeEvent({.date = PartialDate(1900)})});
  Person same_year({.first_name = "Jean",
                    .last_name = "Martin",
                    .identifier = id('2'),
                    .death = LifeEvent({.date = PartialDate(1900, 1, 1)})});
  EXPECT_NO_THROW(complete_person(by_year, same_year));
}

TEST(CompleteEvent, EachPartIsDecidedOnItsOwn) {
  // Date and source are gaps and come from the second event, while the first keeps "Nantes".
  // Taking the event as a whole from either side would lose a part.
  auto completed = complete_event(LifeEvent({.place = "Nantes"}),
                                  LifeEvent({.date = PartialDate(1900, 1, 2), .place = "Rennes", .source = "Acte"}));
  EXPECT_EQ(completed, LifeEvent({.date = PartialDate(1900, 1, 2), .place = "Nantes", .source = "Acte"}));
  // An empty place counts as a gap, just like one that was never set.
  EXPECT_EQ(complete_event(LifeEvent({.place = ""}), LifeEvent({.place = "Rennes"})).place(), "Rennes");
}

TEST(RecordKeys, SameEventsAndDocumentsShareAKey) {
  auto event = [](std::optional<std::string> title, std::string place, std::optional<PartialDate> date) {
    return PersonEvent({.person_identifier = id('1'), .title = std::move(title), .date = date, .place = place});
  };
  // Case and outer spaces are ignored, so the same event typed twice by different people yields
  // one key.
  EXPECT_EQ(event_key(event(" Mobilisation", "Nantes", PartialDate(1914))),
            event_key(event("mobilisation ", "nantes", PartialDate(1914))));
  // A missing title and an empty one are the same for the key.
  EXPECT_EQ(event_key(event(std::nullopt, "", std::nullopt)), event_key(event("", "", std::nullopt)));
  auto document = [](std::string title, std::string type, std::optional<std::string> url) {
    return Document({.title = std::move(title), .media_type = std::move(type), .source_url = std::move(url)});
  };
  EXPECT_EQ(document_key(document("Acte de naissance", "application/pdf", std::nullopt)),
            document_key(document(" acte de naissance ", "application/pdf", std::nullopt)));
  // The same title with another media type is another document, and so is one that differs only by
  // its source address. Both have to survive a merge side by side.
  EXPECT_NE(document_key(document("Acte", "image/jpeg", std::nullopt)),
            document_key(document("Acte", "application/pdf", std::nullopt)));
  EXPECT_NE(document_key(document("Acte", "application/pdf", "https://a")),
            document_key(document("Acte", "application/pdf", std::nullopt)));
}

TEST(CopyFile, CopiesOnlyBareStoredNamesWithinTheBound) {
  test::TemporaryDirectory folder;
  storage::FileStore source(folder.path() / "source");
  storage::FileStore target(folder.path() / "target");
  auto name = source.save(storage::source_of(std::string(10, 'x')), ".jpg", 100);
  // The temporary stream is closed at the end of this statement, so the file is on disk before the
  // copies are tried. Because it exists, the refusal of "../outside.jpg" must come from the form
  // of the name and not from a missing file.
  std::ofstream(folder.path() / "outside.jpg") << "secret";

  EXPECT_FALSE(copy_file(std::nullopt, &source, target));
  EXPECT_FALSE(copy_file(std::string(), &source, target));
  EXPECT_FALSE(copy_file(name, nullptr, target));
  EXPECT_FALSE(copy_file("absent.jpg", &source, target));
  EXPECT_FALSE(copy_file("../outside.jpg", &source, target));
  // The file has ten bytes: a bound of 9 refuses it, while the bound of 10 used further down
  // accepts it, so the bound is inclusive.
  EXPECT_FALSE(copy_file(name, &source, target, 9));
  // None of the refusals may leave a partial file in the target.
  EXPECT_TRUE(std::filesystem::is_empty(target.directory()));

  auto copied = copy_file(name, &source, target, 10);
  ASSERT_TRUE(copied);
  // A stem of 32 characters plus the four of ".jpg" makes 36.
  EXPECT_EQ(copied->size(), 36u);
  EXPECT_TRUE(copied->ends_with(".jpg"));
  std::ifstream stream(target.path_of(*copied));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), std::string(10, 'x'));
  // The source keeps its file: it is copied, not moved.
  EXPECT_TRUE(std::filesystem::exists(source.path_of(name)));
}

}  // namespace
}  // namespace arborel::importers
