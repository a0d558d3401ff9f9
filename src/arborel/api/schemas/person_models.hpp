// The models through which persons enter and leave the API, and the
// versioned link of a person's photo. See schemas_dates.hpp for the rules
// every model follows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/api/schemas/date_models.hpp"
#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/web/model.hpp"

namespace arborel::api::schemas {

// The body that updates a person. The person routes build the domain person
// from it themselves.
struct PersonInput {
  std::string first_name{};  // required, 1..200 characters
  std::string last_name{};   // required, 1..200 characters
  domain::Gender gender = domain::Gender::UNKNOWN;
  domain::VitalStatus vital_status = domain::VitalStatus::UNKNOWN;
  LifeEventSchema birth{};  // never null: an empty event by default
  LifeEventSchema death{};
  std::vector<std::string> professions{};             // at most 50 items, each unbounded
  std::vector<domain::PersonSituation> situations{};  // repeats allowed
  std::optional<BirthFromAgeSchema> birth_from_age{};
  std::optional<std::string> source{};  // at most 5000 characters

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<PersonInput>& model);

  friend bool operator==(const PersonInput&, const PersonInput&) = default;
};

// The body that creates a person, optionally with an identifier (one
// brought by an import); without one the route draws a new identifier.
struct PersonCreation : PersonInput {
  std::optional<std::string> identifier{};  // IDENTIFIER_REGEX when given

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<PersonCreation>& model);

  friend bool operator==(const PersonCreation&, const PersonCreation&) = default;
};

// A person as the API returns it.
struct PersonSummary {
  std::string identifier{};
  std::string first_name{};
  std::string last_name{};
  std::string display_name{};
  domain::Gender gender = domain::Gender::UNKNOWN;
  domain::VitalStatus vital_status = domain::VitalStatus::UNKNOWN;
  LifeEventSchema birth{};
  LifeEventSchema death{};
  std::vector<std::string> professions{};
  std::vector<domain::PersonSituation> situations{};
  std::optional<std::string> photo_url{};  // required, may be null
  std::optional<BirthFromAgeSchema> birth_from_age{};
  domain::Provenance provenance = domain::Provenance::USER;
  std::optional<std::string> source{};

  // The summary of `person`, texts as stored, situations sorted by their
  // text, the photo link built from `base_url` ("/api/profiles/<profile>",
  // no trailing slash). Never throws for a valid person.
  static PersonSummary from_domain(const domain::Person& person, std::string_view base_url);

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<PersonSummary>& model);

  friend bool operator==(const PersonSummary&, const PersonSummary&) = default;
};

// One page of search results and the number of all matches.
struct PersonPage {
  std::vector<PersonSummary> persons{};
  std::int64_t total = 0;  // required

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<PersonPage>& model);

  friend bool operator==(const PersonPage&, const PersonPage&) = default;
};

// The version of a stored photo: its file name without the last extension
// (the part before the last dot when that dot is neither first nor last),
// else the whole name. Stored names are random, so the version changes with
// every upload. Never throws.
std::string photo_version(std::string_view photo_file_name);

// "<base_url>/persons/<identifier>/photo?v=<version>", nothing escaped; nothing
// when the person has no photo or an empty photo file name. Never throws.
std::optional<std::string> photo_url(std::string_view base_url, const domain::Person& person);

}  // namespace arborel::api::schemas
