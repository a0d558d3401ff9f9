// The models of a person's documents and optional life events. See
// schemas_dates.hpp for the rules every model follows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "arborel/api/schemas/date_models.hpp"
#include "arborel/domain/document.hpp"
#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/web/model.hpp"

namespace arborel::api::schemas {

// A document attached to a person, with the link to its stored file; the
// stored file name and the person are not carried.
struct DocumentSchema {
  std::string identifier{};
  std::string title{};
  std::string media_type{};
  std::optional<std::string> description{};  // required, may be null
  std::string url{};
  std::optional<std::string> source_url{};
  domain::Provenance provenance = domain::Provenance::USER;

  // The model of `document`, texts as stored; `url` is `base_url` (the
  // profile's "/api/profiles/<profile>") + "/documents/" + identifier +
  // "/file", nothing escaped. Never throws.
  static DocumentSchema from_domain(const domain::Document& document, std::string_view base_url);

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<DocumentSchema>& model);

  friend bool operator==(const DocumentSchema&, const DocumentSchema&) = default;
};

// The body that creates or updates an event. `{}` is an undated event of
// kind "other" with no text.
struct EventInput {
  domain::EventKind kind = domain::EventKind::OTHER;
  std::optional<std::string> title{};       // at most 200 characters in a request
  std::optional<PartialDateSchema> date{};  // the date, or the start of a period
  std::optional<PartialDateSchema> end_date{};
  std::optional<std::string> place{};        // at most 300 characters in a request
  std::optional<std::string> description{};  // at most 5000 characters in a request
  std::optional<std::string> source{};       // at most 5000 characters in a request

  // The domain event of `person_identifier` with `identifier` (never made
  // here): title, place and description as sent (the domain event trims
  // them), the source trimmed (nothing left: absent), the dates converted,
  // provenance "user". Throws DomainError: the dates' own messages,
  // "Identifiant invalide : ..." for either identifier, "Une période doit
  // avoir une date de début.", "La fin de l'événement ne peut pas précéder
  // son début.".
  domain::PersonEvent to_domain(std::string person_identifier, std::string identifier) const;

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<EventInput>& model);

  friend bool operator==(const EventInput&, const EventInput&) = default;
};

// An event as the API returns it: the fields of EventInput, then its
// identifier, its person and its provenance. The unread GEDCOM text is not
// carried.
struct EventSchema : EventInput {
  std::string identifier{};
  std::string person_identifier{};
  domain::Provenance provenance = domain::Provenance::USER;

  // The model of `event`, texts as stored. Never throws.
  static EventSchema from_domain(const domain::PersonEvent& event);

  // The model's declaration: fields, bounds and descriptions.
  static void describe(web::ModelBuilder<EventSchema>& model);

  friend bool operator==(const EventSchema&, const EventSchema&) = default;
};

}  // namespace arborel::api::schemas
