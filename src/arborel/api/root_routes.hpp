// The root person of a tree, under "/api/profiles/{profile_identifier}/root"
// (tag "racine"): read it, or without one a suggestion (the person with the
// most known ancestors); set it or remove it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "arborel/api/schemas/person_models.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/web/model.hpp"
#include "arborel/web/route.hpp"

namespace arborel::api {

// The answer of both routes: the root, or a suggestion and its number of
// known ancestors (0 without a suggestion). Every field is always written.
struct RootSchema {
  std::optional<schemas::PersonSummary> root{};  // required, may be null
  std::optional<schemas::PersonSummary> suggestion{};
  std::int64_t suggestion_ancestors = 0;

  static void describe(web::ModelBuilder<RootSchema>& model);
};

// The body of the change: the person to make the root, or null to remove it.
struct RootInput {
  std::optional<std::string> identifier{};  // IDENTIFIER_REGEX when given

  static void describe(web::ModelBuilder<RootInput>& model);
};

// The root of the tree read now, its links under `base_url`. Without a root
// (or when the root's person is deleted between the two reads) a suggestion
// from every person and a freshly loaded graph. Errors of the repository pass
// through.
RootSchema root_of(storage::FamilyRepository& repository, std::string_view base_url);

// The route group, built on first use; thread-safe to read afterwards.
const web::RouteGroup& root_router();

}  // namespace arborel::api
