#include "arborel/importers/gedcom/import_report.hpp"

namespace arborel::importers::gedcom {

void ImportReport::warn(std::string message) {
  if (warnings.size() < MAXIMUM_WARNINGS) {
    warnings.push_back(std::move(message));
  } else if (warnings.size() == MAXIMUM_WARNINGS) {
    warnings.emplace_back(MORE_WARNINGS);
  }
}

void ImportReport::merge(ImportReport part) {
  for (int ImportReport::*count :
       {&ImportReport::persons, &ImportReport::events, &ImportReport::parent_links, &ImportReport::unions,
        &ImportReport::unknown_first_names, &ImportReport::unknown_last_names, &ImportReport::deceased_without_date,
        &ImportReport::without_any_date, &ImportReport::approximate_dates, &ImportReport::media,
        &ImportReport::missing_media, &ImportReport::ages}) {
    this->*count += part.*count;
  }
  for (const auto& [key, count] : part.kept) kept.add(key, count);
  for (const auto& [key, count] : part.ignored) ignored.add(key, count);
  // A part cut short held more warnings than this report keeps: the closing
  // line comes from one more warning past what it kept.
  const bool cut_short = part.warnings.size() > MAXIMUM_WARNINGS;
  if (cut_short) part.warnings.pop_back();
  for (auto& warning : part.warnings) warn(std::move(warning));
  if (cut_short) warn(std::string(MORE_WARNINGS));
}

}  // namespace arborel::importers::gedcom
