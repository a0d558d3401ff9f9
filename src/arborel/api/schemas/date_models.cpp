/*
 * Declares the nested date, age and life event models and converts them to and from the domain
 * records. A request is first checked field by field against the bounds given in `describe`;
 * `to_domain` then builds the domain object, whose constructor checks the rules that join several
 * fields. In the other direction, `from_domain` copies stored values without checking or trimming
 * them. LifeEventSchema relies on PartialDateSchema for its date, which in turn converts its
 * SecondDateSchema itself.
 */
#include "arborel/api/schemas/date_models.hpp"

#include "arborel/base/text.hpp"

namespace arborel::api::schemas {

void SecondDateSchema::describe(web::ModelBuilder<SecondDateSchema>& model) {
  model.name("SecondDateSchema")
      .module(std::string(SCHEMAS_MODULE))
      .description("Second date of \"entre ... et ...\" and \"... ou ...\".");
  model.field("year", &SecondDateSchema::year).required().ge(1).le(9999);
  model.field("month", &SecondDateSchema::month).ge(1).le(12);
  // The bound looks at the day alone: 30 February passes here, and is refused only when the domain
  // date is built.
  model.field("day", &SecondDateSchema::day).ge(1).le(31);
}

void PartialDateSchema::describe(web::ModelBuilder<PartialDateSchema>& model) {
  model.name("PartialDateSchema").module(std::string(SCHEMAS_MODULE)).description("A possibly incomplete date.");
  model.field("year", &PartialDateSchema::year).required().ge(1).le(9999);
  model.field("month", &PartialDateSchema::month).ge(1).le(12);
  model.field("day", &PartialDateSchema::day).ge(1).le(31);
  // Not required: a request without it gets the member's default, EXACT.
  model.field("qualifier", &PartialDateSchema::qualifier);
  model.field("second", &PartialDateSchema::second);
}

void BirthFromAgeSchema::describe(web::ModelBuilder<BirthFromAgeSchema>& model) {
  model.name("BirthFromAgeSchema")
      .module(std::string(SCHEMAS_MODULE))
      .description("Birth calculated from an age at another event of the person.");
  model.field("age", &BirthFromAgeSchema::age).required().ge(0).le(domain::MAXIMUM_AGE);
  model.field("reference", &BirthFromAgeSchema::reference)
      .required()
      .max_length(MAXIMUM_REFERENCE_LENGTH)
      .description("\"death\", \"union:<identifier>\" or \"event:<identifier>\"");
}

void LifeEventSchema::describe(web::ModelBuilder<LifeEventSchema>& model) {
  model.name("LifeEventSchema")
      .module(std::string(SCHEMAS_MODULE))
      .description("Date, place and source of an event, all optional.");
  model.field("date", &LifeEventSchema::date);
  model.field("place", &LifeEventSchema::place).max_length(MAXIMUM_PLACE_LENGTH);
  model.field("source", &LifeEventSchema::source)
      .max_length(MAXIMUM_SOURCE_LENGTH)
      .lines()
      .description(std::string(SOURCE_DESCRIPTION));
}

// "  Paris " gives "Paris", while "   " gives nothing, just like an absent text. Callers can
// therefore store the result without testing for an empty string.
std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto kept = arborel::trim(*text);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

domain::PartialDate PartialDateSchema::to_domain() const {
  std::optional<domain::PartialDate> second_date;
  // Only year, month and day are passed, so the qualifier and the inner second date take the
  // defaults of the domain constructor.
  if (second) second_date.emplace(second->year, second->month, second->day);
  return domain::PartialDate(year, month, day, qualifier, std::move(second_date));
}

std::optional<PartialDateSchema> PartialDateSchema::from_domain(const std::optional<domain::PartialDate>& date) {
  if (!date) return std::nullopt;
  // Designated initializers must follow the order in which the members are declared, so reordering
  // the struct's fields breaks this line. `second` is not named and starts absent.
  PartialDateSchema model{
      .year = date->year(), .month = date->month(), .day = date->day(), .qualifier = date->qualifier()};
  if (auto second_date = date->second()) {
    // A SecondDateSchema has no place for a qualifier, so nothing but the three numbers is carried
    // over.
    model.second =
        SecondDateSchema{.year = second_date->year(), .month = second_date->month(), .day = second_date->day()};
  }
  return model;
}

domain::BirthFromAge BirthFromAgeSchema::to_domain() const { return domain::BirthFromAge(age, reference); }

std::optional<BirthFromAgeSchema> BirthFromAgeSchema::from_domain(const std::optional<domain::BirthFromAge>& rule) {
  if (!rule) return std::nullopt;
  // The domain keeps the reference as an object; `text()` turns it back into the string form that
  // requests use.
  return BirthFromAgeSchema{.age = rule->age(), .reference = rule->reference().text()};
}

domain::LifeEvent LifeEventSchema::to_domain() const {
  auto kept_place = trimmed_or_absent(place);
  auto kept_source = trimmed_or_absent(source);
  std::optional<domain::PartialDate> domain_date;
  // An absent date stays absent. A bad one throws here, before any LifeEvent exists, so the caller
  // never gets a partly built event.
  if (date) domain_date = date->to_domain();
  return domain::LifeEvent(
      {.date = std::move(domain_date), .place = std::move(kept_place), .source = std::move(kept_source)});
}

LifeEventSchema LifeEventSchema::from_domain(const domain::LifeEvent& event) {
  return LifeEventSchema{
      .date = PartialDateSchema::from_domain(event.date()), .place = event.place(), .source = event.source()};
}

}  // namespace arborel::api::schemas
