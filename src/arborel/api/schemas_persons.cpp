/*
 * Builds the summary of a person for the API, with a photo link whose version is drawn from the
 * stored file name.
 */
#include "arborel/api/schemas_persons.hpp"

#include <algorithm>

namespace arborel::api {

// "a.b.jpg" gives "a.b", since only the last dot counts. "photo", ".jpg" and "photo." come back
// whole: cutting ".jpg" at its dot would leave an empty version.
std::string photo_version(std::string_view photo_file_name) {
  auto dot = photo_file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == photo_file_name.size()) {
    return std::string(photo_file_name);
  }
  return std::string(photo_file_name.substr(0, dot));
}

std::optional<std::string> photo_url(std::string_view base_url, const domain::Person& person) {
  const auto& file_name = person.photo_file_name();
  if (!file_name || file_name->empty()) return std::nullopt;
  std::string url(base_url);
  url += "/persons/";
  url += person.identifier();
  // The version makes the link differ after a new upload, although the path stays the same for the
  // person.
  url += "/photo?v=";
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
  // Copied into the summary's vector first, because the sort below needs a sequence it can
  // reorder.
  summary.situations.assign(person.situations().begin(), person.situations().end());
  // Sorted by text here rather than trusting the set's order, so the answer
  // never depends on how the situations were stored.
  std::sort(summary.situations.begin(), summary.situations.end(),
            [](domain::PersonSituation left, domain::PersonSituation right) { return left.text() < right.text(); });
  // The namespace must be written out: inside this class the plain name finds the member
  // photo_url, which hides the free function.
  summary.photo_url = api::photo_url(base_url, person);
  summary.birth_from_age = BirthFromAgeSchema::from_domain(person.birth_from_age());
  summary.provenance = person.provenance();
  summary.source = person.source();
  return summary;
}

}  // namespace arborel::api
