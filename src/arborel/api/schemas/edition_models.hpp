// The bodies and answers of the graph editor's routes: the other graph of a
// union, matching, preview and writing of an edition.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/api/profile_routes.hpp"
#include "arborel/api/schemas/graph_models.hpp"
#include "arborel/base/enumeration.hpp"
#include "arborel/web/model.hpp"

namespace arborel::api::schemas {

// The most identifiers in each list of an editor request (pairs for
// `matches`), and the most unions of one edition.
inline constexpr std::size_t MAXIMUM_PERSONS = 200000;
inline constexpr std::size_t MAXIMUM_EDITION_UNIONS = 20;

// The texts stand in the order of the enumerators: OVERWRITE is 0 and "overwrite" comes first,
// NEW_TREE is 1 and "new_tree" second. A new value needs its text at the same position and a
// larger array size.
struct EditionTargetTraits {
  enum Value : unsigned char { OVERWRITE, NEW_TREE };
  static constexpr std::string_view NAME = "EditionTarget";
  static constexpr std::array<std::string_view, 2> TEXTS{"overwrite", "new_tree"};
};
using EditionTarget = Enumeration<EditionTargetTraits>;

// Names the other graph by a profile or by the token of a loaded file; each has the form of a
// 32-digit identifier when it comes from a request.
struct GraphSource {
  std::optional<std::string> profile;
  std::optional<std::string> token;
  static void describe(web::ModelBuilder<GraphSource>& model);
};

struct MatchInput {
  GraphSource source;
  // Optional so that a missing list can be told from an empty one. Code reading it must test for
  // presence first.
  std::optional<std::vector<std::string>> present;
  static void describe(web::ModelBuilder<MatchInput>& model);
};

struct EditionUnionInput {
  GraphSource source;
  // The inner lists hold two identifiers each, but the type does not enforce it. The size is
  // checked when a request is read, so code that builds this value itself must keep to two.
  std::vector<std::vector<std::string>> matches;  // (tree person, other person)
  std::vector<std::string> kept;
  static void describe(web::ModelBuilder<EditionUnionInput>& model);
};

// Kept apart from ApplyInput, which inherits it, so that a list of removals can be sent without a
// target or unions.
struct RemovalInput {
  std::vector<std::string> removed;
  static void describe(web::ModelBuilder<RemovalInput>& model);
};

struct ApplyInput : RemovalInput {
  // The default serves objects built in C++ only. The field is declared required, so a request
  // must state its target and never overwrites a tree by omission.
  EditionTarget target = EditionTarget::OVERWRITE;
  std::optional<std::string> name;
  std::vector<EditionUnionInput> unions;
  static void describe(web::ModelBuilder<ApplyInput>& model);
};

struct StagedSource {
  std::string token;
  std::string name;
  std::int64_t person_count = 0;
  static void describe(web::ModelBuilder<StagedSource>& model);
};

// One proposed pair: `local` is the person of the tree and `foreign` the one of the other graph,
// the same order as in EditionUnionInput's `matches`.
struct MatchSchema {
  std::string local;
  std::string foreign;
  double score = 0;
  bool sure = false;
  std::vector<std::string> reasons;
  static void describe(web::ModelBuilder<MatchSchema>& model);
};

// Sends the other graph together with the matches, so a client can look up each `foreign` person
// without a second request.
struct MatchResponse {
  std::string name;
  GraphResponse graph;
  std::vector<MatchSchema> matches;
  static void describe(web::ModelBuilder<MatchResponse>& model);
};

// All members start at zero or false, so a summary left untouched describes a removal of nothing.
struct RemovalSummarySchema {
  std::int64_t persons = 0;
  std::int64_t handmade_persons = 0;
  std::int64_t photos = 0;
  std::int64_t parent_links = 0;
  std::int64_t unions = 0;
  std::int64_t events = 0;
  std::int64_t documents = 0;
  bool root_removed = false;
  static void describe(web::ModelBuilder<RemovalSummarySchema>& model);
};

// Skipped links are counted separately from added ones, so links that were left out remain visible
// to the client.
struct UnionReportSchema {
  std::int64_t added_persons = 0;
  std::int64_t completed_persons = 0;
  std::int64_t added_links = 0;
  std::int64_t added_unions = 0;
  std::int64_t skipped_links = 0;
  static void describe(web::ModelBuilder<UnionReportSchema>& model);
};

// The summary and the union report are plain members, not optional ones: both are written even
// when an edition only removed or only added persons.
struct ApplyResult {
  ProfileSchema profile;
  RemovalSummarySchema summary;
  UnionReportSchema union_;
  static void describe(web::ModelBuilder<ApplyResult>& model);
};

}  // namespace arborel::api::schemas
