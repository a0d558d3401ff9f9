/*
 * Turns the report of a GEDCOM import into the answer sent to the client, and declares that answer
 * with every field required. The source, the counts and the warnings are copied as they stand. The
 * two tallies by name are rebuilt entry by entry in insertion-ordered maps, so the order in which
 * from_report inserts them is the order they keep.
 */
#include "arborel/api/schemas/import_report_models.hpp"

#include <algorithm>

namespace arborel::api::schemas {

ImportReportSchema ImportReportSchema::from_report(const importers::gedcom::ImportReport& report) {
  ImportReportSchema schema;
  schema.source = report.source;
  schema.persons = report.persons;
  schema.events = report.events;
  schema.parent_links = report.parent_links;
  schema.unions = report.unions;
  schema.unknown_first_names = report.unknown_first_names;
  schema.unknown_last_names = report.unknown_last_names;
  schema.deceased_without_date = report.deceased_without_date;
  schema.without_any_date = report.without_any_date;
  schema.approximate_dates = report.approximate_dates;
  schema.media = report.media;
  schema.missing_media = report.missing_media;
  schema.ages = report.ages;
  for (const auto& [tag, count] : report.kept) schema.kept.insert_or_assign(tag, count);
  // The report is const, so its entries are copied into a vector that the sort can reorder.
  std::vector<std::pair<std::string, std::int64_t>> ignored(report.ignored.begin(), report.ignored.end());
  // The sort must be stable to keep equal counts in the report's order: A 2, B 5, C 2 becomes B,
  // A, C, where a plain sort could put C before A. The comparison must stay strict, since with >=
  // equal counts would each come before the other, which the standard sorts do not allow.
  std::stable_sort(ignored.begin(), ignored.end(),
                   [](const auto& left, const auto& right) { return left.second > right.second; });
  // Inserting in sorted order is what carries the ranking into the answer; the map does no sorting
  // of its own.
  for (const auto& [kind, count] : ignored) schema.ignored.insert_or_assign(kind, count);
  schema.warnings = report.warnings;
  return schema;
}

void ImportReportSchema::describe(web::ModelBuilder<ImportReportSchema>& model) {
  model.name("ImportReportSchema").description("What a GEDCOM import created, kept, lost and adapted.");
  model.field("source", &ImportReportSchema::source).required();
  model.field("persons", &ImportReportSchema::persons).required();
  model.field("events", &ImportReportSchema::events).required();
  model.field("parent_links", &ImportReportSchema::parent_links).required();
  model.field("unions", &ImportReportSchema::unions).required();
  model.field("unknown_first_names", &ImportReportSchema::unknown_first_names).required();
  model.field("unknown_last_names", &ImportReportSchema::unknown_last_names).required();
  model.field("deceased_without_date", &ImportReportSchema::deceased_without_date).required();
  model.field("without_any_date", &ImportReportSchema::without_any_date).required();
  model.field("approximate_dates", &ImportReportSchema::approximate_dates).required();
  model.field("media", &ImportReportSchema::media).required();
  model.field("missing_media", &ImportReportSchema::missing_media).required();
  model.field("ages", &ImportReportSchema::ages).required();
  model.field("kept", &ImportReportSchema::kept).required();
  model.field("ignored", &ImportReportSchema::ignored).required();
  model.field("warnings", &ImportReportSchema::warnings).required();
}

}  // namespace arborel::api::schemas
