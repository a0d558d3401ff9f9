// The in-memory index of one family tree: parents, children, siblings,
// unions, ancestors and genders, and the rules that keep its parent links
// consistent.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "arborel/domain/enumerations.hpp"
#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/domain/parent_link.hpp"
#include "arborel/domain/union.hpp"

namespace arborel::domain {

// The largest number of biological parents a person may have.
inline constexpr int MAXIMUM_BIOLOGICAL_PARENTS = 2;

// Genders by person identifier.
using GenderMap = InsertionOrderedMap<Gender>;
// Parent links by person identifier.
using LinkMap = InsertionOrderedMap<std::vector<ParentLink>>;
// Unions by partner identifier.
using UnionMap = InsertionOrderedMap<std::vector<Union>>;

// The index of one tree. Filiation links (biological, adoptive) form a
// directed acyclic graph from parents to children; care links (foster,
// guardian) and unions are held apart and never make kinship.
//
// Every map keeps its keys in the order of their first insertion and every
// list its records in the order they were appended. A key of the five link
// and union maps exists only once a record was filed under it; no query ever
// adds a key. Nothing ties the maps to `genders`.
//
// Thread safety: no lock of its own. Once built it is shared read-only
// (std::shared_ptr<const FamilyGraph>): every const operation may then run
// from any number of threads at once. Adding genders or links needs
// exclusive access (a graph loaded for one import or one check).
class FamilyGraph {
 public:
  GenderMap genders;          // gender of every known person
  LinkMap parent_links;       // filiation links by child: the links to its parents
  LinkMap child_links;        // filiation links by parent: the links to its children
  LinkMap care_links;         // care links by the person cared for
  LinkMap caregiver_links;    // care links by the caregiver
  UnionMap unions;            // every union under each of its two partners

  // A graph indexing a copy of `genders`, then each of `parent_links` through
  // `add_link`, then each union under its first and its second partner, in
  // the order given. Checks nothing: a record given twice is indexed twice.
  static FamilyGraph build(GenderMap genders, const std::vector<ParentLink>& parent_links,
                           const std::vector<Union>& unions);

  // Files `link` under its child and its parent: in `parent_links` and
  // `child_links` for a filiation link, in `care_links` and `caregiver_links`
  // for a care link. Applies no rule; call `check_new_parent_link` first.
  void add_link(const ParentLink& link);

  // The person's gender; UNKNOWN when the graph does not know the person.
  Gender gender_of(std::string_view identifier) const;

  // The person's filiation parents: biological parents first, then adoptive
  // ones (only biological ones when `include_adoptive` is false), each group
  // in the order the links were added. Repeats are kept.
  std::vector<std::string> parents_of(std::string_view identifier, bool include_adoptive = true) const;

  // The person's biological and adoptive children, in the order the links
  // were added. Repeats are kept.
  std::vector<std::string> children_of(std::string_view identifier) const;

  // Every union the person took part in, in the order they were added.
  std::vector<Union> unions_of(std::string_view identifier) const;

  // The persons sharing at least one filiation parent with the person,
  // without repeats and never the person itself, in order of first
  // appearance (parents in `parents_of` order, then their children).
  std::vector<std::string> siblings_of(std::string_view identifier) const;

  // The person itself and every ancestor through filiation links (only
  // biological ones when `include_adoptive` is false). Ends on any data,
  // cycles included.
  std::unordered_set<std::string> ancestors_of(std::string_view identifier, bool include_adoptive = true) const;

  // Returns when `link` may be added; changes nothing and does not add it.
  // Throws DomainError, checking in this order:
  // - "Un lien existe déjà entre ces deux personnes." when the child already
  //   has a link of any kind from the same parent;
  // - (care links are then accepted)
  // - "Ce lien créerait un cycle : une personne serait son propre ancêtre."
  //   when the child is the parent or one of the parent's ancestors;
  // - (adoptive links are then accepted)
  // - "Une personne a au plus deux parents biologiques." when the child
  //   already has MAXIMUM_BIOLOGICAL_PARENTS biological parents.
  void check_new_parent_link(const ParentLink& link) const;
};

}  // namespace arborel::domain
