// A graph prepared for person matching: the normalised names of the persons
// taking part and their relatives among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_range.hpp"

namespace arborel::domain::matching::detail {

// How relatives are compared: (first word of the first names, or "";
// normalised last name).
using NameKey = std::pair<std::string_view, std::string_view>;

// The year of a birth or death date as matching reads it. `present` is false
// when the event has no date.
struct YearView {
  std::int16_t year = 0;  // 1 to 9999 when present
  bool present = false;
  bool vague = false;
};

// The year of the event's date as matching reads it.
YearView year_view(const LifeEvent& event);

// The words of a normalised text (see `normalize`), in order; none for "".
std::vector<std::string> words_of(const std::string& normal);

// One side of a matching run. Persons are addressed by their position: the
// order of the given persons, a later person with an identifier already seen
// replacing the earlier one in its place.
//
// The side refers to the caller's persons and graph, which must outlive it and
// stay unchanged; it never modifies them. Not thread-safe: relatives are
// looked up in the graph on first request and kept, so a side belongs to the
// one run that built it.
class Side {
 public:
  Side(PersonRange persons, const FamilyGraph& graph);
  // The same over persons held elsewhere, in the order given.
  Side(const std::vector<const Person*>& persons, const FamilyGraph& graph);
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;

  std::size_t size() const { return entries_.size(); }
  const Person& person(std::size_t index) const { return *entries_[index].person; }
  const std::string& identifier(std::size_t index) const { return entries_[index].person->identifier(); }
  const FamilyGraph& graph() const { return graph_; }
  // The position of the person with `identifier`, if it takes part.
  std::optional<std::size_t> find(std::string_view identifier) const;

  // The normalised last name without any space ("De La Fontaine" gives
  // "delafontaine"); "" when nothing is left.
  const std::string& last(std::size_t index) const { return last_names_[entries_[index].last]; }
  // The words of the normalised first names, in the order written.
  const std::vector<std::string>& first(std::size_t index) const { return first_names_[entries_[index].first]; }
  // Equal numbers within one side for equal `last` (and `first`) values.
  std::uint32_t last_number(std::size_t index) const { return entries_[index].last; }
  std::uint32_t first_number(std::size_t index) const { return entries_[index].first; }
  // How many different `first` values the side holds (numbers run from 0).
  std::size_t first_name_count() const { return first_names_.size(); }
  // Equal numbers within one side for equal first words of `first`; NO_WORD
  // when `first` is empty.
  std::uint32_t first_word_number(std::size_t index) const { return first_words_[entries_[index].first]; }
  static constexpr std::uint32_t NO_WORD = UINT32_MAX;

  // The normalised text before the first comma of the birth place; absent
  // when the place is absent or empty.
  const std::string* birth_place_key(std::size_t index) const {
    return entries_[index].place == NO_PLACE ? nullptr : &places_[entries_[index].place];
  }
  const YearView& birth_year(std::size_t index) const { return facts_[index].birth; }
  const YearView& death_year(std::size_t index) const { return facts_[index].death; }
  Gender gender(std::size_t index) const { return facts_[index].gender; }

  // Relatives who take part in this side, as positions. Parents: biological
  // ones first, then adoptive ones (care links never); children: biological
  // and adoptive; partners: the other partner of each union, repeated for
  // each union with the same person.
  const std::vector<std::size_t>& parents(std::size_t index) const { return relatives(index).parents; }
  const std::vector<std::size_t>& children(std::size_t index) const { return relatives(index).children; }
  const std::vector<std::size_t>& partners(std::size_t index) const { return relatives(index).partners; }

  // The same, by identifier: any identifier, known to the side or not.
  std::vector<std::string> parents_of(std::string_view identifier) const;
  std::vector<std::string> children_of(std::string_view identifier) const;
  std::vector<std::string> partners_of(std::string_view identifier) const;

  NameKey name_key(std::size_t index) const;

 private:
  struct Relatives {
    std::vector<std::size_t> parents;
    std::vector<std::size_t> children;
    std::vector<std::size_t> partners;
  };
  struct Entry {
    const Person* person;
    std::uint32_t last;
    std::uint32_t first;
    std::uint32_t place;  // NO_PLACE when the birth place is absent or empty
  };
  static constexpr std::uint32_t NO_PLACE = UINT32_MAX;
  // What the cheap tests of a pair read, packed apart from the rest so that
  // the tests of many pairs stay in the cache.
  struct Facts {
    Gender gender;
    YearView birth;
    YearView death;
  };

  const Relatives& relatives(std::size_t index) const;
  Relatives relatives_of(std::string_view identifier) const;
  std::vector<std::string> identifiers(const std::vector<std::size_t>& positions) const;

  const FamilyGraph& graph_;
  std::vector<Entry> entries_;
  std::vector<Facts> facts_;
  std::unordered_map<std::string_view, std::size_t> positions_;  // views of the persons' identifiers
  std::vector<std::string> last_names_;
  std::vector<std::string> places_;
  std::vector<std::vector<std::string>> first_names_;
  std::vector<std::uint32_t> first_words_;  // by first-name number
  mutable std::vector<std::optional<Relatives>> relatives_;
  // The side's position of each person of the graph, ABSENT for those that
  // take no part: by graph index for a side of a good part of the graph,
  // else by a map (a side of a few persons in a graph of a million would
  // fill megabytes for them).
  static constexpr std::size_t ABSENT = SIZE_MAX;
  std::vector<std::size_t> side_positions_;
  std::unordered_map<PersonIndex, std::size_t> few_positions_;
  std::size_t side_position(PersonIndex person) const;
};

}  // namespace arborel::domain::matching::detail
