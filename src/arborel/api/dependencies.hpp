// The per-request services of a route: the profile named in its path (that
// profile's repository, file store and URL prefix) and the services of the
// whole run (the profile manager, the geocoder), taken from the application
// state set up by the application factory.
//
// Routes declare what they need with the declarations below; the framework
// checks `profile_identifier` against its pattern first (422 list when it
// does not match, nothing opened), then runs each dependency at most once
// per request on the worker thread, and hands every user the same result.
// The functions keep no state and take no lock: the services they hand out
// guard their own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "arborel/geocoding.hpp"
#include "arborel/storage/file_store.hpp"
#include "arborel/storage/profile_manager.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/web/request.hpp"
#include "arborel/web/route.hpp"

namespace arborel::api {

// The prefix of every family route group.
inline constexpr std::string_view PROFILE_PREFIX = "/api/profiles/{profile_identifier}";
inline constexpr std::string_view PROFILE_IDENTIFIER_PATTERN = "^[0-9a-f]{32}$";

// The names of the application state entries set by the application factory.
inline constexpr std::string_view PROFILES_STATE = "profiles";
inline constexpr std::string_view STAGED_GRAPHS_STATE = "staged_graphs";
inline constexpr std::string_view GEOCODER_STATE = "geocoder";

// The application's one profile manager. Never fails once the factory has
// set the state.
std::shared_ptr<storage::ProfileManager> get_profile_manager(const web::Request& request);

// The repository of the profile, opened on first use and kept until
// shutdown. Throws NotFoundError (404) for an identifier of no profile,
// creating nothing; errors of opening the database pass unchanged.
std::shared_ptr<storage::FamilyRepository> get_repository(std::string_view profile_identifier,
                                                          storage::ProfileManager& profiles);

// The file store of the profile, opened with its repository; same failures.
std::shared_ptr<const storage::FileStore> get_file_store(std::string_view profile_identifier,
                                                         storage::ProfileManager& profiles);

// "/api/profiles/" followed by the identifier, no slash at the end: the
// prefix of the profile's photo and document links. Asks nothing of the
// profile manager; never fails.
std::string get_base_url(std::string_view profile_identifier);

// The application's one geocoder. Never fails once the factory has set the
// state.
std::shared_ptr<Geocoder> get_geocoder(const web::Request& request);

// The path parameter `profile_identifier`: 32 lower-case hexadecimal digits.
inline const web::Param<std::string> PROFILE_IDENTIFIER = web::path_param<std::string>("profile_identifier")
                                                              .pattern(std::string(PROFILE_IDENTIFIER_PATTERN))
                                                              .description("Identifiant du profil");

// The path parameter `identifier` of a person, union, event or document:
// plain text, so that a malformed one simply names no record (404).
inline const web::Param<std::string> RECORD_IDENTIFIER = web::path_param<std::string>("identifier");

inline const web::Dependency<std::shared_ptr<storage::ProfileManager>> PROFILE_MANAGER_DEPENDENCY{
    "get_profile_manager", [](web::Call& call) { return get_profile_manager(call.request()); }};

inline const web::Dependency<std::shared_ptr<storage::FamilyRepository>> REPOSITORY_DEPENDENCY{
    "get_repository",
    [](web::Call& call) { return get_repository(call.get(PROFILE_IDENTIFIER), *call.get(PROFILE_MANAGER_DEPENDENCY)); },
    {PROFILE_IDENTIFIER},
    {PROFILE_MANAGER_DEPENDENCY}};

inline const web::Dependency<std::shared_ptr<const storage::FileStore>> FILE_STORE_DEPENDENCY{
    "get_file_store",
    [](web::Call& call) { return get_file_store(call.get(PROFILE_IDENTIFIER), *call.get(PROFILE_MANAGER_DEPENDENCY)); },
    {PROFILE_IDENTIFIER},
    {PROFILE_MANAGER_DEPENDENCY}};

inline const web::Dependency<std::string> BASE_URL_DEPENDENCY{
    "get_base_url", [](web::Call& call) { return get_base_url(call.get(PROFILE_IDENTIFIER)); }, {PROFILE_IDENTIFIER}};

inline const web::Dependency<std::shared_ptr<Geocoder>> GEOCODER_DEPENDENCY{
    "get_geocoder", [](web::Call& call) { return get_geocoder(call.request()); }};

}  // namespace arborel::api
