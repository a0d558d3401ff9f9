#include "arborel/exporters/gedcom/export_plan.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>

#include "arborel/exporters/gedcom/gedcom_export.hpp"
#include "arborel/exporters/gedcom/individual_records.hpp"
#include "arborel/exporters/gedcom/reader_threads.hpp"
#include "arborel/gedcom/gedcom_tables.hpp"
#include "arborel/storage/person_list.hpp"
#include "arborel/storage/piece_reader.hpp"

namespace arborel::exporters::gedcom {

namespace {

constexpr std::uint32_t NOBODY = std::numeric_limits<std::uint32_t>::max();
// Persons read at once by the passes that need whole records.
constexpr std::size_t CHUNK = 1000;
// The threads that walk the tree at once, each on a reader of its own.
constexpr std::size_t WALKS = 3;
// The parts of a table walked in parts, per thread: several each, so that a
// thread slowed down holds the others back by a small part at most.
constexpr std::size_t PARTS_PER_WALK = 2;
// The most persons room is made for at once in a part of the walk over
// every person: rowids far apart (a tree with many deletions) are no
// measure of a part's persons, and a larger part grows as it must.
constexpr std::uint64_t MOST_RESERVED_PER_PART = std::uint64_t{1} << 17;

enum class Fate : unsigned char { KEPT, MASKED, EXCLUDED };

// Positions of texts found by the text: an open-addressed table holding a
// piece of each text's hash beside its position. A tree's identifiers are
// looked up a few times each; a node per entry would cost a cache miss per
// look-up. The texts must outlive the index, in place.
class PositionIndex {
 public:
  template <typename TextAt>
  PositionIndex(std::size_t count, TextAt text_at) {
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    mask_ = size - 1;
    slots_.assign(size, Slot{0, NOBODY});
    texts_.reserve(count);
    for (std::size_t position = 0; position < count; ++position) {
      texts_.push_back(text_at(position));
      auto hash = std::hash<std::string_view>()(texts_.back());
      std::size_t slot = hash & mask_;
      while (slots_[slot].position != NOBODY) slot = (slot + 1) & mask_;
      slots_[slot] = {static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(position)};
    }
  }

  // The position of the first text equal to `text`, or NOBODY.
  std::uint32_t find(std::string_view text) const {
    auto hash = std::hash<std::string_view>()(text);
    auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t slot = hash & mask_; slots_[slot].position != NOBODY; slot = (slot + 1) & mask_) {
      if (slots_[slot].tag == tag && texts_[slots_[slot].position] == text) return slots_[slot].position;
    }
    return NOBODY;
  }

 private:
  struct Slot {
    std::uint32_t tag;
    std::uint32_t position;
  };
  std::vector<Slot> slots_;
  std::vector<std::string_view> texts_;
  std::size_t mask_ = 0;
};

// The values of `pairs` (person, value) by person: those of person p are
// values[offsets[p], offsets[p + 1]), in the order of `pairs`.
template <typename Value>
void grouped_by_person(std::size_t persons, std::vector<std::pair<std::uint32_t, Value>>& pairs,
                       std::vector<std::uint32_t>& offsets, std::vector<Value>& values) {
  offsets.assign(persons + 1, 0);
  for (const auto& entry : pairs) ++offsets[entry.first + 1];
  for (std::size_t index = 1; index < offsets.size(); ++index) offsets[index] += offsets[index - 1];
  std::vector<std::uint32_t> next(offsets.begin(), offsets.end() - 1);
  std::vector<std::uint32_t> order(pairs.size());
  for (std::uint32_t index = 0; index < pairs.size(); ++index) order[next[pairs[index].first]++] = index;
  values.clear();
  values.reserve(pairs.size());
  for (auto index : order) values.push_back(std::move(pairs[index].second));
  std::vector<std::pair<std::uint32_t, Value>>().swap(pairs);
}

// What the walk over every person keeps of one, by stored position.
struct StoredPersons {
  std::vector<std::int64_t> rows;
  std::vector<std::string> identifiers;
  std::vector<domain::Gender> genders;
  std::vector<bool> has_media;
  // (stored position, age, union identifier) of the births stated as an age
  // at a union.
  std::vector<std::tuple<std::uint32_t, int, std::string>> union_ages;
  // The stored names, until the persons are in display order.
  std::vector<std::string> first_names;
  std::vector<std::string> last_names;
  std::vector<std::uint32_t> order;  // stored positions in display order

  void reserve(std::size_t count) {
    rows.reserve(count);
    identifiers.reserve(count);
    genders.reserve(count);
    has_media.reserve(count);
    first_names.reserve(count);
    last_names.reserve(count);
  }

  void add(const storage::FamilyRepository::PersonKey& key, bool with_media) {
    auto position = static_cast<std::uint32_t>(identifiers.size());
    rows.push_back(key.row);
    identifiers.emplace_back(key.identifier);
    genders.push_back(key.gender);
    has_media.push_back(with_media && (key.has_photo || key.has_documents));
    first_names.emplace_back(key.first_name);
    last_names.emplace_back(key.last_name);
    if (key.birth_age && key.birth_age_reference->kind == domain::AgeReferenceKind::UNION) {
      union_ages.emplace_back(position, *key.birth_age, key.birth_age_reference->identifier);
    }
  }

  // Fills `order` and lets the names go.
  void sort() {
    auto sorted = storage::display_order(last_names, first_names);
    order.assign(sorted.begin(), sorted.end());
    std::vector<std::string>().swap(first_names);
    std::vector<std::string>().swap(last_names);
  }
};

// The persons of `parts`, which follow one another in the table, in one
// list. Each list of a part goes once it is copied, so that no more than
// one list is held twice at a time.
StoredPersons joined(std::vector<StoredPersons>& parts) {
  StoredPersons stored;
  std::vector<std::uint32_t> offsets;
  std::size_t count = 0;
  for (const auto& part : parts) {
    offsets.push_back(static_cast<std::uint32_t>(count));
    count += part.identifiers.size();
  }
  auto join = [&](auto member) {
    auto& whole = stored.*member;
    whole.reserve(count);
    for (auto& part : parts) {
      auto& own = part.*member;
      whole.insert(whole.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
      std::remove_reference_t<decltype(own)>().swap(own);
    }
  };
  join(&StoredPersons::rows);
  join(&StoredPersons::identifiers);
  join(&StoredPersons::genders);
  join(&StoredPersons::has_media);
  join(&StoredPersons::first_names);
  join(&StoredPersons::last_names);
  for (std::size_t part = 0; part < parts.size(); ++part) {
    for (auto& [position, age, union_identifier] : parts[part].union_ages) {
      stored.union_ages.emplace_back(offsets[part] + position, age, std::move(union_identifier));
    }
  }
  parts.clear();
  return stored;
}

// `rows` cut into at most `count` consecutive parts of about equal width.
std::vector<storage::RowSpan> row_parts(storage::RowSpan rows, std::size_t count) {
  // Rowids wrap around as unsigned numbers, so the width never overflows.
  const auto width = static_cast<std::uint64_t>(rows.last) - static_cast<std::uint64_t>(rows.first);
  const std::uint64_t step = width / count + 1;
  std::vector<storage::RowSpan> parts;
  for (std::uint64_t start = 0; start <= width && parts.size() < count; start += step) {
    const std::uint64_t end = std::min(width, start + step - 1);
    parts.push_back({static_cast<std::int64_t>(static_cast<std::uint64_t>(rows.first) + start),
                     static_cast<std::int64_t>(static_cast<std::uint64_t>(rows.first) + end)});
    if (end == width) break;
  }
  return parts;
}

// Every person, in table order: in parts at once, one on each reader's
// thread in turn, when there are readers; else in one walk under the lock.
StoredPersons read_persons(storage::FamilyRepository& repository, storage::ProfileDatabase::StateReaders& readers,
                           bool with_media) {
  StoredPersons stored;
  if (readers.size() == 0) {
    // Room for every person at once: a list grown by doubling leaves the
    // room it outgrew behind, which a long-running server keeps.
    stored.reserve(static_cast<std::size_t>(repository.count_rows("persons")));
    repository.for_each_person_key(
        with_media, [&](const storage::FamilyRepository::PersonKey& key) { stored.add(key, with_media); });
    return stored;
  }
  auto rows = storage::PieceReader::person_rows(readers[0]);
  if (!rows) return stored;
  const auto spans = row_parts(*rows, PARTS_PER_WALK * readers.size());
  std::vector<StoredPersons> parts(spans.size());
  // A part holds at most one person per rowid of its span, and about as
  // many when the rowids are dense, as they are but for deletions. (Counting
  // the persons would read every page of their table on the database's own
  // connection, which maps the file: at 100,000 persons some 33 MB more held
  // from the export on.)
  for (std::size_t part = 0; part < parts.size(); ++part) {
    const auto width = static_cast<std::uint64_t>(spans[part].last) - static_cast<std::uint64_t>(spans[part].first);
    parts[part].reserve(static_cast<std::size_t>(std::min<std::uint64_t>(width + 1, MOST_RESERVED_PER_PART)));
  }
  run_tasks(spans.size(), readers.size(), readers, [&](std::size_t part, storage::Connection* reader) {
    storage::PieceReader::for_each_person_key(
        *reader, with_media, [&](const storage::FamilyRepository::PersonKey& key) { parts[part].add(key, with_media); },
        spans[part]);
  });
  return joined(parts);
}

// Kept records of several imported files can share a cross-reference. The
// first in stored order keeps it; each later one takes a free "@K<n>@",
// renamed in its own import's lines.
void settle_kept_records(ExportPlan& plan, TakenReferences& used) {
  std::vector<std::size_t> duplicates;
  for (std::size_t index = 0; index < plan.records.size(); ++index) {
    const auto& xref = plan.records[index].record.xref;
    if (!xref || xref->empty()) continue;
    if (!used.insert(*xref).second) duplicates.push_back(index);
  }
  int number = 0;
  for (std::size_t index : duplicates) {
    std::string fresh;
    do {
      fresh = "@K" + std::to_string(++number) + "@";
    } while (used.contains(fresh));
    used.insert(fresh);
    plan.renames_by_source[plan.records[index].import_source][*plan.records[index].record.xref] = fresh;
  }
}

// A parent link between two persons of the first walk: (stored child,
// stored parent and kind).
using StoredLink = std::pair<std::uint32_t, FamilyInputs::LinkEntry>;

// A union between two persons of the first walk, by stored positions.
struct StoredUnion {
  std::uint32_t first;
  std::uint32_t second;
  std::int64_t row;
  std::string identifier;
  std::optional<std::string> xref;
};

// An imported reference of a person (stored or written position, as the
// list says), oldest first.
struct ImportedReference {
  std::uint32_t person;
  std::uint32_t source;
  std::string reference;
};

// The plan made step by step, each step reading what the ones before left.
class Planner {
 public:
  Planner(storage::FamilyRepository& repository, const ExportOptions& options)
      : repository_(repository),
        options_(options),
        with_media_(options.media_directory && !options.media_directory->empty()),
        judging_(options.living != LivingPolicy::INCLUDE),
        readers_(readers_for(repository.database(), WALKS)),
        stored_(read_persons(repository, readers_, with_media_)),
        stored_index_(std::in_place, stored_.identifiers.size(),
                      [this](std::size_t at) { return std::string_view(stored_.identifiers[at]); }) {}

  ExportPlan plan() && {
    walk_tree();
    judge_living();
    place_persons();
    used_.reserve(plan_.persons.size() * 2);
    used_.emplace(SUBMITTER_REFERENCE);
    plan_.records = repository_.sourced_gedcom_records();
    settle_kept_records(plan_, used_);
    read_references();
    plan_families();
    index_families();
    plan_ages();
    plan_renames();
    if (with_media_) plan_media();
    return std::move(plan_);
  }

 private:
  // The walks that need only the stored persons, by stored position, and
  // the sort of the persons, at once on the readers' threads when the
  // database gives readers. Rows of persons added since the first walk are
  // left out.
  void walk_tree() {
    const auto unions = static_cast<std::size_t>(repository_.count_rows("unions"));
    std::vector<storage::RowSpan> link_spans(1);
    if (readers_.size() > 0) {
      auto rows = storage::PieceReader::parent_link_rows(readers_[0]);
      link_spans = rows ? row_parts(*rows, PARTS_PER_WALK * readers_.size()) : std::vector<storage::RowSpan>{};
    }
    std::vector<std::vector<StoredLink>> link_parts(link_spans.size());
    // The longest first: the sort, which reads nothing, then the walks.
    std::vector<std::function<void(storage::Connection*)>> walks{
        [this](storage::Connection*) { stored_.sort(); },
        [this, unions](storage::Connection* reader) {
          read_unions(reader, unions);
          read_holders(reader);
        },
        [this](storage::Connection* reader) { read_imported(reader); }};
    for (std::size_t part = 0; part < link_spans.size(); ++part) {
      walks.emplace_back([this, &link_parts, &link_spans, part](storage::Connection* reader) {
        link_parts[part] = read_links(reader, link_spans[part]);
      });
    }
    run_tasks(walks.size(), WALKS, readers_,
              [&](std::size_t walk, storage::Connection* reader) { walks[walk](reader); });
    readers_ = {};
    std::size_t links = 0;
    for (const auto& part : link_parts) links += part.size();
    stored_links_.reserve(links);
    for (auto& part : link_parts) {
      stored_links_.insert(stored_links_.end(), part.begin(), part.end());
      std::vector<StoredLink>().swap(part);
    }
  }

  // Unions, by stored partners, and each person's earliest union year when
  // the living are judged.
  void read_unions(storage::Connection* reader, std::size_t count) {
    if (judging_) earliest_union_year_.assign(stored_.identifiers.size(), std::numeric_limits<int>::max());
    unions_.reserve(count);
    auto visit = [&](const storage::FamilyRepository::UnionKey& union_) {
      auto first = stored_index_->find(union_.first_partner);
      auto second = stored_index_->find(union_.second_partner);
      if (first == NOBODY || second == NOBODY) return;
      if (judging_ && union_.start_year) {
        for (auto partner : {first, second}) {
          earliest_union_year_[partner] = std::min(earliest_union_year_[partner], *union_.start_year);
        }
      }
      unions_.push_back({first, second, union_.row, std::string(union_.identifier),
                         union_.xref ? std::optional<std::string>(*union_.xref) : std::optional<std::string>()});
    };
    if (reader) {
      storage::PieceReader::for_each_union(*reader, visit);
    } else {
      repository_.for_each_union(visit);
    }
  }

  // Which stored persons have events, and which have professions.
  void read_holders(storage::Connection* reader) {
    auto mark = [this](std::vector<bool>& holders) {
      holders.assign(stored_.identifiers.size(), false);
      return [this, &holders](std::string_view identifier) {
        auto position = stored_index_->find(identifier);
        if (position != NOBODY) holders[position] = true;
      };
    };
    auto events = mark(stored_has_events_);
    auto professions = mark(stored_has_professions_);
    if (reader) {
      storage::PieceReader::for_each_event_holder(*reader, events);
      storage::PieceReader::for_each_profession_holder(*reader, professions);
    } else {
      repository_.for_each_event_holder(events);
      repository_.for_each_profession_holder(professions);
    }
  }

  // Parent links between stored persons whose rows lie in `rows` (all of
  // them without a reader), by stored child.
  std::vector<StoredLink> read_links(storage::Connection* reader, storage::RowSpan rows) const {
    std::vector<StoredLink> links;
    auto visit = [&](std::string_view parent, std::string_view child, domain::ParentLinkKind kind) {
      auto parent_position = stored_index_->find(parent);
      auto child_position = stored_index_->find(child);
      if (parent_position == NOBODY || child_position == NOBODY) return;
      links.emplace_back(child_position, FamilyInputs::LinkEntry{parent_position, kind});
    };
    if (reader) {
      storage::PieceReader::for_each_parent_link(*reader, visit, rows);
    } else {
      // Room for every link at once (see read_persons).
      links.reserve(static_cast<std::size_t>(repository_.count_rows("parent_links")));
      repository_.for_each_parent_link(visit);
    }
    return links;
  }

  // Imported references of stored persons, oldest first, with the import
  // source of each: sources are numbered in the order they come.
  void read_imported(storage::Connection* reader) {
    std::unordered_map<std::string, std::uint32_t> source_numbers;
    // Most references of a tree come from one file: the last source read
    // is known without a look-up.
    std::string last_source;
    std::uint32_t last_number = NOBODY;
    stored_imported_.reserve(stored_.identifiers.size());  // most persons come from one file
    auto visit = [&](std::string_view person, std::string_view source, std::string_view reference) {
      auto position = stored_index_->find(person);
      if (position == NOBODY) return;
      if (last_number == NOBODY || source != last_source) {
        auto [entry, added] = source_numbers.try_emplace(import_source_of(source), sources_.size());
        if (added) sources_.push_back(entry->first);
        last_source = source;
        last_number = entry->second;
      }
      stored_imported_.push_back({position, last_number, std::string(reference)});
    };
    if (reader) {
      storage::PieceReader::for_each_external_reference(*reader, visit);
    } else {
      repository_.for_each_external_reference(visit);
    }
  }

  // The fate of each person under the living policy, read in pieces in
  // stored order.
  void judge_living() {
    fates_.assign(stored_.identifiers.size(), Fate::KEPT);
    if (!judging_) return;
    static const std::vector<domain::PersonEvent> NO_EVENTS;
    for (std::size_t start = 0; start < stored_.rows.size(); start += CHUNK) {
      const std::size_t end = std::min(stored_.rows.size(), start + CHUNK);
      std::vector<std::int64_t> rows(stored_.rows.begin() + static_cast<std::ptrdiff_t>(start),
                                     stored_.rows.begin() + static_cast<std::ptrdiff_t>(end));
      std::vector<std::string> identifiers(stored_.identifiers.begin() + static_cast<std::ptrdiff_t>(start),
                                           stored_.identifiers.begin() + static_cast<std::ptrdiff_t>(end));
      auto events = repository_.events_of_persons(identifiers);
      // The judgement reads no profession.
      auto persons = repository_.persons_at(rows, {});
      for (std::size_t index = 0; index < persons.size(); ++index) {
        const auto position = static_cast<std::uint32_t>(start + index);
        if (!persons[index] || persons[index]->identifier() != stored_.identifiers[position]) continue;
        const auto& person = *persons[index];
        const auto* own = events.find(person.identifier());
        int union_year = earliest_union_year_[position];
        bool living = is_presumed_living_with_union_year(
            person, own ? *own : NO_EVENTS,
            union_year == std::numeric_limits<int>::max() ? std::nullopt : std::optional<int>(union_year),
            options_.presumed_living_from);
        if (!living) continue;
        if (options_.living == LivingPolicy::EXCLUDE) {
          fates_[position] = Fate::EXCLUDED;
          ++plan_.excluded;
        } else {
          fates_[position] = Fate::MASKED;
          ++plan_.masked;
        }
      }
    }
  }

  // The persons written, in display order.
  void place_persons() {
    position_of_.assign(stored_.identifiers.size(), NOBODY);
    plan_.persons.reserve(stored_.identifiers.size());
    for (auto position : stored_.order) {
      if (fates_[position] == Fate::EXCLUDED) continue;
      position_of_[position] = static_cast<std::uint32_t>(plan_.persons.size());
      plan_.persons.push_back({stored_.rows[position],
                               std::move(stored_.identifiers[position]),
                               {},
                               stored_.genders[position],
                               fates_[position] == Fate::MASKED});
      plan_.persons.back().has_events = stored_has_events_[position];
      plan_.persons.back().has_professions = stored_has_professions_[position];
    }
    // The identifiers moved into the plan: the index of stored ones goes,
    // with the rest of what the plan's persons took.
    stored_index_.reset();
    std::vector<std::string>().swap(stored_.identifiers);
    std::vector<std::int64_t>().swap(stored_.rows);
    std::vector<bool>().swap(stored_has_events_);
    std::vector<bool>().swap(stored_has_professions_);
  }

  // Imported references, oldest first, the import of each person, and the
  // reference of each: its oldest imported one that is free, else "@I<n>@".
  void read_references() {
    person_source_.assign(plan_.persons.size(), NOBODY);
    // Those of written persons, by written position, kept in place.
    std::vector<ImportedReference> imported = std::move(stored_imported_);
    std::size_t kept = 0;
    for (auto& entry : imported) {
      auto position = position_of_[entry.person];
      if (position == NOBODY) continue;
      if (person_source_[position] == NOBODY) person_source_[position] = entry.source;
      imported[kept++] = {position, entry.source, std::move(entry.reference)};
    }
    imported.erase(imported.begin() + static_cast<std::ptrdiff_t>(kept), imported.end());
    // Each person's references together, oldest first.
    std::vector<std::uint32_t> offsets(plan_.persons.size() + 1, 0);
    for (const auto& entry : imported) ++offsets[entry.person + 1];
    for (std::size_t index = 1; index < offsets.size(); ++index) offsets[index] += offsets[index - 1];
    std::vector<std::string> candidates(imported.size());
    auto next = offsets;
    for (const auto& entry : imported) candidates[next[entry.person]++] = entry.reference;
    auto references = numbered_references(
        plan_.persons.size(),
        [&](std::size_t person) {
          return std::span<const std::string>(candidates.data() + offsets[person],
                                              offsets[person + 1] - offsets[person]);
        },
        used_);
    for (std::size_t person = 0; person < plan_.persons.size(); ++person) {
      plan_.persons[person].reference = std::move(references[person]);
    }
    // A person of an import written under another reference than the one
    // its file gave: pointers of that import follow it.
    for (const auto& entry : imported) {
      const auto& written = plan_.persons[entry.person].reference;
      if (entry.reference != written) {
        plan_.renames_by_source[sources_[entry.source]].emplace(entry.reference, written);
      }
    }
  }

  // Families, from the unions and links between written persons.
  void plan_families() {
    std::vector<std::string> union_identifiers;
    std::vector<std::int64_t> union_rows;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> person_unions;  // (partner, entry)
    inputs_.unions.reserve(unions_.size());
    union_identifiers.reserve(unions_.size());
    union_rows.reserve(unions_.size());
    person_unions.reserve(2 * unions_.size());
    for (auto& union_ : unions_) {
      auto first = position_of_[union_.first];
      auto second = position_of_[union_.second];
      if (first == NOBODY || second == NOBODY) continue;
      auto entry = static_cast<std::uint32_t>(inputs_.unions.size());
      inputs_.unions.push_back({first, second, std::move(union_.xref)});
      union_identifiers.push_back(std::move(union_.identifier));
      union_rows.push_back(union_.row);
      person_unions.emplace_back(first, entry);
      person_unions.emplace_back(second, entry);
    }
    std::vector<StoredUnion>().swap(unions_);
    grouped_by_person(plan_.persons.size(), person_unions, inputs_.union_offsets, inputs_.person_unions);
    // The links between written persons, by written positions, kept in place.
    auto child_links = std::move(stored_links_);
    std::size_t kept = 0;
    for (const auto& [child, link] : child_links) {
      auto child_position = position_of_[child];
      auto parent_position = position_of_[link.parent];
      if (parent_position == NOBODY || child_position == NOBODY) continue;
      child_links[kept++] = {child_position, FamilyInputs::LinkEntry{parent_position, link.kind}};
    }
    child_links.erase(child_links.begin() + static_cast<std::ptrdiff_t>(kept), child_links.end());
    grouped_by_person(plan_.persons.size(), child_links, inputs_.link_offsets, inputs_.child_links);
    for (std::size_t person = 0; person < plan_.persons.size(); ++person) {
      std::stable_partition(inputs_.child_links.begin() + inputs_.link_offsets[person],
                            inputs_.child_links.begin() + inputs_.link_offsets[person + 1],
                            [](const FamilyInputs::LinkEntry& link) { return domain::is_filiation(link.kind); });
    }
    plan_.families = arborel::exporters::gedcom::plan_families(inputs_, used_);
    TakenReferences().swap(used_);
    std::vector<FamilyInputs::LinkEntry>().swap(inputs_.child_links);
    std::vector<std::uint32_t>().swap(inputs_.link_offsets);
    std::vector<std::uint32_t>().swap(inputs_.person_unions);
    std::vector<std::uint32_t>().swap(inputs_.union_offsets);

    family_of_union_.assign(inputs_.unions.size(), NOBODY);
    plan_.union_identifiers.resize(inputs_.unions.size());
    plan_.union_rows.assign(inputs_.unions.size(), 0);
    for (std::uint32_t family = 0; family < plan_.families.size(); ++family) {
      if (auto entry = plan_.families[family].union_entry) {
        family_of_union_[*entry] = family;
        plan_.union_identifiers[*entry] = std::move(union_identifiers[*entry]);
        plan_.union_rows[*entry] = union_rows[*entry];
      }
    }
  }

  // The families of each person as a partner and as a child, in family order.
  void index_families() {
    const std::size_t count = plan_.persons.size();
    plan_.partner_offsets.assign(count + 1, 0);
    plan_.child_offsets.assign(count + 1, 0);
    for (const auto& family : plan_.families) {
      for (auto partner : family.partners) ++plan_.partner_offsets[partner + 1];
      for (const auto& child : family.children) ++plan_.child_offsets[child.first + 1];
    }
    for (std::size_t index = 1; index <= count; ++index) {
      plan_.partner_offsets[index] += plan_.partner_offsets[index - 1];
      plan_.child_offsets[index] += plan_.child_offsets[index - 1];
    }
    plan_.partner_families.resize(plan_.partner_offsets.back());
    plan_.child_families.resize(plan_.child_offsets.back(), {0, domain::ParentLinkKind::BIOLOGICAL});
    auto partner_next = plan_.partner_offsets;
    auto child_next = plan_.child_offsets;
    for (std::uint32_t family = 0; family < plan_.families.size(); ++family) {
      for (auto partner : plan_.families[family].partners) plan_.partner_families[partner_next[partner]++] = family;
      for (const auto& [child, kind] : plan_.families[family].children) {
        plan_.child_families[child_next[child]++] = {family, kind};
      }
    }
  }

  // Ages at a union start, of written persons that are not masked.
  void plan_ages() {
    plan_.ages.resize(plan_.families.size());
    if (stored_.union_ages.empty()) return;
    std::unordered_map<std::string_view, std::uint32_t> union_entry;
    for (std::uint32_t entry = 0; entry < plan_.union_identifiers.size(); ++entry) {
      if (!plan_.union_identifiers[entry].empty()) union_entry.emplace(plan_.union_identifiers[entry], entry);
    }
    for (const auto& [position, age, union_identifier] : stored_.union_ages) {
      auto person = position_of_[position];
      auto entry = union_entry.find(union_identifier);
      if (person == NOBODY || plan_.persons[person].masked || entry == union_entry.end()) continue;
      auto family = family_of_union_[entry->second];
      if (family != NOBODY) plan_.ages[family].emplace_back(person, age);
    }
  }

  std::optional<std::string> source_key(std::uint32_t person) const {
    if (person_source_[person] == NOBODY) return std::nullopt;
    return sources_[person_source_[person]];
  }

  // A family of an import written under another reference than the one its
  // file gave (the persons' renames are known with their references):
  // pointers of that import follow it.
  void plan_renames() {
    for (const auto& family : plan_.families) {
      if (!family.union_entry) continue;
      const auto& xref = inputs_.unions[*family.union_entry].xref;
      if (!xref || xref->empty() || *xref == family.reference) continue;
      auto first = family.partners[0];
      auto second = family.partners[1];
      std::optional<std::uint32_t> partner;
      if (person_source_[first] != NOBODY) {
        partner = first;
      } else if (person_source_[second] != NOBODY) {
        partner = second;
      }
      if (partner) plan_.renames_by_source[source_key(*partner)].emplace(*xref, family.reference);
    }
    if (plan_.renames_by_source.empty()) return;
    for (std::uint32_t person = 0; person < plan_.persons.size(); ++person) {
      auto renames = plan_.renames_by_source.find(source_key(person));
      if (renames != plan_.renames_by_source.end()) plan_.persons[person].renames = &renames->second;
      plan_.persons[person].imported = person_source_[person] != NOBODY;
    }
  }

  // Media of the written persons that are not masked, in writing order.
  void plan_media() {
    std::vector<std::uint32_t> holders;
    for (auto position : stored_.order) {
      auto person = position_of_[position];
      if (person != NOBODY && stored_.has_media[position] && !plan_.persons[person].masked) holders.push_back(person);
    }
    std::sort(holders.begin(), holders.end());
    static const std::vector<domain::Document> NO_DOCUMENTS;
    for (std::size_t start = 0; start < holders.size(); start += CHUNK) {
      std::vector<std::string> identifiers;
      std::vector<std::int64_t> rows;
      for (std::size_t index = start; index < std::min(holders.size(), start + CHUNK); ++index) {
        identifiers.push_back(plan_.persons[holders[index]].identifier);
        rows.push_back(plan_.persons[holders[index]].row);
      }
      auto documents = repository_.documents_of_persons(identifiers);
      auto persons = repository_.persons_at(rows, {});  // media name no profession
      for (std::size_t index = 0; index < persons.size(); ++index) {
        const auto position = holders[start + index];
        if (!persons[index] || persons[index]->identifier() != plan_.persons[position].identifier) continue;
        const auto& person = *persons[index];
        const auto& reference = plan_.persons[position].reference;
        std::string bare = reference.substr(1, reference.size() - 2);
        std::string folder = safe_file_name(bare + " " + person.display_name(), bare);
        const auto* own = documents.find(person.identifier());
        auto media = media_of(person, own ? *own : NO_DOCUMENTS, folder, options_);
        if (media.empty()) continue;
        for (const auto& entry : media) plan_.media.push_back(entry.media_file);
        plan_.media_of.emplace(position, std::move(media));
      }
    }
  }

  storage::FamilyRepository& repository_;
  const ExportOptions& options_;
  const bool with_media_;
  const bool judging_;
  // Readers of one state for the walks, given back once they are done.
  storage::ProfileDatabase::StateReaders readers_;
  StoredPersons stored_;
  std::optional<PositionIndex> stored_index_;  // until the persons are placed
  ExportPlan plan_;
  // What the walks found, by stored position, until the persons are placed.
  std::vector<StoredUnion> unions_;
  std::vector<bool> stored_has_events_;
  std::vector<bool> stored_has_professions_;
  std::vector<StoredLink> stored_links_;
  std::vector<ImportedReference> stored_imported_;
  std::vector<int> earliest_union_year_;
  std::vector<Fate> fates_;
  std::vector<std::uint32_t> position_of_;  // by stored position: written position or NOBODY
  TakenReferences used_;
  std::vector<std::string> sources_;
  std::vector<std::uint32_t> person_source_;  // by written position: its first import source or NOBODY
  FamilyInputs inputs_;
  std::vector<std::uint32_t> family_of_union_;
};

}  // namespace

std::string import_source_of(std::string_view reference_source) {
  constexpr std::size_t DIGITS = arborel::gedcom::REFERENCE_HASH_LENGTH;
  if (reference_source.size() > DIGITS && reference_source[reference_source.size() - DIGITS - 1] == '@') {
    auto digits = reference_source.substr(reference_source.size() - DIGITS);
    bool hexadecimal = std::all_of(digits.begin(), digits.end(),
                                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (hexadecimal) return std::string(reference_source.substr(0, reference_source.size() - DIGITS - 1));
  }
  return std::string(reference_source);
}

ExportPlan plan_export(storage::FamilyRepository& repository, const ExportOptions& options) {
  return Planner(repository, options).plan();
}

}  // namespace arborel::exporters::gedcom
