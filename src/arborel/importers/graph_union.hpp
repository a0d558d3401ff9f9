// The union of another graph (another profile, or a staged file) into a
// tree: the persons the user kept are added, the persons recognised in both
// are completed (the tree wins, the other graph only fills what is missing),
// and the links and unions between added and recognised persons follow.
// Photos and document files are copied from the other graph's store as
// streams. The other graph is only read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/domain/document.hpp"
#include "arborel/domain/life_event.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/storage/file_journal.hpp"
#include "arborel/storage/repository.hpp"

namespace arborel::importers {

// The largest file copied from one store to the other.
inline constexpr std::uintmax_t MAXIMUM_COPIED_BYTES = 2147483648ULL;

// What one union changed in the tree. Counts start at 0.
struct UnionReport {
  std::int64_t added_persons = 0;
  std::int64_t completed_persons = 0;
  std::int64_t added_links = 0;
  std::int64_t added_unions = 0;
  // Links refused by a rule of the tree (cycle, third biological parent);
  // a link the tree already holds between the same two persons is not one.
  std::int64_t skipped_links = 0;

  UnionReport& operator+=(const UnionReport& other);
  friend bool operator==(const UnionReport&, const UnionReport&) = default;
};

// Writes into `target` the part of `source` that the user chose: `kept`
// (identifiers of the other graph to add; a validly matched one is
// completed instead) and `matches` (identifier in the other graph -> the
// same person's identifier in the tree; several entries may name one tree
// person, which is then completed from each in turn and written once).
// A pair is valid when both persons exist as read at the start; other pairs
// are ignored. Changed persons and unions are written one transaction each,
// everything added in one final batch. On failure the error passes on after
// the files copied for records that were not written are removed again;
// what was written before stays written. `source_files` null: nothing of
// the other graph's files is brought. Every copied file is placed through
// `journal` (of `target_files`), which the caller settles once the records
// that name them are written; without one, the union keeps its own and
// settles it at its end.
UnionReport merge_graph(storage::FamilyRepository& target, const storage::FileStore& target_files,
                        storage::FamilyRepository& source, const storage::FileStore* source_files,
                        const InsertionOrderedMap<std::string>& matches, const std::unordered_set<std::string>& kept,
                        storage::FileJournal* journal = nullptr);

namespace graph_union_detail {

// `mine` with its missing fields filled from `theirs` (names that are only
// "?" and spaces, unknown gender or status, birth and death parts, new
// professions, the source). Throws the DomainError of Person's rules.
domain::Person complete_person(const domain::Person& mine, const domain::Person& theirs);

// `mine` with its date, place and source each taken from `theirs` when
// missing. Never fails.
domain::LifeEvent complete_event(const domain::LifeEvent& mine, const domain::LifeEvent& theirs);

// What makes two events the same: kind, trimmed lower-cased title, date,
// trimmed lower-cased place.
struct EventKey {
  std::string kind;
  std::string title;
  std::optional<domain::PartialDate> date;
  std::string place;
  friend bool operator==(const EventKey&, const EventKey&) = default;
};
EventKey event_key(const domain::PersonEvent& event);

// What makes two documents the same: trimmed lower-cased title, media type,
// source URL.
struct DocumentKey {
  std::string title;
  std::string media_type;
  std::optional<std::string> source_url;
  friend bool operator==(const DocumentKey&, const DocumentKey&) = default;
};
DocumentKey document_key(const domain::Document& document);

// Copies the stored file `file_name` of `source` into `target` and returns
// the new name, or nothing when there is no name, no source store, or the
// file is missing, not a bare name, unreadable or above `maximum_bytes`.
// With a journal, the new file is placed through it.
std::optional<std::string> copy_file(const std::optional<std::string>& file_name, const storage::FileStore* source,
                                     const storage::FileStore& target,
                                     std::uintmax_t maximum_bytes = MAXIMUM_COPIED_BYTES,
                                     storage::FileJournal* journal = nullptr);

}  // namespace graph_union_detail
}  // namespace arborel::importers
