/*
 * Checks the rules an export relies on: who counts as living, what a masked person still shows,
 * how a title becomes a file name, and which archive path each media file takes. Small builders
 * make persons, events and unions, and the tests hand them to one exporter function at a time. No
 * database is involved, and a lambda in the options answers whether a media file exists.
 */
#include "arborel/exporters/gedcom/export_options.hpp"

#include <gtest/gtest.h>

#include "arborel/exporters/gedcom/export_media.hpp"

namespace arborel::exporters::gedcom {
namespace {

using domain::DateQualifier;
using domain::Gender;
using domain::LifeEvent;
using domain::PartialDate;
using domain::Person;
using domain::PersonEvent;
using domain::Union;
using domain::VitalStatus;

// Empty names are filled in so that a case states just the fields it is about; a person with an
// empty name can't be had from here.
Person person(Person::Fields fields = {}) {
  if (fields.first_name.empty()) fields.first_name = "Jeanne";
  if (fields.last_name.empty()) fields.last_name = "Martin";
  return Person(std::move(fields));
}

PersonEvent event_of(const Person& owner, std::optional<PartialDate> date, std::optional<PartialDate> end = {}) {
  return PersonEvent({.person_identifier = owner.identifier(), .date = date, .end_date = end});
}

// The second partner is made on the spot and just its identifier is kept, so nothing about that
// partner can weigh on the result.
Union union_started(const Person& owner, std::optional<PartialDate> start) {
  return Union({.first_partner_identifier = owner.identifier(),
                .second_partner_identifier = person().identifier(),
                .start = LifeEvent({.date = start})});
}

// After the person come its events, its unions and the earliest year from which someone is
// presumed living. A known status or a death settles the answer; otherwise a dated birth is
// compared with that limit, which is itself included: 1950 passes a limit of 1950 and fails one of
// 1951. With no limit, a person of unknown status is not presumed living.
TEST(IsPresumedLiving, StatusDeathAndEarliestYear) {
  auto born = [](int year, DateQualifier qualifier = DateQualifier::EXACT) {
    return LifeEvent({.date = PartialDate(year, std::nullopt, std::nullopt, qualifier)});
  };
  Person living = person({.vital_status = VitalStatus::LIVING});
  Person deceased = person({.vital_status = VitalStatus::DECEASED, .birth = born(1990)});
  Person died_somewhere = person({.birth = born(1990), .death = LifeEvent({.place = "Lyon"})});
  Person born_1950 = person({.birth = born(1950)});
  // The qualifier doesn't move the year: a birth before 1950 is compared as 1950 and still passes
  // that limit below.
  Person born_before_1950 = person({.birth = born(1950, DateQualifier::BEFORE)});
  Person undated = person({.birth = LifeEvent({.place = "Lyon"})});
  EXPECT_TRUE(is_presumed_living(living, {}, {}, std::nullopt));
  EXPECT_FALSE(is_presumed_living(deceased, {}, {}, 1950));
  EXPECT_FALSE(is_presumed_living(died_somewhere, {}, {}, 1950));
  EXPECT_TRUE(is_presumed_living(born_1950, {}, {}, 1950));
  EXPECT_FALSE(is_presumed_living(born_1950, {}, {}, 1951));
  EXPECT_FALSE(is_presumed_living(born_1950, {}, {}, std::nullopt));
  EXPECT_TRUE(is_presumed_living(born_before_1950, {}, {}, 1950));
  // Without a dated birth the events decide, and the earliest wins whatever its place in the list:
  // 1940 is under 1950, so the 1990 listed first doesn't make this person living.
  EXPECT_FALSE(is_presumed_living(undated, {event_of(undated, PartialDate(1990)), event_of(undated, PartialDate(1940))},
                                  {}, 1950));
  EXPECT_TRUE(is_presumed_living(undated, {}, {union_started(undated, PartialDate(1975))}, 1950));
  EXPECT_FALSE(is_presumed_living(undated, {}, {}, 1950));
}

// The private fields are filled first so that their absence afterwards proves something. The
// status goes too: LIVING comes back as UNKNOWN, and the replaced first name is what still tells a
// reader why.
TEST(MaskedPerson, KeepsOnlyNamesIdentifierAndGender) {
  Person woman = person({.gender = Gender::FEMALE,
                         .vital_status = VitalStatus::LIVING,
                         .birth = LifeEvent({.date = PartialDate(1990), .place = "Lyon"}),
                         .professions = {"infirmière"},
                         .photo_file_name = "a.jpg",
                         .source = "Livret",
                         .gedcom_extra = {{"", "0 NOTE x"}}});
  Person masked = masked_person(woman);
  EXPECT_EQ(masked.first_name(), "Vivante");
  EXPECT_EQ(masked.last_name(), "Martin");
  EXPECT_EQ(masked.identifier(), woman.identifier());
  EXPECT_EQ(masked.gender(), Gender::FEMALE);
  EXPECT_EQ(masked.vital_status(), VitalStatus::UNKNOWN);
  EXPECT_TRUE(masked.birth().is_empty());
  EXPECT_TRUE(masked.professions().empty());
  EXPECT_FALSE(masked.photo_file_name());
  EXPECT_FALSE(masked.source());
  EXPECT_TRUE(masked.gedcom_extra().empty());
  for (Gender gender : {Gender::MALE, Gender::UNKNOWN}) {
    EXPECT_EQ(masked_person(person({.gender = gender})).first_name(), "Vivant") << gender;
  }
}

TEST(SafeFileName, CleansAndFallsBack) {
  // A run of forbidden or control characters becomes one space, dots and spaces are cut from both
  // ends, and an empty result gives the fallback. The colon and backslash between "a" and "b" thus
  // leave a single space, while "..." and " / " end up as "arbre". A dot inside the name stays.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Jean/Dupont", "Jean Dupont"},
      {"a:\\b", "a b"},
      {"Jean\tDupont\nfils", "Jean Dupont fils"},
      {"", "arbre"},
      {"...", "arbre"},
      {" / ", "arbre"},
      {"a . b", "a . b"},
      {".Arbre.", "Arbre"},
      {". .Arbre de l'été, v2 . .", "Arbre de l'été, v2"},
      {"x\x01y", "x y"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(safe_file_name(name, "arbre"), expected) << name;
  // The fallback comes back as it is, slash included, so a caller has to pass one that is already
  // fit for a file name.
  EXPECT_EQ(safe_file_name("", "a/b"), "a/b");
}

TEST(MediaOf, PhotoFirstUniqueNamesMissingFilesSkipped) {
  Person jean = person({.first_name = "Jean", .photo_file_name = "5c1e.JPG"});
  auto document = [&](std::string title, std::string file, std::optional<std::string> description = {}) {
    return domain::Document({.identifier = "d",
                             .person_identifier = jean.identifier(),
                             .title = std::move(title),
                             .file_name = std::move(file),
                             .description = std::move(description)});
  };
  ExportOptions options;
  options.media_directory = "medias";
  options.media_exists = [](std::string_view name) { return name != "gone.pdf"; };
  auto entries = media_of(
      jean,
      {document("Acte de mariage", "77ab.pdf", "Copie"), document("Acte de mariage", "91fe.pdf"),
       document("Contrat: 1872/04", "0d3c"), document("Perdu", "gone.pdf"), document("acte de MARIAGE", "12.PDF"),
       document("Photo", "x.jpg"), document("Maße", "m1.pdf"), document("MASSE", "m2.pdf"), document("...", "n.txt")},
      "I7 Jean Dupont", options);
  std::vector<std::string> paths;
  for (const auto& entry : entries) paths.push_back(entry.media_file.archive_path);
  // Names are compared without regard to case before a number is added: "acte de MARIAGE" is the
  // third of its name, and "MASSE" meets "Maße" because case folding turns ß into ss. The photo
  // comes first and holds "Photo", so the document of that title gets (2). The missing gone.pdf
  // has no entry, and a title made of dots becomes "Document".
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "medias/I7 Jean Dupont/Photo.jpg",
                       "medias/I7 Jean Dupont/Acte de mariage.pdf",
                       "medias/I7 Jean Dupont/Acte de mariage (2).pdf",
                       "medias/I7 Jean Dupont/Contrat 1872 04",
                       "medias/I7 Jean Dupont/acte de MARIAGE (3).pdf",
                       "medias/I7 Jean Dupont/Photo (2).jpg",
                       "medias/I7 Jean Dupont/Maße.pdf",
                       "medias/I7 Jean Dupont/MASSE (2).pdf",
                       "medias/I7 Jean Dupont/Document.txt",
                   }));
  EXPECT_TRUE(entries[0].is_photo);
  EXPECT_EQ(entries[0].title, "Photo");
  // Cleaning and numbering touch the archive path alone: the stored name keeps its capitals, and
  // the title checked below keeps its colon and slash.
  EXPECT_EQ(entries[0].media_file.file_name, "5c1e.JPG");
  EXPECT_EQ(entries[1].description, "Copie");
  EXPECT_EQ(entries[3].title, "Contrat: 1872/04");
}

// The missing photo is dropped before names are given out, so the document gets "Photo.jpg" and
// not "Photo (2).jpg".
TEST(MediaOf, MissingPhotoTakesNoName) {
  Person jean = person({.photo_file_name = "p.jpg"});
  ExportOptions options;
  options.media_directory = "medias";
  options.media_exists = [](std::string_view name) { return name != "p.jpg"; };
  auto entries =
      media_of(jean, {domain::Document({.identifier = "d", .title = "Photo", .file_name = "q.jpg"})}, "F", options);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].media_file.archive_path, "medias/F/Photo.jpg");
  EXPECT_FALSE(entries[0].is_photo);
}

}  // namespace
}  // namespace arborel::exporters::gedcom
