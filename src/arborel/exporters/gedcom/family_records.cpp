#include "arborel/exporters/gedcom/family_records.hpp"

#include <algorithm>

#include "arborel/importers/gedcom/gedcom_tables.hpp"

namespace arborel::exporters::gedcom {

namespace {

using domain::Gender;
using domain::ParentLinkKind;
using domain::UnionEndReason;
using domain::UnionKind;

// Links of one child are paired only within one group.
int link_group(ParentLinkKind kind) {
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
  std::string type;
  for (const auto& entry : importers::gedcom::FAMILY_EVENT_TYPES) {
    if (entry.slot == importers::gedcom::UnionSlot::START && entry.kind == kind) type = entry.type;
  }
  return type;
}

std::string union_end_type(UnionEndReason reason) {
  std::string type;
  for (const auto& entry : importers::gedcom::FAMILY_EVENT_TYPES) {
    if (entry.slot == importers::gedcom::UnionSlot::END && entry.end_reason == reason) type = entry.type;
  }
  return type;
}

// The parents of a family as an unordered pair: the smaller identifier first,
// the second empty for a lone parent.
using PartnerSet = std::pair<std::string_view, std::string_view>;

PartnerSet partner_set(std::string_view first, std::string_view second = {}) {
  if (!second.empty() && second < first) std::swap(first, second);
  return {first, second};
}

struct PartnerSetHash {
  std::size_t operator()(const PartnerSet& set) const {
    auto hash = std::hash<std::string_view>{};
    return hash(set.first) * 31 + hash(set.second);
  }
};

}  // namespace

std::vector<ExportedFamily> exported_families(const std::vector<std::string_view>& persons,
                                              const domain::FamilyGraph& graph, TakenReferences& used) {
  std::unordered_set<std::string_view> known(persons.begin(), persons.end());

  std::vector<ExportedFamily> families;
  std::unordered_map<PartnerSet, std::size_t, PartnerSetHash> by_partners;
  std::unordered_set<std::string_view> seen_unions;

  for (auto person : persons) {
    const auto* unions = graph.unions.find(person);
    if (!unions) continue;
    for (const auto& union_ : *unions) {
      const auto& first = union_.first_partner_identifier();
      const auto& second = union_.second_partner_identifier();
      if (seen_unions.contains(union_.identifier()) || !known.contains(first) || !known.contains(second)) continue;
      seen_unions.insert(union_.identifier());
      families.push_back(ExportedFamily{{first, second}, union_});
      by_partners.try_emplace(partner_set(first, second), families.size() - 1);
    }
  }

  for (auto person : persons) {
    std::vector<const domain::ParentLink*> links;
    for (const auto* map : {&graph.parent_links, &graph.care_links}) {
      if (const auto* found = map->find(person)) {
        for (const auto& link : *found) {
          if (known.contains(link.parent_identifier())) links.push_back(&link);
        }
      }
    }
    // Groups in the order of their first link, links in order within one.
    std::vector<std::pair<int, std::vector<const domain::ParentLink*>>> groups;
    for (const auto* link : links) {
      int group = link_group(link->kind());
      auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& entry) { return entry.first == group; });
      if (found == groups.end()) {
        groups.push_back({group, {link}});
      } else {
        found->second.push_back(link);
      }
    }
    for (const auto& [group, members] : groups) {
      for (std::size_t index = 0; index < members.size(); index += 2) {
        std::vector<std::string> parents{members[index]->parent_identifier()};
        if (index + 1 < members.size()) parents.push_back(members[index + 1]->parent_identifier());
        PartnerSet key =
            partner_set(members[index]->parent_identifier(),
                        index + 1 < members.size() ? std::string_view(members[index + 1]->parent_identifier())
                                                   : std::string_view());
        auto found = by_partners.find(key);
        std::size_t position;
        if (found != by_partners.end()) {
          position = found->second;
        } else {
          families.push_back(ExportedFamily{parents});
          position = families.size() - 1;
          by_partners.emplace(std::move(key), position);
        }
        families[position].children.emplace_back(std::string(person), members[index]->kind());
      }
    }
  }

  for (auto& family : families) {
    if (!family.union_) continue;
    const auto* xref = family.union_->gedcom_extra().find("_xref");
    if (xref && !xref->empty() && is_exportable_reference(*xref) && !used.contains(*xref)) {
      family.reference = *xref;
      used.insert(*xref);
    }
  }
  int number = 0;
  for (auto& family : families) {
    if (!family.reference.empty()) continue;
    std::string reference;
    do {
      reference = "@F" + std::to_string(++number) + "@";
    } while (used.contains(reference));
    used.insert(reference);
    family.reference = std::move(reference);
  }
  return families;
}

void write_family(GedcomWriter& writer, const ExportedFamily& family, const References& references,
                  const std::unordered_map<std::string, Gender>& genders, const std::unordered_set<std::string>& masked,
                  const std::unordered_map<std::string, int>& ages) {
  writer.line(0, "FAM", std::nullopt, family.reference);

  auto is_female = [&](const std::string& identifier) {
    auto found = genders.find(identifier);
    return found != genders.end() && found->second == Gender::FEMALE;
  };
  std::vector<std::string> partners = family.partners;
  std::stable_sort(partners.begin(), partners.end(), [&](const std::string& left, const std::string& right) {
    return !is_female(left) && is_female(right);
  });
  std::vector<std::string_view> roles;
  if (partners.size() == 2) {
    roles = {"HUSB", "WIFE"};
  } else {
    roles = {is_female(partners[0]) ? "WIFE" : "HUSB"};
  }
  for (std::size_t index = 0; index < partners.size(); ++index) {
    writer.line(1, roles[index], references.at(partners[index]));
  }
  for (const auto& [child, kind] : family.children) writer.line(1, "CHIL", references.at(child));
  if (!family.union_) return;

  bool has_masked_partner = std::any_of(partners.begin(), partners.end(),
                                        [&](const std::string& partner) { return masked.contains(partner); });
  const domain::Union& stored = *family.union_;
  static const domain::LifeEvent EMPTY;
  static const domain::GedcomExtra NO_EXTRA;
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
    for (std::size_t index = 0; index < partners.size(); ++index) {
      auto age = ages.find(partners[index]);
      if (age == ages.end()) continue;
      writer.line(2, roles[index]);
      writer.line(3, "AGE", std::to_string(age->second));
    }
  }

  const auto& reason = stored.end_reason();
  if (reason && *reason == UnionEndReason::DIVORCE) {
    writer.event(1, "DIV", end, true, kept_text("end"));
  } else if (reason || !end.is_empty() || has_kept("end")) {
    writer.line(1, "EVEN");
    writer.line(2, "TYPE", union_end_type(reason.value_or(UnionEndReason::SEPARATION)));
    writer.facts(2, end);
    writer.kept(2, kept_text("end"));
  }
  writer.kept(1, kept_text(""));
}

}  // namespace arborel::exporters::gedcom
