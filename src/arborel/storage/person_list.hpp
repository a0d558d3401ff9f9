// The person list of a tree in display order, sorted in memory exactly as the
// database would sort it, with the stored names that ordered it. Internal to
// the repository.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arborel/domain/person.hpp"
#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// One text per person where few texts are distinct (the folded names of a
// tree): each distinct text is held once and every position holds its
// number, so a search decides each distinct text once. A text that no
// position holds any more keeps its number until the list is built again.
class SharedTexts {
 public:
  std::size_t size() const { return numbers_.size(); }
  void reserve(std::size_t positions) { numbers_.reserve(positions); }
  std::string_view operator[](std::size_t position) const { return texts_[numbers_[position]]; }
  void push_back(std::string_view text) { numbers_.push_back(number_of(text)); }
  void insert(std::size_t position, std::string_view text);
  void erase(std::size_t position);
  // The number of the text at `position`: below `distinct()`.
  std::uint32_t number_at(std::size_t position) const { return numbers_[position]; }
  std::size_t distinct() const { return texts_.size(); }
  const std::string& text(std::uint32_t number) const { return texts_[number]; }

 private:
  std::uint32_t number_of(std::string_view text);

  std::vector<std::string> texts_;                             // by number
  std::unordered_map<std::string, std::uint32_t> numbers_of_;  // by text
  std::vector<std::uint32_t> numbers_;                         // by position
};

// Every person of one state of a tree, in display order. The stored names are
// the column texts as written (a Person trims its own), so that searches and
// orders computed from them agree with SQL over the same columns. Shared read
// only once built.
struct PersonList {
  std::vector<domain::Person> persons;
  std::vector<std::string> stored_first_names;  // by position in `persons`
  std::vector<std::string> stored_last_names;
  std::vector<std::int64_t> rowids;  // the rows' order in the table, which breaks ties of names
  SharedTexts first_name_keys;       // the stored names folded as the name search compares them
  SharedTexts last_name_keys;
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
// else the caller keeps of the row. The lists are given room for `room`
// more persons, so that as many can be put in without moving every record
// to a larger block. Throws what reading a stored row throws (DomainError,
// InvalidValue).
PersonList read_person_list(Connection& connection,
                            const std::function<void(Statement& row, const PersonList& read)>& visit = nullptr,
                            std::size_t room = 0);

// Gives the lists of `list` room for at least `room` more persons when they
// have less.
void keep_room(PersonList& list, std::size_t room);

}  // namespace arborel::storage
