// The one web application of a run: its services (profile manager, staged
// graphs, geocoder) on the application state, the compression and security
// layers, the error answers, the API routers, the health route, the front
// end's page and its static folders, and the lifespan that closes the
// services at shutdown.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/geocoding.hpp"
#include "arborel/security/security_settings.hpp"
#include "arborel/settings.hpp"
#include "arborel/storage/profile_manager.hpp"
#include "arborel/storage/staged_graphs.hpp"
#include "arborel/web/model.hpp"
#include "arborel/web/web_application.hpp"

namespace arborel {

inline constexpr std::string_view APPLICATION_TITLE = "Arborel";
// Replaced by the application version in the page, at each request.
inline constexpr std::string_view VERSION_PLACEHOLDER = "{{ARBOREL_VERSION}}";
// The page and every file under "/static" are checked again before each use.
inline constexpr std::string_view REVALIDATE_CACHE_CONTROL = "no-cache";
// Answers of this many bytes or more are compressed.
inline constexpr std::size_t COMPRESSION_MINIMUM_SIZE = 1000;
inline constexpr std::string_view INDEX_PAGE = "index.html";
inline constexpr std::string_view NOT_FOUND_MESSAGE = "Élément introuvable.";
inline constexpr std::string_view FILE_MISSING_MESSAGE = "Fichier introuvable.";
// Another program kept the profile's database locked past the server's wait.
inline constexpr std::string_view DATABASE_BUSY_MESSAGE =
    "Le profil est occupé par un autre programme : réessayez dans un instant.";

// The directory that holds the running program, from /proc/self/exe: never
// the working directory. Throws std::filesystem::filesystem_error when the
// system does not tell.
std::filesystem::path executable_directory();

// The front end's folder: "arborel/static" in the program's directory. It
// holds the page "index.html" and the files that it loads.
std::filesystem::path static_directory(const std::filesystem::path& program_directory = executable_directory());
// The optional second folder of front-end files: "assets" in the program's
// directory.
std::filesystem::path assets_directory(const std::filesystem::path& program_directory = executable_directory());

// The answer of the health route.
struct HealthResponse {
  std::string status;
  std::string version;

  static void describe(web::ModelBuilder<HealthResponse>& model);
};

// {"status": "ok", "version": the application version}. Touches no profile.
HealthResponse read_health();

// The page "index.html" of `static_folder`, read afresh, with every
// VERSION_PLACEHOLDER replaced by the application version, as HTML with
// Cache-Control REVALIDATE_CACHE_CONTROL. Throws FileMissing when the page
// is missing (404 "Fichier introuvable."), std::runtime_error when it is not
// valid UTF-8 and std::filesystem::filesystem_error when it cannot be read
// (both a bare 500).
web::Response read_index(const std::filesystem::path& static_folder);

// Registers the answers to the system's errors, nearest base type first:
// DomainError 422 {"detail": its message}, NotFoundError 404 {"detail":
// NOT_FOUND_MESSAGE}, FileMissing 404 {"detail": FILE_MISSING_MESSAGE},
// StorageFull 507 {"detail": its message}: a full disk is no fault of the
// request, and the user can mend it and try again.
void register_error_handlers(web::Application& application);

// Runs every step in order even when some fail, then rethrows the first
// failure (the later ones are lost). Nothing is run twice.
void run_every_step(const std::vector<std::function<void()>>& steps);

// The application's lifespan: nothing at start; at shutdown the staged
// graphs are closed, then the profile manager. A failing close does not
// keep the other from running (a failed staged-graphs close must not leave
// every profile database open); the first failure is rethrown afterwards.
web::Lifespan lifespan(std::shared_ptr<storage::StagedGraphs> staged_graphs,
                       std::shared_ptr<storage::ProfileManager> profiles);

// Builds the web application. Absent settings are read from the environment
// (load_storage_settings_from_environment, load_security_settings_from_environment);
// an absent geocoder is a new NominatimGeocoder on the endpoint of
// load_geocoder_settings_from_environment, paced through the file
// GEOCODER_PACING_FILE of the data directory. `program_directory` locates
// the front end's folders (see static_directory); tests give their own.
//
// Throws, and returns nothing, when the environment holds an invalid
// setting (before anything is opened), when the data directory or the
// registry cannot be opened, or when the folder "static" is missing
// (InvalidValue). Call it on one thread, before the server starts.
std::shared_ptr<web::Application> create_application(
    std::optional<StorageSettings> storage_settings = std::nullopt, std::shared_ptr<Geocoder> geocoder = nullptr,
    std::optional<security::SecuritySettings> security_settings = std::nullopt,
    const std::filesystem::path& program_directory = executable_directory());

}  // namespace arborel
