#include "arborel/base/local_day.hpp"

#include <ctime>

namespace arborel {

std::chrono::year_month_day local_today() {
  // localtime_r rather than the time-zone database of <chrono>: it honours TZ
  // exactly as the rest of the process does and needs no tzdata lookup.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::year_month_day(std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(local.tm_mday)));
}

}  // namespace arborel
