// Small hand-built trees for the tests of person matching. Persons are named
// by short lower-case words whose identifiers sort as the words do (see
// family_fixture.hpp).
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/person.hpp"
#include "domain/family_fixture.hpp"

namespace arborel::domain::matching::testing {

using testing_family::id;

inline PartialDate exact(int year, std::optional<int> month = std::nullopt, std::optional<int> day = std::nullopt) {
  return PartialDate(year, month, day);
}

inline PartialDate qualified(DateQualifier qualifier, int year) {
  return PartialDate(year, std::nullopt, std::nullopt, qualifier);
}

// What a test says of one person; the rest stays unknown.
struct Facts {
  // Callers name just the facts they need, as in {.birth = exact(1850)}. Designated initialisers
  // must follow the declaration order, so moving a field here can break their compilation.
  Gender gender = Gender::UNKNOWN;
  std::optional<PartialDate> birth{};
  std::optional<PartialDate> death{};
  std::optional<std::string> birth_place{};
};

inline const Facts MAN{.gender = Gender::MALE};
inline const Facts WOMAN{.gender = Gender::FEMALE};

// Builds one side of a comparison through chained calls that return the tree itself. Links and
// unions are stored by identifier without checking that the person was added, so they may be
// declared in either order.
class Tree {
 public:
  // Appends even when the key is already present, which lets a test create two persons with the
  // same identifier.
  Tree& add(std::string_view key, std::string first_name, std::string last_name, Facts facts = {}) {
    persons.emplace_back(Person::Fields{
        .first_name = std::move(first_name),
        .last_name = std::move(last_name),
        .identifier = id(key),
        .gender = facts.gender,
        .birth = LifeEvent({.date = facts.birth, .place = facts.birth_place}),
        .death = LifeEvent({.date = facts.death}),
    });
    return *this;
  }
  Tree& link(std::string_view parent, std::string_view child, ParentLinkKind kind = ParentLinkKind::BIOLOGICAL) {
    links_.emplace_back(id(parent), id(child), kind);
    return *this;
  }
  // Takes the child first, the reverse of link, and gives each listed parent the default
  // biological kind.
  Tree& child_of(std::string_view child, std::initializer_list<std::string_view> parents) {
    for (std::string_view parent : parents) link(parent, child);
    return *this;
  }
  Tree& union_of(std::string_view first, std::string_view second) {
    unions_.emplace_back(Union::Fields{.first_partner_identifier = id(first), .second_partner_identifier = id(second)});
    return *this;
  }
  FamilyGraph graph() const {
    GenderMap genders;
    // With a repeated identifier the gender of the last person added wins. The graph reflects the
    // tree as it stands at this call, so call graph() after the last addition.
    for (const Person& person : persons) genders.insert_or_assign(person.identifier(), person.gender());
    return FamilyGraph::build(genders, links_, unions_);
  }

  std::vector<Person> persons;

 private:
  std::vector<ParentLink> links_;
  std::vector<Union> unions_;
};

}  // namespace arborel::domain::matching::testing
