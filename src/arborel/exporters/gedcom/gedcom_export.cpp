#include "arborel/exporters/gedcom/gedcom_export.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <numeric>
#include <span>
#include <thread>
#include <unordered_set>

#include "arborel/base/foreground_gate.hpp"
#include "arborel/base/text.hpp"
#include "arborel/exporters/gedcom/export_plan.hpp"
#include "arborel/exporters/gedcom/family_records.hpp"
#include "arborel/exporters/gedcom/individual_records.hpp"
#include "arborel/exporters/gedcom/reader_threads.hpp"
#include "arborel/gedcom/gedcom_writer.hpp"
#include "arborel/storage/piece_reader.hpp"

namespace arborel::exporters::gedcom {

using arborel::gedcom::format_date;
using arborel::gedcom::GedcomWriter;

namespace {

// Persons and families written per step, and per range of a step; a piece
// is handed out once it holds at least PIECE_BYTES, and holds at most
// MOST_PIECE_BYTES but for the last. The records of a step are looked up in
// the order of their rows, so that a page of the table holding several of
// them is read once per range: at 100,000 persons, some 54,000 reads of the
// person table's pages instead of some 90,000. Steps of 20,000 persons read
// 22,000 pages but took no less time, and held about 17 MB more at the
// first export after an import.
constexpr std::size_t PERSONS_PER_STEP = 8000;
constexpr std::size_t FAMILIES_PER_STEP = 16000;
constexpr std::size_t ITEMS_PER_RANGE = 1000;
constexpr std::size_t PIECE_BYTES = std::size_t{256} * 1024;
constexpr std::size_t MOST_PIECE_BYTES = std::size_t{2} * 1024 * 1024;
// The most threads that write the ranges of one step, each reading on a
// connection of its own. Records are built from many small allocations and
// the allocator keeps two arenas: at 100,000 persons three threads measured
// some 8 % faster than two, four no faster than three (threads sharing an
// arena wait on its lock).
constexpr std::size_t MOST_WRITERS = 3;

bool is_reference_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Calls `found` with every cross-reference written inside `text` ("@", 1 to
// 20 letters, digits or underscores, "@"), with its position. No reference
// spans two lines, so pieces of whole lines can be searched one by one.
template <typename Found>
void for_each_reference(std::string_view text, Found&& found) {
  std::size_t position = 0;
  while ((position = text.find('@', position)) != std::string_view::npos) {
    std::size_t end = position + 1;
    while (end < text.size() && end - position <= 20 && is_reference_character(text[end])) ++end;
    if (end < text.size() && text[end] == '@' && end > position + 1) {
      found(position, text.substr(position, end - position + 1));
      position = end + 1;
    } else {
      position = end;
    }
  }
}

// `text` with every reference that `renames` knows replaced.
std::string renamed(std::string_view text, const Renames& renames) {
  std::string out;
  std::size_t copied = 0;
  for_each_reference(text, [&](std::size_t position, std::string_view reference) {
    auto found = renames.find(std::string(reference));
    if (found == renames.end()) return;
    out.append(text.substr(copied, position - copied));
    out += found->second;
    copied = position + reference.size();
  });
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

domain::GedcomExtra renamed(const domain::GedcomExtra& extra, const Renames& renames) {
  domain::GedcomExtra out;
  for (const auto& [key, text] : extra) out.insert_or_assign(key, key == "_xref" ? text : renamed(text, renames));
  return out;
}

std::string two_digits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

// Whether one of `events` is written under one of `tags`.
bool writes_tag(const std::vector<domain::PersonEvent>& events, std::initializer_list<std::string_view> tags) {
  return std::any_of(events.begin(), events.end(), [&](const domain::PersonEvent& event) {
    auto tag = event_tag_choice(event.kind(), event.title()).tag;
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
  });
}

enum class Step : unsigned char { HEADER, PERSONS, FAMILIES, RECORDS, DONE };

// The text of some items of a step, written one after the other: the k-th
// item's text is text[ends[k - 1], ends[k]) (from 0 for the first).
struct ItemTexts {
  std::string text;
  std::vector<std::size_t> ends;
};

// How many threads write a step of `items` items.
std::size_t thread_count(std::size_t items) {
  const std::size_t ranges = (items + ITEMS_PER_RANGE - 1) / ITEMS_PER_RANGE;
  return std::max<std::size_t>(1, std::min({ranges, MOST_WRITERS, std::size_t{std::thread::hardware_concurrency()}}));
}

}  // namespace

struct GedcomExportStream::State {
  State(storage::FamilyRepository& repository, std::string_view tree_name, ExportMoment moment, bool everything,
        ForegroundGate::Pass&& whole_tree_read, ExportPlan plan)
      : repository(repository),
        tree_name(tree_name),
        moment(moment),
        everything(everything),
        whole_tree_read(std::in_place, std::move(whole_tree_read)),
        plan(std::move(plan)) {}

  storage::FamilyRepository& repository;
  std::string tree_name;
  ExportMoment moment;
  bool everything;  // every kept record, or only those the file points to
  // Held from before the plan until the trailer is written: the memory a
  // large write left is given back after the export, not while it allocates.
  std::optional<ForegroundGate::Pass> whole_tree_read;
  ExportPlan plan;
  GedcomWriter writer;
  std::string out;         // the text of the next pieces
  std::size_t handed = 0;  // the bytes of `out` already handed out
  Step step = Step::HEADER;
  std::size_t next_person = 0;
  std::size_t next_family = 0;
  // The xrefs of the kept records, as written, and those the text written so
  // far points to.
  std::unordered_set<std::string> record_references{};
  std::unordered_set<std::string> pointed{};

  void write_header();
  // Writes the next step of up to `per_step` of `total` items from `next`
  // and moves `next` past them. The items of the step are read in the order
  // of their stored rows, `row_of(item)`, cut into ranges whose texts
  // `range_texts(items, reader)` gives (one per item, in that order), and
  // written in their own order.
  template <typename RowOf, typename Range>
  void write_step(std::size_t total, std::size_t& next, std::size_t per_step, const RowOf& row_of,
                  const Range& range_texts);
  void write_persons();
  ItemTexts person_range(std::span<const std::uint32_t> items, storage::Connection* reader) const;
  // Writes the INDI record of the person planned at `index` from its row.
  void write_stored_person(GedcomWriter& range_writer, std::uint32_t index, const storage::PersonRows& stored,
                           const std::vector<std::string>& stored_professions,
                           const InsertionOrderedMap<std::vector<domain::PersonEvent>>& events) const;
  void write_families();
  ItemTexts family_range(std::span<const std::uint32_t> items, storage::Connection* reader) const;
  void write_records();
  void note_pointers(std::string_view text);
};

void GedcomExportStream::State::write_header() {
  std::string date = format_date(domain::PartialDate(moment.year, moment.month, moment.day));
  writer.line(0, "HEAD");
  writer.line(1, "SOUR", "ARBOREL");
  writer.line(2, "NAME", "Arborel");
  writer.line(2, "DATA", tree_name);
  writer.line(1, "DATE", date);
  writer.line(2, "TIME", two_digits(moment.hour) + ":" + two_digits(moment.minute) + ":" + two_digits(moment.second));
  writer.line(1, "SUBM", SUBMITTER_REFERENCE);
  writer.line(1, "GEDC");
  writer.line(2, "VERS", "5.5.1");
  writer.line(2, "FORM", "LINEAGE-LINKED");
  writer.line(1, "CHAR", "UTF-8");
  writer.line(0, "SUBM", std::nullopt, SUBMITTER_REFERENCE);
  writer.line(1, "NAME", tree_name);
  out += writer.take();
}

template <typename RowOf, typename Range>
void GedcomExportStream::State::write_step(std::size_t total, std::size_t& next, std::size_t per_step,
                                           const RowOf& row_of, const Range& range_texts) {
  const std::size_t begin = next;
  const std::size_t end = std::min(total, next + per_step);
  // Rows looked up in the order of the table: a page of it is read once per
  // range, not once per item on it.
  std::vector<std::uint32_t> by_row(end - begin);
  std::iota(by_row.begin(), by_row.end(), static_cast<std::uint32_t>(begin));
  std::stable_sort(by_row.begin(), by_row.end(),
                   [&](std::uint32_t first, std::uint32_t second) { return row_of(first) < row_of(second); });
  const std::size_t ranges = std::max<std::size_t>(1, (end - begin + ITEMS_PER_RANGE - 1) / ITEMS_PER_RANGE);
  const std::size_t threads = thread_count(end - begin);
  auto readers = readers_for(repository.database(), threads);
  std::vector<ItemTexts> texts(ranges);
  run_tasks(ranges, threads, readers, [&](std::size_t range, storage::Connection* reader) {
    const std::size_t first = range * ITEMS_PER_RANGE;
    texts[range] = range_texts(
        std::span<const std::uint32_t>(by_row).subspan(first, std::min(by_row.size() - first, ITEMS_PER_RANGE)),
        reader);
  });
  readers = {};
  // Each item's place among the texts, then the texts in item order.
  std::vector<std::uint32_t> place(end - begin);
  for (std::size_t rank = 0; rank < by_row.size(); ++rank) {
    place[by_row[rank] - begin] = static_cast<std::uint32_t>(rank);
  }
  std::size_t bytes = 0;
  for (const auto& range : texts) bytes += range.text.size();
  out.reserve(out.size() + bytes);
  for (auto rank : place) {
    const auto& range = texts[rank / ITEMS_PER_RANGE];
    const std::size_t slot = rank % ITEMS_PER_RANGE;
    const std::size_t start = slot == 0 ? 0 : range.ends[slot - 1];
    out.append(range.text, start, range.ends[slot] - start);
  }
  next = end;
}

void GedcomExportStream::State::write_persons() {
  write_step(
      plan.persons.size(), next_person, PERSONS_PER_STEP, [this](std::uint32_t item) { return plan.persons[item].row; },
      [this](std::span<const std::uint32_t> items, storage::Connection* reader) {
        return person_range(items, reader);
      });
}

ItemTexts GedcomExportStream::State::person_range(std::span<const std::uint32_t> items,
                                                  storage::Connection* reader) const {
  std::vector<std::int64_t> rows;
  std::vector<std::string> with_events;  // those whose events are written
  std::vector<std::string> with_professions;
  rows.reserve(items.size());
  for (auto index : items) {
    const auto& planned = plan.persons[index];
    rows.push_back(planned.row);
    if (planned.masked) continue;
    if (planned.has_events) with_events.push_back(planned.identifier);
    if (planned.has_professions) with_professions.push_back(planned.identifier);
  }
  auto events = reader ? storage::PieceReader::events_of_persons(*reader, with_events)
                       : repository.events_of_persons(with_events);
  GedcomWriter range_writer;
  ItemTexts written;
  written.ends.reserve(items.size());
  // The items come in the order of their rows, as the rows are visited; an
  // item whose row is not visited, or holds another person since the plan,
  // was deleted and is left out.
  std::size_t item = 0;
  auto pass_to = [&](std::int64_t row) {
    while (item < items.size() && plan.persons[items[item]].row < row) {
      written.ends.push_back(range_writer.size());
      ++item;
    }
  };
  auto visit = [&](std::int64_t row, const storage::PersonRows& stored, std::vector<std::string>& professions) {
    pass_to(row);
    if (item == items.size() || plan.persons[items[item]].row != row) return;
    const auto index = items[item++];
    if (stored.identifier() == plan.persons[index].identifier)
      write_stored_person(range_writer, index, stored, professions, events);
    written.ends.push_back(range_writer.size());
  };
  if (reader) {
    storage::PieceReader::for_each_person_at(*reader, rows, with_professions, visit);
  } else {
    repository.for_each_person_at(rows, with_professions, visit);
  }
  pass_to(std::numeric_limits<std::int64_t>::max());
  written.text = range_writer.take();
  return written;
}

void GedcomExportStream::State::write_stored_person(
    GedcomWriter& range_writer, std::uint32_t index, const storage::PersonRows& stored,
    const std::vector<std::string>& stored_professions,
    const InsertionOrderedMap<std::vector<domain::PersonEvent>>& events) const {
  const auto& planned = plan.persons[index];
  // The rules and readings of a Person built from the row, in its order.
  check_identifier(stored.identifier());
  const auto birth_from_age = stored.birth_from_age();
  const auto gender = stored.gender();
  auto vital_status = stored.vital_status();
  const auto birth = stored.birth();
  const auto death = stored.death();
  IndividualFacts person{.first_name = trim(stored.first_name()),
                         .last_name = trim(stored.last_name()),
                         .gender = gender,
                         .vital_status = vital_status,
                         .birth = {birth.date ? &*birth.date : nullptr, birth.place, birth.source},
                         .death = {death.date ? &*death.date : nullptr, death.place, death.source},
                         .birth_from_age = birth_from_age ? &*birth_from_age : nullptr,
                         .source = stored.source()};
  domain::GedcomExtra extra = stored.gedcom_extra();
  domain::check_person_rules(person.first_name, person.last_name, vital_status, person.death.is_empty(),
                             person.birth.date, person.death.date);
  if (!person.death.is_empty()) person.vital_status = domain::VitalStatus::DECEASED;

  static const std::vector<MediaEntry> NO_MEDIA;
  std::vector<domain::PersonEvent> person_events;
  std::string professions;
  if (planned.masked) {
    person = IndividualFacts{.first_name = masked_first_name(gender),
                             .last_name = person.last_name,
                             .gender = gender,
                             .vital_status = domain::VitalStatus::UNKNOWN};
    extra = {};
  } else {
    join_professions(stored_professions, professions);
    person.professions = professions;
    if (const auto* own = events.find(planned.identifier)) person_events = *own;
    if (planned.renames) {
      extra = renamed(extra, *planned.renames);
      for (auto& event : person_events) {
        if (!event.gedcom_extra()) continue;
        auto fields = event.fields();
        fields.gedcom_extra = renamed(*event.gedcom_extra(), *planned.renames);
        event = domain::PersonEvent(std::move(fields));
      }
    }
  }
  person.extra = &extra;
  // The marker of a deduced birth (death) holds only beside the baptism
  // (burial) that a reading deduces it from again.
  person.birth_marker_holds = !extra.contains("_birth") || writes_tag(person_events, {"BAPM", "CHR"});
  person.death_marker_holds = !extra.contains("_death") || writes_tag(person_events, {"BURI"});

  std::vector<std::string> spouse_of;
  for (auto entry = plan.partner_offsets[index]; entry < plan.partner_offsets[index + 1]; ++entry) {
    spouse_of.push_back(plan.families[plan.partner_families[entry]].reference);
  }
  std::vector<std::pair<std::string, domain::ParentLinkKind>> child_of;
  for (auto entry = plan.child_offsets[index]; entry < plan.child_offsets[index + 1]; ++entry) {
    const auto& [family, kind] = plan.child_families[entry];
    child_of.emplace_back(plan.families[family].reference, kind);
  }
  auto media = plan.media_of.find(index);
  write_person(range_writer, person, planned.reference, person_events, spouse_of, child_of,
               media == plan.media_of.end() ? NO_MEDIA : media->second);
}

void GedcomExportStream::State::write_families() {
  write_step(
      plan.families.size(), next_family, FAMILIES_PER_STEP,
      [this](std::uint32_t item) {
        // A family without a union reads no row.
        const auto& entry = plan.families[item].union_entry;
        return entry ? plan.union_rows[*entry] : std::int64_t{0};
      },
      [this](std::span<const std::uint32_t> items, storage::Connection* reader) {
        return family_range(items, reader);
      });
}

ItemTexts GedcomExportStream::State::family_range(std::span<const std::uint32_t> items,
                                                  storage::Connection* reader) const {
  std::vector<std::int64_t> rows;
  for (auto index : items) {
    if (auto entry = plan.families[index].union_entry) rows.push_back(plan.union_rows[*entry]);
  }
  auto unions = reader ? storage::PieceReader::unions_at(*reader, rows) : repository.unions_at(rows);
  auto stored = unions.begin();
  GedcomWriter range_writer;
  ItemTexts texts;
  texts.ends.reserve(items.size());
  for (auto index : items) {
    const auto& family = plan.families[index];
    std::optional<domain::Union> union_;
    if (family.union_entry) {
      // A union deleted since the plan leaves its partners as a family of
      // their own.
      if (*stored && (*stored)->identifier() == plan.union_identifiers[*family.union_entry]) {
        union_ = std::move(*stored);
      }
      ++stored;
    }
    if (union_) {
      const auto& first = plan.persons[family.partners[0]];
      const auto& second = plan.persons[family.partners[1]];
      const Renames* renames = first.imported ? first.renames : second.renames;
      if (renames) {
        const auto& stored = *union_;
        union_ = domain::Union(domain::Union::Fields{stored.first_partner_identifier(),
                                                     stored.second_partner_identifier(), stored.identifier(),
                                                     stored.kind(), stored.start(), stored.end(), stored.end_reason(),
                                                     stored.provenance(), renamed(stored.gedcom_extra(), *renames)});
      }
    }
    std::vector<FamilyPartner> partners;
    for (auto partner : family.partners) {
      FamilyPartner written{plan.persons[partner].reference, plan.persons[partner].gender == domain::Gender::FEMALE,
                            plan.persons[partner].masked};
      for (const auto& [person, age] : plan.ages[index]) {
        if (person == partner) written.age = age;
      }
      partners.push_back(written);
    }
    std::vector<std::string_view> children;
    for (const auto& [child, kind] : family.children) children.push_back(plan.persons[child].reference);
    write_family(range_writer, family.reference, partners, children, union_ ? &*union_ : nullptr);
    texts.ends.push_back(range_writer.size());
  }
  texts.text = range_writer.take();
  return texts;
}

void GedcomExportStream::State::note_pointers(std::string_view text) {
  if (everything || record_references.empty()) return;
  for_each_reference(text, [&](std::size_t, std::string_view reference) {
    auto found = record_references.find(std::string(reference));
    if (found != record_references.end()) pointed.insert(*found);
  });
}

// Under a policy other than "include", only the kept records that the file
// points to are written, with every record that those point to in turn.
void GedcomExportStream::State::write_records() {
  std::vector<storage::KeptGedcomRecord> records;
  records.reserve(plan.records.size());
  for (auto& entry : plan.records) {
    auto renames = plan.renames_by_source.find(entry.import_source);
    if (renames != plan.renames_by_source.end()) {
      if (entry.record.xref) entry.record.xref = renamed(*entry.record.xref, renames->second);
      entry.record.text = renamed(entry.record.text, renames->second);
    }
    records.push_back(std::move(entry.record));
  }
  std::vector<storage::SourcedGedcomRecord>().swap(plan.records);
  std::vector<bool> chosen(records.size(), everything);
  if (!everything) {
    for (bool grew = true; grew;) {
      grew = false;
      for (std::size_t index = 0; index < records.size(); ++index) {
        const auto& xref = records[index].xref;
        if (chosen[index] || !xref || xref->empty() || !pointed.contains(*xref)) continue;
        chosen[index] = true;
        grew = true;
        for_each_reference(records[index].text,
                           [&](std::size_t, std::string_view reference) { pointed.emplace(reference); });
      }
    }
  }
  for (std::size_t index = 0; index < records.size(); ++index) {
    if (chosen[index]) writer.kept(0, records[index].text);
  }
  writer.line(0, "TRLR");
}

ExportMoment current_moment() {
  auto now = std::chrono::system_clock::now();
  auto day = std::chrono::floor<std::chrono::days>(now);
  std::chrono::year_month_day date(day);
  std::chrono::hh_mm_ss time(std::chrono::floor<std::chrono::seconds>(now - day));
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
}

GedcomExportStream::GedcomExportStream(storage::FamilyRepository& repository, std::string_view tree_name,
                                       const ExportOptions& options, std::optional<ExportMoment> now) {
  auto whole_tree_read = repository.database().whole_tree_read();  // before the plan's first read
  auto plan = plan_export(repository, options);
  state_ =
      std::make_unique<State>(repository, std::string(tree_name), now ? *now : current_moment(),
                              options.living == LivingPolicy::INCLUDE, std::move(whole_tree_read), std::move(plan));
  if (!state_->everything) {
    for (const auto& entry : state_->plan.records) {
      const auto& xref = entry.record.xref;
      if (!xref || xref->empty()) continue;
      auto renames = state_->plan.renames_by_source.find(entry.import_source);
      state_->record_references.insert(
          renames == state_->plan.renames_by_source.end() ? *xref : renamed(*xref, renames->second));
    }
  }
}

GedcomExportStream::~GedcomExportStream() = default;

std::optional<std::string> GedcomExportStream::next() {
  auto& state = *state_;
  while (state.out.size() - state.handed < PIECE_BYTES && state.step != Step::DONE) {
    // What is left of the last step goes before the next one.
    state.out.erase(0, std::exchange(state.handed, 0));
    switch (state.step) {
      case Step::HEADER:
        state.write_header();
        state.step = Step::PERSONS;
        break;
      case Step::PERSONS:
        state.write_persons();
        if (state.next_person == state.plan.persons.size()) state.step = Step::FAMILIES;
        break;
      case Step::FAMILIES:
        state.write_families();
        if (state.next_family == state.plan.families.size()) state.step = Step::RECORDS;
        break;
      case Step::RECORDS:
        // The records are chosen from every pointer of the text before them.
        state.note_pointers(state.out);
        state.write_records();
        state.out += state.writer.take();
        state.step = Step::DONE;
        state.whole_tree_read.reset();
        return std::exchange(state.out, {});
      case Step::DONE:
        break;
    }
  }
  if (state.out.size() == state.handed) return std::nullopt;
  // At most MOST_PIECE_BYTES of whole lines: a step's text is several
  // megabytes, and a reader may keep a few pieces at once (the archive
  // deflates four).
  std::size_t end = state.out.size();
  if (end - state.handed > MOST_PIECE_BYTES) {
    const std::size_t line_end = state.out.rfind('\n', state.handed + MOST_PIECE_BYTES - 1);
    if (line_end != std::string::npos && line_end >= state.handed) end = line_end + 1;
  }
  std::string piece;
  if (state.handed == 0 && end == state.out.size()) {
    piece = std::exchange(state.out, {});  // the whole text, not copied
  } else {
    piece = state.out.substr(state.handed, end - state.handed);
    state.handed = end;
    if (state.handed == state.out.size()) {
      std::string().swap(state.out);
      state.handed = 0;
    }
  }
  state.note_pointers(piece);
  return piece;
}

const std::vector<MediaFile>& GedcomExportStream::media() const { return state_->plan.media; }
int GedcomExportStream::masked() const { return state_->plan.masked; }
int GedcomExportStream::excluded() const { return state_->plan.excluded; }

GedcomExport export_gedcom(storage::FamilyRepository& repository, std::string_view tree_name,
                           const ExportOptions& options, std::optional<ExportMoment> now) {
  GedcomExportStream stream(repository, tree_name, options, now);
  GedcomExport result;
  while (auto piece = stream.next()) result.text += *piece;
  result.media = stream.media();
  result.masked = stream.masked();
  result.excluded = stream.excluded();
  return result;
}

}  // namespace arborel::exporters::gedcom
