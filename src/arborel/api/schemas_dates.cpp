/*
 * Converts dates, birth-from-age rules and life events between their API models and the domain,
 * one to_domain and one from_domain for each. LifeEventSchema relies on the date conversions, and
 * absent values stay absent in both directions. Texts are tidied only on the way in.
 */
#include "arborel/api/schemas_dates.hpp"

#include "arborel/domain/text.hpp"

namespace arborel::api {

// Absent, empty and blank texts all give the same result, no value, so callers need not tell them
// apart; any other text comes back trimmed.
std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto kept = domain::trim(*text);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

domain::PartialDate PartialDateSchema::to_domain() const {
  std::optional<domain::PartialDate> second_date;
  // A second date passes only year, month and day; the qualifier belongs to the date as a whole.
  if (second) second_date.emplace(second->year, second->month, second->day);
  return domain::PartialDate(year, month, day, qualifier, std::move(second_date));
}

std::optional<PartialDateSchema> PartialDateSchema::from_domain(const std::optional<domain::PartialDate>& date) {
  if (!date) return std::nullopt;
  PartialDateSchema model{.year = date->year(), .month = date->month(), .day = date->day(),
                          .qualifier = date->qualifier()};
  if (auto second_date = date->second()) {
    model.second = SecondDateSchema{.year = second_date->year(), .month = second_date->month(),
                                    .day = second_date->day()};
  }
  return model;
}

domain::BirthFromAge BirthFromAgeSchema::to_domain() const { return domain::BirthFromAge(age, reference); }

std::optional<BirthFromAgeSchema> BirthFromAgeSchema::from_domain(const std::optional<domain::BirthFromAge>& rule) {
  if (!rule) return std::nullopt;
  return BirthFromAgeSchema{.age = rule->age(), .reference = rule->reference()};
}

// Place and source are trimmed or dropped before the event is built, whereas from_domain returns
// the stored texts untouched. A place sent with spaces around it may thus come back without them.
domain::LifeEvent LifeEventSchema::to_domain() const {
  auto kept_place = trimmed_or_absent(place);
  auto kept_source = trimmed_or_absent(source);
  std::optional<domain::PartialDate> domain_date;
  if (date) domain_date = date->to_domain();
  return domain::LifeEvent({.date = std::move(domain_date), .place = std::move(kept_place),
                            .source = std::move(kept_source)});
}

LifeEventSchema LifeEventSchema::from_domain(const domain::LifeEvent& event) {
  return LifeEventSchema{.date = PartialDateSchema::from_domain(event.date()), .place = event.place(),
                         .source = event.source()};
}

}  // namespace arborel::api
