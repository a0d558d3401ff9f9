// Reads of a whole tree in pieces: walks that hand each row to a visitor,
// and reads of the records of a list of identifiers.
#include <algorithm>
#include <set>

#include "arborel/storage/piece_reader.hpp"
#include "arborel/storage/record_rows.hpp"
#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

void PieceReader::for_each_person_key(bool with_documents, const std::function<void(const PersonKey&)>& visit) {
  MutexLock guard(database_.mutex());
  HeldConnectionMutex held(database_.connection());
  // NOT INDEXED: the rows come in table order, as all_persons reads them
  // before it sorts them (equal names keep that order).
  auto rows = database_.connection().prepare(
      std::string("SELECT identifier, first_name, last_name, gender, photo_file_name IS NOT NULL, birth_age, "
                  "birth_age_reference, ") +
      (with_documents ? "EXISTS (SELECT 1 FROM documents WHERE person_identifier = persons.identifier)" : "0") +
      " FROM persons NOT INDEXED");
  while (rows.step()) {
    PersonKey key{.identifier = rows.text_view(0),
                  .first_name = rows.text_view(1),
                  .last_name = rows.text_view(2),
                  .gender = domain::Gender::from_text(rows.text_view(3)),
                  .has_photo = integer(rows.view(4)) != 0,
                  .has_documents = integer(rows.view(7)) != 0};
    if (auto reference = optional_text(rows.view(6)); reference && !reference->empty()) {
      auto age = optional_integer(rows.view(5));
      auto parsed = domain::AgeReference::parse(*reference);
      if (age && parsed) {
        key.birth_age = static_cast<int>(*age);
        key.birth_age_reference = std::move(parsed);
      }
    }
    visit(key);
  }
}

void PieceReader::for_each_parent_link(
    const std::function<void(std::string_view, std::string_view, domain::ParentLinkKind)>& visit) {
  MutexLock guard(database_.mutex());
  HeldConnectionMutex held(database_.connection());
  auto rows =
      database_.connection().prepare("SELECT parent_identifier, child_identifier, kind FROM parent_links NOT INDEXED");
  while (rows.step()) visit(rows.text_view(0), rows.text_view(1), domain::ParentLinkKind::from_text(rows.text_view(2)));
}

void PieceReader::for_each_union(const std::function<void(const domain::Union&)>& visit) {
  MutexLock guard(database_.mutex());
  HeldConnectionMutex held(database_.connection());
  auto statement = database_.connection().prepare("SELECT * FROM unions");
  UnionRows rows(statement);
  while (rows.step()) visit(rows.union_());
}

void PieceReader::for_each_external_reference(
    const std::function<void(std::string_view, std::string_view, std::string_view)>& visit) {
  MutexLock guard(database_.mutex());
  HeldConnectionMutex held(database_.connection());
  auto rows = database_.connection().prepare(
      "SELECT person_identifier, source, reference FROM external_references ORDER BY rowid");
  while (rows.step()) visit(rows.text_view(0), rows.text_view(1), rows.text_view(2));
}

std::vector<domain::Person> PieceReader::person_piece(const std::vector<std::string>& identifiers) {
  std::vector<domain::Person> found;
  if (identifiers.empty()) return found;
  {
    MutexLock guard(database_.mutex());
    HeldConnectionMutex held(database_.connection());
    const SqlValue list = json_text_array(identifiers);
    TextMap<std::vector<std::string>> professions;
    auto profession_rows = database_.connection().prepare(
        "SELECT person_identifier, name FROM professions WHERE person_identifier IN (SELECT value FROM json_each(?)) "
        "ORDER BY person_identifier, position");
    profession_rows.bind(1, list);
    while (profession_rows.step()) {
      professions[std::string(profession_rows.text_view(0))].emplace_back(profession_rows.text_view(1));
    }
    auto situations = PersonStore::situations_by_person(database_.connection(), identifiers);
    static const std::set<domain::PersonSituation> NONE;
    auto statement =
        database_.connection().prepare("SELECT * FROM persons WHERE identifier IN (SELECT value FROM json_each(?))");
    statement.bind(1, list);
    PersonRows rows(statement);
    while (rows.step()) {
      auto identifier = rows.identifier();
      auto own_professions = professions.find(identifier);
      auto own_situations = situations.find(identifier);
      found.push_back(rows.person(
          own_professions == professions.end() ? std::vector<std::string>{} : std::move(own_professions->second),
          own_situations == situations.end() ? NONE : own_situations->second));
    }
  }
  std::unordered_map<std::string_view, std::size_t> position;
  for (std::size_t index = 0; index < found.size(); ++index) position.emplace(found[index].identifier(), index);
  std::vector<domain::Person> persons;
  persons.reserve(identifiers.size());
  for (const auto& identifier : identifiers) {
    if (auto entry = position.find(identifier); entry != position.end())
      persons.push_back(std::move(found[entry->second]));
  }
  return persons;
}

std::vector<domain::Union> PieceReader::get_unions(const std::vector<std::string>& identifiers) {
  std::unordered_map<std::string, domain::Union> found;
  if (!identifiers.empty()) {
    MutexLock guard(database_.mutex());
    auto statement =
        database_.connection().prepare("SELECT * FROM unions WHERE identifier IN (SELECT value FROM json_each(?))");
    statement.bind(1, json_text_array(identifiers));
    UnionRows rows(statement);
    while (rows.step()) {
      auto union_ = rows.union_();
      std::string identifier = union_.identifier();
      found.insert_or_assign(std::move(identifier), std::move(union_));
    }
  }
  std::vector<domain::Union> unions;
  unions.reserve(identifiers.size());
  for (const auto& identifier : identifiers) {
    if (auto entry = found.find(identifier); entry != found.end()) unions.push_back(entry->second);
  }
  return unions;
}

arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>> PieceReader::events_of_persons(
    const std::vector<std::string>& identifiers) {
  arborel::InsertionOrderedMap<std::vector<domain::PersonEvent>> result;
  if (identifiers.empty()) return result;
  // In table order within each person, as events_by_person reads them.
  auto rows =
      database_.query("SELECT * FROM events WHERE person_identifier IN (SELECT value FROM json_each(?)) ORDER BY rowid",
                      SqlValues{json_text_array(identifiers)});
  for (const auto& row : rows) {
    auto event = person_event_from_row(row);
    result[event.person_identifier()].push_back(std::move(event));
  }
  for (const auto& entry : result) {
    std::ranges::stable_sort(result[entry.first], {},
                             [](const domain::PersonEvent& event) { return event.sort_key(); });
  }
  return result;
}

arborel::InsertionOrderedMap<std::vector<domain::Document>> PieceReader::documents_of_persons(
    const std::vector<std::string>& identifiers) {
  arborel::InsertionOrderedMap<std::vector<domain::Document>> result;
  if (identifiers.empty()) return result;
  auto rows = database_.query(
      "SELECT * FROM documents WHERE person_identifier IN (SELECT value FROM json_each(?)) ORDER BY created_at, rowid",
      SqlValues{json_text_array(identifiers)});
  for (const auto& row : rows) {
    auto document = document_from_row(row);
    result[document.person_identifier()].push_back(std::move(document));
  }
  return result;
}

}  // namespace arborel::storage
