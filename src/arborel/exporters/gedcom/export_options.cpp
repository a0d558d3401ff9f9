#include "arborel/exporters/gedcom/export_options.hpp"

#include <algorithm>

#include "arborel/base/text.hpp"

namespace arborel::exporters::gedcom {

namespace {

bool is_unsafe_file_character(char32_t c) {
  return c < 0x20 || c == U'\\' || c == U'/' || c == U':' || c == U'*' || c == U'?' || c == U'"' || c == U'<' ||
         c == U'>' || c == U'|';
}

}  // namespace

bool every_file_exists(std::string_view) { return true; }

bool is_presumed_living(const domain::Person& person, const std::vector<domain::PersonEvent>& events,
                        const std::vector<domain::Union>& unions, std::optional<int> from_year) {
  // Stays empty when no union has a dated start, and then adds no evidence.
  std::optional<int> earliest;
  for (const auto& union_ : unions) {
    if (union_.start().date())
      earliest = std::min(earliest.value_or(union_.start().date()->year()), union_.start().date()->year());
  }
  return is_presumed_living_with_union_year(person, events, earliest, from_year);
}

// The tests run from strongest evidence to weakest, and the first that applies settles the answer.
bool is_presumed_living_with_union_year(const domain::Person& person, const std::vector<domain::PersonEvent>& events,
                                        std::optional<int> earliest_union_year, std::optional<int> from_year) {
  if (person.vital_status() == domain::VitalStatus::LIVING) return true;
  if (person.vital_status() == domain::VitalStatus::DECEASED) return false;
  if (!person.death().is_empty() || !from_year) return false;
  // A known birth year decides alone; events and unions are not consulted.
  if (person.birth().date()) return person.birth().date()->year() >= *from_year;
  std::optional<int> earliest;
  auto consider = [&](int year) { earliest = earliest ? std::min(*earliest, year) : year; };
  for (const auto& event : events) {
    if (event.date()) consider(event.date()->year());
  }
  if (earliest_union_year) consider(*earliest_union_year);
  // With `from_year` 1920, years 1950 and 1915 give an earliest of 1915, so not living. Without
  // any year the answer is also false.
  return earliest && *earliest >= *from_year;
}

std::string_view masked_first_name(domain::Gender gender) {
  return gender == domain::Gender::FEMALE ? MASKED_FIRST_NAME_FEMALE : MASKED_FIRST_NAME;
}

domain::Person masked_person(const domain::Person& person) {
  // Starting from fresh fields rather than a copy keeps out whatever is not named here.
  domain::Person::Fields fields;
  fields.first_name = masked_first_name(person.gender());
  fields.last_name = person.last_name();
  fields.identifier = person.identifier();
  fields.gender = person.gender();
  return domain::Person(std::move(fields));
}

std::string safe_file_name(std::string_view name, std::string_view fallback) {
  // Unsafe runs become one space; then white space is collapsed.
  std::string spaced;
  bool in_unsafe_run = false;
  for (std::size_t position = 0; position < name.size();) {
    char32_t c = next_code_point(name, position);
    if (is_unsafe_file_character(c)) {
      // The flag lets only the first character of a run add a space.
      if (!in_unsafe_run) spaced += ' ';
      in_unsafe_run = true;
      continue;
    }
    in_unsafe_run = false;
    append_utf8(spaced, c);
  }
  std::string joined;
  for (auto word : split_words(spaced)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  // Trimming comes last, on the joined words: "..Acte: 12/3. " becomes "..Acte 12 3.", then "Acte
  // 12 3". A name of dots alone leaves nothing and takes the fallback.
  std::size_t begin = joined.find_first_not_of(". ");
  if (begin == std::string::npos) return std::string(fallback);
  std::size_t end = joined.find_last_not_of(". ");
  return joined.substr(begin, end - begin + 1);
}

}  // namespace arborel::exporters::gedcom
