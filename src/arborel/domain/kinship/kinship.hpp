// The kinship of two persons, worked out from the family graph alone (never
// from dates, so an uncle younger than his nephew is still an uncle): blood
// relations through closest common ancestors, direct partnerships, affinity
// through one union, and step-siblings.
//
// Throughout, A is the person given first (the point of view) and B the
// person given second (the person named): a relationship names B as seen
// from A. Only filiation links (biological, and adoptive when asked) make
// kinship; care links (foster, guardian) never do.
//
// Every operation is a pure function of the graph it is given: nothing is
// cached between calls and the graph is only read, so any number of threads
// may search one shared graph at once as long as nobody changes it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/base/enumeration.hpp"

namespace arborel::domain {
class FamilyGraph;
}

namespace arborel::domain::kinship {

struct RelationshipCategoryTraits {
  enum Value : unsigned char { CONSANGUINITY, PARTNERSHIP, AFFINITY };
  static constexpr std::string_view NAME = "RelationshipCategory";
  static constexpr std::string_view DESCRIPTION = "Family of a relationship.";
  static constexpr std::array<std::string_view, 3> TEXTS{"consanguinity", "partnership", "affinity"};
};
// The family of a relationship: blood, a union between the two persons, or
// a relation through one union (in-laws, step-relatives, step-siblings).
using RelationshipCategory = Enumeration<RelationshipCategoryTraits>;

// At most this many upward paths are followed for one (person reached,
// distance, child it is reached from): enough alternatives to find lines that
// meet only at the ancestor, while a collapsed pedigree, whose paths double
// at each generation, stays polynomial.
inline constexpr int MAXIMUM_PATH_VARIANTS = 4;

// The most relationships `relationships_between` returns for one pair.
inline constexpr std::size_t MAXIMUM_RELATIONSHIPS = 20;

// One blood relation of A and B: two upward lines, from A and from B, that
// meet only at their closest common ancestors. A value.
struct BloodPath {
  // Generations from A up to the common ancestors; 0 when A is the ancestor.
  int up_from_first;
  // Generations from B up to the common ancestors; 0 when B is the ancestor.
  int up_from_second;
  // One person, or a couple (more only when both branch children share more
  // parents, adoptive ones included), in ascending text order.
  std::vector<std::string> common_ancestors;
  // The child of the common ancestors on A's line; absent when A is the ancestor.
  std::optional<std::string> first_branch_child;
  // The same on B's line; absent when B is the ancestor.
  std::optional<std::string> second_branch_child;
  // The relation certainly goes through one parent only: both branch
  // children have another recorded parent, and these differ.
  bool half;

  // The degree of kinship in French civil law: generations on both sides
  // (a parent 1, a sibling 2, an uncle 3, a first cousin 4).
  int civil_degree() const { return up_from_first + up_from_second; }

  friend bool operator==(const BloodPath&, const BloodPath&) = default;
};

// One named relationship of B to A. A value. Which fields are filled depends
// on the category: a blood relation fills the distances, the degree, the
// common ancestors and `half`; a partnership only `ended`; an affinity the
// distances (measured from the partner or relative it goes through), the
// common ancestors of its blood part, `through_identifier` and `ended`.
struct Relationship {
  RelationshipCategory category;
  // The French label naming B as seen from A ("grand-mère", "épouse").
  std::string label;
  std::optional<int> civil_degree;
  std::optional<int> up_from_first;
  std::optional<int> up_from_second;
  std::vector<std::string> common_ancestors;
  // The partner or relative an affinity goes through.
  std::optional<std::string> through_identifier;
  bool half = false;
  // A union on the way ended by divorce or separation.
  bool ended = false;

  friend bool operator==(const Relationship&, const Relationship&) = default;
};

// Every blood relation of `first` (A) and `second` (B), closest first: by
// civil degree, then fewer generations from A, full before half, then by
// common ancestors. Empty when A and B are the same person or share no known
// ancestor; a person the graph does not hold has no ancestor but themself.
// A collapsed pedigree gives one path per distinct pair of lines. Adoptive
// links count as filiation when `include_adoptive` is true. Never throws of
// its own; ends also on a graph that holds a filiation cycle, by leaving out
// the links that close it.
std::vector<BloodPath> blood_paths(const FamilyGraph& graph, std::string_view first, std::string_view second,
                                   bool include_adoptive = true);

// Every known relationship of `second` (B) to `first` (A), at most
// MAXIMUM_RELATIONSHIPS of them: the blood relations (closest first), then
// one partnership per union joining them (in the graph's order of A's
// unions), then, only when there is no blood relation, the affinities: B a
// blood relative of a partner of A, B a partner of a blood relative of A, and
// B a step-sibling (a child of a partner of A's parent, without a parent in
// common), those through a union that did not end first, then by fewer
// generations. Empty for the same identifier twice. Never throws of its own;
// errors of the graph or of the labels reach the caller.
std::vector<Relationship> relationships_between(const FamilyGraph& graph, std::string_view first,
                                                std::string_view second, bool include_adoptive = true);

// The same searches over one graph, keeping their working memory from one
// call to the next: for many pairs of one graph (every member of a
// neighbourhood), each search then allocates almost nothing of its own. The
// same answers as the functions above. Not safe to share between threads:
// one per thread. The graph must outlive it and stay unchanged meanwhile.
class KinshipSearch {
 public:
  explicit KinshipSearch(const FamilyGraph& graph);
  KinshipSearch(const KinshipSearch&) = delete;
  KinshipSearch& operator=(const KinshipSearch&) = delete;
  ~KinshipSearch();

  std::vector<BloodPath> blood_paths(std::string_view first, std::string_view second, bool include_adoptive = true);
  std::vector<Relationship> relationships_between(std::string_view first, std::string_view second,
                                                  bool include_adoptive = true);

 private:
  struct Workspace;
  std::unique_ptr<Workspace> workspace_;
};

}  // namespace arborel::domain::kinship
