#include "arborel/importers/gedcom/import_report.hpp"

namespace arborel::importers::gedcom {

void ImportReport::warn(std::string message) {
  if (warnings.size() < MAXIMUM_WARNINGS) {
    warnings.push_back(std::move(message));
  } else if (warnings.size() == MAXIMUM_WARNINGS) {
    warnings.emplace_back(MORE_WARNINGS);
  }
}

}  // namespace arborel::importers::gedcom
