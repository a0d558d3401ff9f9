/*
 * Runs whole imports of small GEDCOM texts and checks what their FAM records become: unions with a
 * kind, dates and an end, parent links, births worked out from ages, and the counts and warnings
 * of the report. family_file puts the given records after five fixed persons, so that a case
 * spells out little more than its families. The text then goes through import_text into the
 * fixture's repository, or through import_gedcom into a repository made for one case, and the
 * results are read back from storage. Lines that the model has no place for are looked for in the
 * union's extra text or in the report's kept and ignored counts.
 */
#include "arborel/importers/gedcom/family_conversion.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importers/import_fixture.hpp"
#include "support/error_messages.hpp"

namespace arborel::importers::gedcom {
namespace {

using domain::ParentLinkKind;
using domain::UnionEndReason;
using domain::UnionKind;

// Three spouses and two children, then the given FAM records.
std::string family_file(const std::vector<std::string>& family_lines, const std::vector<std::string>& extra = {}) {
  // The references @I1@ to @I5@ are fixed, and cases rely on the names too: tables look for Jean,
  // and warnings spell out the full names. @I8@ and @I9@ are left undefined, which lets a case
  // point at a person who does not exist.
  std::vector<std::string> lines{"0 HEAD",
                                 "0 @I1@ INDI",
                                 "1 NAME Jean /Martin/",
                                 "1 SEX M",
                                 "0 @I2@ INDI",
                                 "1 NAME Anne /Roux/",
                                 "1 SEX F",
                                 "0 @I3@ INDI",
                                 "1 NAME Paul /Martin/",
                                 "0 @I4@ INDI",
                                 "1 NAME Lise /Martin/",
                                 "0 @I5@ INDI",
                                 "1 NAME Marc /Blanc/"};
  // Extra records go before the families, and TRLR closes the file after both.
  lines.insert(lines.end(), extra.begin(), extra.end());
  lines.insert(lines.end(), family_lines.begin(), family_lines.end());
  lines.push_back("0 TRLR");
  return gedcom(lines);
}

class FamilyTest : public ImportTest {
 protected:
  // Reads the graph from storage at each call, so it must come after the import. It sees the
  // unions of @I1@ alone, as one of the partners.
  std::vector<domain::Union> unions() { return repository_.load_graph().unions_of(person_id("@I1@")); }

  // Maps a reference of the file to the identifier given at import, by the first reference stored
  // for each person. It stops at the first match, which is enough after one import; after several
  // imports of the same references it would not tell them apart. An unknown reference gives an
  // empty string.
  std::string person_id(const std::string& reference) {
    for (const auto& [identifier, references] : repository_.external_references()) {
      if (references.front() == reference) return identifier;
    }
    return "";
  }

  // The empty key holds lines from the top of the family, "start" and "end" those from below the
  // events, and "_xref" the reference of the record. A missing key becomes "<absent>", which
  // cannot be mistaken for a key with empty text.
  std::string extra(const domain::Union& union_, std::string_view key) {
    const std::string* text = union_.gedcom_extra().find(key);
    return text ? *text : "<absent>";
  }
};

TEST_F(FamilyTest, MarriageAndDivorceGiveAUnionWithDatesAndEnd) {
  auto report =
      import_text(family_file({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR", "2 DATE 1850", "2 PLAC Lyon",
                               "1 DIV", "2 DATE 1860", "1 NOTE Une note", "1 RIN 4", "1 CHAN", "2 DATE 1 JAN 2000"}));
  ASSERT_EQ(report.unions, 1);
  auto found = unions();
  ASSERT_EQ(found.size(), 1u);
  const auto& union_ = found[0];
  EXPECT_EQ(union_.kind(), UnionKind::MARRIAGE);
  EXPECT_EQ(union_.end_reason(), UnionEndReason::DIVORCE);
  EXPECT_EQ(union_.start().date()->year(), 1850);
  EXPECT_EQ(union_.start().place(), "Lyon");
  EXPECT_EQ(union_.end().date()->year(), 1860);
  EXPECT_EQ(union_.first_partner_identifier(), person_id("@I1@"));
  // The kept lines are moved up one level, from 1 to 0, as the writer expects of kept text. CHAN
  // is in neither the text nor the counts, while RIN is kept without being counted.
  EXPECT_EQ(extra(union_, ""), "0 NOTE Une note\n0 RIN 4");
  EXPECT_EQ(extra(union_, "_xref"), "@F1@");
  EXPECT_EQ(report.kept["famille NOTE"], 1);
  EXPECT_EQ(report.kept["famille RIN"], 0);
  EXPECT_EQ(report.kept["famille CHAN"], 0);
}

// An EVEN line gets its meaning from its TYPE, compared without regard to case or repeated spaces:
// "UNION  LIBRE" gives COHABITATION. The first typed start is used and a second one is kept as
// text, and a MARR line takes precedence over a typed start.
TEST_F(FamilyTest, TypedEventsOfOurExportGiveKindAndEnd) {
  // kept is the text expected under the empty key, and kept_even the number of EVEN lines that the
  // report counts as kept.
  struct Case {
    const char* fault;
    std::vector<std::string> lines;
    UnionKind kind;
    std::optional<UnionEndReason> end_reason;
    std::string kept;
    int kept_even;
  };
  const std::vector<Case> cases{
      {"free_union_any_case_then_second_start_kept",
       {"1 EVEN", "2 TYPE UNION  LIBRE", "2 DATE 1850", "1 EVEN", "2 TYPE Union civile"},
       UnionKind::COHABITATION,
       std::nullopt,
       "0 EVEN\n1 TYPE Union civile",
       1},
      {"marriage_wins_over_typed_start",
       {"1 EVEN", "2 TYPE Union civile", "1 MARR"},
       UnionKind::MARRIAGE,
       std::nullopt,
       "<absent>",
       0},
      {"separation_alone",
       {"1 EVEN", "2 TYPE Séparation", "2 DATE 1870"},
       UnionKind::UNKNOWN,
       UnionEndReason::SEPARATION,
       "<absent>",
       0},
      {"end_by_death", {"1 EVEN", "2 TYPE fin par décès"}, UnionKind::UNKNOWN, UnionEndReason::DEATH, "<absent>", 0},
  };
  for (const auto& c : cases) {
    test::TemporaryDirectory directory;
    // A new database for each case keeps the unions of one out of the next, and its folder goes
    // away with the directory object at the end of the turn.
    storage::FamilyRepository repository(storage::open_database(directory.path() / "a.sqlite3"));
    std::vector<std::string> lines{"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    auto report = import_gedcom(family_file(lines), repository, "arbre");
    auto graph = repository.load_graph();
    std::vector<domain::Union> found;
    // person_id reads the fixture's repository, not this one, so Jean is found by his first name.
    for (const auto& person : repository.all_persons()) {
      if (person.first_name() == "Jean") found = graph.unions_of(person.identifier());
    }
    ASSERT_EQ(found.size(), 1u) << c.fault;
    EXPECT_EQ(found[0].kind(), c.kind) << c.fault;
    EXPECT_EQ(found[0].end_reason(), c.end_reason) << c.fault;
    EXPECT_EQ(extra(found[0], ""), c.kept) << c.fault;
    // The TYPE line has served to choose the kind or the end, and must not be left over as extra
    // text of either event.
    EXPECT_EQ(extra(found[0], "start"), "<absent>") << c.fault;
    EXPECT_EQ(extra(found[0], "end"), "<absent>") << c.fault;
    EXPECT_EQ(report.kept["famille EVEN"], c.kept_even) << c.fault;
  }
}

// "1 DIV N" is "not divorced" as the programs that write it mean it: it ends
// nothing and is kept to be written back. Other DIV lines are divorces.
TEST_F(FamilyTest, DivorceLineIsReadByItsValue) {
  // end_date is the text that describe gives for the date of the end: "none" without a date,
  // "exact 1860" for a plain year.
  struct Case {
    const char* fault;
    std::vector<std::string> lines;
    std::optional<UnionEndReason> end_reason;
    std::string end_date;
    std::string kept;
    int kept_div;
  };
  const std::vector<Case> cases{
      {"n_is_not_divorced", {"1 DIV N"}, std::nullopt, "none", "0 DIV N", 1},
      {"lower_case_n_is_not_divorced", {"1 DIV n"}, std::nullopt, "none", "0 DIV n", 1},
      {"n_with_its_sub_lines_kept_whole",
       {"1 DIV N", "2 NOTE jamais"},
       std::nullopt,
       "none",
       "0 DIV N\n1 NOTE jamais",
       1},
      {"n_leaves_the_typed_end",
       {"1 DIV N", "1 EVEN", "2 TYPE Séparation"},
       UnionEndReason::SEPARATION,
       "none",
       "0 DIV N",
       1},
      {"y_is_a_divorce", {"1 DIV Y"}, UnionEndReason::DIVORCE, "none", "<absent>", 0},
      {"empty_is_a_divorce", {"1 DIV"}, UnionEndReason::DIVORCE, "none", "<absent>", 0},
      {"date_below_is_a_divorce", {"1 DIV", "2 DATE 1860"}, UnionEndReason::DIVORCE, "exact 1860", "<absent>", 0},
  };
  for (const auto& c : cases) {
    test::TemporaryDirectory directory;
    storage::FamilyRepository repository(storage::open_database(directory.path() / "a.sqlite3"));
    // The marriage of 1850 comes first in each case, so the union has a start and the one dated
    // divorce, 1860, falls after it.
    std::vector<std::string> lines{"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR", "2 DATE 1850"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    auto report = import_gedcom(family_file(lines), repository, "arbre");
    auto graph = repository.load_graph();
    std::vector<domain::Union> found;
    for (const auto& person : repository.all_persons()) {
      if (person.first_name() == "Jean") found = graph.unions_of(person.identifier());
    }
    ASSERT_EQ(found.size(), 1u) << c.fault;
    const auto& union_ = found[0];
    EXPECT_EQ(union_.end_reason(), c.end_reason) << c.fault;
    // A divorce without a date still ends the union: the reason is set while the date stays
    // "none".
    EXPECT_EQ(describe(union_.end().date()), c.end_date) << c.fault;
    EXPECT_EQ(extra(union_, ""), c.kept) << c.fault;
    EXPECT_EQ(report.kept["famille DIV"], c.kept_div) << c.fault;
  }
}

// A family that gives no union keeps nothing: each line it loses, its first
// marriage and divorce and its typed events too, is counted as ignored.
TEST_F(FamilyTest, FamilyWithoutUnionCountsEveryLineItLoses) {
  struct Case {
    const char* fault;
    std::vector<std::string> partners;
  };
  // Four ways to lack two distinct known partners. @I9@ is not in the file, so the second case
  // comes down to a wife alone.
  const std::vector<Case> cases{
      {"husband_only", {"1 HUSB @I1@"}},
      {"wife_only_and_a_partner_of_no_person", {"1 HUSB @I9@", "1 WIFE @I2@"}},
      {"no_partner", {}},
      {"same_person_twice", {"1 HUSB @I1@", "1 WIFE @I1@"}},
  };
  for (const auto& c : cases) {
    test::TemporaryDirectory directory;
    storage::FamilyRepository repository(storage::open_database(directory.path() / "a.sqlite3"));
    std::vector<std::string> lines{"0 @F1@ FAM"};
    lines.insert(lines.end(), c.partners.begin(), c.partners.end());
    // MARR and EVEN come twice, so that a count of 2 shows that both the line which would have
    // made the union and the surplus one are counted.
    for (const char* line :
         {"1 MARR", "2 DATE 1850", "1 MARR Y", "1 DIV", "1 EVEN", "2 TYPE Union civile", "1 EVEN", "2 TYPE Séparation",
          "1 NOTE perdue", "1 RIN 3", "1 CHAN", "2 DATE 1 JAN 2000", "1 CHIL @I3@"}) {
      lines.emplace_back(line);
    }
    auto report = import_gedcom(family_file(lines), repository, "arbre");
    EXPECT_EQ(report.unions, 0) << c.fault;
    // The whole list is compared, not single keys, which also proves that RIN, CHAN and CHIL are
    // not counted as ignored. The order of the entries is part of the comparison.
    std::vector<std::pair<std::string, int>> ignored(report.ignored.begin(), report.ignored.end());
    EXPECT_EQ(ignored, (std::vector<std::pair<std::string, int>>{
                           {"famille MARR", 2}, {"famille DIV", 1}, {"famille EVEN", 2}, {"famille NOTE", 1}}))
        << c.fault;
  }
}

// An end in 1850 before a start in 1860 is contradictory, so both dates go, with a warning, but
// the kind and the end reason stay. The age of 25 would have given a birth in 1835; without a
// marriage date nothing is worked out and ages stays 0.
TEST_F(FamilyTest, DivorceBeforeMarriageDropsTheDatesAndTheAges) {
  auto report = import_text(family_file({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR", "2 DATE 1860", "2 HUSB",
                                         "3 AGE 25", "1 DIV", "2 DATE 1850"}));
  auto found = unions();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind(), UnionKind::MARRIAGE);
  EXPECT_EQ(found[0].end_reason(), UnionEndReason::DIVORCE);
  EXPECT_TRUE(found[0].start().is_empty());
  EXPECT_TRUE(found[0].end().is_empty());
  EXPECT_EQ(report.ages, 0);
  EXPECT_EQ(report.warnings, std::vector<std::string>{"famille @F1@ : La fin de l'union ne peut pas précéder son "
                                                      "début., dates de l'union ignorées"});
}

// The birth year is the year of the marriage minus the age: 1850 - 25 = 1825. The HUSB line,
// holding nothing but the age, has then served its purpose and goes; the WIFE line has a note
// beside its age and is kept whole, AGE included, although that age was used as well.
TEST_F(FamilyTest, AgeAtMarriageSetsTheBirthAndLeavesItsLineWhenAlone) {
  auto report = import_text(family_file({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR", "2 DATE 1850", "2 HUSB",
                                         "3 AGE 25", "2 WIFE", "3 AGE 20", "3 NOTE x"}));
  EXPECT_EQ(report.ages, 2);
  auto found = unions();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(extra(found[0], "start"), "0 WIFE\n1 AGE 20\n1 NOTE x");
  auto husband = repository_.get_person(person_id("@I1@"));
  EXPECT_EQ(husband.birth().date()->year(), 1825);
  // The birth remembers the age and the union it was worked out from, which sets it apart from a
  // birth stated in the file.
  EXPECT_EQ(husband.birth_from_age(), domain::BirthFromAge(25, "union:" + found[0].identifier()));
}

// Into an empty profile the persons' rows are written while the families
// convert, and a birth that a marriage's age sets is written again; into a
// profile holding more persons than the file, every row is written after.
// Both give the same births, each set once, by the first age that applies.
TEST_F(FamilyTest, AgesAtMarriageSetTheSameBirthsWhenPersonsAreWrittenFirstOrLast) {
  // Jean has two ages that disagree: 1850 - 25 = 1825 and 1870 - 40 = 1830. The first family must
  // win, so two ages are counted, his and Anne's, and not three. Lise has no age and must stay
  // without a birth date.
  const std::vector<std::string> families{
      "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR",      "2 DATE 1850", "2 HUSB",      "3 AGE 25", "2 WIFE",
      "3 AGE 20",   "0 @F2@ FAM",  "1 HUSB @I1@", "1 WIFE @I4@", "1 MARR",      "2 DATE 1870", "2 HUSB",   "3 AGE 40"};
  // The person of the latest import under `reference`.
  auto latest = [&](const std::string& reference) {
    std::string found;
    for (const auto& [identifier, references] : repository_.external_references()) {
      if (references.front() == reference) found = identifier;
    }
    return repository_.get_person(found);
  };
  for (const char* when : {"first", "last"}) {
    SCOPED_TRACE(when);
    // The note holds the name of the turn, so the two files differ in content while their persons
    // and families are the same.
    auto report = import_text(family_file(families, {std::string("0 @N1@ NOTE ") + when}));
    EXPECT_EQ(report.ages, 2);
    const auto husband = latest("@I1@");
    const auto unions = repository_.load_graph().unions_of(husband.identifier());
    ASSERT_EQ(unions.size(), 2u);
    // The order in which the unions come back is not relied on: the one of 1850 is picked by its
    // year.
    const auto& first = unions[0].start().date()->year() == 1850 ? unions[0] : unions[1];
    EXPECT_EQ(husband.birth().date()->year(), 1825);
    EXPECT_EQ(husband.birth_from_age(), domain::BirthFromAge(25, "union:" + first.identifier()));
    EXPECT_EQ(latest("@I2@").birth().date()->year(), 1830);
    EXPECT_FALSE(latest("@I4@").birth().date());
  }
}

// The first family gives four links, two parents for each of two children. In the second, both
// children already have two biological parents, so Marc is refused twice, in the order of the CHIL
// lines. In the third he is husband and wife at once: his first link to Jean is the fifth, the
// second a duplicate. Refused links are warned about and do not stop the import.
TEST_F(FamilyTest, ChildrenLinksWithPedigreesAndRefusals) {
  auto report = import_text(family_file({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I3@", "1 CHIL @I4@",
                                         "1 CHIL @I9@", "0 @F2@ FAM", "1 HUSB @I5@", "1 CHIL @I4@", "1 CHIL @I3@",
                                         "0 @F3@ FAM", "1 HUSB @I5@", "1 WIFE @I5@", "1 NOTE perdue", "1 CHIL @I1@"},
                                        {}));
  EXPECT_EQ(report.unions, 1);
  EXPECT_EQ(report.ignored["famille NOTE"], 1);
  EXPECT_EQ(report.parent_links, 5);
  EXPECT_EQ(report.warnings,
            (std::vector<std::string>{
                "famille @F1@ : enfant @I9@ introuvable",
                "Lise Martin (@I4@) : lien vers Marc Blanc ignoré, Une personne a au plus deux parents biologiques.",
                "Paul Martin (@I3@) : lien vers Marc Blanc ignoré, Une personne a au plus deux parents biologiques.",
                "Jean Martin (@I1@) : lien vers Marc Blanc ignoré, Un lien existe déjà entre ces deux personnes."}));
}

// PEDI stands below one FAMC line and applies to the family named there: C is adopted in @F1@ but
// has no PEDI for @F2@, where the link falls back to biological. The value is read in any case,
// "Adopted" as well as "foster".
TEST_F(FamilyTest, PedigreeOfTheChildRecordGivesTheKindForThatFamilyOnly) {
  auto text = gedcom({"0 HEAD",       "0 @I1@ INDI",   "1 NAME A /X/",   "0 @I2@ INDI", "1 NAME B /X/", "0 @I3@ INDI",
                      "1 NAME C /X/", "1 FAMC @F1@",   "2 PEDI Adopted", "1 FAMC @F2@", "0 @I4@ INDI",  "1 NAME D /X/",
                      "1 FAMC @F1@",  "2 PEDI foster", "0 @F1@ FAM",     "1 HUSB @I1@", "1 CHIL @I3@",  "1 CHIL @I4@",
                      "0 @F2@ FAM",   "1 HUSB @I2@",   "1 CHIL @I3@"});
  import_text(text);
  EXPECT_EQ(rows("SELECT p.first_name || '>' || c.first_name, l.kind FROM parent_links l JOIN persons p ON "
                 "p.identifier = l.parent_identifier JOIN persons c ON c.identifier = l.child_identifier ORDER BY 1"),
            (std::vector<std::string>{"A>C|adoptive", "A>D|foster", "B>C|biological"}));
}

// Unlike a third biological parent, a person who would be their own parent refuses the whole file,
// and no person of it is stored.
TEST_F(FamilyTest, PartnerWhoIsAlsoAChildStopsTheImport) {
  EXPECT_EQ(test::refusal_of([&] {
              import_text(family_file({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I1@"}));
            }),
            "Une personne ne peut pas être son propre parent.");
  EXPECT_TRUE(repository_.all_persons().empty());
}

// An unreadable date costs the union its date, not its existence. Without a reference there is no
// "_xref" to remember, and the warnings put a question mark in its place.
TEST_F(FamilyTest, FamilyWithoutReferenceIsNamedByAQuestionMark) {
  auto report =
      import_text(family_file({"0 FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR", "2 DATE vers", "1 CHIL @I8@"}));
  EXPECT_EQ(report.warnings, (std::vector<std::string>{"famille ?, mariage : date illisible ignorée (vers)",
                                                       "famille ? : enfant @I8@ introuvable"}));
  auto found = unions();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(extra(found[0], "_xref"), "<absent>");
}

}  // namespace
}  // namespace arborel::importers::gedcom
