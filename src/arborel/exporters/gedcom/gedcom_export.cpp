#include "arborel/exporters/gedcom/gedcom_export.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "arborel/exporters/gedcom/export_media.hpp"
#include "arborel/exporters/gedcom/family_records.hpp"
#include "arborel/exporters/gedcom/gedcom_writer.hpp"
#include "arborel/exporters/gedcom/individual_records.hpp"
#include "arborel/importers/gedcom/gedcom_import.hpp"

namespace arborel::exporters::gedcom {

namespace {

using Renames = std::unordered_map<std::string, std::string>;

bool is_reference_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Calls `found` with every cross-reference written inside `text` ("@", 1 to
// 20 letters, digits or underscores, "@"), with its position.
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

// The kept records of one export, each with the import source it came from,
// and the renames of each import source: pointers of its own lines (records,
// persons, events, unions) whose target is written under another reference.
struct KeptRecords {
  std::vector<storage::SourcedGedcomRecord> records;
  std::map<std::optional<std::string>, Renames> renames_by_source;
};

// The import source that a person's reference source names: the source
// without the "@" and content hash digits that the import appends.
std::string import_source_of(std::string_view reference_source) {
  constexpr std::size_t DIGITS = importers::gedcom::REFERENCE_HASH_LENGTH;
  if (reference_source.size() > DIGITS && reference_source[reference_source.size() - DIGITS - 1] == '@') {
    auto digits = reference_source.substr(reference_source.size() - DIGITS);
    bool hexadecimal = std::all_of(digits.begin(), digits.end(),
                                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (hexadecimal) return std::string(reference_source.substr(0, reference_source.size() - DIGITS - 1));
  }
  return std::string(reference_source);
}

// Kept records of several imported files can share a cross-reference. The
// first in stored order keeps it; each later one takes a free "@K<n>@",
// renamed in its own import's lines.
KeptRecords settle_kept_records(std::vector<storage::SourcedGedcomRecord> stored, TakenReferences& used) {
  KeptRecords kept;
  std::vector<std::size_t> duplicates;
  for (std::size_t index = 0; index < stored.size(); ++index) {
    const auto& xref = stored[index].record.xref;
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
    kept.renames_by_source[stored[index].import_source][*stored[index].record.xref] = fresh;
  }
  kept.records = std::move(stored);
  return kept;
}

// The kept records with the renames of their import applied.
std::vector<storage::KeptGedcomRecord> renamed_records(KeptRecords& kept) {
  std::vector<storage::KeptGedcomRecord> records;
  records.reserve(kept.records.size());
  for (auto& entry : kept.records) {
    auto renames = kept.renames_by_source.find(entry.import_source);
    if (renames != kept.renames_by_source.end()) {
      if (entry.record.xref) entry.record.xref = renamed(*entry.record.xref, renames->second);
      entry.record.text = renamed(entry.record.text, renames->second);
    }
    records.push_back(std::move(entry.record));
  }
  return records;
}

// Under a policy other than "include", only the kept records that the file
// points to are written, with every record that those point to in turn.
void write_kept_records(GedcomWriter& writer, const std::vector<storage::KeptGedcomRecord>& records, bool everything) {
  std::vector<bool> chosen(records.size(), everything);
  if (!everything) {
    std::unordered_set<std::string> pointed;
    for_each_reference(writer.written(), [&](std::size_t, std::string_view reference) { pointed.emplace(reference); });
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
}

// Whether one of `events` is written under one of `tags`.
bool writes_tag(const std::vector<domain::PersonEvent>& events, std::initializer_list<std::string_view> tags) {
  return std::any_of(events.begin(), events.end(), [&](const domain::PersonEvent& event) {
    auto tag = event_tag_choice(event.kind(), event.title()).tag;
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
  });
}

std::string two_digits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

}  // namespace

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

GedcomExport export_gedcom(storage::FamilyRepository& repository, std::string_view tree_name,
                           const ExportOptions& options, std::optional<ExportMoment> now) {
  ExportMoment moment = now ? *now : current_moment();
  bool with_media = options.media_directory && !options.media_directory->empty();

  auto graph = repository.shared_graph();
  auto events = repository.events_by_person();
  InsertionOrderedMap<std::vector<domain::Document>> documents;
  if (with_media) documents = repository.documents_by_person();
  auto stored_persons = repository.shared_persons();
  // The persons written, in order: the stored ones, or copies where the
  // export changes them (masked, or kept lines following renamed records).
  std::vector<const domain::Person*> persons;
  std::deque<domain::Person> changed;
  persons.reserve(stored_persons->size());

  static const std::vector<domain::PersonEvent> NO_EVENTS;
  static const std::vector<domain::Union> NO_UNIONS;
  static const std::vector<domain::Document> NO_DOCUMENTS;
  auto events_of = [&](const std::string& identifier) -> const std::vector<domain::PersonEvent>& {
    const auto* found = events.find(identifier);
    return found ? *found : NO_EVENTS;
  };

  GedcomExport result;
  std::unordered_set<std::string> masked;
  for (const auto& person : *stored_persons) {
    if (options.living == LivingPolicy::INCLUDE) {
      persons.push_back(&person);
      continue;
    }
    const auto* unions = graph->unions.find(person.identifier());
    bool living = is_presumed_living(person, events_of(person.identifier()), unions ? *unions : NO_UNIONS,
                                     options.presumed_living_from);
    if (!living) {
      persons.push_back(&person);
    } else if (options.living == LivingPolicy::EXCLUDE) {
      ++result.excluded;
    } else {
      masked.insert(person.identifier());
      persons.push_back(&changed.emplace_back(masked_person(person)));
      ++result.masked;
    }
  }
  std::vector<std::string_view> identifiers;
  identifiers.reserve(persons.size());
  for (const auto* person : persons) identifiers.push_back(person->identifier());

  TakenReferences used;
  used.emplace(SUBMITTER_REFERENCE);
  KeptRecords kept = settle_kept_records(repository.sourced_gedcom_records(), used);

  auto sourced_references = repository.sourced_external_references();
  InsertionOrderedMap<std::vector<std::string>> imported;
  std::unordered_map<std::string, std::optional<std::string>> person_source;  // the oldest import of each person
  for (const auto& [person, references] : sourced_references) {
    auto& list = imported[person];
    for (const auto& reference : references) list.push_back(reference.reference);
    if (!references.empty()) person_source.emplace(person, import_source_of(references.front().source));
  }
  // The renames of the import a person (or what hangs on it) comes from.
  auto renames_of = [&](const std::string& person) -> const Renames* {
    if (kept.renames_by_source.empty()) return nullptr;
    auto source = person_source.find(person);
    auto renames = kept.renames_by_source.find(source == person_source.end() ? std::nullopt : source->second);
    return renames == kept.renames_by_source.end() ? nullptr : &renames->second;
  };

  References references = person_references(identifiers, imported, used);
  std::unordered_map<std::string, domain::Gender> genders;
  genders.reserve(persons.size());
  for (const auto* person : persons) genders.emplace(person->identifier(), person->gender());
  auto families = exported_families(identifiers, *graph, used);

  // A person or family of an import written under another reference than
  // the one its file gave: pointers of that import follow it.
  for (const auto& [person, sourced] : sourced_references) {
    auto written = references.find(person);
    if (written == references.end()) continue;
    for (const auto& reference : sourced) {
      if (reference.reference != written->second) {
        kept.renames_by_source[import_source_of(reference.source)].emplace(reference.reference, written->second);
      }
    }
  }
  for (const auto& family : families) {
    if (!family.union_) continue;
    const auto* xref = family.union_->gedcom_extra().find("_xref");
    if (!xref || xref->empty() || *xref == family.reference) continue;
    auto source = person_source.find(family.union_->first_partner_identifier());
    if (source == person_source.end()) source = person_source.find(family.union_->second_partner_identifier());
    if (source != person_source.end()) kept.renames_by_source[source->second].emplace(*xref, family.reference);
  }

  std::unordered_map<std::string, std::vector<std::string>> spouse_of;
  std::unordered_map<std::string, std::vector<std::pair<std::string, domain::ParentLinkKind>>> child_of;
  for (const auto& family : families) {
    for (const auto& partner : family.partners) spouse_of[partner].push_back(family.reference);
    for (const auto& [child, kind] : family.children) child_of[child].emplace_back(family.reference, kind);
  }

  GedcomWriter writer;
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

  static const std::vector<std::string> NO_FAMILIES;
  static const std::vector<std::pair<std::string, domain::ParentLinkKind>> NO_PARENT_FAMILIES;
  for (const auto* stored : persons) {
    const std::string& reference = references.at(stored->identifier());
    bool hidden = masked.contains(stored->identifier());
    const Renames* renames = renames_of(stored->identifier());
    if (renames) {
      auto& copy = changed.emplace_back(*stored);
      copy.set_gedcom_extra(renamed(copy.gedcom_extra(), *renames));
      stored = &copy;
    }
    const domain::Person& person = *stored;

    std::vector<MediaEntry> media;
    if (with_media && !hidden) {
      std::string bare = reference.substr(1, reference.size() - 2);
      std::string folder = safe_file_name(bare + " " + person.display_name(), bare);
      const auto* own = documents.find(person.identifier());
      media = media_of(person, own ? *own : NO_DOCUMENTS, folder, options);
      for (const auto& entry : media) result.media.push_back(entry.media_file);
    }
    std::vector<domain::PersonEvent> person_events;
    if (!hidden) person_events = events_of(person.identifier());
    if (renames) {
      for (auto& event : person_events) {
        if (!event.gedcom_extra()) continue;
        auto fields = domain::PersonEvent::Fields{event.person_identifier(),
                                                  event.kind(),
                                                  event.identifier(),
                                                  event.title(),
                                                  event.date(),
                                                  event.end_date(),
                                                  event.place(),
                                                  event.description(),
                                                  event.provenance(),
                                                  event.source(),
                                                  renamed(*event.gedcom_extra(), *renames)};
        event = domain::PersonEvent(std::move(fields));
      }
    }
    // The marker of a deduced birth (death) holds only beside the baptism
    // (burial) that a reading deduces it from again.
    const auto& extra = person.gedcom_extra();
    bool stale_birth = extra.contains("_birth") && !writes_tag(person_events, {"BAPM", "CHR"});
    bool stale_death = extra.contains("_death") && !writes_tag(person_events, {"BURI"});
    if (stale_birth || stale_death) {
      domain::GedcomExtra kept_extra;
      for (const auto& [key, text] : extra) {
        if (!(stale_birth && key == "_birth") && !(stale_death && key == "_death"))
          kept_extra.insert_or_assign(key, text);
      }
      auto& copy = changed.emplace_back(person);
      copy.set_gedcom_extra(std::move(kept_extra));
      stored = &copy;
    }
    auto spouses = spouse_of.find(person.identifier());
    auto parents = child_of.find(person.identifier());
    write_person(writer, *stored, reference, person_events, spouses == spouse_of.end() ? NO_FAMILIES : spouses->second,
                 parents == child_of.end() ? NO_PARENT_FAMILIES : parents->second, media);
  }

  std::unordered_map<std::string, std::unordered_map<std::string, int>> ages;
  for (const auto* person : persons) {
    const auto& age = person->birth_from_age();
    if (age && age->reference().starts_with("union:")) {
      ages[age->reference().substr(6)][person->identifier()] = age->age();
    }
  }
  static const std::unordered_map<std::string, int> NO_AGES;
  for (auto& family : families) {
    const auto* family_ages = &NO_AGES;
    if (family.union_) {
      if (auto found = ages.find(family.union_->identifier()); found != ages.end()) family_ages = &found->second;
      const auto& first = family.union_->first_partner_identifier();
      const Renames* renames =
          renames_of(person_source.contains(first) ? first : family.union_->second_partner_identifier());
      if (renames) {
        const auto& stored = *family.union_;
        family.union_ = domain::Union(
            domain::Union::Fields{stored.first_partner_identifier(), stored.second_partner_identifier(),
                                  stored.identifier(), stored.kind(), stored.start(), stored.end(), stored.end_reason(),
                                  stored.provenance(), renamed(stored.gedcom_extra(), *renames)});
      }
    }
    write_family(writer, family, references, genders, masked, *family_ages);
  }

  write_kept_records(writer, renamed_records(kept), options.living == LivingPolicy::INCLUDE);
  writer.line(0, "TRLR");
  result.text = writer.text();
  return result;
}

}  // namespace arborel::exporters::gedcom
