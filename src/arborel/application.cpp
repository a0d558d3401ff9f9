/*
 * Assembles the server. create_application reads the settings, opens the profile manager and the
 * staged graphs, and gives the same shared objects to the application state and to the lifespan,
 * whose shutdown step closes them. Exceptions that leave a handler are turned into answers by type
 * in register_error_handlers, so the routes need no error code of their own for those cases. The
 * page is served apart from the API: read_index loads it from disk and fills in the version at
 * each request, through the two text helpers below.
 */
#include "arborel/application.hpp"

#include <cerrno>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "arborel/api/anomaly_routes.hpp"
#include "arborel/api/completeness_routes.hpp"
#include "arborel/api/dependencies.hpp"
#include "arborel/api/edition_routes.hpp"
#include "arborel/api/event_routes.hpp"
#include "arborel/api/family_routes.hpp"
#include "arborel/api/gedcom_transfer_routes.hpp"
#include "arborel/api/graph_routes.hpp"
#include "arborel/api/map_routes.hpp"
#include "arborel/api/overview_routes.hpp"
#include "arborel/api/person_routes.hpp"
#include "arborel/api/profile_routes.hpp"
#include "arborel/api/review_routes.hpp"
#include "arborel/api/root_routes.hpp"
#include "arborel/api/suggestion_routes.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"
#include "arborel/security/security_middleware.hpp"
#include "arborel/storage/scratch_folder.hpp"
#include "arborel/storage/sqlite.hpp"
#include "arborel/storage/staged_graphs.hpp"
#include "arborel/web/gzip.hpp"
#include "arborel/web/spool_file.hpp"
#include "arborel/web/static_files.hpp"

namespace arborel {

namespace fs = std::filesystem;

namespace {

// Reads the file as raw bytes, with no newline translation, and tells a page that does not exist
// from one that cannot be opened, because the two lead to different answers.
std::string read_whole_file(const fs::path& path) {
  std::ifstream input(path, std::ios::binary);
  if (!input) {
    // Copied at once, before another library call can overwrite errno.
    int error = errno;
    // ENOTDIR means that a parent in the path is a plain file, so the page does not exist either.
    // Any other cause, such as a refused permission (EACCES), goes on as a filesystem_error, which
    // has no handler in register_error_handlers.
    if (error == ENOENT || error == ENOTDIR) throw FileMissing(path.string());
    throw fs::filesystem_error("cannot open the page", path, std::error_code(error, std::generic_category()));
  }
  std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  if (input.bad()) throw fs::filesystem_error("cannot read the page", path, std::make_error_code(std::errc::io_error));
  return text;
}

// Replaces each occurrence from left to right. `from` must not be empty: an empty text is found at
// every position and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again. With "ab" to "abc", "abab" becomes "abcab", the search goes on at 3, gives
  // "abcabc", and finds nothing from 6.
  for (std::size_t position = text.find(from); position != std::string::npos;
       position = text.find(from, position + to.size())) {
    text.replace(position, from.size(), to);
  }
  return text;
}

}  // namespace

// The link names the program file itself, so its last component is dropped: "/opt/tree/server"
// gives "/opt/tree".
fs::path executable_directory() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Only joins the path and checks nothing. In create_application, mounting this folder fails when
// it is missing, while the assets folder is tested first.
fs::path static_directory(const fs::path& program_directory) { return program_directory / "arborel" / "static"; }

fs::path assets_directory(const fs::path& program_directory) { return program_directory / "assets"; }

// Ties each JSON key to its member. Both are declared required, so read_health must fill both.
void HealthResponse::describe(web::ModelBuilder<HealthResponse>& model) {
  model.name("HealthResponse").description("The server is up, and its version.");
  model.field("status", &HealthResponse::status).required();
  model.field("version", &HealthResponse::version).required();
}

HealthResponse read_health() { return HealthResponse{"ok", std::string(APPLICATION_VERSION)}; }

web::Response read_index(const fs::path& static_folder) {
  std::string page = read_whole_file(static_folder / INDEX_PAGE);
  // Checked before the version goes in, so a damaged page stops here and no answer is built from
  // it.
  if (!is_valid_utf8(page)) throw std::runtime_error("the page is not valid UTF-8");
  auto response = web::Response::html(replace_all(std::move(page), VERSION_PLACEHOLDER, APPLICATION_VERSION));
  // The page carries the version, so a browser that reused its copy unchecked could show the old
  // one after an update.
  response.headers.set("cache-control", std::string(REVALIDATE_CACHE_CONTROL));
  return response;
}

void register_error_handlers(web::Application& application) {
  application.add_exception_handler<DomainError>(
      [](web::Request&, const DomainError& error) { return web::Response::detail(422, error.what()); });
  // The exception's own text, as a rule an identifier, is dropped in favour of the fixed message.
  application.add_exception_handler<NotFoundError>(
      [](web::Request&, const NotFoundError&) { return web::Response::detail(404, NOT_FOUND_MESSAGE); });
  // what() holds a file path here, so it stays out of the answer.
  application.add_exception_handler<FileMissing>(
      [](web::Request&, const FileMissing&) { return web::Response::detail(404, FILE_MISSING_MESSAGE); });
  // A write that waited its whole time for the assistant's lock: nothing was
  // stored, and the same request may succeed a moment later.
  application.add_exception_handler<storage::DatabaseBusy>(
      [](web::Request&, const storage::DatabaseBusy&) { return web::Response::detail(503, DATABASE_BUSY_MESSAGE); });
  // what() can be passed on because the StorageFull constructor sets it to the fixed message
  // written for the user.
  application.add_exception_handler<StorageFull>(
      [](web::Request&, const StorageFull& error) { return web::Response::detail(507, error.what()); });
}

void run_every_step(const std::vector<std::function<void()>>& steps) {
  // Null until a step throws, so it also tells whether a failure is already held.
  std::exception_ptr first_failure;
  for (const auto& step : steps) {
    try {
      step();
    } catch (...) {
      // With three steps where the first and third throw, the second still runs, the third's
      // exception is dropped and the first's is rethrown after the loop.
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

web::Lifespan lifespan(std::shared_ptr<storage::StagedGraphs> staged_graphs,
                       std::shared_ptr<storage::ProfileManager> profiles) {
  web::Lifespan result;
  // What processes that died left in the temporary directory goes.
  result.startup = [] {
    api::remove_abandoned_exports();
    storage::remove_abandoned_scratch_folders(storage::STAGED_DIRECTORY_PREFIX);
    storage::remove_abandoned_scratch_folders(web::SPOOL_FOLDER_PREFIX);
  };
  // The closure owns a share of both services, so they live at least as long as the lifespan. The
  // steps may capture by reference because run_every_step finishes before the closure returns.
  result.shutdown = [staged_graphs = std::move(staged_graphs), profiles = std::move(profiles)] {
    // The staged graphs first: their temporary copies go before the
    // profile databases close.
    run_every_step({[&] { staged_graphs->close(); }, [&] { profiles->close(); }});
  };
  return result;
}

// Settings come first, then the services, then whatever refers to them. The application stays
// local until the return, so an exception on the way releases what was already built.
std::shared_ptr<web::Application> create_application(std::optional<StorageSettings> storage_settings,
                                                     std::shared_ptr<Geocoder> geocoder,
                                                     std::optional<security::SecuritySettings> security_settings,
                                                     const fs::path& program_directory) {
  // Settings; an invalid environment value stops here, before anything
  // is opened.
  StorageSettings storage = storage_settings ? std::move(*storage_settings) : load_storage_settings_from_environment();
  // Moved into the security layer further down, so it must not be read after that call.
  security::SecuritySettings security =
      security_settings ? std::move(*security_settings) : security::load_security_settings_from_environment();

  // The services of the whole run.
  auto profiles = std::make_shared<storage::ProfileManager>(storage.data_directory);
  auto staged_graphs = std::make_shared<storage::StagedGraphs>();

  // The application and its lifespan.
  auto application =
      std::make_shared<web::Application>(std::string(APPLICATION_TITLE), std::string(APPLICATION_VERSION));
  // Takes copies of the pointers, since the state entries below still need them.
  application->set_lifespan(lifespan(staged_graphs, profiles));

  // The state entries.
  application->state().set(std::string(api::PROFILES_STATE), profiles);
  application->state().set(std::string(api::STAGED_GRAPHS_STATE), staged_graphs);
  // Only an absent geocoder reads the geocoder's environment settings. This must follow the
  // profile manager, whose data directory holds the pacing file.
  if (!geocoder) {
    geocoder = std::make_shared<NominatimGeocoder>(load_geocoder_settings_from_environment().url,
                                                   profiles->data_directory() / GEOCODER_PACING_FILE);
  }
  application->state().set(std::string(api::GEOCODER_STATE), geocoder);

  // Compression, inside the security layer.
  application->add_middleware(web::gzip_middleware(COMPRESSION_MINIMUM_SIZE));

  // The local security layer, outermost: its refusals are never
  // compressed and never reach the error answers.
  security::add_security_middleware(*application, std::move(security));

  // The error answers.
  register_error_handlers(*application);

  // The routers, in their fixed order: profiles, persons, family,
  // events, graph, map, overview, suggestions, root, review, edition,
  // anomalies, completeness (the API description lists routes in this order).
  application->include(api::profiles_router());
  application->include(api::persons_router());
  application->include(api::family_router());
  application->include(api::events_router());
  application->include(api::graph_router());
  application->include(api::map_router());
  application->include(api::overview_router());
  application->include(api::suggestions_router());
  application->include(api::root_router());
  application->include(api::review_router());
  application->include(api::edition_router());
  application->include(api::anomalies_router());
  application->include(api::completeness_router());

  // The health route.
  application->add_route("GET", "/api/health",
                         {.name = "read_health",
                          .description = "Tell the front end that the server is up.",
                          .response = web::returns<HealthResponse>()},
                         [](web::Call& call) { return call.respond(read_health()); });

  // The page, kept out of the API description.
  fs::path static_folder = static_directory(program_directory);
  // The handler keeps its own copy of the path, because this function's locals are gone when
  // requests arrive. The page itself is read per request, so a changed file shows without a
  // restart.
  application->add_route("GET", "/",
                         {.name = "read_index", .response = web::returns_html(), .include_in_schema = false},
                         [static_folder](web::Call&) { return read_index(static_folder); });

  // The front end's folder; a missing folder fails the build.
  application->mount("/static", "static",
                     web::static_files(static_folder, {.cache_control = std::string(REVALIDATE_CACHE_CONTROL)}));

  // The optional assets, when the folder exists now.
  fs::path assets_folder = assets_directory(program_directory);
  // Tested once, during the build: a folder created later is served only after the next start.
  // Unlike "/static", it is mounted without a Cache-Control setting.
  if (fs::is_directory(assets_folder)) application->mount("/assets", "assets", web::static_files(assets_folder));

  // The API description and its pages, with their scripts beside the program.
  application->enable_api_pages({.scripts_directory = program_directory / "api-pages"});
  // The local pointers end here; the state and the lifespan keep the services alive from now on.
  return application;
}

}  // namespace arborel
