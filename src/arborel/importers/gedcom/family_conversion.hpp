// The family step of an import: each FAM record gives at most one union of
// its two partners and the parent links of its children, checked against
// the family graph of the profile and of what this import accepted before.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/parent_link.hpp"
#include "arborel/domain/union.hpp"
#include "arborel/gedcom/gedcom_node.hpp"
#include "arborel/importers/gedcom/import_report.hpp"
#include "arborel/importers/gedcom/imported_persons.hpp"
#include "arborel/importers/gedcom/individual_converter.hpp"

namespace arborel::importers::gedcom {

// Link kinds read from PEDI lines: (child's cross reference, family's cross
// reference as its FAMC line gives it) to the kind.
using Pedigrees = std::map<std::pair<std::string, std::string>, domain::ParentLinkKind>;

// The birth that an age stated at a marriage sets.
struct AgedBirth {
  domain::LifeEvent birth;
  std::optional<domain::BirthFromAge> from_age;
};

// The unions and parent links accepted, in the order accepted, and the
// births that ages stated at a marriage set, by the place of their person
// among the import's persons, which keep their former births until the
// caller puts these in (fold_aged_persons).
struct FamilyRecords {
  std::vector<domain::Union> unions;
  std::vector<domain::ParentLink> parent_links;
  std::unordered_map<domain::Person*, AgedBirth> aged_persons;
};

// Sets the births of `records.aged_persons` (nothing else of a person
// changes, its identifier included) and hands back their persons, in no
// particular order.
std::vector<const domain::Person*> fold_aged_persons(FamilyRecords& records);

// Converts every level-0 FAM record of `records`, in file order, into
// `result` (empty), which the caller owns so that what it holds outlives an
// error. Accepted
// unions and links are added to `graph` as they come, so that later links
// are checked against them; refused ones become warnings. A first DIV line
// whose value is "N" (not divorced) ends nothing and is kept like any other
// unread line. A family that gives no union counts every line it loses, its
// marriage, divorce and typed events included, in the report's `ignored`
// under "famille TAG". Ages stated at a marriage may set a partner's birth,
// given in `aged_persons`: `persons` are only read, so that another thread
// may read them meanwhile. Throws DomainError when a partner is also a child
// of the same family.
//
// `taken`, when given, is called every FAMILIES_PER_PIECE families and once
// at the end with the unions and links accepted since its last call: they
// stay where they are and unchanged from then on (room for every union and
// link is kept from the start), so that another thread may read them while
// the conversion goes on.
using AcceptedFamilies = std::function<void(std::span<const domain::Union>, std::span<const domain::ParentLink>)>;
inline constexpr std::size_t FAMILIES_PER_PIECE = 2048;
void convert_families(const std::vector<arborel::gedcom::GedcomNode>& records, const ImportedPersons& persons,
                      const Pedigrees& pedigrees, domain::FamilyGraph& graph, IndividualConverter& converter,
                      ImportReport& report, FamilyRecords& result, const AcceptedFamilies& taken = {});

}  // namespace arborel::importers::gedcom
