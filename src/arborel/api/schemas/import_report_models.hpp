// The answer of a GEDCOM import: what was created, kept for a later export,
// lost, and the warnings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <utility>
#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/importers/gedcom/import_report.hpp"
#include "arborel/web/model.hpp"

namespace arborel::api::schemas {

struct ImportReportSchema {
  std::string source;
  std::int64_t persons = 0;
  std::int64_t events = 0;
  std::int64_t parent_links = 0;
  std::int64_t unions = 0;
  std::int64_t unknown_first_names = 0;
  std::int64_t unknown_last_names = 0;
  std::int64_t deceased_without_date = 0;
  std::int64_t without_any_date = 0;
  std::int64_t approximate_dates = 0;
  std::int64_t media = 0;
  std::int64_t missing_media = 0;
  std::int64_t ages = 0;
  InsertionOrderedMap<std::int64_t> kept;
  InsertionOrderedMap<std::int64_t> ignored;
  std::vector<std::string> warnings;

  // `kept` in the report's order; `ignored` most counted first, equal counts
  // in the order first counted.
  static ImportReportSchema from_report(const importers::gedcom::ImportReport& report);

  static void describe(web::ModelBuilder<ImportReportSchema>& model);
};

}  // namespace arborel::api::schemas
