/*
 * Declares the document and event models and converts them between the API and the domain.
 * Documents go one way only, from the domain to an answer, with the link to their file computed on
 * the way. Events go both ways: EventInput becomes a PersonEvent through `to_domain`, and
 * EventSchema, which extends EventInput, is filled from a stored event. The identifiers are not
 * part of EventInput, so the caller of `to_domain` has to supply them.
 */
#include "arborel/api/schemas/document_event_models.hpp"

#include <utility>

namespace arborel::api::schemas {

namespace {

// Both limits apply when a request is read. Stored texts that are longer still go out through
// EventSchema, whose `from_domain` checks no length.
constexpr std::size_t MAXIMUM_TITLE_LENGTH = 200;
constexpr std::size_t MAXIMUM_DESCRIPTION_LENGTH = 5000;

}  // namespace

void DocumentSchema::describe(web::ModelBuilder<DocumentSchema>& model) {
  model.name("DocumentSchema").module(std::string(SCHEMAS_MODULE)).description("A document attached to a person.");
  model.field("identifier", &DocumentSchema::identifier).required();
  model.field("title", &DocumentSchema::title).required();
  model.field("media_type", &DocumentSchema::media_type).required();
  model.field("description", &DocumentSchema::description).required();
  model.field("url", &DocumentSchema::url).required();
  // Unlike `description`, which is also nullable, this field is not marked required. Both are
  // still written, as null when absent.
  model.field("source_url", &DocumentSchema::source_url);
  model.field("provenance", &DocumentSchema::provenance);
}

void EventInput::describe(web::ModelBuilder<EventInput>& model) {
  model.name("EventInput").module(std::string(SCHEMAS_MODULE)).description("Data sent to create or update an event.");
  // No field of this model is required, which is what makes an empty object a valid body.
  model.field("kind", &EventInput::kind);
  model.field("title", &EventInput::title).max_length(MAXIMUM_TITLE_LENGTH);
  model.field("date", &EventInput::date);
  model.field("end_date", &EventInput::end_date);
  model.field("place", &EventInput::place).max_length(MAXIMUM_PLACE_LENGTH);
  model.field("description", &EventInput::description).max_length(MAXIMUM_DESCRIPTION_LENGTH).lines();
  model.field("source", &EventInput::source)
      .max_length(MAXIMUM_SOURCE_LENGTH)
      .lines()
      .description(std::string(SOURCE_DESCRIPTION));
}

void EventSchema::describe(web::ModelBuilder<EventSchema>& model) {
  model.name("EventSchema").module(std::string(SCHEMAS_MODULE)).description("An event as returned by the API.");
  // Takes over the fields of EventInput, so they come before the three below and a field added
  // there appears here too. Removing this call would drop them from the answer.
  model.base<EventInput>();
  model.field("identifier", &EventSchema::identifier).required();
  model.field("person_identifier", &EventSchema::person_identifier).required();
  model.field("provenance", &EventSchema::provenance);
}

DocumentSchema DocumentSchema::from_domain(const domain::Document& document, std::string_view base_url) {
  DocumentSchema model;
  model.identifier = document.identifier();
  model.title = document.title();
  model.media_type = document.media_type();
  model.description = document.description();
  // With the base "/api/profiles/p" and the identifier "d" this gives
  // "/api/profiles/p/documents/d/file". The base must not end with a slash, or the link would
  // contain two in a row.
  model.url = std::string(base_url) + "/documents/" + document.identifier() + "/file";
  model.source_url = document.source_url();
  model.provenance = document.provenance();
  return model;
}

domain::PersonEvent EventInput::to_domain(std::string person_identifier, std::string identifier) const {
  // The start is converted before the end, so when both dates are invalid the caller sees the
  // message about the start. The order of the two dates is checked later, by PersonEvent.
  std::optional<domain::PartialDate> domain_date;
  if (date) domain_date = date->to_domain();
  std::optional<domain::PartialDate> domain_end_date;
  if (end_date) domain_end_date = end_date->to_domain();
  // Both identifiers are taken by value and moved in, so they must not be read after this point.
  // `title`, `place` and `description` are copied, because the method is const and leaves the body
  // usable.
  return domain::PersonEvent({.person_identifier = std::move(person_identifier),
                              .kind = kind,
                              .identifier = std::move(identifier),
                              .title = title,
                              .date = std::move(domain_date),
                              .end_date = std::move(domain_end_date),
                              .place = place,
                              .description = description,
                              .source = trimmed_or_absent(source)});
}

EventSchema EventSchema::from_domain(const domain::PersonEvent& event) {
  // Filled by assignment because a designated initializer cannot name members inherited from
  // EventInput. The compiler will not notice a forgotten field: a new one has to be added here as
  // well, or its default is sent.
  EventSchema model;
  model.kind = event.kind();
  model.title = event.title();
  model.date = PartialDateSchema::from_domain(event.date());
  model.end_date = PartialDateSchema::from_domain(event.end_date());
  model.place = event.place();
  model.description = event.description();
  model.source = event.source();
  model.identifier = event.identifier();
  model.person_identifier = event.person_identifier();
  model.provenance = event.provenance();
  return model;
}

}  // namespace arborel::api::schemas
