/*
 * Turns a session of the graph editor into reads of one tree and, at the end, one grouped write.
 * An upload is staged first and answered with a token; a match or an apply then names its other
 * graph by that token or by another tree's identifier, and resolve() turns either into an
 * OtherGraph that the request holds until it ends. Matching and merging read those graphs inside
 * on_other_graphs(), since a staged one may be closed while they run. Applying resolves the
 * sources, merges them, then deletes persons, with the file changes going through one journal
 * around the database write.
 */
#include "arborel/api/edition_routes.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "arborel/api/dependencies.hpp"
#include "arborel/api/graph_routes.hpp"
#include "arborel/api/profile_routes.hpp"
#include "arborel/api/schemas/edition_models.hpp"
#include "arborel/base/crash_point.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/domain/matching/graph_matching.hpp"
#include "arborel/gedcom/gedcom_tables.hpp"
#include "arborel/importers/gedcom/gedcom_archive.hpp"
#include "arborel/importers/graph_union.hpp"
#include "arborel/storage/file_journal.hpp"
#include "arborel/storage/staged_graphs.hpp"
#include "arborel/web/state.hpp"

namespace arborel::api {

namespace {

using namespace schemas;

constexpr std::string_view SAME_PROFILE_MESSAGE = "Choisissez un autre arbre que celui en cours d'édition.";
// Thrown from two places: resolve() when the token is unknown, and on_other_graphs() when the
// staged graph was closed during the work. The client gets the same answer for both, to load the
// file again.
constexpr std::string_view STALE_FILE_MESSAGE = "Le fichier chargé n'est plus disponible : chargez-le de nouveau.";
constexpr std::string_view NO_SOURCE_MESSAGE = "Indiquez l'autre graphe : un arbre ou un fichier.";
constexpr std::string_view DEFAULT_FILE_NAME = "fichier.ged";
// Appended to the edited tree's name when a new tree is asked for without one: "Martin" becomes
// "Martin (édition)".
constexpr std::string_view NEW_TREE_SUFFIX = " (édition)";

// A GEDCOM file, or an archive with its media up to the import's budget.
const std::uintmax_t MAXIMUM_STAGED_UPLOAD_BYTES =
    gedcom::MAXIMUM_GEDCOM_BYTES + importers::gedcom::MediaLimits{}.maximum_bytes;
const auto GEDCOM_FILE = web::FileParam("gedcom", MAXIMUM_STAGED_UPLOAD_BYTES);

// The other graph of a union or a match. A staged graph is held for as long
// as this lives, so an eviction meanwhile never closes it under the request.
struct OtherGraph {
  // Either both profile pointers are set or `staged` is, never a mix: resolve() fills one side and
  // leaves the other null.
  std::shared_ptr<storage::FamilyRepository> profile_repository;
  std::shared_ptr<const storage::FileStore> profile_files;
  std::shared_ptr<storage::StagedGraph> staged;
  std::string name;
  // Set for a tree and left empty for a staged file. match_graphs() relies on this to decide
  // whether photo links may stay in its answer.
  std::optional<std::string> base_url;

  // `staged` decides which side is read, and neither accessor checks the pointer it follows, so an
  // OtherGraph must come from resolve() before they are called. The references stay valid while
  // this object holds its shared pointers.
  storage::FamilyRepository& repository() const { return staged ? staged->repository() : *profile_repository; }
  const storage::FileStore& file_store() const { return staged ? staged->file_store() : *profile_files; }
};

std::shared_ptr<storage::StagedGraphs> staged_graphs(const web::Request& request) {
  return request.state().get<storage::StagedGraphs>(STAGED_GRAPHS_STATE);
}

// A profile identifier wins over a token when a source carries both, and a source with neither is
// refused. The result owns what it points to, so the caller can keep it through a long merge.
OtherGraph resolve(const GraphSource& source, const std::string& profile_identifier, storage::ProfileManager& profiles,
                   storage::StagedGraphs& staged) {
  if (source.profile) {
    // A tree can't be matched or merged with itself; the refusal comes before any repository is
    // opened for the source.
    if (*source.profile == profile_identifier) throw DomainError(std::string(SAME_PROFILE_MESSAGE));
    auto profile = profiles.get_profile(*source.profile);
    OtherGraph other;
    other.profile_repository = profiles.repository(*source.profile);
    other.profile_files = profiles.file_store(*source.profile);
    other.name = profile.name;
    other.base_url = get_base_url(*source.profile);
    return other;
  }
  if (source.token) {
    OtherGraph other;
    try {
      // An unknown token is turned from a not-found error into a DomainError with a message the
      // user can act on. Other failures of the lookup pass through unchanged.
      other.staged = staged.get(*source.token);
    } catch (const NotFoundError&) {
      throw DomainError(std::string(STALE_FILE_MESSAGE));
    }
    other.name = other.staged->name();
    return other;
  }
  throw DomainError(std::string(NO_SOURCE_MESSAGE));
}

// Runs `work` on other graphs; a staged graph closed at shutdown meanwhile
// answers as a stale file rather than a database failure.
template <typename Work>
auto on_other_graphs(const std::vector<OtherGraph>& others, Work&& work) {
  try {
    // The result has to be computed inside the try block, so `work` should return finished data
    // rather than something that still reads the graphs later.
    return work();
  } catch (const DomainError&) {
    // A DomainError already carries its own message, so it passes as it is, even if a staged graph
    // has been closed since.
    throw;
  } catch (...) {
    for (const auto& other : others) {
      // The state of the graphs is looked at after the failure, not before the work: a check made
      // beforehand could be outdated by the time the graph is read. If none is closed, the
      // original error is rethrown below.
      if (other.staged && other.staged->closed()) throw DomainError(std::string(STALE_FILE_MESSAGE));
    }
    throw;
  }
}

std::string staged_name(const std::string& file_name) {
  // Directories are dropped first, then the last extension alone: "dossier/famille.tar.gz" gives
  // "famille.tar", and an empty name gives "fichier" through the default.
  std::string last =
      std::filesystem::path(file_name.empty() ? std::string(DEFAULT_FILE_NAME) : file_name).filename().string();
  auto dot = last.rfind('.');
  // A dot in first position is part of the name and not the start of an extension, so ".ged" stays
  // ".ged" instead of becoming empty.
  return dot == std::string::npos || dot == 0 ? last : last.substr(0, dot);
}

RemovalSummarySchema summary_schema(const storage::RemovalSummary& summary) {
  // The values are passed by position, so their order here must follow the schema's. Swapping two
  // counts would compile and give wrong numbers.
  return {summary.persons, summary.handmade_persons, summary.photos,    summary.parent_links,
          summary.unions,  summary.events,           summary.documents, summary.root_removed};
}

StagedSource stage_source(web::Call& call) {
  auto& upload = call.file(GEDCOM_FILE);
  // Checked before the stream is handed to the importer, so an oversized upload is refused without
  // staging anything.
  if (upload.too_large()) {
    throw DomainError(storage::upload_too_large_message(static_cast<std::size_t>(MAXIMUM_STAGED_UPLOAD_BYTES)));
  }
  auto name = staged_name(upload.file_name());
  // The staged store calls the lambda with the repository and file store to fill, so an upload
  // goes through the same importer as a real import but lands outside the profiles. `name` is also
  // passed to the store as the graph's name.
  auto graph = staged_graphs(call.request())
                   ->stage(upload.stream(), name,
                           [](std::istream& stream, storage::FamilyRepository& repository,
                              const storage::FileStore& files, const std::string& fallback) {
                             importers::gedcom::import_gedcom_file(stream, repository, files, fallback);
                           });
  return {graph->token(), graph->name(), graph->repository().count_persons()};
}

MatchResponse match_graphs(web::Call& call) {
  const auto& profile_identifier = call.get(PROFILE_IDENTIFIER);
  const auto& data = call.body<MatchInput>();
  auto& profiles = *call.get(PROFILE_MANAGER_DEPENDENCY);
  // Resolved before the edited tree is opened, so a wrong source is reported first. The vector has
  // one element here because on_other_graphs() takes a list.
  std::vector<OtherGraph> others{resolve(data.source, profile_identifier, profiles, *staged_graphs(call.request()))};
  auto tree = profiles.repository(profile_identifier);
  return on_other_graphs(others, [&] {
    const auto& other = others.front();
    auto tree_persons = tree->shared_persons();
    std::vector<domain::Person> chosen;
    // An absent list means the whole tree takes part, while an empty list means that no person
    // does. With persons A, B, C and a list of C, A, Z, the match runs on A and C: the tree's
    // order is kept and the unknown Z is ignored.
    if (data.present) {
      std::unordered_set<std::string> present(data.present->begin(), data.present->end());
      for (const auto& person : *tree_persons) {
        if (present.contains(person.identifier())) chosen.push_back(person);
      }
    }
    // The narrowing applies to the candidates of the edited tree alone; its full graph is still
    // passed to find_matches(), as are all the persons of the other one.
    const domain::PersonRange local = data.present ? domain::PersonRange(chosen) : tree_persons->persons();
    auto tree_graph = tree->shared_graph();
    auto other_persons = other.repository().shared_persons();
    auto other_graph = other.repository().shared_graph();
    auto matches = domain::matching::find_matches(local, *tree_graph, *other_persons, *other_graph);
    MatchResponse answer;
    answer.name = other.name;
    // A staged file has no base URL, so its response is built with an empty one and the photo
    // links are cleared just after.
    answer.graph = build_graph_response(other.repository(), other.base_url.value_or(""));
    if (!other.base_url) {
      // No photo of a staged file is served.
      for (auto& node : answer.graph.persons) node.person.photo_url = std::nullopt;
    }
    // Taken by non-const reference because the reasons are moved out; `matches` must not be read
    // after this loop.
    for (auto& match : matches) {
      answer.matches.push_back({match.local, match.foreign, match.score, match.sure, std::move(match.reasons)});
    }
    return answer;
  });
}

RemovalSummarySchema preview_edition(web::Call& call) {
  auto& profiles = *call.get(PROFILE_MANAGER_DEPENDENCY);
  auto repository = profiles.repository(call.get(PROFILE_IDENTIFIER));
  const auto& removed = call.body<RemovalInput>().removed;
  // Repeated identifiers are collapsed before counting, the same way apply_edition() does before
  // deleting. The counts describe the tree as it stands, without the unions an apply would merge
  // first.
  std::unordered_set<std::string> unique(removed.begin(), removed.end());
  return summary_schema(repository->removal_summary({unique.begin(), unique.end()}));
}

ApplyResult apply_edition(web::Call& call) {
  const auto& profile_identifier = call.get(PROFILE_IDENTIFIER);
  const auto& data = call.body<ApplyInput>();
  auto& profiles = *call.get(PROFILE_MANAGER_DEPENDENCY);
  auto staged = staged_graphs(call.request());
  // Every source first: a bad one writes nothing.
  std::vector<OtherGraph> others;
  // One entry is pushed per union and in the same order, so `others[index]` below belongs to
  // `data.unions[index]`. Skipping or reordering an entry here would merge a graph with another
  // one's matches.
  for (const auto& union_ : data.unions)
    others.push_back(resolve(union_.source, profile_identifier, profiles, *staged));

  // Declared outside the lambdas because the write runs inside nested callbacks, possibly within
  // duplicate_profile(), and the answer is built once they have returned.
  importers::UnionReport total;
  storage::RemovalSummary summary;
  auto write_edition = [&](storage::FamilyRepository& repository, const storage::FileStore& files,
                           storage::FileJournal& journal) {
    // The guard covers the merges and not the deletions, which no longer read the other graphs.
    on_other_graphs(others, [&] {
      for (std::size_t index = 0; index < data.unions.size(); ++index) {
        const auto& union_ = data.unions[index];
        InsertionOrderedMap<std::string> matches;
        // The map goes from the pair's second identifier to its first. If the second one repeats,
        // the last pair wins: [A, X] then [B, X] leaves X mapped to B.
        for (const auto& pair : union_.matches) matches.insert_or_assign(pair[1], pair[0]);
        std::unordered_set<std::string> kept(union_.kept.begin(), union_.kept.end());
        const auto& other = others[index];
        // Counts add up over the unions, so two merges adding 3 and 4 persons report 7. The
        // journal is passed along so that files placed by a merge are settled with the rest of the
        // edition.
        total +=
            importers::merge_graph(repository, files, other.repository(), &other.file_store(), matches, kept, &journal);
      }
      // A placeholder that the caller discards; the results leave through `total`.
      return 0;
    });
    std::unordered_set<std::string> unique(data.removed.begin(), data.removed.end());
    std::vector<std::string> removed(unique.begin(), unique.end());
    // Must come before delete_persons(), since it counts rows that the deletion takes away. It
    // runs after the merges, so links they have just added to a removed person are counted too.
    summary = repository.removal_summary(removed);
    // The names are handed to the journal instead of being deleted now: if the database write
    // failed, the records would still need these files.
    for (const auto& file_name : repository.delete_persons(removed)) journal.remove_after_commit(file_name);
    crash_point("edition.written");
  };
  // The whole edition of one tree reaches its database at once: a process
  // that dies in the middle leaves the tree as it was (each step's error
  // still leaves what the steps before it wrote). Files are placed and made
  // unused through one journal, settled against the records once they are
  // written, whatever the outcome.
  auto edit = [&](storage::FamilyRepository& repository, const storage::FileStore& files) {
    // Plain pointers, valid because `others` owns the repositories and outlives the call. They
    // name the graphs that the grouped write reads from.
    std::vector<storage::FamilyRepository*> sources;
    sources.reserve(others.size());
    for (const auto& other : others) sources.push_back(&other.repository());
    storage::write_with_journal(
        files, [&](const auto& names) { return repository.file_names_in_use(names); },
        [&](storage::FileJournal& journal) {
          repository.durably_together_reading(sources, [&] { write_edition(repository, files, journal); });
          crash_point("edition.committed");
        });
  };
  storage::Profile target;
  if (data.target == EditionTarget::NEW_TREE) {
    auto edited = profiles.get_profile(profile_identifier);
    std::string name = data.name ? *data.name : edited.name + std::string(NEW_TREE_SUFFIX);
    // This view points into `edited`, which therefore has to stay alive until duplicate_profile()
    // returns. A tree without a description passes none.
    std::optional<std::string_view> description;
    if (edited.description) description = *edited.description;
    // Written into the copy before it joins the registry: the new tree
    // appears whole or not at all.
    target = profiles.duplicate_profile(profile_identifier, name, description, edit);
  } else {
    target = profiles.get_profile(profile_identifier);
    // Both shared pointers are temporaries that last until the end of this statement, which covers
    // the whole edit.
    edit(*profiles.repository(target.identifier), *profiles.file_store(target.identifier));
  }

  ApplyResult result;
  // The profile is read again after the write, so the answer doesn't rest on the copy fetched
  // before the edition.
  result.profile = profile_schema(profiles, profiles.get_profile(target.identifier));
  result.summary = summary_schema(summary);
  result.union_ = {total.added_persons, total.completed_persons, total.added_links, total.added_unions,
                   total.skipped_links};
  return result;
}

web::RouteGroup build_router() {
  web::RouteGroup router(std::string(PROFILE_PREFIX) + "/edition", {"edition"});
  // Staging takes the uploaded file and no JSON body. It declares no profile manager, as its
  // handler reads the staged graphs from the application state.
  router.post(
      "/sources",
      {.name = "stage_source",
       .description = "Load a GEDCOM file (or a zip archive with its media) for the editor, without creating a tree.",
       .params = {PROFILE_IDENTIFIER, GEDCOM_FILE},
       .response = web::returns<StagedSource>()},
      [](web::Call& call) { return call.respond(stage_source(call)); });
  router.post("/match",
              {.name = "match_graphs",
               .description = "Return another graph and the persons it has in common with the tree.",
               .params = {PROFILE_IDENTIFIER},
               .dependencies = {PROFILE_MANAGER_DEPENDENCY},
               .body = web::json_body<MatchInput>("data"),
               .response = web::returns<MatchResponse>()},
              [](web::Call& call) { return call.respond(match_graphs(call)); });
  router.post("/preview",
              {.name = "preview_edition",
               .description = "Count what validating the edition would delete from the tree, without writing.",
               .params = {PROFILE_IDENTIFIER},
               .dependencies = {PROFILE_MANAGER_DEPENDENCY},
               .body = web::json_body<RemovalInput>("data"),
               .response = web::returns<RemovalSummarySchema>()},
              [](web::Call& call) { return call.respond(preview_edition(call)); });
  router.post("/apply",
              {.name = "apply_edition",
               .description = "Write the edition: add the persons of the unions, delete the removed ones, in the tree "
                              "or in a new copy of it.",
               .params = {PROFILE_IDENTIFIER},
               .dependencies = {PROFILE_MANAGER_DEPENDENCY},
               .body = web::json_body<ApplyInput>("data"),
               .response = web::returns<ApplyResult>()},
              [](web::Call& call) { return call.respond(apply_edition(call)); });
  return router;
}

}  // namespace

const web::RouteGroup& edition_router() {
  // A local static is built on the first call and shared by the later ones; if building throws,
  // the next call tries again.
  static const web::RouteGroup router = build_router();
  return router;
}

}  // namespace arborel::api
