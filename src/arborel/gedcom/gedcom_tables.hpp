// The GEDCOM vocabulary that the import reads and the export writes: event
// tags, GeneWeb event types, the typed family events of our own export,
// pedigrees, and the cross reference of our submitter. Constants only, safe
// from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "arborel/domain/enumerations.hpp"

namespace arborel::gedcom {

// The cross reference of the submitter record that the export writes; a
// record under it is not kept on import.
inline constexpr std::string_view ARBOREL_SUBMITTER = "@SUBM_ARBOREL@";

// Hexadecimal digits of the content hash that an import appends, after an
// "@", to the source name of its references ("name@0123456789ab").
inline constexpr std::size_t REFERENCE_HASH_LENGTH = 12;

// The largest GEDCOM file accepted, plain or inside an archive, in bytes.
inline constexpr std::size_t MAXIMUM_GEDCOM_BYTES = 52428800;

// An individual event tag: the kind of event it gives and its fixed French
// title (absent: the title comes from the TYPE line, if any).
struct EventTag {
  std::string_view tag;
  domain::EventKind kind;
  std::optional<std::string_view> title;
};

// The tags that the import converts into optional events, in this order.
inline constexpr std::array<EventTag, 23> EVENT_TAGS{{
    {"BAPM", domain::EventKind::BAPTISM, std::nullopt},
    {"CHR", domain::EventKind::BAPTISM, std::nullopt},
    {"CHRA", domain::EventKind::BAPTISM, "Baptême adulte"},
    {"BURI", domain::EventKind::BURIAL, std::nullopt},
    {"CREM", domain::EventKind::BURIAL, "Crémation"},
    {"RESI", domain::EventKind::RESIDENCE, std::nullopt},
    {"EDUC", domain::EventKind::EDUCATION, std::nullopt},
    {"GRAD", domain::EventKind::EDUCATION, "Diplôme"},
    {"CONF", domain::EventKind::RELIGIOUS, "Confirmation"},
    {"FCOM", domain::EventKind::RELIGIOUS, "Première communion"},
    {"ORDN", domain::EventKind::RELIGIOUS, "Ordination"},
    {"BARM", domain::EventKind::RELIGIOUS, "Bar mitzvah"},
    {"BASM", domain::EventKind::RELIGIOUS, "Bat mitzvah"},
    {"BLES", domain::EventKind::RELIGIOUS, "Bénédiction"},
    {"EMIG", domain::EventKind::MIGRATION, "Émigration"},
    {"IMMI", domain::EventKind::MIGRATION, "Immigration"},
    {"NATU", domain::EventKind::MIGRATION, "Naturalisation"},
    {"CENS", domain::EventKind::CENSUS, std::nullopt},
    {"RETI", domain::EventKind::OTHER, "Retraite"},
    {"WILL", domain::EventKind::OTHER, "Testament"},
    {"PROB", domain::EventKind::OTHER, "Succession"},
    {"ADOP", domain::EventKind::OTHER, "Adoption"},
    {"EVEN", domain::EventKind::OTHER, std::nullopt},
}};

// The entry of EVENT_TAGS for `tag`, or null.
constexpr const EventTag* event_tag(std::string_view tag) {
  for (const auto& entry : EVENT_TAGS) {
    if (entry.tag == tag) return &entry;
  }
  return nullptr;
}

// English event types as GeneWeb writes them in the TYPE line of an EVEN,
// in lower case, to their French titles.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 21> GENEWEB_EVENT_TITLES{{
    {"military mobilization", "Mobilisation militaire"},
    {"military demobilization", "Démobilisation"},
    {"military service", "Service militaire"},
    {"military distinction", "Distinction militaire"},
    {"military promotion", "Promotion militaire"},
    {"military death", "Mort au combat"},
    {"hospitalization", "Hospitalisation"},
    {"residence", "Résidence"},
    {"education", "Études"},
    {"graduation", "Diplôme"},
    {"retired", "Retraite"},
    {"funeral", "Obsèques"},
    {"decoration", "Décoration"},
    {"naturalisation", "Naturalisation"},
    {"naturalization", "Naturalisation"},
    {"first communion", "Première communion"},
    {"confirmation", "Confirmation"},
    {"census", "Recensement"},
    {"emigration", "Émigration"},
    {"immigration", "Immigration"},
    {"will", "Testament"},
}};

// The slot of a typed family event: the start or the end of a union.
enum class UnionSlot { START, END };

// A TYPE text of a family EVEN line that our export writes, with what it
// stands for: a kind of union (start) or a reason of its end (end).
struct FamilyEventType {
  std::string_view type;
  UnionSlot slot;
  std::optional<domain::UnionKind> kind;
  std::optional<domain::UnionEndReason> end_reason;
};

inline constexpr std::array<FamilyEventType, 5> FAMILY_EVENT_TYPES{{
    {"Union civile", UnionSlot::START, domain::UnionKind::CIVIL_PARTNERSHIP, std::nullopt},
    {"Union libre", UnionSlot::START, domain::UnionKind::COHABITATION, std::nullopt},
    {"Union", UnionSlot::START, domain::UnionKind::UNKNOWN, std::nullopt},
    {"Séparation", UnionSlot::END, std::nullopt, domain::UnionEndReason::SEPARATION},
    {"Fin par décès", UnionSlot::END, std::nullopt, domain::UnionEndReason::DEATH},
}};

// PEDI texts (trimmed, lower case) that give a link other than biological.
inline constexpr std::array<std::pair<std::string_view, domain::ParentLinkKind>, 2> PEDIGREE_KINDS{{
    {"adopted", domain::ParentLinkKind::ADOPTIVE},
    {"foster", domain::ParentLinkKind::FOSTER},
}};

// Tags kept with the unread lines but never counted in the import report.
inline constexpr std::array<std::string_view, 3> KEPT_SILENTLY_TAGS{"RIN", "REFN", "_UID"};

}  // namespace arborel::gedcom
