// The nine enumerations of a family tree. Each member's stored text is its
// name in lower case; see enumeration.hpp for how members behave.
#pragma once

#include <array>
#include <string_view>

#include "arborel/base/enumeration.hpp"

namespace arborel::domain {

// Carries only static data for the Enumeration template: Value numbers the members from 0, NAME
// gives the type's name and TEXTS the members' texts. The alias after the struct is the type built
// from them, and the other enumerations follow the same pattern.
struct GenderTraits {
  enum Value : unsigned char { MALE, FEMALE, UNKNOWN };
  static constexpr std::string_view NAME = "Gender";
  // Each text stands at the position of its enumerator: UNKNOWN is 2 and TEXTS[2] is "unknown". A
  // new member needs its text at the same place and a larger array size; with too few texts the
  // array would still compile, with empty texts at its end.
  static constexpr std::array<std::string_view, 3> TEXTS{"male", "female", "unknown"};
};
using Gender = Enumeration<GenderTraits>;

struct VitalStatusTraits {
  enum Value : unsigned char { LIVING, DECEASED, UNKNOWN };
  static constexpr std::string_view NAME = "VitalStatus";
  static constexpr std::array<std::string_view, 3> TEXTS{"living", "deceased", "unknown"};
};
using VitalStatus = Enumeration<VitalStatusTraits>;

struct DateQualifierTraits {
  // Members are numbered by position, so one inserted in the middle renumbers all those after it,
  // and its text has to go in at the same position of TEXTS.
  enum Value : unsigned char { EXACT, ABOUT, BEFORE, AFTER, BETWEEN, OR, ESTIMATED, CALCULATED };
  static constexpr std::string_view NAME = "DateQualifier";
  static constexpr std::array<std::string_view, 8> TEXTS{"exact",   "about", "before",    "after",
                                                         "between", "or",    "estimated", "calculated"};
};
using DateQualifier = Enumeration<DateQualifierTraits>;

struct ParentLinkKindTraits {
  // The kinds fall into two families, told apart by is_filiation. A kind added here counts as a
  // care link until that function names it.
  enum Value : unsigned char { BIOLOGICAL, ADOPTIVE, FOSTER, GUARDIAN };
  static constexpr std::string_view NAME = "ParentLinkKind";
  static constexpr std::array<std::string_view, 4> TEXTS{"biological", "adoptive", "foster", "guardian"};
};
using ParentLinkKind = Enumeration<ParentLinkKindTraits>;

// Filiation links (biological, adoptive) make kinship; care links (foster,
// guardian) do not.
constexpr bool is_filiation(ParentLinkKind kind) {
  // FamilyGraph picks a link's chains by this answer when adding it, and asks again to remove,
  // replace or list it. FOSTER gives false, so a foster link never enters the ancestor walk.
  return kind == ParentLinkKind::BIOLOGICAL || kind == ParentLinkKind::ADOPTIVE;
}

struct PersonSituationTraits {
  enum Value : unsigned char {
    ORPHAN,
    FOUNDLING,
    ABANDONED,
    WARD_OF_STATE,
    WARD_OF_NATION,
    FATHER_NOT_NAMED,
    MOTHER_NOT_NAMED,
    NATURAL_CHILD,
    LEGITIMATED
  };
  static constexpr std::string_view NAME = "PersonSituation";
  // The order is that of the enumerators, read across the rows: WARD_OF_STATE is 3 and TEXTS[3] is
  // "ward_of_state".
  static constexpr std::array<std::string_view, 9> TEXTS{"orphan",           "foundling",      "abandoned",
                                                         "ward_of_state",    "ward_of_nation", "father_not_named",
                                                         "mother_not_named", "natural_child",  "legitimated"};
};
using PersonSituation = Enumeration<PersonSituationTraits>;

struct UnionKindTraits {
  enum Value : unsigned char { MARRIAGE, CIVIL_PARTNERSHIP, COHABITATION, UNKNOWN };
  static constexpr std::string_view NAME = "UnionKind";
  static constexpr std::array<std::string_view, 4> TEXTS{"marriage", "civil_partnership", "cohabitation", "unknown"};
};
using UnionKind = Enumeration<UnionKindTraits>;

struct UnionEndReasonTraits {
  enum Value : unsigned char { DIVORCE, SEPARATION, DEATH };
  static constexpr std::string_view NAME = "UnionEndReason";
  static constexpr std::array<std::string_view, 3> TEXTS{"divorce", "separation", "death"};
};
using UnionEndReason = Enumeration<UnionEndReasonTraits>;

struct EventKindTraits {
  enum Value : unsigned char {
    BAPTISM,
    BURIAL,
    RESIDENCE,
    MILITARY,
    EDUCATION,
    MEDICAL,
    RELIGIOUS,
    MIGRATION,
    CENSUS,
    DISTINCTION,
    OTHER
  };
  static constexpr std::string_view NAME = "EventKind";
  // Eleven texts for the values 0 to 10; "other" is last, at 10, where OTHER stands.
  static constexpr std::array<std::string_view, 11> TEXTS{"baptism",   "burial",      "residence", "military",
                                                          "education", "medical",     "religious", "migration",
                                                          "census",    "distinction", "other"};
};
using EventKind = Enumeration<EventKindTraits>;

struct ProvenanceTraits {
  enum Value : unsigned char { USER, AI, AI_REVIEWED };
  static constexpr std::string_view NAME = "Provenance";
  static constexpr std::array<std::string_view, 3> TEXTS{"user", "ai", "ai_reviewed"};
};
using Provenance = Enumeration<ProvenanceTraits>;

}  // namespace arborel::domain
