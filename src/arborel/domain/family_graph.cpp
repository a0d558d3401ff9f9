/*
 * Stores a family tree in flat arrays and answers kinship questions from them. Each identifier is
 * interned through a hash table into a dense index, and each link or union is appended once and
 * threaded by number onto the chains of the two persons it names. Queries turn an identifier into
 * an index, follow chains, and turn indices back into texts only at the end. The public tables
 * build keyed maps from the same arrays on first use, so each change must drop the maps it makes
 * stale. Removal unchains a record but leaves it in place, which keeps all numbers valid. The
 * rules on new parent links are checked separately, before a link is added.
 */
#include "arborel/domain/family_graph.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "arborel/base/errors.hpp"
#include "arborel/base/hashing.hpp"

namespace arborel::domain {

using namespace family_graph_detail;

namespace {

// How many records ahead `build` fetches the texts of a record (and twice
// as far its body).
constexpr std::size_t AHEAD = 8;

// Only a hint to the processor: it changes no result, and an address that cannot be read does not
// fault.
void prefetch(const void* address) { __builtin_prefetch(address); }

// One bit per person: the visited set of a walk, cleared by construction.
class VisitedSet {
 public:
  // Rounds up to whole words of 64 bits: 64 persons need one word, 65 need two. Person 70 is then
  // bit 6 of word 1.
  explicit VisitedSet(std::size_t size) : words_((size + 63) / 64, 0) {}
  // Marks `person`; true when it was not marked yet.
  bool insert(PersonIndex person) {
    auto& word = words_[person / 64];
    const std::uint64_t bit = std::uint64_t{1} << (person % 64);
    if (word & bit) return false;
    word |= bit;
    return true;
  }

 private:
  std::vector<std::uint64_t> words_;
};

// One bit per person, kept between walks and emptied word by word of those
// the last walk marked: a check per link of a large import costs what its
// walk visits, not a bit per person of the tree.
class ReusedVisitedSet {
 public:
  // Empties the set and makes room for the indices below `size`.
  void clear(std::size_t size) {
    // Zeroing only the touched words is enough because insert notes each word that leaves zero.
    // The words never shrink, so one set can serve graphs of different sizes in turn.
    for (auto word : touched_) words_[word] = 0;
    touched_.clear();
    if (words_.size() < (size + 63) / 64) words_.resize((size + 63) / 64, 0);
  }
  // Marks `person`; true when it was not marked yet.
  bool insert(PersonIndex person) {
    auto& word = words_[person / 64];
    const std::uint64_t bit = std::uint64_t{1} << (person % 64);
    if (word & bit) return false;
    // Tested before the bit is set: a word is noted only on its first mark since the last clear,
    // so touched_ holds it once however many of its 64 persons are met.
    if (word == 0) touched_.push_back(person / 64);
    word |= bit;
    return true;
  }

 private:
  std::vector<std::uint64_t> words_;
  std::vector<std::size_t> touched_;
};

}  // namespace

// --- Tables -------------------------------------------------------------------

const Gender* GenderTable::find(std::string_view identifier) const {
  auto person = graph_->index_of(identifier);
  if (person == NO_PERSON || !graph_->nodes_[person].has_gender) return nullptr;
  // Points into the node array, so the pointer holds only until the graph gains a person or is
  // assigned to: either may move or replace the nodes.
  return &graph_->nodes_[person].gender;
}

const Gender& GenderTable::at(std::string_view identifier) const {
  if (const Gender* gender = find(identifier)) return *gender;
  throw std::out_of_range("no entry '" + std::string(identifier) + "'");
}

std::size_t GenderTable::size() const { return graph_->gender_order_.size(); }

// An identifier the graph does not know yet is interned here and gets the next free index.
void GenderTable::insert_or_assign(std::string_view identifier, Gender gender) {
  graph_->set_gender(graph_->intern(identifier), gender);
}

// Removes the gender entries but not the persons: they stay interned with their links and unions,
// and their indices do not move. Persons named again keep their old index, while gender_order_
// follows the new map.
GenderTable& GenderTable::operator=(const GenderMap& genders) {
  for (auto person : graph_->gender_order_) {
    graph_->nodes_[person].has_gender = false;
    // Reset along with the flag, because gender_of and gender_at read this field without looking
    // at has_gender.
    graph_->nodes_[person].gender = Gender::UNKNOWN;
  }
  graph_->gender_order_.clear();
  cache_.reset();
  for (const auto& [identifier, gender] : genders) insert_or_assign(identifier, gender);
  return *this;
}

void GenderTable::erase(std::string_view identifier) {
  const auto person = graph_->index_of(identifier);
  if (person == NO_PERSON || !graph_->nodes_[person].has_gender) return;
  graph_->nodes_[person].has_gender = false;
  graph_->nodes_[person].gender = Gender::UNKNOWN;
  auto& order = graph_->gender_order_;
  // The search finds the person because has_gender is true exactly for those listed in
  // gender_order_. It is a linear scan, and closing the gap keeps the others in order.
  order.erase(std::find(order.begin(), order.end(), person));
  cache_.reset();
}

const GenderMap& GenderTable::map() const {
  return cache_.get([this] { return graph_->materialize_genders(); });
}

template <typename Record>
bool RecordTable<Record>::contains(std::string_view identifier) const {
  auto person = graph_->index_of(identifier);
  // A person may be known through a gender or another relation and still have no record here; an
  // empty chain has END as its head.
  return person != NO_PERSON && graph_->nodes_[person].chains[relation_].head != FamilyGraph::END;
}

template <>
std::vector<ParentLink> RecordTable<ParentLink>::records_of(std::string_view identifier) const {
  std::vector<ParentLink> records;
  const auto person = graph_->index_of(identifier);
  if (person == NO_PERSON) return records;
  // A link is chained under its child through `next_by_child`, under its
  // parent through `next_by_parent`, in the order added, as the map lists it.
  const bool by_child = relation_ == family_graph_detail::BY_CHILD || relation_ == family_graph_detail::CARE_BY_CHILD;
  // A pointer to member picks which of the two chains threaded through the same Link is followed,
  // so one loop serves all four link tables.
  const auto next = by_child ? &FamilyGraph::Link::next_by_child : &FamilyGraph::Link::next_by_parent;
  for (auto at = graph_->nodes_[person].chains[relation_].head; at != FamilyGraph::END; at = graph_->links_[at].*next) {
    records.push_back(graph_->link_records_[at]);
  }
  return records;
}

template <>
std::vector<Union> RecordTable<Union>::records_of(std::string_view identifier) const {
  return graph_->unions_of(identifier);
}

template <typename Record>
std::size_t RecordTable<Record>::size() const {
  // The count is kept up to date as chains become filled or empty, so no map is built to answer
  // it.
  return graph_->keys_of(relation_);
}

template <>
const LinkMap& RecordTable<ParentLink>::map() const {
  return cache_.get([this] { return graph_->materialize_links(relation_); });
}

template <>
const UnionMap& RecordTable<Union>::map() const {
  return cache_.get([this] { return graph_->materialize_unions(); });
}

// The member templates are defined in this source file, so these two instantiations provide them
// to other translation units. They must come after the specializations of records_of and map
// above.
template class RecordTable<ParentLink>;
template class RecordTable<Union>;

// --- Construction ---------------------------------------------------------------

FamilyGraph::FamilyGraph()
    : genders(*this),
      parent_links(*this, BY_CHILD),
      child_links(*this, BY_PARENT),
      care_links(*this, CARE_BY_CHILD),
      caregiver_links(*this, CARE_BY_CAREGIVER),
      unions(*this, BY_PARTNER) {}

// The tables hold a pointer to their own graph and cannot be copied, so the default constructor
// first binds new ones to this graph; only the arrays are then taken from the other.
FamilyGraph::FamilyGraph(const FamilyGraph& other) : FamilyGraph() {
  // A graph is copied to be changed: the copy keeps room for records added
  // later, so that the first one does not move every record again (a
  // vector copied holds no more than it needs). Copying assigns into the
  // room kept.
  reserve_records(room_for(other.nodes_.size()), room_for(other.links_.size()), room_for(other.union_records_.size()));
  *this = other;
}

FamilyGraph::FamilyGraph(FamilyGraph&& other) noexcept : FamilyGraph() { *this = std::move(other); }

FamilyGraph::~FamilyGraph() = default;

FamilyGraph& FamilyGraph::operator=(const FamilyGraph& other) {
  if (this == &other) return *this;
  characters_ = other.characters_;
  offsets_ = other.offsets_;
  // The hash slots hold hashes and indices, not addresses, so they stay right in the copy without
  // rehashing, as long as the nodes and identifiers are copied with them.
  slots_ = other.slots_;
  nodes_ = other.nodes_;
  gender_order_ = other.gender_order_;
  link_records_ = other.link_records_;
  links_ = other.links_;
  union_records_ = other.union_records_;
  union_slots_ = other.union_slots_;
  std::copy(std::begin(other.key_counts_), std::end(other.key_counts_), std::begin(key_counts_));
  // The maps still describe what this graph held before the assignment; they are built again from
  // the new arrays when next asked for.
  forget_tables();
  return *this;
}

FamilyGraph& FamilyGraph::operator=(FamilyGraph&& other) noexcept {
  if (this == &other) return *this;
  characters_ = std::move(other.characters_);
  offsets_ = std::move(other.offsets_);
  slots_ = std::move(other.slots_);
  nodes_ = std::move(other.nodes_);
  gender_order_ = std::move(other.gender_order_);
  link_records_ = std::move(other.link_records_);
  links_ = std::move(other.links_);
  union_records_ = std::move(other.union_records_);
  union_slots_ = std::move(other.union_slots_);
  std::copy(std::begin(other.key_counts_), std::end(other.key_counts_), std::begin(key_counts_));
  forget_tables();
  // Leaves the source an empty graph that can be used again: moving took the leading 0 of its
  // offsets and left its key counts standing.
  other.clear();
  return *this;
}

void FamilyGraph::clear() {
  characters_.clear();
  // The leading 0 is the start of the first identifier. Without it, person 0 would have no start
  // offset and each later person would be read one place off.
  offsets_.assign(1, 0);
  slots_.clear();
  nodes_.clear();
  gender_order_.clear();
  link_records_.clear();
  links_.clear();
  union_records_.clear();
  union_slots_.clear();
  std::fill(std::begin(key_counts_), std::end(key_counts_), 0);
  forget_tables();
}

// Drops all six maps, for changes that replace the whole content. Smaller changes reset only the
// maps they touch.
void FamilyGraph::forget_tables() {
  genders.cache_.reset();
  parent_links.cache_.reset();
  child_links.cache_.reset();
  care_links.cache_.reset();
  caregiver_links.cache_.reset();
  unions.cache_.reset();
}

void FamilyGraph::reserve(std::size_t persons, std::size_t links, std::size_t unions) {
  reserve_records(persons, links, unions);
  reserve_slots(persons);
}

// An eighth more plus a fixed 64, so that small graphs get room too: 800 held gives 800 + 100 + 64
// = 964, and 0 held gives 64.
std::size_t FamilyGraph::room_for(std::size_t held) { return held + held / 8 + 64; }

void FamilyGraph::reserve_records(std::size_t persons, std::size_t links, std::size_t unions) {
  // Allows 32 characters per person as an estimate; longer identifiers only make the text grow
  // later. Offsets need one entry more than there are persons, and each union takes two slots.
  characters_.reserve(std::max(persons * 32, characters_.size()));
  offsets_.reserve(persons + 1);
  nodes_.reserve(persons);
  gender_order_.reserve(persons);
  link_records_.reserve(links);
  links_.reserve(links);
  union_records_.reserve(unions);
  union_slots_.reserve(2 * unions);
}

// Genders go in first, so their persons get the lowest indices, in map order. Persons named only
// by links or unions follow as they are met.
FamilyGraph FamilyGraph::build(const GenderMap& genders, const std::vector<ParentLink>& parent_links,
                               const std::vector<Union>& unions) {
  FamilyGraph graph;
  // Links and unions may name persons without a gender entry, hence the margin: 800 genders
  // reserve room for 916 persons. Meeting more than that is fine, the arrays then grow.
  graph.reserve(genders.size() + genders.size() / 8 + 16, parent_links.size(), unions.size());
  // Building is bound by reading the given records, whose bodies and texts
  // lie scattered on the heap: each record is fetched some records ahead,
  // its body first, then its texts, so that those reads overlap instead of
  // waiting one by one.
  for (auto entry = genders.begin(); entry != genders.end(); ++entry) {
    if (genders.end() - entry > static_cast<std::ptrdiff_t>(AHEAD)) prefetch((entry + AHEAD)->first.data());
    graph.set_gender(graph.intern(entry->first), entry->second);
  }
  for (std::size_t at = 0; at < parent_links.size(); ++at) {
    // The body is fetched 16 records ahead and the texts 8 ahead: getting at data() reads the body
    // itself, which has had eight turns to arrive by then. The bounds tests keep both within the
    // vector near its end.
    if (at + 2 * AHEAD < parent_links.size()) prefetch(&parent_links[at + 2 * AHEAD].parent_identifier());
    if (at + AHEAD < parent_links.size()) {
      prefetch(parent_links[at + AHEAD].parent_identifier().data());
      prefetch(parent_links[at + AHEAD].child_identifier().data());
    }
    graph.add_link(parent_links[at]);
  }
  for (std::size_t at = 0; at < unions.size(); ++at) {
    if (at + 2 * AHEAD < unions.size()) prefetch(&unions[at + 2 * AHEAD].first_partner_identifier());
    if (at + AHEAD < unions.size()) {
      prefetch(unions[at + AHEAD].first_partner_identifier().data());
      prefetch(unions[at + AHEAD].second_partner_identifier().data());
    }
    graph.add_union(unions[at]);
  }
  return graph;
}

// Linear probing from the low bits of the hash, wrapping at the end: in a table of 64, slot 63 is
// followed by (63 + 1) & 63 = 0. The table must not be empty, its size must be a power of two for
// the mask to work, and one slot must be free or a search for an absent identifier would never
// end.
std::size_t FamilyGraph::slot_of(std::string_view identifier, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t tag = hash & 0xffffffff00000000ULL;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t entry = slots_[slot];
    if (entry == 0) return slot;
    // The upper half of the hash is compared first, so the text is read only on a likely match.
    // The text still decides, since different identifiers can share those 32 bits.
    if ((entry & 0xffffffff00000000ULL) == tag &&
        identifier_at(static_cast<PersonIndex>((entry & 0xffffffffULL) - 1)) == identifier) {
      return slot;
    }
  }
}

void FamilyGraph::reserve_slots(std::size_t persons) {
  // Kept at most half full, so that probes stay short.
  std::size_t size = 64;
  while (size < 2 * persons) size *= 2;
  // The table never shrinks. Size doubles from 64 until it is at least twice the persons: 32
  // persons fit in 64 slots, 33 need 128.
  if (size <= slots_.size()) return;
  // A new size means a new mask, so the old positions are worthless: the table is emptied and each
  // person is filed again from its stored identifier. The index is stored plus 1, which keeps
  // person 0 apart from an empty slot.
  slots_.assign(size, 0);
  for (PersonIndex person = 0; person < nodes_.size(); ++person) {
    const std::uint64_t hash = quick_text_hash(identifier_at(person));
    slots_[slot_of(identifier_at(person), hash)] = (hash & 0xffffffff00000000ULL) | (std::uint64_t{person} + 1);
  }
}

// Returns the index of the identifier, adding the person when it is new. Persons are never taken
// out, so an index once given stays valid and the probes need no markers for deleted entries.
PersonIndex FamilyGraph::intern(std::string_view identifier) {
  // Must come before slot_of, as growing moves every slot; it also ensures a free slot for the
  // probe to stop at. An empty graph gets 64 slots here. With 32 persons held, 2 * 33 = 66 exceeds
  // 64, and asking for room for 66 persons gives 256 slots, so that rehashing stays rare.
  if (2 * (nodes_.size() + 1) > slots_.size()) reserve_slots(2 * (nodes_.size() + 1));
  const std::uint64_t hash = quick_text_hash(identifier);
  const std::size_t slot = slot_of(identifier, hash);
  if (slots_[slot] != 0) return static_cast<PersonIndex>((slots_[slot] & 0xffffffffULL) - 1);
  const auto person = static_cast<PersonIndex>(nodes_.size());
  characters_.append(identifier);
  // Only the end is stored, since it is also the start of the next identifier: after "ab" and
  // "cde" the offsets are 0, 2, 5.
  offsets_.push_back(static_cast<std::uint32_t>(characters_.size()));
  nodes_.emplace_back();
  slots_[slot] = (hash & 0xffffffff00000000ULL) | (std::uint64_t{person} + 1);
  return person;
}

void FamilyGraph::set_gender(PersonIndex person, Gender gender) {
  auto& node = nodes_[person];
  // The person joins the order once, on the first entry; a later call changes the gender and
  // leaves the place as it is.
  if (!node.has_gender) {
    node.has_gender = true;
    gender_order_.push_back(person);
  }
  node.gender = gender;
  genders.cache_.reset();
}

// Adds a record at the tail, in constant time and in the order added. The record must already be
// in links_ with END as its next, since it becomes the last of the chain. A chain that was empty
// is a new key of its table, so the count goes up.
void FamilyGraph::append(PersonIndex person, Relation relation, std::uint32_t record, std::uint32_t Link::*next) {
  auto& chain = nodes_[person].chains[relation];
  if (chain.tail == END) {
    chain.head = record;
    ++key_counts_[relation];
  } else {
    links_[chain.tail].*next = record;
  }
  chain.tail = record;
}

// Does for union slots what append does for links, with slot numbers in place of link numbers.
void FamilyGraph::append_union_slot(PersonIndex person, std::uint32_t slot) {
  auto& chain = nodes_[person].chains[BY_PARTNER];
  if (chain.tail == END) {
    chain.head = slot;
    ++key_counts_[BY_PARTNER];
  } else {
    union_slots_[chain.tail].next = slot;
  }
  chain.tail = slot;
}

// Keeps indices rather than references, because interning the second person may move the nodes.
// The child is interned first, so of two new persons it gets the lower index.
void FamilyGraph::add_link(const ParentLink& link) {
  const PersonIndex child = intern(link.child_identifier());
  const PersonIndex parent = intern(link.parent_identifier());
  const auto record = static_cast<std::uint32_t>(links_.size());
  links_.push_back(Link{.parent = parent, .child = child, .kind = link.kind()});
  // Has to grow in step with links_: one record number indexes both arrays, the compact link for
  // walking and the full record for handing out.
  link_records_.push_back(link);
  const bool filiation = is_filiation(link.kind());
  append(child, filiation ? BY_CHILD : CARE_BY_CHILD, record, &Link::next_by_child);
  append(parent, filiation ? BY_PARENT : CARE_BY_CAREGIVER, record, &Link::next_by_parent);
  forget_links(filiation);
}

// Union n owns the slots 2n and 2n + 1, first partner then second: union 3 has 6 and 7. From a
// slot, dividing by 2 gives the union and the remainder gives the side. When both partners are the
// same person, both slots hang on that one chain.
void FamilyGraph::add_union(const Union& union_) {
  const PersonIndex first = intern(union_.first_partner_identifier());
  const PersonIndex second = intern(union_.second_partner_identifier());
  const auto number = static_cast<std::uint32_t>(union_records_.size());
  union_records_.push_back(union_);
  union_slots_.push_back(UnionSlot{.partner = first});
  union_slots_.push_back(UnionSlot{.partner = second});
  append_union_slot(first, 2 * number);
  append_union_slot(second, 2 * number + 1);
  unions.cache_.reset();
}

std::uint32_t FamilyGraph::find_link(std::string_view parent, std::string_view child) const {
  const PersonIndex child_index = index_of(child);
  const PersonIndex parent_index = index_of(parent);
  if (child_index == NO_PERSON || parent_index == NO_PERSON) return END;
  // Filiation is searched before care, so if a pair has links of both families the filiation link
  // is found, even when the care link was added earlier.
  for (const Relation relation : {BY_CHILD, CARE_BY_CHILD}) {
    for (auto at = nodes_[child_index].chains[relation].head; at != END; at = links_[at].next_by_child) {
      if (links_[at].parent == parent_index) return at;
    }
  }
  return END;
}

// The chains are linked one way only, so the walk from the head carries the record before the
// current one in order to close the gap. The record itself stays in links_, and no other record
// changes its number.
void FamilyGraph::unlink(PersonIndex person, Relation relation, std::uint32_t record, std::uint32_t Link::*next) {
  auto& chain = nodes_[person].chains[relation];
  std::uint32_t before = END;
  for (auto at = chain.head; at != END; before = at, at = links_[at].*next) {
    if (at != record) continue;
    if (before == END) {
      chain.head = links_[at].*next;
    } else {
      links_[before].*next = links_[at].*next;
    }
    // Taking out the last record makes the one before it the tail. If it was the only one, before
    // is END, so head and tail both become END and append sees an empty chain again.
    if (chain.tail == at) chain.tail = before;
    links_[at].*next = END;
    if (chain.head == END) --key_counts_[relation];
    return;
  }
}

// The maps of the other family hold none of the changed links, so they are kept and need not be
// built again.
void FamilyGraph::forget_links(bool filiation) {
  if (filiation) {
    parent_links.cache_.reset();
    child_links.cache_.reset();
  } else {
    care_links.cache_.reset();
    caregiver_links.cache_.reset();
  }
}

bool FamilyGraph::remove_link(std::string_view parent, std::string_view child) {
  const std::uint32_t record = find_link(parent, child);
  if (record == END) return false;
  Link& link = links_[record];
  const bool filiation = is_filiation(link.kind);
  unlink(link.child, filiation ? BY_CHILD : CARE_BY_CHILD, record, &Link::next_by_child);
  unlink(link.parent, filiation ? BY_PARENT : CARE_BY_CAREGIVER, record, &Link::next_by_parent);
  // Marked only after both unlink calls, the second of which needs the parent to find its chain.
  // The mark makes materialize_links pass over the record, which goes on occupying its number.
  link.parent = NO_PERSON;
  forget_links(filiation);
  return true;
}

bool FamilyGraph::replace_link(const ParentLink& link) {
  const std::uint32_t record = find_link(link.parent_identifier(), link.child_identifier());
  // A change of family would need other chains, so it is refused: ADOPTIVE may become BIOLOGICAL,
  // but not FOSTER. Within a family, parent, child and chains stay as they are.
  if (record == END || is_filiation(links_[record].kind) != is_filiation(link.kind())) return false;
  // The kind is held twice, here for walks and inside the record for callers; both must change
  // together.
  links_[record].kind = link.kind();
  link_records_.set(record, link);
  forget_links(is_filiation(link.kind()));
  return true;
}

std::uint32_t FamilyGraph::find_union(const Union& union_) const {
  const PersonIndex first = index_of(union_.first_partner_identifier());
  if (first == NO_PERSON) return END;
  for (auto at = nodes_[first].chains[BY_PARTNER].head; at != END; at = union_slots_[at].next) {
    const Union& held = union_records_[at / 2];
    // Only even slots count: there the person is the first partner, as in the union sought. The
    // result is therefore even, and callers take slot + 1 as the other side and slot / 2 as the
    // record number.
    if (at % 2 == 0 && held.identifier() == union_.identifier() &&
        held.second_partner_identifier() == union_.second_partner_identifier()) {
      return at;
    }
  }
  return END;
}

// Same steps as unlink, on the slots of unions.
void FamilyGraph::unlink_union_slot(PersonIndex person, std::uint32_t slot) {
  auto& chain = nodes_[person].chains[BY_PARTNER];
  std::uint32_t before = END;
  for (auto at = chain.head; at != END; before = at, at = union_slots_[at].next) {
    if (at != slot) continue;
    if (before == END) {
      chain.head = union_slots_[at].next;
    } else {
      union_slots_[before].next = union_slots_[at].next;
    }
    if (chain.tail == at) chain.tail = before;
    union_slots_[at].next = END;
    if (chain.head == END) --key_counts_[BY_PARTNER];
    return;
  }
}

bool FamilyGraph::remove_union(const Union& union_) {
  const std::uint32_t slot = find_union(union_);
  if (slot == END) return false;
  for (const std::uint32_t side : {slot, slot + 1}) {
    // Each slot's partner is read to find the chain before it is overwritten. The mark then hides
    // the slot from materialize_unions.
    unlink_union_slot(union_slots_[side].partner, side);
    union_slots_[side].partner = NO_PERSON;
  }
  unions.cache_.reset();
  return true;
}

bool FamilyGraph::replace_union(const Union& union_) {
  const std::uint32_t slot = find_union(union_);
  if (slot == END) return false;
  // The match covers the identifier and both partners, so the slots and chains already fit the new
  // record and only its content is replaced.
  union_records_.set(slot / 2, union_);
  unions.cache_.reset();
  return true;
}

// --- Keyed views ------------------------------------------------------------------

GenderMap FamilyGraph::materialize_genders() const {
  GenderMap map;
  map.reserve(gender_order_.size());
  // gender_order_ holds each person once, so each call adds a new key and the map keeps the order
  // of first entry.
  for (auto person : gender_order_) map.insert_or_assign(identifier_at(person), nodes_[person].gender);
  return map;
}

LinkMap FamilyGraph::materialize_links(Relation relation) const {
  // Keys appear at their first record: walking the records in the order
  // added gives the keys in the same order as filing them one by one.
  LinkMap map;
  map.reserve(key_counts_[relation]);
  const bool by_child = relation == BY_CHILD || relation == CARE_BY_CHILD;
  const bool filiation = relation == BY_CHILD || relation == BY_PARENT;
  for (std::size_t record = 0; record < links_.size(); ++record) {
    // Passes over links taken out and links of the other family. If a person's first link was
    // removed, its key thus appears at the next one that remains, as if the removed link had never
    // been added.
    if (links_[record].parent == NO_PERSON || is_filiation(links_[record].kind) != filiation) continue;
    auto person = by_child ? links_[record].child : links_[record].parent;
    map[identifier_at(person)].push_back(link_records_[record]);
  }
  return map;
}

UnionMap FamilyGraph::materialize_unions() const {
  UnionMap map;
  map.reserve(key_counts_[BY_PARTNER]);
  // Slot order is first partner then second, union by union, which is the order in which add_union
  // files them.
  for (std::size_t slot = 0; slot < union_slots_.size(); ++slot) {
    if (union_slots_[slot].partner == NO_PERSON) continue;
    map[identifier_at(union_slots_[slot].partner)].push_back(union_records_[slot / 2]);
  }
  return map;
}

// --- Queries ------------------------------------------------------------------------

PersonIndex FamilyGraph::index_of(std::string_view identifier) const {
  // A graph that has met no one has no slots: the mask in slot_of would wrap round and the probe
  // would read outside the array.
  if (slots_.empty()) return NO_PERSON;
  const std::uint64_t entry = slots_[slot_of(identifier, quick_text_hash(identifier))];
  return entry == 0 ? NO_PERSON : static_cast<PersonIndex>((entry & 0xffffffffULL) - 1);
}

Gender FamilyGraph::gender_of(std::string_view identifier) const {
  auto person = index_of(identifier);
  // UNKNOWN covers three cases alike: a person not in the graph, one without a gender entry, and
  // one entered as UNKNOWN.
  return person == NO_PERSON ? Gender::UNKNOWN : nodes_[person].gender;
}

std::vector<PersonIndex> FamilyGraph::parent_indices(PersonIndex person, bool include_adoptive) const {
  std::vector<PersonIndex> parents;
  for_each_parent(person, include_adoptive, [&](PersonIndex parent) { parents.push_back(parent); });
  return parents;
}

std::vector<PersonIndex> FamilyGraph::child_indices(PersonIndex person) const {
  std::vector<PersonIndex> children;
  for_each_child_link(person, [&](PersonIndex child, ParentLinkKind) { children.push_back(child); });
  return children;
}

// Goes through the children of each parent, so sharing one parent is enough. With parents A of 1
// and 2, and B of 1, 2 and 3, person 1 gets 2 and then 3: the second meeting with 2 is dropped.
std::vector<PersonIndex> FamilyGraph::sibling_indices(PersonIndex person) const {
  std::vector<PersonIndex> siblings;
  for (auto parent : parent_indices(person)) {
    for_each_child_link(parent, [&](PersonIndex child, ParentLinkKind) {
      if (child == person) return;
      // Sibling lists are short: a scan beats a set.
      for (auto known : siblings) {
        if (known == child) return;
      }
      siblings.push_back(child);
    });
  }
  return siblings;
}

// The queue is both the work list and the result: nothing is popped, front just moves along it.
// Expects seen to be empty and to have room for every person of the graph.
template <typename Seen, typename Visit>
bool FamilyGraph::walk_up(PersonIndex start, bool include_adoptive, Seen& seen, std::vector<PersonIndex>& queue,
                          Visit visit) const {
  queue.assign(1, start);
  // Marking the start before the walk keeps a cycle in the data from bringing it back into the
  // queue.
  seen.insert(start);
  for (std::size_t front = 0; front < queue.size(); ++front) {
    if (visit(queue[front])) return true;
    for_each_parent(queue[front], include_adoptive, [&](PersonIndex parent) {
      // Marked when queued, not when visited, so an ancestor reached through two lines is queued
      // once. Pushing may move the queue, which is why the loop goes by position and not by
      // iterator.
      if (seen.insert(parent)) queue.push_back(parent);
    });
  }
  return false;
}

std::vector<PersonIndex> FamilyGraph::ancestor_indices(PersonIndex person, bool include_adoptive) const {
  VisitedSet seen(nodes_.size());
  std::vector<PersonIndex> ancestors;
  // A visitor that never returns true lets the walk run to its end, leaving the person first and
  // then all its ancestors in the queue.
  walk_up(person, include_adoptive, seen, ancestors, [](PersonIndex) { return false; });
  return ancestors;
}

void FamilyGraph::ancestor_indices(PersonIndex person, bool include_adoptive, PersonMarks& seen,
                                   std::vector<PersonIndex>& ancestors) const {
  // The marks of an earlier walk would hide persons from this one. The list needs no such step, as
  // walk_up restarts it and keeps its capacity.
  seen.clear(nodes_.size());
  walk_up(person, include_adoptive, seen, ancestors, [](PersonIndex) { return false; });
}

namespace {

template <typename Indices>
std::vector<std::string> identifiers_of(const FamilyGraph& graph, const Indices& indices) {
  std::vector<std::string> identifiers;
  identifiers.reserve(indices.size());
  // Copied into strings because identifier_at gives a view into the graph's shared text, which may
  // move when a person is added.
  for (auto person : indices) identifiers.emplace_back(graph.identifier_at(person));
  return identifiers;
}

}  // namespace

std::vector<std::string> FamilyGraph::parents_of(std::string_view identifier, bool include_adoptive) const {
  auto person = index_of(identifier);
  if (person == NO_PERSON) return {};
  return identifiers_of(*this, parent_indices(person, include_adoptive));
}

std::vector<std::string> FamilyGraph::children_of(std::string_view identifier) const {
  auto person = index_of(identifier);
  if (person == NO_PERSON) return {};
  return identifiers_of(*this, child_indices(person));
}

std::vector<Union> FamilyGraph::unions_of(std::string_view identifier) const {
  auto person = index_of(identifier);
  std::vector<Union> found;
  if (person == NO_PERSON) return found;
  for_each_union(person, [&](const Union& union_) { found.push_back(union_); });
  return found;
}

std::vector<std::string> FamilyGraph::siblings_of(std::string_view identifier) const {
  auto person = index_of(identifier);
  if (person == NO_PERSON) return {};
  return identifiers_of(*this, sibling_indices(person));
}

std::unordered_set<std::string> FamilyGraph::ancestors_of(std::string_view identifier, bool include_adoptive) const {
  auto person = index_of(identifier);
  // A person counts among its own ancestors in this result, so even an identifier the graph does
  // not know gives a set of one, not an empty set.
  if (person == NO_PERSON) return {std::string(identifier)};
  std::unordered_set<std::string> ancestors;
  auto indices = ancestor_indices(person, include_adoptive);
  ancestors.reserve(indices.size());
  for (auto ancestor : indices) ancestors.insert(std::string(identifier_at(ancestor)));
  return ancestors;
}

void FamilyGraph::check_new_parent_link(const ParentLink& link) const { check_link(link, false); }

void FamilyGraph::check_changed_parent_link(const ParentLink& link) const { check_link(link, true); }

// Applies the rules from the widest to the narrowest and returns once the kind is exempt from the
// rest. Looks persons up without interning them, so the graph is unchanged and a person may be
// unknown; an unknown one has no links that could break a rule.
void FamilyGraph::check_link(const ParentLink& link, bool ignore_same_pair) const {
  const PersonIndex child = index_of(link.child_identifier());
  const PersonIndex parent = index_of(link.parent_identifier());
  // Every existing link of the child, filiation then care. A parent the
  // graph does not know cannot be among them.
  auto for_each_link_of_child = [&](auto visit) {
    if (child == NO_PERSON) return;
    for (auto at = nodes_[child].chains[BY_CHILD].head; at != END; at = links_[at].next_by_child) visit(links_[at]);
    for (auto at = nodes_[child].chains[CARE_BY_CHILD].head; at != END; at = links_[at].next_by_child) {
      visit(links_[at]);
    }
  };
  // Between one parent and one child there is at most one link, whatever
  // the kinds: a second link of another kind is refused, not merged.
  if (!ignore_same_pair && parent != NO_PERSON) {
    bool repeated = false;
    for_each_link_of_child([&](const Link& existing) { repeated = repeated || existing.parent == parent; });
    if (repeated) throw DomainError("Un lien existe déjà entre ces deux personnes.");
  }
  // Care links are not followed by the ancestor walk and do not count as biological parents, so
  // the rules below cannot concern them.
  if (!is_filiation(link.kind())) return;
  // The walk stops as soon as it meets the child, so a link of the pair
  // itself is never followed: leaving it out changes nothing here.
  bool cycle = link.child_identifier() == link.parent_identifier();
  // A child who is no one's parent is no one's ancestor: most links of an
  // import name a child not yet linked to children of its own, and walking
  // the parent's ancestors for each of them would make the import quadratic
  // in the depth of the tree.
  if (!cycle && parent != NO_PERSON && child != NO_PERSON && nodes_[child].chains[BY_PARENT].head != END) {
    // Per thread: a graph is read by several threads at once.
    thread_local ReusedVisitedSet seen;
    thread_local std::vector<PersonIndex> queue;
    // The set is shared by all checks of this thread, even on different graphs, so it is emptied
    // and sized for this graph before each walk.
    seen.clear(nodes_.size());
    // Climbs from the parent over adoptive links too, since they make kinship as well. If P is
    // already a child of C, a new link making P the parent of C starts at P, meets C and is a
    // cycle.
    cycle = walk_up(parent, true, seen, queue, [&](PersonIndex ancestor) { return ancestor == child; });
  }
  if (cycle) throw DomainError("Ce lien créerait un cycle : une personne serait son propre ancêtre.");
  if (link.kind() == ParentLinkKind::ADOPTIVE) return;
  int biological = 0;
  for_each_link_of_child([&](const Link& existing) {
    // For a change of kind, the stored link of the pair must not count against itself. A child
    // with two biological parents may have one of those links checked again as biological, since
    // only 1 is counted; turning a third, adoptive link into a biological one counts 2 and is
    // refused.
    if (ignore_same_pair && existing.parent == parent) return;
    if (existing.kind == ParentLinkKind::BIOLOGICAL) ++biological;
  });
  if (biological >= MAXIMUM_BIOLOGICAL_PARENTS) throw DomainError("Une personne a au plus deux parents biologiques.");
}

}  // namespace arborel::domain
