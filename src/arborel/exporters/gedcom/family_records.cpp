/*
 * Turns unions and parent links into the families of an export, then writes each as a FAM record.
 * plan_families works on positions only: it makes one family per listed union, attaches each child
 * to the family of its parents, creating one where no union joins them, and gives out references
 * last. exported_families is an adapter that fills FamilyInputs from a graph, runs that planning
 * and turns positions back into identifiers. Of the two write_family overloads, the one taking an
 * ExportedFamily resolves references, genders, masks and ages, then hands over to the other, which
 * writes the lines. TakenReferences is shared with the caller, so a family never gets a reference
 * already in it.
 */
#include "arborel/exporters/gedcom/family_records.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include <boost/unordered/unordered_flat_map.hpp>

#include "arborel/gedcom/gedcom_tables.hpp"

namespace arborel::exporters::gedcom {

using arborel::gedcom::GedcomWriter;

namespace {

using domain::Gender;
using domain::ParentLinkKind;
using domain::UnionEndReason;
using domain::UnionKind;

// Stands for an absent second parent. It is the largest 32-bit value, so it must stay out of the
// range of real positions.
constexpr std::uint32_t NOBODY = std::numeric_limits<std::uint32_t>::max();

// Links of one child are paired only within one group.
int link_group(ParentLinkKind kind) {
  // The result also bounds the `groups` array of plan_families, which has three places: a further
  // group needs a larger array there.
  switch (kind.value()) {
    case ParentLinkKind::BIOLOGICAL:
      return 0;
    case ParentLinkKind::ADOPTIVE:
      return 1;
    default:
      return 2;  // foster and guardian care
  }
}

// The TYPE text of a union's kind or end reason, from the import's table of
// typed family events (the last title of a key wins).
std::string union_start_type(UnionKind kind) {
  // The loop has no early exit, so that a later entry overrides an earlier one. A kind without a
  // START entry gives an empty text.
  std::string type;
  for (const auto& entry : arborel::gedcom::FAMILY_EVENT_TYPES) {
    if (entry.slot == arborel::gedcom::UnionSlot::START && entry.kind == kind) type = entry.type;
  }
  return type;
}

// The same scan over the END entries. The slot is tested as well because the table holds start and
// end events together.
std::string union_end_type(UnionEndReason reason) {
  std::string type;
  for (const auto& entry : arborel::gedcom::FAMILY_EVENT_TYPES) {
    if (entry.slot == arborel::gedcom::UnionSlot::END && entry.end_reason == reason) type = entry.type;
  }
  return type;
}

// The parents of a family as an unordered pair: the smaller position first,
// NOBODY second for a lone parent.
using PartnerSet = std::pair<std::uint32_t, std::uint32_t>;

// Gives both orders of a couple one key: (5, 2) and (2, 5) become {2, 5}, while a lone parent 5
// becomes {5, NOBODY}.
PartnerSet partner_set(std::uint32_t first, std::uint32_t second = NOBODY) {
  if (second != NOBODY && second < first) std::swap(first, second);
  return {first, second};
}

struct PartnerSetHash {
  // With a 64-bit size_t the two positions fill separate halves, so different pairs never share a
  // hash: {1, 2} gives 0x100000002.
  std::size_t operator()(const PartnerSet& set) const {
    return (static_cast<std::size_t>(set.first) << 32) ^ static_cast<std::size_t>(set.second);
  }
};

}  // namespace

// Works in three passes whose order matters: union families first, so that children can find them
// by their parents, then the children, then the references.
std::vector<PlannedFamily> plan_families(const FamilyInputs& inputs, TakenReferences& used) {
  std::vector<PlannedFamily> families;
  // Every union makes a family; parents without a union make more.
  families.reserve(inputs.unions.size());
  boost::unordered_flat_map<PartnerSet, std::size_t, PartnerSetHash> by_partners;
  by_partners.reserve(families.capacity());
  std::vector<bool> seen_unions(inputs.unions.size(), false);

  // Persons in order, each with its unions in order.
  for (std::uint32_t entry : inputs.person_unions) {
    // A union is listed under both of its partners; only the first meeting makes a family, which
    // sets the order of the families.
    if (seen_unions[entry]) continue;
    seen_unions[entry] = true;
    const auto& union_ = inputs.unions[entry];
    families.push_back(PlannedFamily{{union_.first, union_.second}, entry});
    // try_emplace keeps the first entry. A couple with two unions gets two families, and their
    // common children all go to the first.
    by_partners.try_emplace(partner_set(union_.first, union_.second), families.size() - 1);
  }

  std::vector<const FamilyInputs::LinkEntry*> members;
  // Written as `person + 1 < size` so that empty offsets give no pass at all, where `size - 1`
  // would wrap around.
  for (std::uint32_t person = 0; person + 1 < inputs.link_offsets.size(); ++person) {
    const std::span<const FamilyInputs::LinkEntry> links(inputs.child_links.data() + inputs.link_offsets[person],
                                                         inputs.link_offsets[person + 1] - inputs.link_offsets[person]);
    // Groups in the order of their first link, links in order within one.
    std::array<int, 3> groups{};
    std::size_t group_count = 0;
    for (const auto& link : links) {
      int group = link_group(link.kind);
      if (std::find(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(group_count), group) ==
          groups.begin() + static_cast<std::ptrdiff_t>(group_count)) {
        groups[group_count++] = group;
      }
    }
    for (std::size_t group_index = 0; group_index < group_count; ++group_index) {
      members.clear();
      for (const auto& link : links) {
        if (link_group(link.kind) == groups[group_index]) members.push_back(&link);
      }
      // Links are taken two by two within a group. Biological links to A, B and C give the couple
      // (A, B) and the lone parent C; one biological and one adoptive link are never paired and
      // give two lone parents.
      for (std::size_t index = 0; index < members.size(); index += 2) {
        const std::uint32_t first = members[index]->parent;
        const std::uint32_t second = index + 1 < members.size() ? members[index + 1]->parent : NOBODY;
        PartnerSet key = partner_set(first, second);
        // The key ignores the group, so an adopted child of a couple joins the same family as
        // their biological children. A lone parent's key holds NOBODY and so never matches a
        // union's family.
        auto found = by_partners.find(key);
        std::size_t position;
        if (found != by_partners.end()) {
          position = found->second;
        } else {
          // The partners keep the order of the links; only the lookup key is sorted.
          std::vector<std::uint32_t> parents{first};
          if (second != NOBODY) parents.push_back(second);
          families.push_back(PlannedFamily{std::move(parents)});
          position = families.size() - 1;
          by_partners.emplace(key, position);
        }
        // The first link of the pair gives the kind for both. This matters in the last group,
        // where a foster link may be paired with a guardian link.
        families[position].children.emplace_back(person, members[index]->kind);
      }
    }
  }

  // Kept references are all claimed before any number is given out, so that a generated "@F1@"
  // cannot take the one a later union kept. The insertion comes last in the test, so a refused
  // reference is not marked as used; of two unions with the same one, the second gets a number.
  for (auto& family : families) {
    if (!family.union_entry) continue;
    const auto& xref = inputs.unions[*family.union_entry].xref;
    if (xref && !xref->empty() && is_exportable_reference(*xref) && used.insert(*xref).second) family.reference = *xref;
  }
  int number = 0;
  for (auto& family : families) {
    if (!family.reference.empty()) continue;
    std::string reference;
    // The number runs on across families and skips what is taken: with "@F2@" in use, two families
    // get "@F1@" and "@F3@".
    do {
      reference = "@F" + std::to_string(++number) + "@";
    } while (!used.insert(reference).second);
    family.reference = std::move(reference);
  }
  return families;
}

std::vector<ExportedFamily> exported_families(const std::vector<std::string_view>& persons,
                                              const domain::FamilyGraph& graph, TakenReferences& used) {
  std::unordered_map<std::string_view, std::uint32_t> position_of;
  for (std::uint32_t index = 0; index < persons.size(); ++index) position_of.emplace(persons[index], index);
  FamilyInputs inputs;
  inputs.union_offsets.push_back(0);
  inputs.link_offsets.push_back(0);
  std::vector<const domain::Union*> union_records;
  std::unordered_map<std::string_view, std::uint32_t> union_entries;
  for (std::uint32_t index = 0; index < persons.size(); ++index) {
    if (const auto* unions = graph.unions.find(persons[index])) {
      for (const auto& union_ : *unions) {
        auto first = position_of.find(union_.first_partner_identifier());
        auto second = position_of.find(union_.second_partner_identifier());
        // A union with a partner outside the export is dropped here; its children can still form a
        // family with the parent who remains.
        if (first == position_of.end() || second == position_of.end()) continue;
        // The size before the push is the position the new union will have. The second partner's
        // meeting finds that entry again and only adds to person_unions.
        auto [entry, added] = union_entries.try_emplace(union_.identifier(), inputs.unions.size());
        if (added) {
          const auto* xref = union_.gedcom_extra().find("_xref");
          inputs.unions.push_back(
              {first->second, second->second, xref ? std::optional<std::string>(*xref) : std::optional<std::string>()});
          // Kept in step with inputs.unions, so that a planned union_entry indexes both. The
          // pointers lead into `graph`.
          union_records.push_back(&union_);
        }
        inputs.person_unions.push_back(entry->second);
      }
    }
    // Filiation links must come before care links, as FamilyInputs asks: the order decides which
    // group of parents is met first.
    for (const auto* map : {&graph.parent_links, &graph.care_links}) {
      if (const auto* links = map->find(persons[index])) {
        for (const auto& link : *links) {
          auto parent = position_of.find(link.parent_identifier());
          if (parent != position_of.end()) inputs.child_links.push_back({parent->second, link.kind()});
        }
      }
    }
    inputs.union_offsets.push_back(static_cast<std::uint32_t>(inputs.person_unions.size()));
    inputs.link_offsets.push_back(static_cast<std::uint32_t>(inputs.child_links.size()));
  }
  std::vector<ExportedFamily> families;
  for (auto& planned : plan_families(inputs, used)) {
    ExportedFamily family;
    for (auto partner : planned.partners) family.partners.emplace_back(persons[partner]);
    if (planned.union_entry) family.union_ = *union_records[*planned.union_entry];
    for (const auto& [child, kind] : planned.children) family.children.emplace_back(persons[child], kind);
    family.reference = std::move(planned.reference);
    families.push_back(std::move(family));
  }
  return families;
}

// `given` must hold one or two partners: the first is read without a test, and the roles cover no
// more than two.
void write_family(GedcomWriter& writer, std::string_view reference, const std::vector<FamilyPartner>& given,
                  const std::vector<std::string_view>& children, const domain::Union* union_) {
  writer.line(0, "FAM", std::nullopt, reference);

  std::vector<const FamilyPartner*> partners;
  partners.reserve(given.size());
  for (const auto& partner : given) partners.push_back(&partner);
  // Moves women last and otherwise keeps the given order. Two women are thus written as HUSB and
  // WIFE in family order, since the roles of a couple go by place, whereas a lone woman is WIFE.
  std::stable_sort(partners.begin(), partners.end(), [](const FamilyPartner* left, const FamilyPartner* right) {
    return !left->female && right->female;
  });
  std::vector<std::string_view> roles;
  if (partners.size() == 2) {
    roles = {"HUSB", "WIFE"};
  } else {
    roles = {partners[0]->female ? "WIFE" : "HUSB"};
  }
  for (std::size_t index = 0; index < partners.size(); ++index)
    writer.line(1, roles[index], partners[index]->reference);
  for (auto child : children) writer.line(1, "CHIL", child);
  if (!union_) return;

  bool has_masked_partner =
      std::any_of(partners.begin(), partners.end(), [](const FamilyPartner* partner) { return partner->masked; });
  const domain::Union& stored = *union_;
  static const domain::LifeEvent EMPTY;
  static const domain::GedcomExtra NO_EXTRA;
  // Only dates, places and kept texts are emptied for a masked partner. The kind and the end
  // reason are still read from `stored`, so a marriage still goes through MARR, while a union of
  // unknown kind then writes no start event.
  const domain::LifeEvent& start = has_masked_partner ? EMPTY : stored.start();
  const domain::LifeEvent& end = has_masked_partner ? EMPTY : stored.end();
  const domain::GedcomExtra& kept = has_masked_partner ? NO_EXTRA : stored.gedcom_extra();
  auto kept_text = [&](std::string_view key) -> std::optional<std::string_view> {
    if (const auto* text = kept.find(key)) return *text;
    return std::nullopt;
  };
  auto has_kept = [&](std::string_view key) {
    auto text = kept_text(key);
    return text && !text->empty();
  };

  bool start_written = false;
  if (stored.kind() == UnionKind::MARRIAGE) {
    start_written = writer.event(1, "MARR", start, true, kept_text("start"));
  } else if (stored.kind() != UnionKind::UNKNOWN || !start.is_empty() || has_kept("start")) {
    writer.line(1, "EVEN");
    writer.line(2, "TYPE", union_start_type(stored.kind()));
    writer.facts(2, start);
    writer.kept(2, kept_text("start"));
    start_written = true;
  }
  // An age beside a masked partner would give away the masked dates: a
  // family with a masked partner carries no age at all.
  if (start_written && !has_masked_partner) {
    // These level 2 lines belong to the start event just written, so they must come before the end
    // event opens another level 1 line.
    for (std::size_t index = 0; index < partners.size(); ++index) {
      if (!partners[index]->age) continue;
      writer.line(2, roles[index]);
      writer.line(3, "AGE", std::to_string(*partners[index]->age));
    }
  }

  const auto& reason = stored.end_reason();
  if (reason && *reason == UnionEndReason::DIVORCE) {
    writer.event(1, "DIV", end, true, kept_text("end"));
  } else if (reason || !end.is_empty() || has_kept("end")) {
    writer.line(1, "EVEN");
    // An end with facts but no reason is written as a separation: an end date alone gives an EVEN
    // with that type.
    writer.line(2, "TYPE", union_end_type(reason.value_or(UnionEndReason::SEPARATION)));
    writer.facts(2, end);
    writer.kept(2, kept_text("end"));
  }
  writer.kept(1, kept_text(""));
}

void write_family(GedcomWriter& writer, const ExportedFamily& family, const References& references,
                  const std::unordered_map<std::string, Gender>& genders, const std::unordered_set<std::string>& masked,
                  const std::unordered_map<std::string, int>& ages) {
  std::vector<FamilyPartner> partners;
  for (const auto& partner : family.partners) {
    auto gender = genders.find(partner);
    auto age = ages.find(partner);
    // A partner missing from `genders` counts as not female, and one missing from `ages` gets no
    // age line.
    partners.push_back({references.at(partner), gender != genders.end() && gender->second == Gender::FEMALE,
                        masked.contains(partner), age == ages.end() ? std::nullopt : std::optional<int>(age->second)});
  }
  std::vector<std::string_view> children;
  for (const auto& [child, kind] : family.children) children.push_back(references.at(child));
  write_family(writer, family.reference, partners, children, family.union_ ? &*family.union_ : nullptr);
}

}  // namespace arborel::exporters::gedcom
