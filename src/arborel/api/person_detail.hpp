// The page of one person as the API answers it (PersonDetail): the person,
// the parents lost in childhood, the labelled parents, children and siblings,
// the unions, events and documents, the GEDCOM lines kept from imports and
// the anomalies of the tree that name the person.
//
// Every function reads the repository (each call under its own lock) and its
// shared family graph, and writes nothing; any number of threads may build
// pages of one profile at once. A write between two reads may leave a page
// combining data read before and after it, unless the page is built in one
// state (`person_page`, or inside the repository's in_one_state).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arborel/api/schemas/person_page_models.hpp"
#include "arborel/domain/anomalies/anomaly.hpp"
#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/domain/union.hpp"
#include "arborel/storage/repository.hpp"

namespace arborel::api {

// The French label of each slot of kept GEDCOM lines ("" is the record itself).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> KEPT_SLOT_LABELS{{
    {"", "Fiche"},
    {"NAME", "Nom"},
    {"BIRT", "Naissance"},
    {"DEAT", "Décès"},
    {"start", "Début de l'union"},
    {"end", "Fin de l'union"},
}};

// The kept GEDCOM lines of `person`, then of each of `events`, then of each of
// `unions`, in the order given, each block labelled with what it belongs to.
// Slots whose name starts with "_" (markers of the import) and empty texts
// give nothing. Never throws.
std::vector<api::schemas::KeptGedcom> kept_gedcom(const domain::Person& person,
                                                  const std::vector<domain::PersonEvent>& events,
                                                  const std::vector<domain::Union>& unions);

// The French word for `sibling` seen from `identifier`: the label of their
// closest blood relation ("sœur", "demi-frère"), or "" when the kinship
// search finds none. Reads the graph only.
std::string sibling_label(const domain::FamilyGraph& graph, std::string_view identifier, std::string_view sibling);

// `anomaly`, which names `identifier`, as shown on that person's page: its
// key, code, severity and message, and for a probable duplicate a reference
// to the other person (first and last name as stored), read from the
// repository; none when that person is gone meanwhile.
api::schemas::PersonAnomaly person_anomaly(storage::FamilyRepository& repository,
                                           const domain::anomalies::Anomaly& anomaly, std::string_view identifier);

// The page of the person `identifier`, its photo and document links under
// `base_url`. Throws NotFoundError with `identifier` when no person has it,
// before anything else is read. A relative that the graph names but the
// person rows no longer hold (written away by another connection meanwhile)
// is left out of the page. Errors of the repository pass through.
api::schemas::PersonDetail build_person_detail(storage::FamilyRepository& repository, std::string_view identifier,
                                               std::string_view base_url);

// build_person_detail in one state of the tree (the repository's
// read_in_one_state): the person's record, the graph and the anomalies
// naming the person are read under the profile's lock, the rest of the page
// outside it, on a read connection of its own, so that pages and writes of
// other threads go on meanwhile. Throws what build_person_detail throws.
api::schemas::PersonDetail person_page(storage::FamilyRepository& repository, std::string_view identifier,
                                       std::string_view base_url);

}  // namespace arborel::api
