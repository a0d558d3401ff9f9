// The values the graph views place persons by, taken from one state of a
// profile and completed outside the repository's lock. Internal to the
// repository and its callers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "arborel/domain/chronology/birth_years.hpp"
#include "arborel/domain/chronology/generations.hpp"
#include "arborel/domain/family_graph.hpp"
#include "arborel/storage/person_list.hpp"

namespace arborel::storage {

// The values of one state that the graph views place persons by: the person
// list, the graph, and the generation rows and birth years computed from
// them (null until computed; `complete_chronology` computes them on any
// thread, outside the repository's lock). `epoch` names what the rows and
// years of the live state were last dropped for: a state whose epoch is the
// same has the same rows and years.
//
// The rows and years come either as maps by identifier or, as computed for
// the whole graph, placed by the graph's person numbers (`placed`, which
// holds both): a whole-graph answer reads them by number, and the maps are
// made only for the views that ask for them.
struct ChronologyValues {
  std::shared_ptr<const PersonList> persons;
  std::shared_ptr<const domain::FamilyGraph> graph;
  std::shared_ptr<const domain::chronology::GenerationRows> rows;
  std::shared_ptr<const domain::chronology::BirthYears> years;
  std::shared_ptr<const domain::chronology::Placement> placed;  // over `graph`
  int year = 0;                                                 // the current year the birth years are bounded by
  std::uint64_t epoch = 0;

  // Whether both the rows and the years are given, in either form.
  bool complete() const { return placed || (rows && years); }
};

// Computes what `values` lacks, from its persons and graph: the values
// LiveState::generations and LiveState::birth_years give for that state,
// placed by number when neither is known yet (and the persons are those the
// graph files), else as maps. Reads shared values only; may run on any
// thread.
void complete_chronology(ChronologyValues& values);

// How many distinct generation rows the graph of one state gives: the count
// kept for it (none until counted; `complete_generation_count` counts it on
// any thread, outside the repository's lock) and the graph it is counted on.
// `epoch` is that of ChronologyValues.
struct GenerationCountValues {
  std::shared_ptr<const domain::FamilyGraph> graph;
  std::optional<std::size_t> count;
  std::uint64_t epoch = 0;
};

// Counts the rows of `values` when not counted: the layering of the graph's
// persons with a gender entry, which in a state's graph are exactly its
// listed persons, given by their numbers in the graph (no identifier copied
// nor looked up). Reads shared values only; may run on any thread.
void complete_generation_count(GenerationCountValues& values);

}  // namespace arborel::storage
