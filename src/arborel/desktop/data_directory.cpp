/*
 * Chooses the directory for the program's data and makes sure it exists. A choice passes through
 * fixed stages: pick a source, expand the home shorthand, make the path absolute and resolved,
 * then create it. Home lookups prefer the environment and fall back on the system's user database.
 * Only the last stage writes to the disk, so the other lookups can be used on their own without
 * side effects.
 */
#include "arborel/desktop/data_directory.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "arborel/desktop/report.hpp"

namespace arborel::desktop {
namespace {

// An empty variable counts as unset. The value is copied because a later change to the environment
// may invalidate getenv's pointer.
std::optional<std::string> non_empty_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The home directory of a user of the user database: the current user when
// `name` is empty.
std::optional<std::string> user_database_home(const std::string& name) {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no limit to suggest; the size is only a first guess in either
  // case.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (true) {
    int status = name.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                              : getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit, so the buffer doubles, from 16384 to 32768 for example,
    // and the lookup runs again.
    if (status == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // An unknown user is reported as status 0 with a null result, so both are tested.
    if (status != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    // pw_dir points into the local buffer, so the text must be copied before returning.
    return std::string(found->pw_dir);
  }
}

}  // namespace

std::filesystem::path home_directory() {
  if (auto home = non_empty_variable("HOME")) return *home;
  if (auto home = user_database_home("")) return *home;
  throw std::runtime_error("Dossier personnel introuvable : ~");
}

std::filesystem::path expand_user(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!text.starts_with('~')) return path;
  auto slash = text.find('/');
  // For "~bob/docs" the slash is at 4, so the user is the 3 characters "bob" and the rest is
  // "docs".
  std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? "" : text.substr(slash + 1);
  std::filesystem::path home;
  if (user.empty()) {
    home = home_directory();
  } else if (auto found = user_database_home(user)) {
    home = *found;
  } else {
    throw std::runtime_error("Dossier personnel introuvable : ~" + user);
  }
  // Joining an empty rest would add a trailing separator, so "~/" gives the home directory itself.
  return rest.empty() ? home : home / rest;
}

std::filesystem::path get_default_data_directory(HostSystem system) {
  switch (system) {
    case HostSystem::LINUX: {
      auto base = non_empty_variable("XDG_DATA_HOME");
      return (base ? std::filesystem::path(*base) : home_directory() / ".local" / "share") / "arborel";
    }
    case HostSystem::MACOS:
      return home_directory() / "Library" / "Application Support" / APPLICATION_NAME;
    // Leaves the switch for the shared return below, which therefore also serves any value without
    // a case.
    case HostSystem::WINDOWS:
      break;
  }
  auto base = non_empty_variable("APPDATA");
  return (base ? std::filesystem::path(*base) : home_directory() / "AppData" / "Roaming") / APPLICATION_NAME;
}

std::filesystem::path resolve_data_directory(const std::optional<std::filesystem::path>& requested_directory,
                                             HostSystem system) {
  std::filesystem::path chosen;
  if (requested_directory) {
    chosen = *requested_directory;
  } else if (const char* value = std::getenv(std::string(DATA_DIRECTORY_VARIABLE).c_str());
             value != nullptr && *value != '\0') {
    chosen = value;
  } else {
    chosen = get_default_data_directory(system);
  }
  // Expansion comes before absolute, which would otherwise turn "~/x" into a "~" folder under the
  // working directory.
  chosen = expand_user(chosen);
  chosen = chosen.empty() ? std::filesystem::current_path() : std::filesystem::absolute(chosen);
  // Resolves links in the part that exists and normalises the rest, so the directory need not
  // exist yet.
  chosen = std::filesystem::weakly_canonical(chosen);
  // "dir/" keeps an empty last component; the directory is "dir".
  if (!chosen.has_filename() && chosen.has_relative_path()) chosen = chosen.parent_path();
  std::filesystem::create_directories(chosen);
  // Makes sure that a file already bearing this name ends in an error, never in a returned path.
  if (!std::filesystem::is_directory(chosen)) {
    throw std::filesystem::filesystem_error("cannot create the data directory", chosen,
                                            std::make_error_code(std::errc::file_exists));
  }
  return chosen;
}

}  // namespace arborel::desktop
