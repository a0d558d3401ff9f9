// The routes on profiles under "/api/profiles" (tag "profiles"): list the
// profiles with their size, create one, change its name and description,
// delete it. The routes work on the profile manager itself; every error
// reaches the application's error answers unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "arborel/storage/profile_manager.hpp"
#include "arborel/web/model.hpp"
#include "arborel/web/route.hpp"

namespace arborel::api {

inline constexpr std::size_t MAXIMUM_PROFILE_DESCRIPTION_LENGTH = 2000;

// The body of a creation or a renaming. Nothing is trimmed here: the
// profile manager cleans both texts. The name's bound is the manager's own,
// counted on the text as sent.
struct ProfileInput {
  std::string name;
  std::optional<std::string> description;

  static void describe(web::ModelBuilder<ProfileInput>& model);
};

// A profile as the API returns it.
struct ProfileSchema {
  std::string identifier;
  std::string name;
  std::optional<std::string> description;
  std::string created_at;
  std::int64_t person_count = 0;
  // The latest creation or change of a person's row; absent without person.
  std::optional<std::string> updated_at;

  static void describe(web::ModelBuilder<ProfileSchema>& model);
};

// The answer form of `profile`: its registry fields, then its number of
// persons and latest change, read from its repository (opened now when it
// is not open yet). Throws NotFoundError when the profile is gone, and the
// errors of opening its database.
ProfileSchema profile_schema(storage::ProfileManager& profiles, const storage::Profile& profile);

// The route group, built on first use; thread-safe to read afterwards.
const web::RouteGroup& profiles_router();

}  // namespace arborel::api
