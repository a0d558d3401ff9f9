#include "arborel/exporters/gedcom/export_plan.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "arborel/exporters/gedcom/gedcom_export.hpp"
#include "arborel/exporters/gedcom/individual_records.hpp"
#include "arborel/gedcom/gedcom_tables.hpp"
#include "arborel/storage/person_list.hpp"

namespace arborel::exporters::gedcom {

namespace {

constexpr std::uint32_t NOBODY = std::numeric_limits<std::uint32_t>::max();
// Persons read at once by the passes that need whole records.
constexpr std::size_t CHUNK = 1000;

enum class Fate : unsigned char { KEPT, MASKED, EXCLUDED };

// What the walk over every person keeps of one, by stored position.
struct StoredPersons {
  std::vector<std::string> identifiers;
  std::vector<domain::Gender> genders;
  std::vector<bool> has_media;
  // (stored position, age, union identifier) of the births stated as an age
  // at a union.
  std::vector<std::tuple<std::uint32_t, int, std::string>> union_ages;
  std::vector<std::uint32_t> order;  // stored positions in display order
};

StoredPersons read_persons(storage::FamilyRepository& repository, bool with_media) {
  StoredPersons stored;
  std::vector<std::string> first_names;
  std::vector<std::string> last_names;
  repository.for_each_person_key(with_media, [&](const storage::FamilyRepository::PersonKey& key) {
    auto position = static_cast<std::uint32_t>(stored.identifiers.size());
    stored.identifiers.emplace_back(key.identifier);
    stored.genders.push_back(key.gender);
    stored.has_media.push_back(with_media && (key.has_photo || key.has_documents));
    first_names.emplace_back(key.first_name);
    last_names.emplace_back(key.last_name);
    if (key.birth_age && key.birth_age_reference->kind == domain::AgeReferenceKind::UNION) {
      stored.union_ages.emplace_back(position, *key.birth_age, key.birth_age_reference->identifier);
    }
  });
  auto order = storage::display_order(last_names, first_names);
  stored.order.assign(order.begin(), order.end());
  return stored;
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

// One pass per part of the plan, to be cut into those parts when the plan is
// reworked for speed.
// NOLINTNEXTLINE(readability-function-size)
ExportPlan plan_export(storage::FamilyRepository& repository, const ExportOptions& options) {
  ExportPlan plan;
  bool with_media = options.media_directory && !options.media_directory->empty();
  StoredPersons stored = read_persons(repository, with_media);
  const auto count = static_cast<std::uint32_t>(stored.identifiers.size());
  std::unordered_map<std::string_view, std::uint32_t> stored_position;
  stored_position.reserve(count);
  for (std::uint32_t position = 0; position < count; ++position) {
    stored_position.emplace(stored.identifiers[position], position);
  }
  auto stored_of = [&](std::string_view identifier) {
    auto found = stored_position.find(identifier);
    return found == stored_position.end() ? NOBODY : found->second;
  };

  // Unions, by stored partners. Rows of persons added since the first walk
  // are left out.
  struct StoredUnion {
    std::uint32_t first;
    std::uint32_t second;
    std::string identifier;
    std::optional<std::string> xref;
  };
  std::vector<StoredUnion> unions;
  std::vector<int> earliest_union_year;
  const bool judging = options.living != LivingPolicy::INCLUDE;
  if (judging) earliest_union_year.assign(count, std::numeric_limits<int>::max());
  repository.for_each_union([&](const domain::Union& union_) {
    auto first = stored_of(union_.first_partner_identifier());
    auto second = stored_of(union_.second_partner_identifier());
    if (first == NOBODY || second == NOBODY) return;
    if (judging && union_.start().date()) {
      for (auto partner : {first, second}) {
        earliest_union_year[partner] = std::min(earliest_union_year[partner], union_.start().date()->year());
      }
    }
    const auto* xref = union_.gedcom_extra().find("_xref");
    unions.push_back(
        {first, second, union_.identifier(), xref ? std::optional<std::string>(*xref) : std::optional<std::string>()});
  });

  // The fate of each person under the living policy, read in pieces.
  std::vector<Fate> fates(count, Fate::KEPT);
  if (judging) {
    for (std::size_t start = 0; start < stored.order.size(); start += CHUNK) {
      std::vector<std::string> identifiers;
      for (std::size_t index = start; index < std::min(stored.order.size(), start + CHUNK); ++index) {
        identifiers.push_back(stored.identifiers[stored.order[index]]);
      }
      auto events = repository.events_of_persons(identifiers);
      static const std::vector<domain::PersonEvent> NO_EVENTS;
      for (const auto& person : repository.person_piece(identifiers)) {
        auto position = stored_of(person.identifier());
        const auto* own = events.find(person.identifier());
        int union_year = earliest_union_year[position];
        bool living = is_presumed_living_with_union_year(
            person, own ? *own : NO_EVENTS,
            union_year == std::numeric_limits<int>::max() ? std::nullopt : std::optional<int>(union_year),
            options.presumed_living_from);
        if (!living) continue;
        if (options.living == LivingPolicy::EXCLUDE) {
          fates[position] = Fate::EXCLUDED;
          ++plan.excluded;
        } else {
          fates[position] = Fate::MASKED;
          ++plan.masked;
        }
      }
    }
  }

  // The persons written, in display order.
  std::vector<std::uint32_t> position_of(count, NOBODY);
  plan.persons.reserve(count);
  for (auto position : stored.order) {
    if (fates[position] == Fate::EXCLUDED) continue;
    position_of[position] = static_cast<std::uint32_t>(plan.persons.size());
    plan.persons.push_back(
        {std::move(stored.identifiers[position]), {}, stored.genders[position], fates[position] == Fate::MASKED});
  }
  // The identifiers moved into the plan; the map now points at nothing.
  stored_position.clear();
  std::unordered_map<std::string_view, std::uint32_t> written_position;
  written_position.reserve(plan.persons.size());
  for (std::uint32_t position = 0; position < plan.persons.size(); ++position) {
    written_position.emplace(plan.persons[position].identifier, position);
  }
  auto written_of = [&](std::string_view identifier) {
    auto found = written_position.find(identifier);
    return found == written_position.end() ? NOBODY : found->second;
  };

  TakenReferences used;
  used.emplace(SUBMITTER_REFERENCE);
  plan.records = repository.sourced_gedcom_records();
  settle_kept_records(plan, used);

  // Imported references, oldest first, and the import of each person.
  struct ImportedReference {
    std::uint32_t person;
    std::uint32_t source;
    std::string reference;
  };
  std::vector<ImportedReference> imported;
  std::vector<std::string> sources;
  std::unordered_map<std::string, std::uint32_t> source_numbers;
  std::vector<std::uint32_t> person_source(plan.persons.size(), NOBODY);
  repository.for_each_external_reference(
      [&](std::string_view person, std::string_view source, std::string_view reference) {
        auto position = written_of(person);
        if (position == NOBODY) return;
        auto [entry, added] = source_numbers.try_emplace(import_source_of(source), sources.size());
        if (added) sources.push_back(entry->first);
        if (person_source[position] == NOBODY) person_source[position] = entry->second;
        imported.push_back({position, entry->second, std::string(reference)});
      });
  {
    // Each person's references together, oldest first.
    std::vector<std::uint32_t> offsets(plan.persons.size() + 1, 0);
    for (const auto& entry : imported) ++offsets[entry.person + 1];
    for (std::size_t index = 1; index < offsets.size(); ++index) offsets[index] += offsets[index - 1];
    std::vector<std::string> candidates(imported.size());
    auto next = offsets;
    for (const auto& entry : imported) candidates[next[entry.person]++] = entry.reference;
    auto references = numbered_references(
        plan.persons.size(),
        [&](std::size_t person) {
          return std::span<const std::string>(candidates.data() + offsets[person],
                                              offsets[person + 1] - offsets[person]);
        },
        used);
    for (std::size_t person = 0; person < plan.persons.size(); ++person) {
      plan.persons[person].reference = std::move(references[person]);
    }
  }

  // Families, from the unions and links between written persons.
  FamilyInputs inputs;
  inputs.unions_of.resize(plan.persons.size());
  inputs.links_of.resize(plan.persons.size());
  std::vector<std::string> union_identifiers;
  for (auto& union_ : unions) {
    auto first = position_of[union_.first];
    auto second = position_of[union_.second];
    if (first == NOBODY || second == NOBODY) continue;
    auto entry = static_cast<std::uint32_t>(inputs.unions.size());
    inputs.unions.push_back({first, second, std::move(union_.xref)});
    union_identifiers.push_back(std::move(union_.identifier));
    inputs.unions_of[first].push_back(entry);
    inputs.unions_of[second].push_back(entry);
  }
  std::vector<StoredUnion>().swap(unions);
  repository.for_each_parent_link([&](std::string_view parent, std::string_view child, domain::ParentLinkKind kind) {
    auto parent_position = written_of(parent);
    auto child_position = written_of(child);
    if (parent_position == NOBODY || child_position == NOBODY) return;
    inputs.links_of[child_position].push_back({parent_position, kind});
  });
  for (auto& links : inputs.links_of) {
    std::stable_partition(links.begin(), links.end(),
                          [](const FamilyInputs::LinkEntry& link) { return domain::is_filiation(link.kind); });
  }
  plan.families = plan_families(inputs, used);
  TakenReferences().swap(used);
  std::vector<std::vector<FamilyInputs::LinkEntry>>().swap(inputs.links_of);
  std::vector<std::vector<std::uint32_t>>().swap(inputs.unions_of);

  std::vector<std::uint32_t> family_of_union(inputs.unions.size(), NOBODY);
  plan.union_identifiers.resize(inputs.unions.size());
  for (std::uint32_t family = 0; family < plan.families.size(); ++family) {
    if (auto entry = plan.families[family].union_entry) {
      family_of_union[*entry] = family;
      plan.union_identifiers[*entry] = std::move(union_identifiers[*entry]);
    }
  }

  // The families of each person, in family order.
  plan.partner_offsets.assign(plan.persons.size() + 1, 0);
  plan.child_offsets.assign(plan.persons.size() + 1, 0);
  for (const auto& family : plan.families) {
    for (auto partner : family.partners) ++plan.partner_offsets[partner + 1];
    for (const auto& child : family.children) ++plan.child_offsets[child.first + 1];
  }
  for (std::size_t index = 1; index <= plan.persons.size(); ++index) {
    plan.partner_offsets[index] += plan.partner_offsets[index - 1];
    plan.child_offsets[index] += plan.child_offsets[index - 1];
  }
  plan.partner_families.resize(plan.partner_offsets.back());
  plan.child_families.resize(plan.child_offsets.back(), {0, domain::ParentLinkKind::BIOLOGICAL});
  {
    auto partner_next = plan.partner_offsets;
    auto child_next = plan.child_offsets;
    for (std::uint32_t family = 0; family < plan.families.size(); ++family) {
      for (auto partner : plan.families[family].partners) plan.partner_families[partner_next[partner]++] = family;
      for (const auto& [child, kind] : plan.families[family].children) {
        plan.child_families[child_next[child]++] = {family, kind};
      }
    }
  }

  // Ages at a union start, of written persons that are not masked.
  plan.ages.resize(plan.families.size());
  if (!stored.union_ages.empty()) {
    std::unordered_map<std::string_view, std::uint32_t> union_entry;
    for (std::uint32_t entry = 0; entry < plan.union_identifiers.size(); ++entry) {
      if (!plan.union_identifiers[entry].empty()) union_entry.emplace(plan.union_identifiers[entry], entry);
    }
    for (const auto& [position, age, union_identifier] : stored.union_ages) {
      auto person = position_of[position];
      auto entry = union_entry.find(union_identifier);
      if (person == NOBODY || plan.persons[person].masked || entry == union_entry.end()) continue;
      auto family = family_of_union[entry->second];
      if (family != NOBODY) plan.ages[family].emplace_back(person, age);
    }
  }

  // A person or family of an import written under another reference than
  // the one its file gave: pointers of that import follow it.
  for (const auto& entry : imported) {
    const auto& written = plan.persons[entry.person].reference;
    if (entry.reference != written) {
      plan.renames_by_source[sources[entry.source]].emplace(entry.reference, written);
    }
  }
  auto source_key = [&](std::uint32_t person) -> std::optional<std::string> {
    if (person_source[person] == NOBODY) return std::nullopt;
    return sources[person_source[person]];
  };
  for (const auto& family : plan.families) {
    if (!family.union_entry) continue;
    const auto& xref = inputs.unions[*family.union_entry].xref;
    if (!xref || xref->empty() || *xref == family.reference) continue;
    auto first = family.partners[0];
    auto second = family.partners[1];
    std::optional<std::uint32_t> partner;
    if (person_source[first] != NOBODY) {
      partner = first;
    } else if (person_source[second] != NOBODY) {
      partner = second;
    }
    if (partner) plan.renames_by_source[source_key(*partner)].emplace(*xref, family.reference);
  }
  if (!plan.renames_by_source.empty()) {
    for (std::uint32_t person = 0; person < plan.persons.size(); ++person) {
      auto renames = plan.renames_by_source.find(source_key(person));
      if (renames != plan.renames_by_source.end()) plan.persons[person].renames = &renames->second;
      plan.persons[person].imported = person_source[person] != NOBODY;
    }
  }

  // Media of the written persons that are not masked, in writing order.
  if (with_media) {
    std::vector<std::uint32_t> holders;
    for (auto position : stored.order) {
      auto person = position_of[position];
      if (person != NOBODY && stored.has_media[position] && !plan.persons[person].masked) holders.push_back(person);
    }
    std::sort(holders.begin(), holders.end());
    static const std::vector<domain::Document> NO_DOCUMENTS;
    for (std::size_t start = 0; start < holders.size(); start += CHUNK) {
      std::vector<std::string> identifiers;
      for (std::size_t index = start; index < std::min(holders.size(), start + CHUNK); ++index) {
        identifiers.push_back(plan.persons[holders[index]].identifier);
      }
      auto documents = repository.documents_of_persons(identifiers);
      for (const auto& person : repository.person_piece(identifiers)) {
        auto position = written_of(person.identifier());
        const auto& reference = plan.persons[position].reference;
        std::string bare = reference.substr(1, reference.size() - 2);
        std::string folder = safe_file_name(bare + " " + person.display_name(), bare);
        const auto* own = documents.find(person.identifier());
        auto media = media_of(person, own ? *own : NO_DOCUMENTS, folder, options);
        if (media.empty()) continue;
        for (const auto& entry : media) plan.media.push_back(entry.media_file);
        plan.media_of.emplace(position, std::move(media));
      }
    }
  }
  return plan;
}

}  // namespace arborel::exporters::gedcom
