// The small models that the person, event and union models nest: a date
// known in part, a birth computed from an age, and the date, place and source
// of a life event; with their conversions to and from the domain records.
//
// Every API model of this folder is a plain value with one declaration
// (`describe`) that drives reading a request body, writing JSON and the API
// description: fields in the order they are written, defaults as member
// initializers (fresh per instance), every field written (null when absent),
// undeclared keys ignored. Bounds, patterns and the refusal of null are
// checked only when a request body is read: a model built by `from_domain`
// carries stored values as they are, so a long place or title stored by an
// import or by the assistant still reaches the client instead of failing the
// whole answer. Models never trim; `to_domain` conversions trim with the
// system's white space where they say so. Models hold no shared state: any
// thread may build and convert its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "arborel/domain/birth_from_age.hpp"
#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/life_event.hpp"
#include "arborel/domain/partial_date.hpp"
#include "arborel/web/model.hpp"

namespace arborel::api::schemas {

// The pattern of the identifiers that request bodies carry: exactly 32
// lower-case hexadecimal digits, the form the domain generates.
inline constexpr std::string_view IDENTIFIER_REGEX = "^[0-9a-f]{32}$";

// The module under which the models of this folder are published; the API
// description qualifies a model's name with it when another module declares
// a model of the same name (the graph editor's own UnionInput).
inline constexpr std::string_view SCHEMAS_MODULE = "arborel.api.schemas";

// The longest place, source and age reference accepted in a request.
inline constexpr std::size_t MAXIMUM_PLACE_LENGTH = 300;
inline constexpr std::size_t MAXIMUM_SOURCE_LENGTH = 5000;
inline constexpr std::size_t MAXIMUM_REFERENCE_LENGTH = 40;

// The description of the source of a life event or of an event.
inline constexpr std::string_view SOURCE_DESCRIPTION = "Where the information comes from (record, page).";

// The second date of a "between" or "or" date: always exact, so it has no
// qualifier and no second date of its own. Converted by the date holding it.
struct SecondDateSchema {
  int year = 1;                // required, 1..9999
  std::optional<int> month{};  // 1..12
  std::optional<int> day{};    // 1..31

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<SecondDateSchema>& model);

  friend bool operator==(const SecondDateSchema&, const SecondDateSchema&) = default;
};

// A date known in part.
struct PartialDateSchema {
  int year = 1;                // required, 1..9999
  std::optional<int> month{};  // 1..12
  std::optional<int> day{};    // 1..31
  domain::DateQualifier qualifier = domain::DateQualifier::EXACT;
  std::optional<SecondDateSchema> second{};

  // The domain date. The second date is built first, as an exact date of its
  // own year, month and day, so its faults are reported before the first
  // date's. Throws the DomainError of the first broken rule of the domain
  // date (a day without a month, a day outside its month, a missing, early
  // or misplaced second date...).
  domain::PartialDate to_domain() const;

  // The model of `date`; nothing for nothing. Never throws.
  static std::optional<PartialDateSchema> from_domain(const std::optional<domain::PartialDate>& date);

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<PartialDateSchema>& model);

  friend bool operator==(const PartialDateSchema&, const PartialDateSchema&) = default;
};

// A birth computed from an age stated at another event of the person.
struct BirthFromAgeSchema {
  int age = 0;              // required, 0..MAXIMUM_AGE
  std::string reference{};  // required, at most 40 characters

  // The domain rule of the age and the reference, both as sent (the
  // reference is not trimmed). Throws DomainError "Événement de référence de
  // l'âge invalide : <reference>" for a reference of another form than
  // "death", "union:<identifier>" or "event:<identifier>", or the domain's
  // age message. Looks nothing up.
  domain::BirthFromAge to_domain() const;

  // The model of `rule`; nothing for nothing. Never throws.
  static std::optional<BirthFromAgeSchema> from_domain(const std::optional<domain::BirthFromAge>& rule);

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<BirthFromAgeSchema>& model);

  friend bool operator==(const BirthFromAgeSchema&, const BirthFromAgeSchema&) = default;
};

// The date, place and source of a birth, a death, or the start or end of a
// union; all optional.
struct LifeEventSchema {
  std::optional<PartialDateSchema> date{};
  std::optional<std::string> place{};   // at most 300 characters in a request
  std::optional<std::string> source{};  // at most 5000 characters in a request

  // The domain event: place and source trimmed of white space, a text left
  // empty becoming absent; the date converted. Throws the DomainError of the
  // date.
  domain::LifeEvent to_domain() const;

  // The model of `event`, its place and source as stored. Never throws.
  static LifeEventSchema from_domain(const domain::LifeEvent& event);

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<LifeEventSchema>& model);

  friend bool operator==(const LifeEventSchema&, const LifeEventSchema&) = default;
};

// `text` trimmed of white space at both ends; nothing when it is absent or
// nothing remains. The one trimming rule of the conversions.
std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& text);

}  // namespace arborel::api::schemas
