// Named points in the middle of long writes where the kill tests stop the
// process dead, as a power cut or a SIGKILL would. Inert unless the
// environment variable ARBOREL_CRASH_POINT, read once, names a point: the
// process then raises SIGKILL on itself the first time it reaches that point.
//
// Thread safety: any thread may pass a point.
#pragma once

#include <string_view>

namespace arborel {

inline constexpr std::string_view CRASH_POINT_VARIABLE = "ARBOREL_CRASH_POINT";

// Ends the process with SIGKILL when `name` is the point the environment
// names; otherwise does nothing.
void crash_point(std::string_view name);

}  // namespace arborel
