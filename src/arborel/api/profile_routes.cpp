/*
 * Answers the requests that list, create, change and delete profiles, all through the profile
 * manager. Every profile sent back is built by profile_schema, which joins the registry fields to
 * figures read from the profile's own repository. Creation and change share
 * respond_with_changed_profile, while the list goes through listed_profile_schema to pass over
 * profiles deleted meanwhile. The group also takes in the GEDCOM routes.
 */
#include "arborel/api/profile_routes.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "arborel/api/dependencies.hpp"
#include "arborel/api/gedcom_transfer_routes.hpp"
#include "arborel/base/errors.hpp"

namespace arborel::api {

void ProfileInput::describe(web::ModelBuilder<ProfileInput>& model) {
  model.name("ProfileInput").description("Name and description of a profile to create or rename.");
  // Line breaks are white space here: the manager makes every run of it one
  // blank before the name is kept.
  model.field("name", &ProfileInput::name).required().min_length(1).max_length(storage::MAXIMUM_NAME_LENGTH).lines();
  // Not required: a body without a description leaves it empty, and view_of hands that absence on
  // to the manager.
  model.field("description", &ProfileInput::description).max_length(MAXIMUM_PROFILE_DESCRIPTION_LENGTH).lines();
}

void ProfileSchema::describe(web::ModelBuilder<ProfileSchema>& model) {
  model.name("ProfileSchema").description("A profile with its number of persons and the time of its last change.");
  model.field("identifier", &ProfileSchema::identifier).required();
  model.field("name", &ProfileSchema::name).required();
  // Required although the member is optional: the field belongs in the answer, and its value may
  // be null.
  model.field("description", &ProfileSchema::description).required();
  model.field("created_at", &ProfileSchema::created_at).required();
  model.field("person_count", &ProfileSchema::person_count).required();
  model.field("updated_at", &ProfileSchema::updated_at).description("Dernière création ou modification d'une personne");
}

ProfileSchema profile_schema(storage::ProfileManager& profiles, const storage::Profile& profile) {
  // Opened before any field is copied, so a profile that is gone throws here and no half-filled
  // answer comes out.
  auto repository = profiles.repository(profile.identifier);
  ProfileSchema schema;
  schema.identifier = profile.identifier;
  schema.name = profile.name;
  schema.description = profile.description;
  schema.created_at = profile.created_at;
  // The count and the latest change are two separate reads, made one after the other.
  schema.person_count = repository->count_persons();
  schema.updated_at = repository->last_modified();
  return schema;
}

namespace {

// The view borrows the characters of `text`, so it must not outlive that string. An absent text
// stays absent and does not become an empty one.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// Creating and renaming answer alike: the changed profile, with its number of
// persons and last change. `change` applies the input to the manager and
// returns the stored profile.
template <typename Change>
web::Response respond_with_changed_profile(web::Call& call, Change change) {
  // A reference into the call's body, which outlives the change below; the views that view_of
  // makes of the description rely on this.
  const auto& data = call.body<ProfileInput>();
  auto& profiles = *call.get(PROFILE_MANAGER_DEPENDENCY);
  // `change` runs first, as an argument, so the count and the latest change are read after the
  // profile was stored.
  return call.respond(profile_schema(profiles, change(profiles, data)));
}

// The answer of one listed profile, or nothing for a profile that another
// request deleted since the registry was read: its opening finds no profile,
// or its repository was closed under the counting.
std::optional<ProfileSchema> listed_profile_schema(storage::ProfileManager& profiles, const storage::Profile& profile) {
  try {
    // NotFoundError is enough to know the profile is gone; a database error is not, and needs the
    // second look below.
    return profile_schema(profiles, profile);
  } catch (const NotFoundError&) {
    return std::nullopt;
  } catch (const storage::SqliteError&) {
    try {
      // Asks the registry again to tell the two causes of a database error apart. If the profile
      // is no longer there, the error came with its deletion and the profile is left out; if it
      // is, the error is a real one.
      profiles.get_profile(profile.identifier);
    } catch (const NotFoundError&) {
      return std::nullopt;
    }
    // Rethrows the database error: the inner try has ended, so that is again the exception being
    // handled.
    throw;
  }
}

web::RouteGroup build_router() {
  web::RouteGroup router("/api/profiles", {"profiles"});
  router.get("",
             {.name = "list_profiles",
              .dependencies = {PROFILE_MANAGER_DEPENDENCY},
              .response = web::returns<std::vector<ProfileSchema>>()},
             [](web::Call& call) {
               auto& profiles = *call.get(PROFILE_MANAGER_DEPENDENCY);
               std::vector<ProfileSchema> answer;
               for (const auto& profile : profiles.list_profiles()) {
                 // One deletion during the loop does not fail the list: of 3 profiles read, with
                 // one deleted meanwhile, 2 are answered. Other errors still end the request.
                 if (auto schema = listed_profile_schema(profiles, profile)) answer.push_back(std::move(*schema));
               }
               return call.respond(answer);
             });
  router.post("",
              {.name = "create_profile",
               .status_code = 201,
               .dependencies = {PROFILE_MANAGER_DEPENDENCY},
               .body = web::json_body<ProfileInput>("data"),
               .response = web::returns<ProfileSchema>()},
              [](web::Call& call) {
                return respond_with_changed_profile(
                    call, [](storage::ProfileManager& profiles, const ProfileInput& data) {
                      return profiles.create_profile(data.name, view_of(data.description));
                    });
              });
  router.put("/{profile_identifier}",
             {.name = "update_profile",
              .params = {PROFILE_IDENTIFIER},
              .dependencies = {PROFILE_MANAGER_DEPENDENCY},
              .body = web::json_body<ProfileInput>("data"),
              .response = web::returns<ProfileSchema>()},
             [](web::Call& call) {
               return respond_with_changed_profile(
                   call, [&call](storage::ProfileManager& profiles, const ProfileInput& data) {
                     return profiles.update_profile(call.get(PROFILE_IDENTIFIER), data.name, view_of(data.description));
                   });
             });
  router.delete_("/{profile_identifier}",
                 {.name = "delete_profile",
                  .status_code = 204,
                  .params = {PROFILE_IDENTIFIER},
                  .dependencies = {PROFILE_MANAGER_DEPENDENCY},
                  .response = web::returns_nothing()},
                 [](web::Call& call) {
                   // A refusal by the manager is thrown past the next line, so 204 is sent only
                   // after delete_profile has returned.
                   call.get(PROFILE_MANAGER_DEPENDENCY)->delete_profile(call.get(PROFILE_IDENTIFIER));
                   return call.no_content();
                 });
  // Added to the same group, so these routes share its "/api/profiles" prefix.
  add_gedcom_routes(router);
  return router;
}

}  // namespace

const web::RouteGroup& profiles_router() {
  // The language runs this once: first calls made at the same time wait for it, and if the
  // building throws, the next call tries again.
  static const web::RouteGroup router = build_router();
  return router;
}

}  // namespace arborel::api
