// The person list of a tree in display order, sorted in memory exactly as the
// database would sort it, with the stored names that ordered it. Built and
// changed by the repository; others read the lists it shares.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arborel/domain/person.hpp"
#include "arborel/domain/person_range.hpp"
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
  // Moves the text at `from` to `to` (a position without it), replaced by
  // `text`: the positions between shift by one.
  void move(std::size_t from, std::size_t to, std::string_view text);
  // The number of the text at `position`: below `distinct()`.
  std::uint32_t number_at(std::size_t position) const { return numbers_[position]; }
  std::size_t distinct() const { return texts_.size(); }
  const std::string& text(std::uint32_t number) const { return texts_[number]; }
  // The number of `text`, given it when new; and that number put at the
  // end: a list built from distinct texts known ahead looks each up once,
  // not once per position.
  std::uint32_t number_of(std::string_view text);
  void push_number(std::uint32_t number) { numbers_.push_back(number); }

 private:
  std::vector<std::string> texts_;                             // by number
  std::unordered_map<std::string, std::uint32_t> numbers_of_;  // by text
  std::vector<std::uint32_t> numbers_;                         // by position
};

// Every person of one state of a tree, in display order. The stored names are
// the column texts as written (a Person trims its own), so that searches and
// orders computed from them agree with SQL over the same columns. Shared read
// only once built; read in display order through `persons()` (or by
// position), without copying.
//
// Each record stays at a fixed slot, in blocks of 2^BLOCK_BITS slots, and
// the display order is a list of slot numbers: a person put in, taken out or
// moved shifts 4-byte numbers, never records. A copy shares every block and
// copies only its order list and name keys; a block shared with another list
// is copied before a change (copy on write), so a reader holding the former
// list keeps reading unchanged records.
class PersonList {
 public:
  static constexpr unsigned BLOCK_BITS = 10;

  // A record as kept: the person with its stored names and row.
  struct Entry {
    domain::Person person;
    std::string stored_first_name;
    std::string stored_last_name;
    std::int64_t rowid = 0;
  };

  PersonList();
  // Shares the blocks of `other`; the two then copy a block before changing
  // it. Copies of one list may be made on several threads at once.
  PersonList(const PersonList& other);
  PersonList& operator=(const PersonList& other);
  PersonList(PersonList&& other) noexcept;
  PersonList& operator=(PersonList&& other) noexcept;
  ~PersonList() = default;

  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  // Every person in display order, valid while this list lives unchanged.
  domain::PersonRange persons() const { return {bases_.data(), BLOCK_BITS, order_.data(), order_.size()}; }
  operator domain::PersonRange() const { return persons(); }  // NOLINT(google-explicit-constructor): a list is a range
  domain::PersonRange::iterator begin() const { return persons().begin(); }
  domain::PersonRange::iterator end() const { return persons().end(); }
  const domain::Person& operator[](std::size_t position) const { return persons()[position]; }
  const std::string& stored_first_name(std::size_t position) const { return entry(order_[position]).first_name; }
  const std::string& stored_last_name(std::size_t position) const { return entry(order_[position]).last_name; }
  std::int64_t rowid(std::size_t position) const { return entry(order_[position]).rowid; }
  // The slot of the person at `position`, and how many slots were ever used
  // (free ones included).
  std::uint32_t slot_at(std::size_t position) const { return order_[position]; }
  std::size_t slots() const { return used_; }
  // The same persons in the same order.
  friend bool operator==(const PersonList& left, const PersonList& right) { return left.persons() == right.persons(); }

  // Keeps `entry` at `slot` (the next unused slot, `slots()`, or one whose
  // person was taken out) and puts it at `position` of the order; the name
  // keys are the caller's.
  void insert(std::size_t position, std::uint32_t slot, Entry entry);
  // Takes the person at `position` out of the order and returns its record;
  // its slot is left for a later `insert`.
  domain::Person remove(std::size_t position);
  // Gives the person at `from` the record `entry` and moves it to `to` (a
  // position in the list without it); the persons between shift by one.
  void move(std::size_t from, std::size_t to, Entry entry);
  // Puts the persons in the order of slots `order` (every used slot once),
  // moving the records so that slot n holds the person at position n: a
  // walk in display order then reads the records in sequence. Only for a
  // list no other list shares blocks with (one just read).
  void sort_slots(const std::vector<std::size_t>& order);
  // Room in the order list for `persons` in all.
  void reserve(std::size_t persons) { order_.reserve(persons); }
  std::size_t capacity() const { return order_.capacity(); }
  // Every record in display order, moved out; the list is left empty.
  std::vector<domain::Person> release();

  SharedTexts first_name_keys;  // by position: the stored names folded as the name search compares them
  SharedTexts last_name_keys;

 private:
  struct Stored {
    std::string first_name;
    std::string last_name;
    std::int64_t rowid = 0;
  };
  // 2^BLOCK_BITS slots; its vectors never grow past that, so the records
  // never move. Changed only by the list whose generation is `owner`.
  struct Block {
    std::uint64_t owner = 0;
    std::vector<domain::Person> persons;
    std::vector<Stored> stored;
  };
  static constexpr std::uint32_t BLOCK_MASK = (std::uint32_t{1} << BLOCK_BITS) - 1;

  const Stored& entry(std::uint32_t slot) const { return blocks_[slot >> BLOCK_BITS]->stored[slot & BLOCK_MASK]; }
  // The block of `slot` to change, copied first when another list shares it.
  Block& own_block(std::uint32_t slot);
  void keep(std::uint32_t slot, Entry entry);

  std::vector<std::shared_ptr<Block>> blocks_;
  std::vector<const domain::Person*> bases_;  // the first record of each block
  std::vector<std::uint32_t> order_;          // slots in display order
  std::size_t used_ = 0;
  // Unique in the process; renewed on both sides of every copy, so that no
  // list changes a block another one holds. Atomic for copies made at once.
  mutable std::atomic<std::uint64_t> generation_;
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
std::vector<std::size_t> display_order(const std::vector<std::string_view>& last_names,
                                       const std::vector<std::string_view>& first_names);

// Every person of the tree on `connection`, with professions and situations,
// in display order, with stored names and row ids; the name keys are left
// empty. Each person's slot is its position. The caller holds the
// connection in one read (or write) transaction and its mutex. `visit`,
// when given, is called on each person row with its record before the next
// row is read, for what else the caller keeps of the row. The order list is given room for `room` more persons. Throws
// what reading a stored row throws (DomainError, InvalidValue).
PersonList read_person_list(Connection& connection,
                            const std::function<void(Statement& row, const PersonList::Entry& read)>& visit = nullptr,
                            std::size_t room = 0);

// Gives the order of `list` room for at least `room` more persons when it
// has less.
void keep_room(PersonList& list, std::size_t room);

}  // namespace arborel::storage
