/*
 * Declares what clients send and receive about a person, and converts a domain person into the
 * summary that other answers embed. Input models carry length limits and a pattern; answer models
 * carry none, since they are filled from the domain. PersonSummary::from_domain is the main path:
 * it copies the plain values, converts birth, death and the age-based birth through their own
 * schemas, sorts the situations, and asks photo_url for a link, which in turn uses photo_version.
 */
#include "arborel/api/schemas/person_models.hpp"

#include <algorithm>

namespace arborel::api::schemas {

namespace {

constexpr std::size_t MAXIMUM_NAME_LENGTH = 200;
constexpr std::size_t MAXIMUM_PROFESSIONS = 50;
// Shared by PersonInput and PersonSummary, so that the field reads the same in both directions.
constexpr const char* PERSON_SOURCE_DESCRIPTION = "Sources of the person as a whole.";

}  // namespace

void PersonInput::describe(web::ModelBuilder<PersonInput>& model) {
  model.name("PersonInput").module(std::string(SCHEMAS_MODULE)).description("Data sent to create or update a person.");
  // Both names must be sent and hold at least one character. The limit applies to each name
  // separately: 200 is accepted, 201 is not.
  model.field("first_name", &PersonInput::first_name).required().min_length(1).max_length(MAXIMUM_NAME_LENGTH);
  model.field("last_name", &PersonInput::last_name).required().min_length(1).max_length(MAXIMUM_NAME_LENGTH);
  model.field("gender", &PersonInput::gender);
  model.field("vital_status", &PersonInput::vital_status);
  model.field("birth", &PersonInput::birth);
  model.field("death", &PersonInput::death);
  model.field("professions", &PersonInput::professions).max_length(MAXIMUM_PROFESSIONS);
  model.field("situations", &PersonInput::situations);
  model.field("birth_from_age", &PersonInput::birth_from_age);
  model.field("source", &PersonInput::source)
      .max_length(MAXIMUM_SOURCE_LENGTH)
      .lines()
      .description(PERSON_SOURCE_DESCRIPTION);
}

void PersonCreation::describe(web::ModelBuilder<PersonCreation>& model) {
  model.name("PersonCreation")
      .module(std::string(SCHEMAS_MODULE))
      .description("Data sent to create a person, optionally with an imported identifier.");
  // A creation accepts all that an update does, with the same limits, so a bound changed in
  // PersonInput applies here too.
  model.base<PersonInput>();
  // Optional: the pattern concerns an identifier that is sent, and a creation without one is
  // valid.
  model.field("identifier", &PersonCreation::identifier).pattern(std::string(IDENTIFIER_REGEX));
}

void PersonSummary::describe(web::ModelBuilder<PersonSummary>& model) {
  model.name("PersonSummary").module(std::string(SCHEMAS_MODULE)).description("A person as returned by the API.");
  model.field("identifier", &PersonSummary::identifier).required();
  model.field("first_name", &PersonSummary::first_name).required();
  model.field("last_name", &PersonSummary::last_name).required();
  model.field("display_name", &PersonSummary::display_name).required();
  model.field("gender", &PersonSummary::gender).required();
  model.field("vital_status", &PersonSummary::vital_status).required();
  model.field("birth", &PersonSummary::birth).required();
  model.field("death", &PersonSummary::death).required();
  model.field("professions", &PersonSummary::professions).required();
  model.field("situations", &PersonSummary::situations).required();
  model.field("photo_url", &PersonSummary::photo_url).required();
  // This field and the two after it are not marked required, unlike those above, although
  // from_domain assigns all three.
  model.field("birth_from_age", &PersonSummary::birth_from_age);
  model.field("provenance", &PersonSummary::provenance)
      .description(
          "\"user\": entered by a person; \"ai\": created by an assistant, to check; \"ai_reviewed\": checked.");
  model.field("source", &PersonSummary::source).description(PERSON_SOURCE_DESCRIPTION);
}

void PersonPage::describe(web::ModelBuilder<PersonPage>& model) {
  model.name("PersonPage").module(std::string(SCHEMAS_MODULE)).description("A page of search results.");
  model.field("persons", &PersonPage::persons).required();
  model.field("total", &PersonPage::total).required();
}

// Gives the file name without its last extension: "abc.jpg" becomes "abc" and "a.b.jpg" becomes
// "a.b". The result serves as the version in the photo's address, so replacing a photo by a file
// with another stem changes the address.
std::string photo_version(std::string_view photo_file_name) {
  auto dot = photo_file_name.rfind('.');
  // The whole name is kept when there is no dot, when the only dot comes first, as in ".jpg", or
  // when the last dot ends the name, as in "abc.". Cutting ".jpg" would leave an empty version.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == photo_file_name.size()) {
    return std::string(photo_file_name);
  }
  return std::string(photo_file_name.substr(0, dot));
}

// Returns nothing when the person has no photo, whether the file name is null or empty. With
// base_url "/api", identifier "p1" and file "abc.jpg", the result is
// "/api/persons/p1/photo?v=abc".
std::optional<std::string> photo_url(std::string_view base_url, const domain::Person& person) {
  const auto& file_name = person.photo_file_name();
  if (!file_name || file_name->empty()) return std::nullopt;
  std::string url(base_url);
  // The slash is added here, so a base_url that already ends in one would produce two in a row.
  url += "/persons/";
  url += person.identifier();
  url += "/photo?v=";
  // A cached picture is reused only while the address stays the same. Two files that differ only
  // in their extension share a version, so swapping one for the other leaves the address
  // unchanged.
  url += photo_version(*file_name);
  return url;
}

PersonSummary PersonSummary::from_domain(const domain::Person& person, std::string_view base_url) {
  PersonSummary summary;
  summary.identifier = person.identifier();
  summary.first_name = person.first_name();
  summary.last_name = person.last_name();
  summary.display_name = person.display_name();
  summary.gender = person.gender();
  summary.vital_status = person.vital_status();
  summary.birth = LifeEventSchema::from_domain(person.birth());
  summary.death = LifeEventSchema::from_domain(person.death());
  summary.professions = person.professions();
  // Copied into the summary's own list because the person is const and the sort below works in
  // place.
  summary.situations.assign(person.situations().begin(), person.situations().end());
  // Sorted by text here rather than trusting the set's order, so the answer
  // never depends on how the situations were stored.
  std::sort(summary.situations.begin(), summary.situations.end(),
            [](domain::PersonSituation left, domain::PersonSituation right) { return left.text() < right.text(); });
  // The qualified name is needed: inside this method a bare photo_url means the member of
  // PersonSummary, which hides the free function.
  summary.photo_url = api::schemas::photo_url(base_url, person);
  summary.birth_from_age = BirthFromAgeSchema::from_domain(person.birth_from_age());
  summary.provenance = person.provenance();
  summary.source = person.source();
  return summary;
}

}  // namespace arborel::api::schemas
