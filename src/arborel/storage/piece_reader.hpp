// Reads of a whole tree in pieces, for readers that must not hold it at once (an export).
//
// Thread safety: works over its ProfileDatabase and keeps its rules; every
// operation may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/domain/age_reference.hpp"
#include "arborel/domain/document.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/domain/union.hpp"
#include "arborel/storage/person_store.hpp"
#include "arborel/storage/profile_database.hpp"
#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

// The rowids from `first` to `last`, both included: a walk over a part of a
// table, in the table's order. Walks over consecutive parts visit the rows
// of a walk over the whole table, in its order.
struct RowSpan {
  std::int64_t first = std::numeric_limits<std::int64_t>::min();
  std::int64_t last = std::numeric_limits<std::int64_t>::max();
};

class PieceReader {
 public:
  PieceReader(ProfileDatabase& database, PersonStore& persons) : database_(database), persons_(persons) {}

  // For readers that must not hold the whole tree at once (an export). Each
  // call is one read under the lock; no snapshot spans two calls. The views
  // handed to a visitor hold during that call only; a visitor must not call
  // the repository.

  // One person row as a walk over every person sees it.
  struct PersonKey {
    std::int64_t row = 0;  // the row's rowid, for persons_at
    std::string_view identifier;
    std::string_view first_name;  // as stored, untrimmed
    std::string_view last_name;
    domain::Gender gender;
    bool has_photo = false;  // a photo file name is stored
    bool has_documents = false;
    // The stated age of an age rule and its reference; both absent when the
    // stored reference text is empty or not a reference.
    std::optional<int> birth_age{};
    std::optional<domain::AgeReference> birth_age_reference{};
  };

  // Calls `visit` with every person, in table order (the order all_persons
  // sorts from); `has_documents` is read only `with_documents`.
  void for_each_person_key(bool with_documents, const std::function<void(const PersonKey&)>& visit);

  // Calls `visit` with every parent link (parent, child, kind) in the order
  // load_graph adds them.
  void for_each_parent_link(
      const std::function<void(std::string_view, std::string_view, domain::ParentLinkKind)>& visit);

  // One union row as a walk over every union sees it.
  struct UnionKey {
    std::int64_t row = 0;  // the row's rowid, for unions_at
    std::string_view identifier;
    std::string_view first_partner;
    std::string_view second_partner;
    std::optional<int> start_year{};         // the year of the start date, if any
    std::optional<std::string_view> xref{};  // the "_xref" of its kept lines
  };

  // Calls `visit` with every union, in the order load_graph adds them.
  void for_each_union(const std::function<void(const UnionKey&)>& visit);

  // Calls `visit` once with the identifier of each person that has events
  // (has professions).
  void for_each_event_holder(const std::function<void(std::string_view)>& visit);
  void for_each_profession_holder(const std::function<void(std::string_view)>& visit);

  // Calls `visit` with every external reference (person, source, reference),
  // oldest first.
  void for_each_external_reference(
      const std::function<void(std::string_view, std::string_view, std::string_view)>& visit);

  // The persons stored at the rowids `rows`, one entry per row in that
  // order (empty for a row no longer stored), without their situations and
  // with their professions when named in `with_professions` (read for those
  // only). A rowid may have been given to another person since it was read:
  // the caller checks the identifier.
  std::vector<std::optional<domain::Person>> persons_at(const std::vector<std::int64_t>& rows,
                                                        const std::vector<std::string>& with_professions);

  // Calls `visit` with each person still stored at one of the rowids
  // `rows`, in increasing rowid order: its rowid, its row read in place
  // (valid during the call) and its stored professions, in order, when
  // named in `with_professions` (read for those only). As with persons_at,
  // the caller checks the identifier.
  using PersonAtVisit =
      std::function<void(std::int64_t row, const PersonRows& person, std::vector<std::string>& professions)>;
  void for_each_person_at(const std::vector<std::int64_t>& rows, const std::vector<std::string>& with_professions,
                          const PersonAtVisit& visit);

  // The unions stored at the rowids `rows`; as persons_at.
  std::vector<std::optional<domain::Union>> unions_at(const std::vector<std::int64_t>& rows);

  // The events of the persons of `identifiers` by person, each list
  // chronological (as events_by_person); persons without events are not keys.
  arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>> events_of_persons(
      const std::vector<std::string>& identifiers);

  // The same walks and reads on `reader`, a connection of the file that the
  // calling thread alone uses meanwhile (ProfileDatabase::StateReaders),
  // without the lock: they see the state of its read transaction. The
  // person and parent link walks may be given a part of their table.
  static void for_each_person_key(Connection& reader, bool with_documents,
                                  const std::function<void(const PersonKey&)>& visit, RowSpan rows = {});
  static void for_each_parent_link(
      Connection& reader, const std::function<void(std::string_view, std::string_view, domain::ParentLinkKind)>& visit,
      RowSpan rows = {});
  // The rowids of the persons (of the parent links) on `reader`, from the
  // smallest to the largest; nothing for an empty table.
  static std::optional<RowSpan> person_rows(Connection& reader);
  static std::optional<RowSpan> parent_link_rows(Connection& reader);
  static void for_each_union(Connection& reader, const std::function<void(const UnionKey&)>& visit);
  static void for_each_event_holder(Connection& reader, const std::function<void(std::string_view)>& visit);
  static void for_each_profession_holder(Connection& reader, const std::function<void(std::string_view)>& visit);
  static void for_each_external_reference(
      Connection& reader, const std::function<void(std::string_view, std::string_view, std::string_view)>& visit);
  static std::vector<std::optional<domain::Person>> persons_at(Connection& reader,
                                                               const std::vector<std::int64_t>& rows,
                                                               const std::vector<std::string>& with_professions);
  static void for_each_person_at(Connection& reader, const std::vector<std::int64_t>& rows,
                                 const std::vector<std::string>& with_professions, const PersonAtVisit& visit);
  static std::vector<std::optional<domain::Union>> unions_at(Connection& reader, const std::vector<std::int64_t>& rows);
  static arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>> events_of_persons(
      Connection& reader, const std::vector<std::string>& identifiers);

  // The documents of the persons of `identifiers` by person, each list oldest
  // first (as documents_by_person).
  arborel::InsertionOrderedMap<std::vector<domain::Document>> documents_of_persons(
      const std::vector<std::string>& identifiers);

 private:
  ProfileDatabase& database_;
  PersonStore& persons_;
};

}  // namespace arborel::storage
