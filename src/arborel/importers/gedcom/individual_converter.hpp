// The conversion of one INDI record into a person and its optional events,
// with the lines it does not read kept as GEDCOM text for the export. Used by
// one import on its one thread; it adds to that import's report only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arborel/domain/life_event.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/gedcom/gedcom_node.hpp"
#include "arborel/importers/gedcom/import_report.hpp"

namespace arborel::importers::gedcom {

// The sub-lines of a fact (birth, death, union start or end, event) that are
// not read: all but the first DATE, the first PLAC, the plain-text source and
// `also_read`, in order. Lines are told apart by address, never by content.
std::vector<const arborel::gedcom::GedcomNode*> fact_leftovers(
    const arborel::gedcom::GedcomNode& node, const std::vector<const arborel::gedcom::GedcomNode*>& also_read = {});

// The sub-lines of an event line that convert_event does not read: as
// fact_leftovers, its text NOTEs and its first TYPE being read too.
std::vector<const arborel::gedcom::GedcomNode*> event_leftovers(const arborel::gedcom::GedcomNode& node);

// A person and its optional events, in file order.
struct ConvertedIndividual {
  domain::Person person;
  std::vector<domain::PersonEvent> events;
};

class IndividualConverter {
 public:
  // `read_media`: OBJE lines of persons are the media step's (a zip archive);
  // otherwise they are kept unread and counted under "OBJE".
  IndividualConverter(ImportReport& report, bool read_media);

  // The date, place and plain source of a birth or death line (empty without
  // a line); an adapted date is warned as "<display name>, <label> : ...".
  domain::LifeEvent event(const arborel::gedcom::GedcomNode* node, std::string_view label,
                          std::string_view display_name);

  // A baptism or burial line read in place of a missing birth or death: an
  // exact date becomes "before" that date; the source is not carried.
  domain::LifeEvent event_before(const arborel::gedcom::GedcomNode* node, std::string_view label,
                                 std::string_view display_name);

  // The optional event of a line whose tag is one of EVENT_TAGS. Throws
  // DomainError when the event's own checks refuse it.
  domain::PersonEvent convert_event(const arborel::gedcom::GedcomNode& node, const std::string& person_identifier,
                                    std::string_view display_name);

  // The person of an INDI record and its events. An OCCU line that gives no
  // profession but has sub-lines is counted under "OCCU" in the report's
  // `ignored`. Throws DomainError when the person's own checks refuse it.
  // The person gets a new identifier, or `identifier` (an identifier).
  ConvertedIndividual convert(const arborel::gedcom::GedcomNode& record);
  ConvertedIndividual convert(const arborel::gedcom::GedcomNode& record, std::string identifier);

 private:
  struct Reading;
  // The steps of `convert`, in order.
  void read_vital_events(Reading& reading);
  domain::GedcomExtra unread_lines(const Reading& reading);
  std::vector<domain::PersonEvent> read_events(Reading& reading, const std::string& person_identifier);
  void apply_first_age(Reading& reading, domain::Person& person);

  ImportReport& report_;
  bool read_media_;
};

}  // namespace arborel::importers::gedcom
