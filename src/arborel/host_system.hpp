// The operating system the desktop program runs on, told once at start and
// handed to the steps that differ between systems (the default data directory,
// the native window). Depends on nothing else of the application.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace arborel {

// The three systems the desktop program is made for. A plain enumeration:
// members compare with members, never with their text.
enum class HostSystem { LINUX, WINDOWS, MACOS };

// The lower-case text of a member: "linux", "windows", "macos".
std::string_view host_system_value(HostSystem system);

// From the name the operating system gives itself ("Linux", "Windows",
// "Darwin") to the member. Built once; safe to read from any thread.
const std::map<std::string, HostSystem, std::less<>>& PLATFORM_NAMES();

// The member for a system name, looked up exactly (case, spaces and every
// character count). Throws std::runtime_error "Système non pris en charge : "
// followed by the name as given, with the failed lookup (MissingKey) nested
// as its cause.
HostSystem host_system_from_name(std::string_view system_name);

// The member for the running system: the kernel name of uname() on Linux and
// macOS, "Windows" on Windows. Keeps no state; throws as host_system_from_name.
HostSystem detect_host_system();

}  // namespace arborel
