/*
 * Checks how a domain person becomes a PersonSummary, and how the photo link inside it is made.
 * The link ends with the photo's file name less its extension, so a photo stored under another
 * name gets another link. The person() helper fixes the identifier, and the expected links are put
 * together from the same constants. Length bounds on requests play no part here: stored texts pass
 * through at full length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arborel/api/schemas/person_models.hpp"

namespace arborel::api::schemas {
namespace {

using S = domain::PersonSituation;

const std::string P = "00000000000000000000000000000001";
// Must stay below P: constants of one file are initialised in the order they are written, and this
// one reads P.
const std::string BASE = "/api/profiles/" + P;
const std::string ID = "0123456789abcdef0123456789abcdef";
const std::string PHOTO = "fedcba9876543210fedcba9876543210";

// Overwrites the identifier whatever the caller gives, so expected links can rely on ID. An empty
// name is replaced by a default; a test that wants an unknown name must pass "?".
domain::Person person(domain::Person::Fields fields) {
  if (fields.first_name.empty()) fields.first_name = "Jeanne";
  if (fields.last_name.empty()) fields.last_name = "Martin";
  fields.identifier = ID;
  return domain::Person(std::move(fields));
}

// A dot starts an extension only with text on both sides of it. "a.b.png" loses ".png" and keeps
// "a.b", while ".hidden" and "name." come back whole.
TEST(PhotoVersion, IsTheNameWithoutItsLastExtension) {
  const std::vector<std::tuple<const char*, std::string, std::string>> cases{
      {"extension_kept", PHOTO + ".jpg", PHOTO},
      {"only_last_extension_removed_wrongly", "a.b.png", "a.b"},
      {"name_without_extension_lost", PHOTO, PHOTO},
      {"leading_dot_taken_as_extension", ".hidden", ".hidden"},
      {"trailing_dot_taken_as_extension", "name.", "name."},
      {"empty_name_crashes", "", ""},
  };
  for (const auto& [fault, file_name, version] : cases) EXPECT_EQ(photo_version(file_name), version) << fault;
}

TEST(PhotoUrl, LinksTheStoredPhotoOrGivesNothing) {
  EXPECT_EQ(photo_url(BASE, person({.photo_file_name = PHOTO + ".jpg"})),
            "/api/profiles/" + P + "/persons/" + ID + "/photo?v=" + PHOTO);
  // The version is whatever precedes the extension; it need not have 32 digits.
  EXPECT_EQ(photo_url(BASE, person({.photo_file_name = "0000.png"})),
            "/api/profiles/" + P + "/persons/" + ID + "/photo?v=0000");
  EXPECT_EQ(photo_url(BASE, person({})), std::nullopt);
  EXPECT_EQ(photo_url(BASE, person({.photo_file_name = ""})), std::nullopt) << "empty version in a link";
}

// Lists are treated differently: professions keep their order and the repeated "couturière", while
// situations are given out of order and come back sorted by their text. The death was never set
// and must be an empty event.
TEST(PersonSummaryFromDomain, FillsEveryFieldFromThePerson) {
  auto stored = person({.first_name = "Jeanne",
                        .last_name = "Martin",
                        .gender = domain::Gender::FEMALE,
                        .vital_status = domain::VitalStatus::DECEASED,
                        .birth = domain::LifeEvent({.date = domain::PartialDate(1850), .place = "Lyon"}),
                        .professions = {"couturière", "institutrice", "couturière"},
                        .photo_file_name = PHOTO + ".webp",
                        .situations = {S::WARD_OF_STATE, S::ORPHAN, S::ABANDONED},
                        .birth_from_age = domain::BirthFromAge(30, "death"),
                        .provenance = domain::Provenance::AI,
                        .source = "Registre"});
  auto summary = PersonSummary::from_domain(stored, BASE);
  EXPECT_EQ(summary.identifier, ID);
  EXPECT_EQ(summary.display_name, "Jeanne Martin");
  EXPECT_EQ(summary.gender, domain::Gender::FEMALE);
  EXPECT_EQ(summary.vital_status, domain::VitalStatus::DECEASED);
  EXPECT_EQ(summary.birth, (LifeEventSchema{.date = PartialDateSchema{.year = 1850}, .place = "Lyon"}));
  EXPECT_EQ(summary.death, LifeEventSchema{});
  EXPECT_EQ(summary.professions, (std::vector<std::string>{"couturière", "institutrice", "couturière"}));
  EXPECT_EQ(summary.situations, (std::vector<domain::PersonSituation>{S::ABANDONED, S::ORPHAN, S::WARD_OF_STATE}));
  EXPECT_EQ(summary.photo_url, BASE + "/persons/" + ID + "/photo?v=" + PHOTO);
  EXPECT_EQ(summary.birth_from_age, (BirthFromAgeSchema{.age = 30, .reference = "death"}));
  EXPECT_EQ(summary.provenance, domain::Provenance::AI);
  EXPECT_EQ(summary.source, "Registre");
}

// Walks through S::members(), so adding a situation makes this test fail until its text is put in
// the list. The order compares characters: "father_not_named" precedes "foundling" because a comes
// before o.
TEST(PersonSummaryFromDomain, SortsEverySituationByItsText) {
  domain::Person::Fields fields;
  for (auto situation : S::members()) fields.situations.emplace_back(std::string(situation.text()));
  auto summary = PersonSummary::from_domain(person(std::move(fields)), BASE);
  std::vector<std::string> texts;
  for (auto situation : summary.situations) texts.emplace_back(situation.text());
  EXPECT_EQ(texts,
            (std::vector<std::string>{"abandoned", "father_not_named", "foundling", "legitimated", "mother_not_named",
                                      "natural_child", "orphan", "ward_of_nation", "ward_of_state"}));
}

// The gendered word replaces the display name only when both names are "?". With one name known
// both are shown as they are, hence "Paul ?". The first_name field keeps the stored "?" in either
// case.
TEST(PersonSummaryFromDomain, NamesUnknownPersonsByGender) {
  const std::vector<std::tuple<const char*, std::string, std::string, domain::Gender, std::string>> cases{
      {"unknown_woman_in_masculine", "?", "?", domain::Gender::FEMALE, "Inconnue"},
      {"unknown_man_in_feminine", "?", "?", domain::Gender::MALE, "Inconnu"},
      {"unknown_gender_not_neutral", "?", "?", domain::Gender::UNKNOWN, "Inconnu(e)"},
      {"known_first_name_hidden", "Paul", "?", domain::Gender::MALE, "Paul ?"},
  };
  for (const auto& [fault, first, last, gender, shown] : cases) {
    auto summary = PersonSummary::from_domain(person({.first_name = first, .last_name = last, .gender = gender}), BASE);
    EXPECT_EQ(summary.display_name, shown) << fault;
    EXPECT_EQ(summary.first_name, first) << fault;
  }
}

TEST(PersonSummaryFromDomain, PassesStoredTextsOverRequestBoundsUnchanged) {
  // An import may store a place, a source or a name longer than a request
  // may send; the summary must still be built and carry them as stored.
  const std::string long_place(301, 'p');
  // One character more than the 5000 that a request may send as a source.
  const std::string long_source(5001, 's');
  auto stored = person({.first_name = std::string(250, 'f'),
                        .birth = domain::LifeEvent({.place = long_place, .source = long_source}),
                        .source = long_source});
  auto summary = PersonSummary::from_domain(stored, BASE);
  EXPECT_EQ(summary.first_name, std::string(250, 'f'));
  EXPECT_EQ(summary.birth.place, long_place);
  EXPECT_EQ(summary.birth.source, long_source);
  EXPECT_EQ(summary.source, long_source);
}

}  // namespace
}  // namespace arborel::api::schemas
