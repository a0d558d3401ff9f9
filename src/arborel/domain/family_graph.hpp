// The in-memory index of one family tree: parents, children, siblings,
// unions, ancestors and genders, and the rules that keep its parent links
// consistent.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/base/large_pages.hpp"
#include "arborel/base/shared_chunks.hpp"
#include "arborel/domain/enumerations.hpp"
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

// The dense number of a person in one graph: 0, 1, 2... in the order in
// which the graph first met the person (genders given to `build` first, then
// the persons of links and unions). Valid for that graph only.
using PersonIndex = std::uint32_t;
inline constexpr PersonIndex NO_PERSON = std::numeric_limits<PersonIndex>::max();

class FamilyGraph;

// A set of the persons of one graph that empties in constant time: the
// visited set of walks repeated many times over one graph (an ancestor walk
// per person of the tree). Each entry carries the number of the emptying it
// was made after. Not thread-safe: one per thread.
class PersonMarks {
 public:
  // Empties the set and makes room for the indices below `persons`.
  void clear(std::size_t persons) {
    if (stamps_.size() < persons) stamps_.resize(persons, 0);
    if (++current_ == 0) {  // wrapped: old stamps could match again
      std::fill(stamps_.begin(), stamps_.end(), 0);
      current_ = 1;
    }
  }
  // Marks `person`; true when it was not marked yet.
  bool insert(PersonIndex person) {
    if (stamps_[person] == current_) return false;
    stamps_[person] = current_;
    return true;
  }
  bool contains(PersonIndex person) const { return stamps_[person] == current_; }

 private:
  std::vector<std::uint32_t> stamps_;
  std::uint32_t current_ = 0;
};

namespace family_graph_detail {

// A map built from the graph on its first use and kept until the graph
// changes. Building is guarded, so readers of a shared graph may race to it;
// `reset` needs the exclusive access that every change of a graph needs.
template <typename Map>
class Materialized {
 public:
  template <typename Build>
  const Map& get(Build&& build) const {
    if (const Map* ready = ready_.load(std::memory_order_acquire)) return *ready;
    std::lock_guard guard(mutex_);
    if (!storage_) storage_ = std::make_unique<Map>(build());
    ready_.store(storage_.get(), std::memory_order_release);
    return *storage_;
  }
  void reset() {
    ready_.store(nullptr, std::memory_order_relaxed);
    storage_.reset();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::atomic<const Map*> ready_{nullptr};
  mutable std::unique_ptr<Map> storage_;
};

// The lists of one kind (parents, children, cared for, caregivers, unions)
// that hang on each person.
enum Relation : int { BY_CHILD, BY_PARENT, CARE_BY_CHILD, CARE_BY_CAREGIVER, BY_PARTNER, RELATIONS };

}  // namespace family_graph_detail

// The genders of a graph, read like a GenderMap. Lookups answer from the
// graph's index; walking the entries (begin, end, map) builds the map once.
class GenderTable {
 public:
  using const_iterator = GenderMap::const_iterator;

  GenderTable(const GenderTable&) = delete;
  GenderTable& operator=(const GenderTable&) = delete;

  // The gender under `identifier`, or nullptr. Never inserts.
  const Gender* find(std::string_view identifier) const;
  // Throws std::out_of_range when the person has no gender entry.
  const Gender& at(std::string_view identifier) const;
  bool contains(std::string_view identifier) const { return find(identifier) != nullptr; }
  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // Sets the person's gender; a new person goes last, a present one keeps
  // its place. Needs exclusive access to the graph.
  void insert_or_assign(std::string_view identifier, Gender gender);
  // Takes the person's entry out; the others keep their order. The person
  // stays known to `index_of` (a person no entry, link or union names
  // then), so that no index moves. Needs exclusive access to the graph.
  void erase(std::string_view identifier);
  // Replaces every entry by those of `genders`, in their order.
  GenderTable& operator=(const GenderMap& genders);

  // The entries in order of first insertion, as a map built on first use.
  const GenderMap& map() const;
  const_iterator begin() const { return map().begin(); }
  const_iterator end() const { return map().end(); }

 private:
  friend class FamilyGraph;
  explicit GenderTable(FamilyGraph& graph) : graph_(&graph) {}

  FamilyGraph* graph_;
  family_graph_detail::Materialized<GenderMap> cache_;
};

// One of the four link lists of a graph by person, read like a LinkMap.
// `contains`, `size` and `empty` answer from the graph's index; `find`, `at`
// and walking the entries build the map once (the index interface of
// FamilyGraph reads the same lists without it).
template <typename Record>
class RecordTable {
 public:
  using Map = InsertionOrderedMap<std::vector<Record>>;
  using const_iterator = typename Map::const_iterator;

  RecordTable(const RecordTable&) = delete;
  RecordTable& operator=(const RecordTable&) = delete;

  // The records under `identifier`, or nullptr. Never inserts.
  const std::vector<Record>* find(std::string_view identifier) const { return map().find(identifier); }
  const std::vector<Record>& at(std::string_view identifier) const { return map().at(identifier); }
  // A copy of the records under `identifier` (empty when none), read from
  // the person's own chain: unlike `find`, it never builds the table's map,
  // which for a large tree costs more than everything one person needs.
  std::vector<Record> records_of(std::string_view identifier) const;
  bool contains(std::string_view identifier) const;
  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // The lists in order of each key's first record, as a map built on first
  // use.
  const Map& map() const;
  const_iterator begin() const { return map().begin(); }
  const_iterator end() const { return map().end(); }

 private:
  friend class FamilyGraph;
  RecordTable(FamilyGraph& graph, family_graph_detail::Relation relation) : graph_(&graph), relation_(relation) {}

  FamilyGraph* graph_;
  family_graph_detail::Relation relation_;
  family_graph_detail::Materialized<Map> cache_;
};

using LinkTable = RecordTable<ParentLink>;
using UnionTable = RecordTable<Union>;

// The index of one tree. Filiation links (biological, adoptive) form a
// directed acyclic graph from parents to children; care links (foster,
// guardian) and unions are held apart and never make kinship.
//
// Every person is interned once into a dense PersonIndex; each list hangs on
// its person as a chain through arrays, so building and walking make no text
// and no allocation per link. The six tables keep the keyed view of the same
// lists: every table keeps its keys in the order of their first insertion
// and every list its records in the order they were appended. A key of the
// five link and union tables exists only once a record was filed under it;
// no query ever adds a key. Nothing ties the tables to `genders`.
//
// Thread safety: no lock of its own. Once built it is shared read-only
// (std::shared_ptr<const FamilyGraph>): every const operation may then run
// from any number of threads at once. Adding genders or links needs
// exclusive access (a graph loaded for one import or one check).
class FamilyGraph {
 public:
  FamilyGraph();
  FamilyGraph(const FamilyGraph& other);
  FamilyGraph(FamilyGraph&& other) noexcept;
  FamilyGraph& operator=(const FamilyGraph& other);
  FamilyGraph& operator=(FamilyGraph&& other) noexcept;
  ~FamilyGraph();

  GenderTable genders;        // gender of every known person
  LinkTable parent_links;     // filiation links by child: the links to its parents
  LinkTable child_links;      // filiation links by parent: the links to its children
  LinkTable care_links;       // care links by the person cared for
  LinkTable caregiver_links;  // care links by the caregiver
  UnionTable unions;          // every union under each of its two partners

  // A graph indexing `genders`, then each of `parent_links` through
  // `add_link`, then each union under its first and its second partner, in
  // the order given. Checks nothing: a record given twice is indexed twice.
  static FamilyGraph build(const GenderMap& genders, const std::vector<ParentLink>& parent_links,
                           const std::vector<Union>& unions);

  // Files `link` under its child and its parent: in `parent_links` and
  // `child_links` for a filiation link, in `care_links` and `caregiver_links`
  // for a care link. Applies no rule; call `check_new_parent_link` first.
  void add_link(const ParentLink& link);

  // Files `union_` under its first, then its second partner.
  void add_union(const Union& union_);

  // Changes that leave the graph as one built from the records that remain,
  // in their order (each list and each table's keys as `build` would file
  // them); no index moves. Each needs exclusive access, and returns false,
  // changing nothing, when the graph holds no such record.
  // - the first link filed from `parent` to `child`, taken out;
  bool remove_link(std::string_view parent, std::string_view child);
  // - the first link filed for the pair of `link`, replaced in its place by
  //   `link`: both filiation links or both care links;
  bool replace_link(const ParentLink& link);
  // - the first union filed under the identifier of `union_` and its two
  //   partners, taken out from under both;
  bool remove_union(const Union& union_);
  // - the same union, replaced in its place by `union_` (its partners
  //   unchanged).
  bool replace_union(const Union& union_);

  // Makes room for about `persons` persons, `links` links and `unions`
  // unions in all, so that adding them one by one moves nothing already
  // held. Changes no answer. (A copy keeps room for an eighth more of what
  // it holds: it is made to be changed.)
  void reserve(std::size_t persons, std::size_t links, std::size_t unions);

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

  // As check_new_parent_link on this graph without the links of the pair of
  // `link` (parent, child): the check of a change of kind of a stored link.
  // Only the cycle and biological parents rules can then refuse.
  void check_changed_parent_link(const ParentLink& link) const;

  // --- Index interface -------------------------------------------------------
  // The same queries over dense indices, in the same orders, for
  // computations that walk the whole tree. An index is valid for this graph
  // only; indices run from 0 to person_count() - 1.

  // Every person the graph met: those with a gender entry, and those named
  // by a link or a union only.
  std::size_t person_count() const { return nodes_.size(); }
  // The person's index, or NO_PERSON when the graph does not know it.
  PersonIndex index_of(std::string_view identifier) const;
  // The persons with a gender entry, in the order of their first entry (as
  // `genders` lists them), without building the map.
  const std::vector<PersonIndex>& persons_with_gender() const { return gender_order_; }
  std::string_view identifier_at(PersonIndex person) const {
    return std::string_view(characters_).substr(offsets_[person], offsets_[person + 1] - offsets_[person]);
  }
  Gender gender_at(PersonIndex person) const { return nodes_[person].gender; }

  std::vector<PersonIndex> parent_indices(PersonIndex person, bool include_adoptive = true) const;
  std::vector<PersonIndex> child_indices(PersonIndex person) const;
  std::vector<PersonIndex> sibling_indices(PersonIndex person) const;
  // The person and its ancestors, breadth first (parents in parent_indices
  // order), each once.
  std::vector<PersonIndex> ancestor_indices(PersonIndex person, bool include_adoptive = true) const;
  // The same walk into `ancestors`, with `seen` as its visited set (both
  // cleared first): walks repeated over one graph allocate nothing once the
  // two have grown.
  void ancestor_indices(PersonIndex person, bool include_adoptive, PersonMarks& seen,
                        std::vector<PersonIndex>& ancestors) const;
  // Unions of the person, in the order added.
  template <typename Visit>
  void for_each_union(PersonIndex person, Visit visit) const;
  // Calls `visit(partner, union)` for each union of the person, in the order
  // added, with the index of the other partner.
  template <typename Visit>
  void for_each_partner(PersonIndex person, Visit visit) const;

  // Calls `visit(parent)` for each filiation parent of the person, in
  // parent_indices order (biological first, then adoptive ones unless
  // `include_adoptive` is false), without building the list.
  template <typename Visit>
  void for_each_parent(PersonIndex person, bool include_adoptive, Visit visit) const;

  // Calls `visit(parent, kind)` for each filiation link to the person's
  // parents, in the order added (biological and adoptive mixed).
  template <typename Visit>
  void for_each_parent_link(PersonIndex person, Visit visit) const;
  // Calls `visit(parent, link)` for the same links in the same order, with
  // each stored record (as `parent_links` lists them), without copying one.
  template <typename Visit>
  void for_each_parent_link_record(PersonIndex person, Visit visit) const;
  // Calls `visit(child, kind)` for each filiation link to the person's
  // children, in the order added.
  template <typename Visit>
  void for_each_child_link(PersonIndex person, Visit visit) const;

 private:
  friend class GenderTable;
  template <typename Record>
  friend class RecordTable;
  using Relation = family_graph_detail::Relation;
  static constexpr std::uint32_t END = std::numeric_limits<std::uint32_t>::max();

  struct Chain {
    std::uint32_t head = END;
    std::uint32_t tail = END;
  };
  struct Node {
    Chain chains[family_graph_detail::RELATIONS];
    Gender gender = Gender::UNKNOWN;
    bool has_gender = false;
  };
  // A link between two indexed persons. `next_by_child` and `next_by_parent`
  // chain the links of the same child and of the same parent, within the
  // link's family (filiation or care). A link taken out stays in its place,
  // in no chain, with NO_PERSON as parent.
  struct Link {
    PersonIndex parent;
    PersonIndex child;
    ParentLinkKind kind;
    std::uint32_t next_by_child = END;
    std::uint32_t next_by_parent = END;
  };
  // A union filed under one of its partners: union number * 2 + side. The
  // slots of a union taken out stay, in no chain, with NO_PERSON as
  // partner.
  struct UnionSlot {
    PersonIndex partner;
    std::uint32_t next = END;
  };

  PersonIndex intern(std::string_view identifier);
  // The first link record from `parent` to `child` in the child's lists,
  // or END.
  std::uint32_t find_link(std::string_view parent, std::string_view child) const;
  // The first union slot under the first partner of `union_` whose record
  // has its identifier and partners, or END.
  std::uint32_t find_union(const Union& union_) const;
  // Takes `record` out of the person's chain of `relation`.
  void unlink(PersonIndex person, Relation relation, std::uint32_t record, std::uint32_t Link::*next);
  void unlink_union_slot(PersonIndex person, std::uint32_t slot);
  void forget_links(bool filiation);
  void append(PersonIndex person, Relation relation, std::uint32_t record, std::uint32_t Link::*next);
  void append_union_slot(PersonIndex person, std::uint32_t slot);
  void set_gender(PersonIndex person, Gender gender);
  void clear();
  void forget_tables();
  // The slot of `identifier` in `slots_`: the one holding it, or the empty
  // one where it would go.
  std::size_t slot_of(std::string_view identifier, std::uint64_t hash) const;
  // Makes room for `persons` persons in all, rehashing those already in.
  void reserve_slots(std::size_t persons);
  // The records' part of `reserve`: the arrays, not the slots.
  void reserve_records(std::size_t persons, std::size_t links, std::size_t unions);
  // `held` records and room for an eighth more (and a few).
  static std::size_t room_for(std::size_t held);
  void check_link(const ParentLink& link, bool ignore_same_pair) const;
  // Breadth first from `start` up the filiation links, each person once,
  // until `visit(index)` returns true; returns whether it did. `queue`
  // (cleared first) ends holding the persons reached, in order.
  template <typename Seen, typename Visit>
  bool walk_up(PersonIndex start, bool include_adoptive, Seen& seen, std::vector<PersonIndex>& queue,
               Visit visit) const;

  GenderMap materialize_genders() const;
  LinkMap materialize_links(Relation relation) const;
  UnionMap materialize_unions() const;
  std::size_t keys_of(Relation relation) const { return key_counts_[relation]; }

  // The arrays by person and by link sit on large pages once large (see
  // large_pages.hpp): a copy of the graph made to change it while readers
  // hold it then faults in a few pages instead of thousands.
  template <typename T>
  using Array = std::vector<T, LargePageAllocator<T>>;
  // Identifiers by index, end to end in one text: person i is
  // characters_[offsets_[i], offsets_[i + 1]).
  std::string characters_;
  std::vector<std::uint32_t> offsets_{0};
  // Open addressing from identifier to index, a power of two in size: each
  // slot holds the upper half of the hash and the index + 1 (0 when empty).
  Array<std::uint64_t> slots_;
  Array<Node> nodes_;
  std::vector<PersonIndex> gender_order_;  // persons with a gender entry, in order of entry
  // The records, with their texts, in chunks shared with the graph's copies.
  SharedChunks<ParentLink> link_records_;
  Array<Link> links_;
  SharedChunks<Union> union_records_;
  Array<UnionSlot> union_slots_;
  std::size_t key_counts_[family_graph_detail::RELATIONS] = {};
};

template <typename Visit>
void FamilyGraph::for_each_parent_link(PersonIndex person, Visit visit) const {
  for (auto at = nodes_[person].chains[family_graph_detail::BY_CHILD].head; at != END; at = links_[at].next_by_child) {
    visit(links_[at].parent, links_[at].kind);
  }
}

template <typename Visit>
void FamilyGraph::for_each_parent_link_record(PersonIndex person, Visit visit) const {
  for (auto at = nodes_[person].chains[family_graph_detail::BY_CHILD].head; at != END; at = links_[at].next_by_child) {
    visit(links_[at].parent, link_records_[at]);
  }
}

template <typename Visit>
void FamilyGraph::for_each_child_link(PersonIndex person, Visit visit) const {
  for (auto at = nodes_[person].chains[family_graph_detail::BY_PARENT].head; at != END;
       at = links_[at].next_by_parent) {
    visit(links_[at].child, links_[at].kind);
  }
}

template <typename Visit>
void FamilyGraph::for_each_union(PersonIndex person, Visit visit) const {
  for (auto at = nodes_[person].chains[family_graph_detail::BY_PARTNER].head; at != END; at = union_slots_[at].next) {
    visit(union_records_[at / 2]);
  }
}

template <typename Visit>
void FamilyGraph::for_each_partner(PersonIndex person, Visit visit) const {
  // A union's two slots are 2n and 2n + 1: the other side is the last bit flipped.
  for (auto at = nodes_[person].chains[family_graph_detail::BY_PARTNER].head; at != END; at = union_slots_[at].next) {
    visit(union_slots_[at ^ 1].partner, union_records_[at / 2]);
  }
}

template <typename Visit>
void FamilyGraph::for_each_parent(PersonIndex person, bool include_adoptive, Visit visit) const {
  // Biological links first, each group in the order added: the same as a
  // stable sort on "kind is not BIOLOGICAL", done in two passes.
  for_each_parent_link(person, [&](PersonIndex parent, ParentLinkKind kind) {
    if (kind == ParentLinkKind::BIOLOGICAL) visit(parent);
  });
  if (!include_adoptive) return;
  for_each_parent_link(person, [&](PersonIndex parent, ParentLinkKind kind) {
    if (kind != ParentLinkKind::BIOLOGICAL) visit(parent);
  });
}

}  // namespace arborel::domain
