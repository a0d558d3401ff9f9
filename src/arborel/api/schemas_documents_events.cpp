/*
 * Turns documents and events of the domain into their API models, and an event body into a domain
 * event. Dates go through PartialDateSchema both ways, an absent date staying absent.
 */
#include "arborel/api/schemas_documents_events.hpp"

#include <utility>

namespace arborel::api {

DocumentSchema DocumentSchema::from_domain(const domain::Document& document, std::string_view base_url) {
  DocumentSchema model;
  model.identifier = document.identifier();
  model.title = document.title();
  model.media_type = document.media_type();
  model.description = document.description();
  // With the base "/api/profiles/p" and the identifier "ab" this gives
  // "/api/profiles/p/documents/ab/file". The parts are joined unescaped, and a base ending in a
  // slash would produce a double one.
  model.url = std::string(base_url) + "/documents/" + document.identifier() + "/file";
  model.source_url = document.source_url();
  model.provenance = document.provenance();
  return model;
}

// The two identifiers come from the caller, not from the body, and are taken by value so that they
// can be moved into the event. Of the texts, only the source passes through trimmed_or_absent;
// title, place and description are handed over as they stand.
domain::PersonEvent EventInput::to_domain(std::string person_identifier, std::string identifier) const {
  std::optional<domain::PartialDate> domain_date;
  if (date) domain_date = date->to_domain();
  std::optional<domain::PartialDate> domain_end_date;
  if (end_date) domain_end_date = end_date->to_domain();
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

}  // namespace arborel::api
