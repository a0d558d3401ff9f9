// The person list of a tree in display order, sorted in memory exactly as the
// database would sort it, with the stored names that ordered it. Internal to
// the repository.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/domain/person.hpp"
#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// Every person of one state of a tree, in display order. The stored names are
// the column texts as written (a Person trims its own), so that searches and
// orders computed from them agree with SQL over the same columns. Shared read
// only once built.
struct PersonList {
  std::vector<domain::Person> persons;
  std::vector<std::string> stored_first_names;  // by position in `persons`
  std::vector<std::string> stored_last_names;
  std::vector<std::int64_t> rowids;          // the rows' order in the table, which breaks ties of names
  std::vector<std::string> first_name_keys;  // the stored names folded as the name search compares them
  std::vector<std::string> last_name_keys;
};

// Whether the person stored with names (`last`, `first`) at `rowid` comes
// before the other in display order.
bool displayed_before(std::string_view last, std::string_view first, std::int64_t rowid, std::string_view other_last,
                      std::string_view other_first, std::int64_t other_rowid);

// Whether `text` sorts before `other` under SQLite's NOCASE collation: bytes
// compared with the letters A to Z read as lower case, a prefix first.
int compare_nocase(std::string_view text, std::string_view other);

// The positions 0..n-1 of persons given by their stored names, sorted stably
// in display order: known last names before "?", then the last name under
// NOCASE, then known first names before "?", then the first name under
// NOCASE; equal names keep their given order, as the database keeps the
// order of the rows it sorts.
std::vector<std::size_t> display_order(const std::vector<std::string>& last_names,
                                       const std::vector<std::string>& first_names);

// Every person of the tree on `connection`, with professions and situations,
// in display order, with stored names and row ids; the name keys are left
// empty. The caller holds the connection in one read (or write) transaction
// and its mutex. `visit`, when given, is called on each person row as soon
// as its person is the last of the list (still in table order), for what
// else the caller keeps of the row. Throws what reading a stored row throws
// (DomainError, InvalidValue).
PersonList read_person_list(Connection& connection,
                            const std::function<void(Statement& row, const PersonList& read)>& visit = nullptr);

}  // namespace arborel::storage
