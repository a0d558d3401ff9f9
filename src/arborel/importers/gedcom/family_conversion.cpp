/*
 * Converts the FAM records, one after the other, into unions and parent links, adding each to the
 * family graph as it is made so that later links are checked against earlier ones. One converter
 * serves all the families and hands its results on in pieces through a callback. Births deduced
 * from ages at a union are not written to the persons during this pass: they gather in a map that
 * goes to the result at the end, and a separate last call folds them into the persons.
 */
#include "arborel/importers/gedcom/family_conversion.hpp"

#include <algorithm>
#include <optional>

#include "arborel/base/errors.hpp"
#include "arborel/base/identifiers.hpp"
#include "arborel/base/text.hpp"
#include "arborel/gedcom/gedcom_lines.hpp"
#include "arborel/gedcom/gedcom_tables.hpp"
#include "arborel/importers/gedcom/births_from_ages.hpp"
#include "arborel/importers/gedcom/gedcom_values.hpp"

namespace arborel::importers::gedcom {

using arborel::gedcom::FAMILY_EVENT_TYPES;
using arborel::gedcom::FamilyEventType;
using arborel::gedcom::GedcomNode;
using arborel::gedcom::KEPT_SILENTLY_TAGS;
using arborel::gedcom::serialize_text;
using arborel::gedcom::UnionSlot;

using domain::LifeEvent;
using domain::ParentLink;
using domain::Person;
using domain::Union;

namespace {

// FAMILY_EVENT_TYPES by the case folding of their TYPE texts.
const FamilyEventType* family_event_type(std::string_view folded_type) {
  // Folded once, on the first call; the entries point into FAMILY_EVENT_TYPES instead of copying
  // it.
  static const auto folded = [] {
    std::vector<std::pair<std::string, const FamilyEventType*>> table;
    table.reserve(FAMILY_EVENT_TYPES.size());
    for (const auto& entry : FAMILY_EVENT_TYPES) table.emplace_back(case_fold(entry.type), &entry);
    return table;
  }();
  for (const auto& [text, entry] : folded) {
    if (text == folded_type) return entry;
  }
  return nullptr;
}

bool is_kept_silently(std::string_view tag) {
  return std::find(KEPT_SILENTLY_TAGS.begin(), KEPT_SILENTLY_TAGS.end(), tag) != KEPT_SILENTLY_TAGS.end();
}

// An absent value gives the same empty text as a blank one.
std::string trimmed(std::optional<std::string_view> value) { return std::string(trim(value.value_or(""))); }

// "1 DIV N" is how some programs write "not divorced": such a line ends
// nothing and stays among the family's kept lines.
bool says_not_divorced(const GedcomNode& line) {
  std::string_view value = trim(line.value.view());
  return value == "N" || value == "n";
}

// An EVEN line of a family taken for the start or the end of its union.
struct TypedEvent {
  // Null as long as no line has been taken for this slot.
  const GedcomNode* line = nullptr;
  const FamilyEventType* type = nullptr;
};

// Keeps two things from one family to the next: how many identifiers are used, and which persons
// already have a birth set from an age. A new instance per family would give the same identifiers
// again.
class FamilyConverter {
 public:
  // The births set from ages so far, by the place of their person.
  std::unordered_map<Person*, AgedBirth> take_aged() { return std::move(aged_); }

  // `identifiers`: one for each union the conversion may make, in the
  // order they are given out.
  FamilyConverter(const ImportedPersons& persons, const Pedigrees& pedigrees, domain::FamilyGraph& graph,
                  IndividualConverter& converter, ImportReport& report, std::vector<std::string> identifiers)
      : persons_(persons),
        pedigrees_(pedigrees),
        graph_(graph),
        converter_(converter),
        report_(report),
        identifiers_(std::move(identifiers)) {}

  void convert(const GedcomNode& record, FamilyRecords& result) {
    std::string reference = record.xref.empty() ? "?" : record.xref.str();
    std::vector<Person*> spouses;
    const GedcomNode* husband_line = record.first("HUSB");
    const GedcomNode* wife_line = record.first("WIFE");
    for (const auto* line : {husband_line, wife_line}) {
      if (line == nullptr) continue;
      // A partner whose reference matches no person is skipped, so the list holds zero, one or two
      // persons.
      if (Person* spouse = persons_.find(trim(line->value.view()))) spouses.push_back(spouse);
    }

    TypedEvent typed_start;
    TypedEvent typed_end;
    for (const auto& child : record.children) {
      if (child.tag != "EVEN") continue;
      std::string type = case_fold(collapse_white_space(child.value_of("TYPE").value_or("")));
      const FamilyEventType* entry = family_event_type(type);
      if (entry == nullptr) continue;
      TypedEvent& slot = entry->slot == UnionSlot::START ? typed_start : typed_end;
      // The first EVEN line of each slot wins; a later one is not in the read list below and so
      // stays among the leftovers.
      if (slot.line == nullptr) slot = {&child, entry};
    }

    const GedcomNode* marriage = record.first("MARR");
    const GedcomNode* divorce = record.first("DIV");
    // Cleared before the read list is built, so that the line falls among the leftovers and its
    // text is kept.
    if (divorce && says_not_divorced(*divorce)) divorce = nullptr;
    // Some of these may be null, which is harmless: they are only compared with addresses of
    // existing children. Only the first line of a tag is listed, so a second MARR is kept as a
    // leftover.
    std::vector<const GedcomNode*> read{husband_line, wife_line, marriage, divorce, typed_start.line, typed_end.line};
    std::vector<const GedcomNode*> leftovers;
    for (const auto& child : record.children) {
      if (child.tag == "CHIL" || child.tag == "CHAN") continue;
      if (std::find(read.begin(), read.end(), &child) != read.end()) continue;
      leftovers.push_back(&child);
    }

    // The same person given as both HUSB and WIFE makes no union, nor does a single known partner.
    bool united = spouses.size() == 2 && spouses[0]->identifier() != spouses[1]->identifier();
    if (united) {
      result.unions.push_back(make_union(record, reference, *spouses[0], *spouses[1], marriage, divorce, typed_start,
                                         typed_end, leftovers));
      const Union& made = result.unions.back();
      graph_.add_union(made);
    } else {
      // Nothing of such a family is kept: every line but its partners,
      // children and date of change is lost, the marriage and divorce
      // included, and counted as such.
      for (const auto& child : record.children) {
        if (&child == husband_line || &child == wife_line || child.tag == "CHIL" || child.tag == "CHAN") continue;
        if (!is_kept_silently(child.tag.view())) report_.ignored.add("famille " + child.tag.str());
      }
    }
    // Runs with or without a union: one known partner is enough to link the children.
    link_children(record, reference, spouses, result);
  }

 private:
  Union make_union(const GedcomNode& record, const std::string& reference, Person& husband, Person& wife,
                   const GedcomNode* marriage, const GedcomNode* divorce, const TypedEvent& typed_start,
                   const TypedEvent& typed_end, const std::vector<const GedcomNode*>& leftovers) {
    // An identifier is used up only when a union is made, so families without one leave no gap in
    // the sequence. at() throws if more unions are made than identifiers were prepared.
    domain::Union::Fields fields{.first_partner_identifier = husband.identifier(),
                                 .second_partner_identifier = wife.identifier(),
                                 .identifier = std::move(identifiers_.at(given_identifiers_++))};
    // A MARR line prevails over a typed EVEN, and a DIV line does so for the end; with neither,
    // the field keeps its default.
    if (marriage) {
      fields.kind = domain::UnionKind::MARRIAGE;
    } else if (typed_start.line) {
      // Relies on every START entry of the table having a kind.
      fields.kind = *typed_start.type->kind;
    }
    if (divorce) {
      fields.end_reason = domain::UnionEndReason::DIVORCE;
    } else if (typed_end.line) {
      fields.end_reason = typed_end.type->end_reason;
    }
    std::string family_name = "famille " + reference;
    // Same precedence as for the kind and the end reason, so that the dates come from the line
    // that decided them.
    const GedcomNode* start_record = marriage ? marriage : typed_start.line;
    const GedcomNode* end_record = divorce ? divorce : typed_end.line;
    fields.start = converter_.event(start_record, "mariage", family_name);
    fields.end = converter_.event(end_record, "divorce", family_name);
    try {
      // Built only to run the constructor's checks on a copy. A refusal costs the union its two
      // events but not its existence; one that clearing them does not cure is thrown again by the
      // construction at the end.
      Union checked(fields);
    } catch (const DomainError& error) {
      report_.warn(family_name + " : " + error.what() + ", dates de l'union ignorées");
      fields.start = LifeEvent();
      fields.end = LifeEvent();
    }

    std::vector<const GedcomNode*> used_ages;
    // Must follow the check above: a start that was refused has no date left, and no birth is then
    // calculated from it.
    if (start_record && fields.start.date()) used_ages = apply_ages(record, *start_record, fields);

    domain::GedcomExtra extra;
    // The key tells where the lines belong: empty for the family itself, "start" and "end" for
    // what lies below those two lines.
    if (!leftovers.empty()) extra.insert_or_assign("", serialize_text(leftovers));
    if (start_record) {
      std::vector<const GedcomNode*> also_read = used_ages;
      if (start_record == typed_start.line) {
        // Only an EVEN line had its TYPE used to choose the kind. A TYPE below MARR was not used
        // here, so it is not reported as read.
        if (const auto* type = start_record->first("TYPE")) also_read.push_back(type);
      }
      auto lines = fact_leftovers(*start_record, also_read);
      if (!lines.empty()) extra.insert_or_assign("start", serialize_text(lines));
    }
    if (end_record) {
      std::vector<const GedcomNode*> also_read;
      if (end_record == typed_end.line) {
        if (const auto* type = end_record->first("TYPE")) also_read.push_back(type);
      }
      auto lines = fact_leftovers(*end_record, also_read);
      if (!lines.empty()) extra.insert_or_assign("end", serialize_text(lines));
    }
    for (const auto* line : leftovers) {
      if (!is_kept_silently(line->tag.view())) report_.kept.add("famille " + line->tag.str());
    }
    // The real reference, not the "?" that stands in for it in warnings; a family without one gets
    // no entry.
    if (!record.xref.empty()) extra.insert_or_assign("_xref", record.xref.str());
    fields.gedcom_extra = std::move(extra);
    return Union(std::move(fields));
  }

  // Sets the birth of each partner open to it from an age stated at the
  // union's start; gives the age lines read whole.
  std::vector<const GedcomNode*> apply_ages(const GedcomNode& record, const GedcomNode& start_record,
                                            const domain::Union::Fields& fields) {
    std::vector<const GedcomNode*> used_ages;
    for (std::string_view role : {"HUSB", "WIFE"}) {
      // The person comes from the family's own HUSB or WIFE line, the age from the line of the
      // same role below the start. With a union dated 1900 and an AGE of 25 below HUSB, the
      // husband gets a calculated birth in 1875.
      Person* spouse = persons_.find(trimmed(record.value_of(role)));
      const GedcomNode* role_line = start_record.first(role);
      std::optional<int> age;
      if (role_line) age = parse_age(role_line->value_of("AGE").value_or(""));
      // A birth set from an age is never set again: a person aged once
      // needs no second look.
      if (!spouse || !age || aged_.contains(spouse) || spouse->birth_from_age() || !birth_open_to_age(*spouse)) {
        continue;
      }
      // Worked out on a copy, the person itself staying as it was until fold_aged_persons. That is
      // why aged_ is consulted above: birth_from_age() on the person does not yet show an age
      // found in an earlier family.
      Person aged = *spouse;
      if (apply_age(aged, domain::AgeReference::of_union(fields.identifier), fields.start.date(), *age)) {
        aged_.emplace(spouse, AgedBirth{.birth = aged.birth(), .from_age = aged.birth_from_age()});
        ++report_.ages;
        // Counted as read only when AGE is its sole sub-line; with a second one beside it, the
        // whole line goes to the leftovers so that nothing is lost.
        if (role_line->children.size() == 1) used_ages.push_back(role_line);
      }
    }
    return used_ages;
  }

  void link_children(const GedcomNode& record, const std::string& reference, const std::vector<Person*>& spouses,
                     FamilyRecords& result) {
    for (const auto* line : record.all("CHIL")) {
      std::string child_reference(trim(line->value.view()));
      Person* child = persons_.find(child_reference);
      if (child == nullptr) {
        std::string warning = "famille ";
        warning.append(reference).append(" : enfant ").append(child_reference).append(" introuvable");
        report_.warn(std::move(warning));
        // Only this child is skipped; the rest of the family still converts.
        continue;
      }
      domain::ParentLinkKind kind = domain::ParentLinkKind::BIOLOGICAL;
      // The family's line says nothing of the kind of link; it comes from the child's own FAMC
      // line, found by the pair (child, family). Without such an entry the link stays BIOLOGICAL.
      if (auto found = pedigrees_.find({child_reference, reference}); found != pedigrees_.end()) kind = found->second;
      for (Person* spouse : spouses) {
        // A partner who is also a child of the family is refused here, and
        // the whole import with it.
        ParentLink link(spouse->identifier(), child->identifier(), kind);
        try {
          // Checked against the links of all the families before this one, so of two links that
          // conflict, the first in file order stays. A refusal leaves the other partner's link to
          // be tried.
          graph_.check_new_parent_link(link);
        } catch (const DomainError& error) {
          report_.warn(child->display_name() + " (" + child_reference + ") : lien vers " + spouse->display_name() +
                       " ignoré, " + error.what());
          continue;
        }
        result.parent_links.push_back(link);
        // The graph must learn of each link before the next check, or two links of the same family
        // could contradict each other unseen.
        graph_.add_link(link);
      }
    }
  }

  const ImportedPersons& persons_;
  const Pedigrees& pedigrees_;
  domain::FamilyGraph& graph_;
  IndividualConverter& converter_;
  ImportReport& report_;
  std::vector<std::string> identifiers_;
  // Index of the next unused entry of identifiers_.
  std::size_t given_identifiers_ = 0;
  // Keyed by address, so the persons must not move between the conversion and the folding.
  std::unordered_map<Person*, AgedBirth> aged_;
};

}  // namespace

void convert_families(const std::vector<GedcomNode>& records, const ImportedPersons& persons,
                      const Pedigrees& pedigrees, domain::FamilyGraph& graph, IndividualConverter& converter,
                      ImportReport& report, FamilyRecords& result, const AcceptedFamilies& taken) {
  // Each family makes at most one union and two links per child: room for
  // them all at once, so that nothing is moved as they come. Identifiers in
  // the unions' order keep the table's key growing at its end.
  std::size_t family_count = 0;
  // Counted before anything converts, to bound the links: a family with 3 CHIL lines makes at most
  // 6.
  std::size_t child_lines = 0;
  for (const auto& record : records) {
    if (record.tag != "FAM") continue;
    ++family_count;
    child_lines += static_cast<std::size_t>(std::count_if(record.children.begin(), record.children.end(),
                                                          [](const GedcomNode& line) { return line.tag == "CHIL"; }));
  }
  result.unions.reserve(family_count);
  result.parent_links.reserve(2 * child_lines);
  graph.reserve(graph.person_count(), 2 * child_lines, family_count);
  FamilyConverter families(persons, pedigrees, graph, converter, report, generate_ascending_identifiers(family_count));
  std::size_t given_unions = 0;
  std::size_t given_links = 0;
  // Hands on what was added since the last call: with 100 unions given and 130 made, the span
  // holds the last 30. The spans point into the result's vectors, so they stay valid only because
  // the room reserved above prevents a reallocation.
  auto give = [&] {
    if (!taken) return;
    taken(std::span<const Union>(result.unions).subspan(given_unions),
          std::span<const ParentLink>(result.parent_links).subspan(given_links));
    given_unions = result.unions.size();
    given_links = result.parent_links.size();
  };
  std::size_t converted = 0;
  for (const auto& record : records) {
    if (record.tag != "FAM") continue;
    families.convert(record, result);
    // Counts the families read, not the unions made, so a piece may hold fewer unions than
    // FAMILIES_PER_PIECE, or none.
    if (++converted % FAMILIES_PER_PIECE == 0) give();
  }
  // Gives what remains after the last full piece; it is called even when nothing remains, with
  // empty spans.
  give();
  // Reached only when every family converted: after an exception, the result holds no aged births.
  result.aged_persons = families.take_aged();
}

// Writes the births set aside during the conversion into their persons and returns the persons
// changed, in the map's unspecified order. No other thread may be reading these persons meanwhile.
std::vector<const Person*> fold_aged_persons(FamilyRecords& records) {
  std::vector<const Person*> places;
  places.reserve(records.aged_persons.size());
  for (auto& [place, aged] : records.aged_persons) {
    place->set_birth(std::move(aged.birth));
    place->set_birth_from_age(std::move(aged.from_age));
    places.push_back(place);
  }
  // The entries have been moved from; clearing them makes a second call change nothing and return
  // an empty list.
  records.aged_persons.clear();
  return places;
}

}  // namespace arborel::importers::gedcom
