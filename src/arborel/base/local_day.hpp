// The current day of the machine's local calendar.
#pragma once

#include <chrono>

namespace arborel {

// Today in the local time zone (the TZ setting, else the system's zone).
// Reads the clock at each call; safe from any thread.
std::chrono::year_month_day local_today();

}  // namespace arborel
