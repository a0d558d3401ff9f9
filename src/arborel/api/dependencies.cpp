/*
 * Finds the services of the whole run by name in the application state, and asks the profile
 * manager for those of one profile. The manager is passed in, so a profile function needs no
 * request.
 */
#include "arborel/api/dependencies.hpp"

#include "arborel/web/state.hpp"

namespace arborel::api {

std::shared_ptr<storage::ProfileManager> get_profile_manager(const web::Request& request) {
  return request.state().get<storage::ProfileManager>(PROFILES_STATE);
}

std::shared_ptr<storage::FamilyRepository> get_repository(std::string_view profile_identifier,
                                                          storage::ProfileManager& profiles) {
  return profiles.repository(profile_identifier);
}

std::shared_ptr<const storage::FileStore> get_file_store(std::string_view profile_identifier,
                                                         storage::ProfileManager& profiles) {
  return profiles.file_store(profile_identifier);
}

std::string get_base_url(std::string_view profile_identifier) {
  // The identifier needs no escaping here: as a route parameter it has already matched 32
  // lower-case hexadecimal digits.
  return "/api/profiles/" + std::string(profile_identifier);
}

std::shared_ptr<Geocoder> get_geocoder(const web::Request& request) {
  return request.state().get<Geocoder>(GEOCODER_STATE);
}

}  // namespace arborel::api
