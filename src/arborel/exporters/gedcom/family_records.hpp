// The FAM records of an export, rebuilt from unions and parent links: a
// couple with their children, or parents without a union, or a lone parent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/union.hpp"
#include "arborel/exporters/gedcom/individual_records.hpp"
#include "arborel/gedcom/gedcom_writer.hpp"

namespace arborel::exporters::gedcom {

// What the families of an export are made from, persons given by their
// position in the export order.
struct FamilyInputs {
  struct UnionEntry {
    std::uint32_t first = 0;  // the union's first partner
    std::uint32_t second = 0;
    std::optional<std::string> xref{};  // the union's kept "_xref"
  };
  struct LinkEntry {
    std::uint32_t parent = 0;
    domain::ParentLinkKind kind;
  };
  // Every union between two exported persons.
  std::vector<UnionEntry> unions;
  // By person p: its unions (positions in `unions`) in stored order, which
  // are person_unions[union_offsets[p], union_offsets[p + 1]).
  std::vector<std::uint32_t> union_offsets;
  std::vector<std::uint32_t> person_unions;
  // By person p: the links that make it a child, from exported parents: its
  // filiation links, then its care links, each in stored order, which are
  // child_links[link_offsets[p], link_offsets[p + 1]). Both offsets hold
  // one entry per person and a last one.
  std::vector<std::uint32_t> link_offsets;
  std::vector<LinkEntry> child_links;
};

// One family of an export, persons by position: its partners (the union's
// two, or the linked parents in link order), its union (a position in
// FamilyInputs::unions) if any, its children with the kind of link that
// brought each, and its cross-reference.
struct PlannedFamily {
  std::vector<std::uint32_t> partners;
  std::optional<std::uint32_t> union_entry{};
  std::vector<std::pair<std::uint32_t, domain::ParentLinkKind>> children{};
  std::string reference{};
};

// The families of the persons of `inputs`, union families first (in the
// order of their first partner met in export order), then the families of
// parents met through each child, each with a reference: the union's kept
// "_xref" when exportable and free, else "@F<n>@". Every reference given is
// added to `used`.
std::vector<PlannedFamily> plan_families(const FamilyInputs& inputs, TakenReferences& used);

// One family of an export by identifiers, as plan_families gives it over a
// graph.
struct ExportedFamily {
  std::vector<std::string> partners;
  std::optional<domain::Union> union_{};
  std::vector<std::pair<std::string, domain::ParentLinkKind>> children{};
  std::string reference{};
};

// plan_families over the unions and links of `graph` between `persons`
// (their identifiers, in export order).
std::vector<ExportedFamily> exported_families(const std::vector<std::string_view>& persons,
                                              const domain::FamilyGraph& graph, TakenReferences& used);

// A partner of a family as its record names it.
struct FamilyPartner {
  std::string_view reference;
  bool female = false;
  bool masked = false;
  std::optional<int> age{};  // at the union's start (a birth stated as that age)
};

// One FAM record: `partners` in family order (the record puts men and
// persons of unknown gender first), `children` their references, `union_`
// the family's union if any. A masked partner takes every fact of the union
// away, and then no age is written for anybody.
void write_family(arborel::gedcom::GedcomWriter& writer, std::string_view reference,
                  const std::vector<FamilyPartner>& partners, const std::vector<std::string_view>& children,
                  const domain::Union* union_);

// The same from an ExportedFamily. `ages` are the partners' ages at the
// union's start; partners in `masked` lose every fact of the union.
void write_family(arborel::gedcom::GedcomWriter& writer, const ExportedFamily& family, const References& references,
                  const std::unordered_map<std::string, domain::Gender>& genders,
                  const std::unordered_set<std::string>& masked, const std::unordered_map<std::string, int>& ages);

}  // namespace arborel::exporters::gedcom
