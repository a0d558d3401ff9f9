// Recognition of the same persons in two family graphs, for the graph editor:
// which persons of another graph are already in the tree being edited.
#pragma once

#include <string>
#include <vector>

#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_range.hpp"

namespace arborel::domain::matching {

// One proposed pair. A value; `score` rounded to two decimals; `sure` pairs
// are merged without asking the user.
struct Match {
  std::string local;    // identifier in the tree being edited
  std::string foreign;  // identifier in the other graph
  double score;
  bool sure;
  std::vector<std::string> reasons{};  // in French

  friend bool operator==(const Match&, const Match&) = default;
};

// Pairs the persons of the tree being edited (`local_persons`, which may be
// part of the tree, with the tree's graph) with those of another graph, at
// most one pair per person on each side. A foreign person whose identifier is
// a local person's with a related last name is that person ("même fiche
// (arbre copié)", 1.0); any other is compared with the local persons whose
// normalised last names share its first three code points. Pairs are assigned
// best first from DOUBTFUL_SCORE on; pairs whose parents or partners were
// recognised sure in a first assignment gain RELATIVE_BONUS once. Sure pairs
// (SURE_SCORE, more than names, no rival within RIVAL_MARGIN) come first,
// then by decreasing rounded score, then by local identifier. Changes nothing
// in its arguments; reads the graphs with lookups that never insert.
// Thread-safe.
std::vector<Match> find_matches(PersonRange local_persons, const FamilyGraph& local_graph, PersonRange foreign_persons,
                                const FamilyGraph& foreign_graph);

namespace detail {

// A pair kept for assignment: its unrounded score, identifiers, reasons and
// whether it rests on more than names.
struct Candidate {
  double score;
  std::string local;
  std::string foreign;
  std::vector<std::string> reasons;
  bool more_than_names;
};

// The one-to-one assignment of `candidates`, best score first (then local,
// then foreign identifier), from DOUBTFUL_SCORE on. A pair is sure from
// SURE_SCORE on with more than names and no close rival: no other candidate
// of either person, assigned or not, scored at most its score and above it
// minus RIVAL_MARGIN. Matches in the order of assignment.
std::vector<Match> assign(const std::vector<Candidate>& candidates);

}  // namespace detail
}  // namespace arborel::domain::matching
