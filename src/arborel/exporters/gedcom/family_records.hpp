// The FAM records of an export, rebuilt from unions and parent links: a
// couple with their children, or parents without a union, or a lone parent.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/union.hpp"
#include "arborel/exporters/gedcom/gedcom_writer.hpp"
#include "arborel/exporters/gedcom/individual_records.hpp"

namespace arborel::exporters::gedcom {

// One family of an export: its partners (the union's two, or the linked
// parents in link order), its union if any, its children with the kind of
// link that brought each, and its cross-reference.
struct ExportedFamily {
  std::vector<std::string> partners;
  std::optional<domain::Union> union_{};
  std::vector<std::pair<std::string, domain::ParentLinkKind>> children{};
  std::string reference{};
};

// The families of `persons` (their identifiers, in export order) from the
// graph's unions and links, union families first, each with a reference: the
// union's imported "_xref" when exportable and free, else "@F<n>@". Every
// reference given is added to `used`.
std::vector<ExportedFamily> exported_families(const std::vector<std::string_view>& persons,
                                              const domain::FamilyGraph& graph, TakenReferences& used);

// One FAM record. `ages` are the partners' ages at the union's start
// (births stated as an age at this union); partners in `masked` lose every
// fact of the union, and then no age is written for anybody.
void write_family(GedcomWriter& writer, const ExportedFamily& family, const References& references,
                  const std::unordered_map<std::string, domain::Gender>& genders,
                  const std::unordered_set<std::string>& masked, const std::unordered_map<std::string, int>& ages);

}  // namespace arborel::exporters::gedcom
