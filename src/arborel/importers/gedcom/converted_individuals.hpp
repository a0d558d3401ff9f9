// The INDI step of an import: every level-0 INDI record with a cross
// reference becomes a person with its events, in file order. A large file
// is converted in chunks of consecutive records on a few threads, each with
// a report of its own merged in order afterwards, so that the persons, the
// report and the first error are those of a conversion in file order on one
// thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "arborel/domain/person_event.hpp"
#include "arborel/gedcom/gedcom_node.hpp"
#include "arborel/importers/gedcom/family_conversion.hpp"
#include "arborel/importers/gedcom/gedcom_media.hpp"
#include "arborel/importers/gedcom/import_report.hpp"
#include "arborel/importers/gedcom/imported_persons.hpp"

namespace arborel::importers::gedcom {

// What the INDI records give.
struct ConvertedIndividuals {
  ImportedPersons persons;
  // The events of each piece of `persons`, in order.
  std::vector<std::vector<domain::PersonEvent>> events;
  // Each person's media by its cross reference; filled with `objects` only.
  std::unordered_map<std::string, std::vector<MediaReference>> media_by_reference;
  Pedigrees pedigrees;
};

// Past this many INDI records, the lines of each record are freed once read,
// so that the tree and the persons never weigh at once. Below, the caller
// frees them off the answer's path: freeing them while converting takes the
// allocator's lock from the converting threads and the writer, many times
// per record.
inline constexpr std::size_t LINES_FREED_AS_READ_PAST = 4096;

// Converts the INDI records of `records` as IndividualConverter does, into
// `result` (empty), which the caller owns so that what it holds outlives an
// error. With `objects` (the OBJE records of a zip archive's file by cross
// reference), OBJE lines are read as media and each person's media
// references are given; without, they are kept unread. Counts and warnings
// go to `report`. Past LINES_FREED_AS_READ_PAST records, the sub-lines of
// each INDI record are freed once it is read, since no later step reads
// them. Throws the DomainError of the first record, in file order, that
// is refused or that repeats the cross reference of an earlier one.
// `taken`, when given, is called after each piece of persons is added to
// `result` (with its events), in order, before the next one: the persons and
// events of the pieces given stay where they are from then on.
void convert_individuals(std::vector<arborel::gedcom::GedcomNode>& records, ImportReport& report,
                         const std::unordered_map<std::string, const arborel::gedcom::GedcomNode*>* objects,
                         ConvertedIndividuals& result, const std::function<void()>& taken = {});

}  // namespace arborel::importers::gedcom
