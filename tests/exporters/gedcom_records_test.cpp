/*
 * Checks the records of persons and families line by line, without a database. Persons, events and
 * unions are built by hand, then the functions that choose tags, give out references, form
 * families and write records are called directly. References and families depend on a shared set
 * of taken references, which grows as new ones are given, so the order of the calls decides the
 * numbers. Families are formed from a graph of unions and parent links, and the result is handed
 * to the writer together with the references, genders and ages it needs.
 */
#include <gtest/gtest.h>

#include "arborel/domain/family_graph.hpp"
#include "arborel/exporters/gedcom/family_records.hpp"
#include "arborel/exporters/gedcom/individual_records.hpp"

namespace arborel::exporters::gedcom {

using arborel::gedcom::GedcomWriter;
namespace {

using domain::BirthFromAge;
using domain::EventKind;
using domain::Gender;
using domain::LifeEvent;
using domain::ParentLink;
using domain::ParentLinkKind;
using domain::PartialDate;
using domain::Person;
using domain::PersonEvent;
using domain::Union;
using domain::UnionEndReason;
using domain::UnionKind;
using domain::VitalStatus;
using Lines = std::vector<std::string>;

// The identifiers of `persons`, in order.
std::vector<std::string_view> identifiers(std::initializer_list<const Person*> persons) {
  // The views borrow the identifiers, so the persons have to outlive the result.
  std::vector<std::string_view> result;
  for (const auto* person : persons) result.push_back(person->identifier());
  return result;
}

Person person(std::string first, std::string last, Person::Fields fields = {}) {
  fields.first_name = std::move(first);
  fields.last_name = std::move(last);
  return Person(std::move(fields));
}

TEST(EventTagChoice, TitledTagsGeneWebTypesAndDefaults) {
  struct Case {
    EventKind kind;
    std::optional<std::string> title;
    std::string tag;
    std::string type;
  };
  // A title earns its own tag when both kind and spelling match: "Confirmation" gives CONF for a
  // religious event, but in lower case it is written as EVEN with the title as type.
  // "Naturalisation" likewise gives NATU for a migration and not for another kind. Without a title
  // the kind supplies the tag or a French label, while a title equal to a known label is written
  // in its English form, as with "Military service".
  const std::vector<Case> cases{
      {EventKind::RELIGIOUS, "Confirmation", "CONF", ""},
      {EventKind::RELIGIOUS, "confirmation", "EVEN", "confirmation"},
      {EventKind::OTHER, std::nullopt, "EVEN", "Événement"},
      {EventKind::RELIGIOUS, std::nullopt, "EVEN", "Événement"},
      {EventKind::MEDICAL, std::nullopt, "EVEN", "Hospitalisation"},
      {EventKind::MILITARY, std::nullopt, "EVEN", "Service militaire"},
      {EventKind::MILITARY, "Service militaire", "EVEN", "Military service"},
      {EventKind::BAPTISM, std::nullopt, "BAPM", ""},
      {EventKind::RESIDENCE, "Résidence", "EVEN", "Residence"},
      {EventKind::RESIDENCE, "Ferme des Granges", "RESI", "Ferme des Granges"},
      {EventKind::MIGRATION, "Naturalisation", "NATU", ""},
      {EventKind::OTHER, "Naturalisation", "EVEN", "Naturalisation"},
  };
  for (const auto& test : cases) {
    auto choice = event_tag_choice(test.kind, test.title);
    EXPECT_EQ(choice.tag, test.tag) << test.kind << " " << test.title.value_or("-");
    EXPECT_EQ(choice.type, test.type) << test.kind << " " << test.title.value_or("-");
  }
}

TEST(PersonReferences, ImportedFirstThenFreeNumbers) {
  Person a = person("A", "A"), b = person("B", "B"), c = person("C", "C"), d = person("D", "D");
  InsertionOrderedMap<std::vector<std::string>> imported;
  // Each person takes the first imported reference that is valid and free. A's "@I-3@" is refused,
  // so A gets @P12@; B finds that one taken and gets @I1@. C's, 23 characters long with its signs,
  // is refused, and D has none. Both take the next free number: 1 went to B and 2 was taken from
  // the start, which leaves @I3@ and @I4@.
  imported[a.identifier()] = {"@I-3@", "@P12@"};
  imported[b.identifier()] = {"@P12@", "@I1@"};
  imported[c.identifier()] = {"@" + std::string(21, 'X') + "@"};
  TakenReferences used{"@I2@", "@SUBM_ARBOREL@"};
  auto references = person_references(identifiers({&a, &b, &c, &d}), imported, used);
  EXPECT_EQ(references.at(a.identifier()), "@P12@");
  EXPECT_EQ(references.at(b.identifier()), "@I1@");
  EXPECT_EQ(references.at(c.identifier()), "@I3@");
  EXPECT_EQ(references.at(d.identifier()), "@I4@");
  // The references given out are added to the caller's set, so families numbered later with the
  // same set can't take one of them again.
  EXPECT_TRUE(used.contains("@I4@"));
  EXPECT_TRUE(person_references({}, imported, used).empty());
}

TEST(WritePerson, WholeRecord) {
  Person jean = person("Jean", "Dupont",
                       {.gender = Gender::MALE,
                        .vital_status = VitalStatus::DECEASED,
                        .birth = LifeEvent({.date = PartialDate(1850, 3, 12), .place = "Lyon"}),
                        .professions = {"cultivateur", "maire"},
                        .source = "Registres paroissiaux de Lyon",
                        .gedcom_extra = {{"NAME", "0 NICK Jeannot"}}});
  std::vector<PersonEvent> events{
      PersonEvent({.person_identifier = jean.identifier(),
                   .kind = EventKind::BAPTISM,
                   .date = PartialDate(1850, 3, 13),
                   .place = "Lyon"}),
      PersonEvent({.person_identifier = jean.identifier(),
                   .kind = EventKind::MILITARY,
                   .title = "Service militaire",
                   .date = PartialDate(1870),
                   .end_date = PartialDate(1871)}),
      PersonEvent({.person_identifier = jean.identifier(),
                   .kind = EventKind::RESIDENCE,
                   .title = "Ferme des Granges",
                   .place = "Bron",
                   .description = "Bail de neuf ans"}),
  };
  std::vector<MediaEntry> media{
      {{"medias/I7 Jean Dupont/Photo.jpg", "5c1e.jpg"}, "Photo", std::nullopt, true},
      {{"medias/I7 Jean Dupont/Acte de mariage.pdf", "77ab.pdf"}, "Acte de mariage", "Copie intégrale", false},
  };
  GedcomWriter writer;
  write_person(writer, jean, "@I7@", events, {"@F2@"},
               {{"@F1@", ParentLinkKind::BIOLOGICAL}, {"@F4@", ParentLinkKind::GUARDIAN}}, media);
  // Kept lines are stored from level 0 and shifted under their tag: "0 NICK" under NAME becomes
  // level 2. The status alone gives "DEAT Y", since no date or place of death is known. Events
  // follow the person's own facts, then the media, where the photo alone has MEDI and _PRIM, then
  // the families. A guardian link is written as PEDI foster, while a biological one needs no PEDI
  // line.
  EXPECT_EQ(writer.lines(), (Lines{"0 @I7@ INDI",
                                   "1 NAME Jean /Dupont/",
                                   "2 NICK Jeannot",
                                   "1 SEX M",
                                   "1 BIRT",
                                   "2 DATE 12 MAR 1850",
                                   "2 PLAC Lyon",
                                   "1 DEAT Y",
                                   "1 OCCU cultivateur, maire",
                                   "1 SOUR Registres paroissiaux de Lyon",
                                   "1 BAPM",
                                   "2 DATE 13 MAR 1850",
                                   "2 PLAC Lyon",
                                   "1 EVEN",
                                   "2 TYPE Military service",
                                   "2 DATE FROM 1870 TO 1871",
                                   "1 RESI",
                                   "2 TYPE Ferme des Granges",
                                   "2 PLAC Bron",
                                   "2 NOTE Bail de neuf ans",
                                   "1 OBJE",
                                   "2 FILE medias/I7 Jean Dupont/Photo.jpg",
                                   "3 FORM jpg",
                                   "4 MEDI photo",
                                   "2 TITL Photo",
                                   "2 _PRIM Y",
                                   "1 OBJE",
                                   "2 FILE medias/I7 Jean Dupont/Acte de mariage.pdf",
                                   "3 FORM pdf",
                                   "2 TITL Acte de mariage",
                                   "2 NOTE Copie intégrale",
                                   "1 FAMS @F2@",
                                   "1 FAMC @F1@",
                                   "1 FAMC @F4@",
                                   "2 PEDI foster"}));
}

struct BirthDeathCase {
  std::string name;
  Person::Fields fields;
  Lines lines;  // between SEX and the end of the record
};

TEST(WritePerson, BirthAndDeathRules) {
  LifeEvent baptism_birth({.date = PartialDate(1850), .place = "Lyon"});
  // The signature records the birth as it was deduced: year, month, day, qualifier and place, with
  // None for a part that is absent. The birth is compared with it to tell whether it has been
  // changed since.
  const std::string signature = "1850-None-None-exact|Lyon";
  // A birth that still matches its signature is not written, because the baptism already implies
  // it. Changing 1850 to 1851 breaks the match, and kept BIRT lines force the tag even when it
  // holds, as they need a parent line. An age at death is written under DEAT, after the date and
  // place when there are any, and opens a DEAT line by itself when the death is otherwise empty.
  const std::vector<BirthDeathCase> cases{
      {"deduced_birth_unchanged", {.birth = baptism_birth, .gedcom_extra = {{"_birth", signature}}}, {}},
      {"deduced_birth_edited",
       {.birth = LifeEvent({.date = PartialDate(1851), .place = "Lyon"}), .gedcom_extra = {{"_birth", signature}}},
       {"1 BIRT", "2 DATE 1851", "2 PLAC Lyon"}},
      {"kept_birth_lines_force_it",
       {.birth = baptism_birth, .gedcom_extra = {{"_birth", signature}, {"BIRT", "0 _X y"}}},
       {"1 BIRT", "2 DATE 1850", "2 PLAC Lyon", "2 _X y"}},
      {"unknown_status_empty_death", {}, {}},
      {"age_at_death", {.birth_from_age = BirthFromAge(72, "death")}, {"1 DEAT", "2 AGE 72"}},
      {"age_at_dated_death",
       {.death = LifeEvent({.date = PartialDate(1922), .place = "Bron"}), .birth_from_age = BirthFromAge(72, "death")},
       {"1 DEAT", "2 DATE 1922", "2 PLAC Bron", "2 AGE 72"}},
      {"unknown_names", {.first_name = "?", .last_name = "?"}, {}},
  };
  for (const auto& test : cases) {
    Person::Fields fields = test.fields;
    if (fields.first_name.empty()) fields.first_name = "Jean";
    if (fields.last_name.empty()) fields.last_name = "Dupont";
    Person subject(fields);
    GedcomWriter writer;
    write_person(writer, subject, "@I1@", {}, {}, {}, {});
    Lines all = writer.lines();
    // INDI, NAME and SEX open each of these records and are skipped, so a case with no expected
    // lines means that nothing at all follows SEX. An extra GIVN or SURN line would shift the rest
    // and be noticed, which is what the case with unknown names relies on.
    Lines tail(all.begin() + 3, all.end());
    EXPECT_EQ(tail, test.lines) << test.name;
  }
}

// Slashes enclose the surname on the NAME line, so one inside the name makes its limits unclear.
// GIVN and SURN repeat the two parts separately, and a reader can tell them apart again.
TEST(WritePerson, SlashInANameAddsGivenAndSurnameLines) {
  GedcomWriter writer;
  write_person(writer, person("Jean", "Du/Pont"), "@I1@", {}, {}, {}, {});
  EXPECT_EQ(writer.lines(),
            (Lines{"0 @I1@ INDI", "1 NAME Jean /Du/Pont/", "2 GIVN Jean", "2 SURN Du/Pont", "1 SEX U"}));
}

TEST(WritePersonEvent, AgeGoesBeforeTheNote) {
  Person jean = person("Jean", "Dupont");
  PersonEvent event({.person_identifier = jean.identifier(),
                     .kind = EventKind::CENSUS,
                     .date = PartialDate(1901),
                     .place = "Lyon",
                     .description = "Recensement",
                     .source = "Liste",
                     .gedcom_extra = "0 _UID 9"});
  GedcomWriter writer;
  // The age is handed in by the caller, as the event holds none. The kept "0 _UID 9" comes last
  // and moves to level 2, below the event's own level 1.
  write_person_event(writer, event, 51);
  EXPECT_EQ(writer.lines(), (Lines{"1 CENS", "2 DATE 1901", "2 PLAC Lyon", "2 SOUR Liste", "2 AGE 51",
                                   "2 NOTE Recensement", "2 _UID 9"}));
}

// P1 (woman), P2, P3 (man), P4; one marriage P1-P3; P2 adopted by both, P4
// their biological child.
struct FamilyFixture {
  Person p1 = person("Marie", "A", {.gender = Gender::FEMALE});
  Person p2 = person("Paul", "B");
  Person p3 = person("Jean", "C", {.gender = Gender::MALE, .birth_from_age = std::nullopt});
  Person p4 = person("Luc", "D");
  // The fields are built in the order they are declared: the union reads the identifiers of p1 and
  // p3, and the graph further down reads the union, so neither may move above what it uses. The
  // woman is the first partner on purpose, so that HUSB and WIFE can't simply follow the order of
  // the partners.
  Union marriage{{.first_partner_identifier = p1.identifier(),
                  .second_partner_identifier = p3.identifier(),
                  .kind = UnionKind::MARRIAGE,
                  .start = LifeEvent({.date = PartialDate(1850, 6, 12), .place = "Lyon"}),
                  .end = LifeEvent({.date = PartialDate(1862)}),
                  .end_reason = UnionEndReason::DIVORCE,
                  .gedcom_extra = {{"_xref", "@F7@"}}}};
  // P4's links name the father first and P2's the mother first; both children must still end up in
  // the one family of the couple.
  domain::FamilyGraph graph =
      domain::FamilyGraph::build({},
                                 {ParentLink(p1.identifier(), p2.identifier(), ParentLinkKind::ADOPTIVE),
                                  ParentLink(p3.identifier(), p2.identifier(), ParentLinkKind::ADOPTIVE),
                                  ParentLink(p3.identifier(), p4.identifier(), ParentLinkKind::BIOLOGICAL),
                                  ParentLink(p1.identifier(), p4.identifier(), ParentLinkKind::BIOLOGICAL)},
                                 {marriage});
  References references{
      {p1.identifier(), "@I1@"}, {p2.identifier(), "@I2@"}, {p3.identifier(), "@I3@"}, {p4.identifier(), "@I4@"}};
  std::unordered_map<std::string, Gender> genders{{p1.identifier(), Gender::FEMALE},
                                                  {p2.identifier(), Gender::UNKNOWN},
                                                  {p3.identifier(), Gender::MALE},
                                                  {p4.identifier(), Gender::UNKNOWN}};
};

TEST(ExportedFamilies, CoupleWithAdoptedAndBiologicalChildren) {
  FamilyFixture fixture;
  TakenReferences used{"@I1@", "@I2@", "@I3@", "@I4@"};
  auto families =
      exported_families(identifiers({&fixture.p1, &fixture.p2, &fixture.p3, &fixture.p4}), fixture.graph, used);
  // The marriage and the parents of both children give the same pair, so a single family holds
  // them all. It takes the reference kept with the union, @F7@, as it is still free.
  ASSERT_EQ(families.size(), 1u);
  EXPECT_EQ(families[0].reference, "@F7@");
  EXPECT_EQ(families[0].children, (std::vector<std::pair<std::string, ParentLinkKind>>{
                                      {fixture.p2.identifier(), ParentLinkKind::ADOPTIVE},
                                      {fixture.p4.identifier(), ParentLinkKind::BIOLOGICAL}}));

  GedcomWriter writer;
  write_family(writer, families[0], fixture.references, fixture.genders, {}, {{fixture.p3.identifier(), 28}});
  // P3 is the second partner but comes out as HUSB, by gender, and his age goes under the same
  // role within MARR. P1 has no age, hence no WIFE line there. The children's kinds are not
  // written here: an adopted child and a biological one have the same CHIL line.
  EXPECT_EQ(writer.lines(), (Lines{"0 @F7@ FAM", "1 HUSB @I3@", "1 WIFE @I1@", "1 CHIL @I2@", "1 CHIL @I4@", "1 MARR",
                                   "2 DATE 12 JUN 1850", "2 PLAC Lyon", "2 HUSB", "3 AGE 28", "1 DIV", "2 DATE 1862"}));
}

TEST(ExportedFamilies, MaskedPartnerHidesEveryFactAndEveryAge) {
  FamilyFixture fixture;
  TakenReferences used;
  auto families =
      exported_families(identifiers({&fixture.p1, &fixture.p2, &fixture.p3, &fixture.p4}), fixture.graph, used);
  GedcomWriter writer;
  // The set names the masked persons, and one of the two partners is enough. The links to partners
  // and children stay, and the marriage and divorce are reduced to the fact that they happened.
  write_family(writer, families[0], fixture.references, fixture.genders, {fixture.p1.identifier()},
               {{fixture.p3.identifier(), 28}});
  // The age of the partner who is not masked would tell the masked couple's
  // year of marriage: it is left out too.
  EXPECT_EQ(writer.lines(),
            (Lines{"0 @F7@ FAM", "1 HUSB @I3@", "1 WIFE @I1@", "1 CHIL @I2@", "1 CHIL @I4@", "1 MARR Y", "1 DIV Y"}));
}

TEST(ExportedFamilies, LinkFamiliesAndReferences) {
  Person mother = person("M", "M", {.gender = Gender::FEMALE});
  Person father = person("F", "F", {.gender = Gender::MALE});
  Person carer = person("C", "C");
  Person child = person("E", "E");
  Person sibling = person("S", "S");
  Person lone = person("L", "L");
  Union cohabitation({.first_partner_identifier = mother.identifier(),
                      .second_partner_identifier = carer.identifier(),
                      .kind = UnionKind::COHABITATION,
                      .gedcom_extra = {{"_xref", "@F-2@"}}});
  // Parents are paired when they hold the same kind of link to a child. E has two biological
  // parents, who form one family, and a foster parent who forms another alone. S has one
  // biological and one adoptive parent, so two families of one parent each. L's mother is alone in
  // the same way and joins S's family with her. The cohabitation gets no child, since its partners
  // have links of different kinds to E.
  auto graph =
      domain::FamilyGraph::build({},
                                 {ParentLink(mother.identifier(), child.identifier(), ParentLinkKind::BIOLOGICAL),
                                  ParentLink(father.identifier(), child.identifier(), ParentLinkKind::BIOLOGICAL),
                                  ParentLink(carer.identifier(), child.identifier(), ParentLinkKind::FOSTER),
                                  ParentLink(mother.identifier(), sibling.identifier(), ParentLinkKind::BIOLOGICAL),
                                  ParentLink(father.identifier(), sibling.identifier(), ParentLinkKind::ADOPTIVE),
                                  ParentLink(mother.identifier(), lone.identifier(), ParentLinkKind::BIOLOGICAL)},
                                 {cohabitation});
  TakenReferences used{"@F2@"};
  auto families = exported_families(identifiers({&mother, &father, &carer, &child, &sibling, &lone}), graph, used);
  ASSERT_EQ(families.size(), 5u);
  // The cohabitation, then link families in order of creation.
  EXPECT_EQ(families[0].reference, "@F1@");  // "@F-2@" is no exportable reference
  EXPECT_TRUE(families[0].children.empty());
  EXPECT_EQ(families[1].partners, (std::vector<std::string>{mother.identifier(), father.identifier()}));
  // Numbering passes over @F2@, which was taken before the call, so the family after @F1@ gets 3.
  EXPECT_EQ(families[1].reference, "@F3@");
  EXPECT_EQ(families[2].partners, (std::vector<std::string>{carer.identifier()}));
  EXPECT_EQ(families[2].children.front().second, ParentLinkKind::FOSTER);
  EXPECT_EQ(families[3].partners, (std::vector<std::string>{mother.identifier()}));  // sibling's biological pair
  EXPECT_EQ(families[4].partners, (std::vector<std::string>{father.identifier()}));  // sibling's adoptive pair
  EXPECT_EQ(families[3].children.size(), 2u);                                        // the sibling, then the lone child
  GedcomWriter writer;
  References references;
  for (const auto* someone : {&mother, &father, &carer, &child, &sibling, &lone}) {
    // First names serve as references here, so that the expected lines show who is meant.
    references[someone->identifier()] = "@" + someone->first_name() + "@";
  }
  // Just the mother's gender is known. She takes WIFE, which leaves HUSB to the carer although no
  // gender is given for that person, and her age of 30 follows her to the WIFE line under EVEN. In
  // the family she heads alone, she is still WIFE and no HUSB line is written.
  std::unordered_map<std::string, Gender> genders{{mother.identifier(), Gender::FEMALE}};
  write_family(writer, families[0], references, genders, {}, {{mother.identifier(), 30}});
  write_family(writer, families[3], references, genders, {}, {});
  EXPECT_EQ(writer.lines(), (Lines{"0 @F1@ FAM", "1 HUSB @C@", "1 WIFE @M@", "1 EVEN", "2 TYPE Union libre", "2 WIFE",
                                   "3 AGE 30", "0 @F5@ FAM", "1 WIFE @M@", "1 CHIL @S@", "1 CHIL @L@"}));
}

}  // namespace
}  // namespace arborel::exporters::gedcom
