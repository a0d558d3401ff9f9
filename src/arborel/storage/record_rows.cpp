#include "arborel/storage/record_rows.hpp"

#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

namespace {

void append(SqlValues& values, SqlValues more) {
  for (auto& value : more) values.push_back(std::move(value));
}

std::optional<double> optional_real(const SqlValue& value) {
  if (is_null(value)) return std::nullopt;
  if (const auto* real = std::get_if<double>(&value)) return *real;
  // Another writer may have stored a whole number of degrees as an integer.
  return static_cast<double>(integer(value));
}

}  // namespace

std::string insert_statement(std::string_view table, std::span<const std::string_view> columns) {
  std::string names;
  std::string placeholders;
  for (auto column : columns) {
    if (!names.empty()) {
      names += ", ";
      placeholders += ", ";
    }
    names += column;
    placeholders += '?';
  }
  return "INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + placeholders + ")";
}

std::string assignments(std::span<const std::string_view> columns) {
  std::string result;
  for (auto column : columns) {
    if (!result.empty()) result += ", ";
    result += column;
    result += " = ?";
  }
  return result;
}

SqlValues parent_link_values(const domain::ParentLink& link) {
  return SqlValues{link.parent_identifier(), link.child_identifier(), std::string(link.kind().text()),
                   std::string(link.provenance().text())};
}

domain::ParentLink parent_link_from_row(const Row& row) {
  return domain::ParentLink(text(row["parent_identifier"]), text(row["child_identifier"]),
                            domain::ParentLinkKind::from_text(text(row["kind"])),
                            domain::Provenance::from_text(text(row["provenance"])));
}

SqlValues union_values(const domain::Union& union_) {
  SqlValues values;
  values.reserve(UNION_COLUMNS.size());
  values.push_back(union_.identifier());
  values.push_back(union_.first_partner_identifier());
  values.push_back(union_.second_partner_identifier());
  values.push_back(std::string(union_.kind().text()));
  append(values, event_values(union_.start()));
  append(values, event_values(union_.end()));
  if (const auto& reason = union_.end_reason()) {
    values.push_back(std::string(reason->text()));
  } else {
    values.emplace_back();
  }
  values.push_back(std::string(union_.provenance().text()));
  values.push_back(sql_value(extra_json(union_.gedcom_extra())));
  return values;
}

SqlValues person_event_values(const domain::PersonEvent& event) {
  SqlValues values;
  values.reserve(EVENT_COLUMNS.size());
  values.push_back(event.identifier());
  values.push_back(event.person_identifier());
  values.push_back(std::string(event.kind().text()));
  values.push_back(sql_value(event.title()));
  append(values,
         event_values(domain::LifeEvent({.date = event.date(), .place = event.place(), .source = event.source()})));
  append(values, event_values(domain::LifeEvent({.date = event.end_date(), .place = {}, .source = {}})));
  values.push_back(sql_value(event.description()));
  values.push_back(std::string(event.provenance().text()));
  values.push_back(sql_value(event.gedcom_extra()));
  return values;
}

domain::PersonEvent person_event_from_row(const Row& row) {
  auto start = event_from_row(row, "date");
  auto end = event_from_row(row, "end");
  return domain::PersonEvent({.person_identifier = text(row["person_identifier"]),
                              .kind = domain::EventKind::from_text(text(row["kind"])),
                              .identifier = text(row["identifier"]),
                              .title = optional_text(row["title"]),
                              .date = start.date(),
                              .end_date = end.date(),
                              .place = start.place(),
                              .description = optional_text(row["description"]),
                              .provenance = domain::Provenance::from_text(text(row["provenance"])),
                              .source = start.source(),
                              .gedcom_extra = optional_text(row["gedcom_extra"])});
}

SqlValues document_values(const domain::Document& document) {
  return SqlValues{document.identifier(),
                   document.person_identifier(),
                   document.title(),
                   document.file_name(),
                   document.media_type(),
                   sql_value(document.description()),
                   sql_value(document.source_url()),
                   std::string(document.provenance().text())};
}

domain::Document document_from_row(const Row& row) {
  return domain::Document({.identifier = text(row["identifier"]),
                           .person_identifier = text(row["person_identifier"]),
                           .title = text(row["title"]),
                           .file_name = text(row["file_name"]),
                           .media_type = text(row["media_type"]),
                           .description = optional_text(row["description"]),
                           .source_url = optional_text(row["source_url"]),
                           .provenance = domain::Provenance::from_text(text(row["provenance"]))});
}

domain::places::Place place_from_row(const Row& row) {
  return domain::places::Place{.key = text(row["key"]),
                               .label = text(row["label"]),
                               .status = domain::places::PlaceStatus::from_text(text(row["status"])),
                               .query = optional_text(row["query"]),
                               .latitude = optional_real(row["latitude"]),
                               .longitude = optional_real(row["longitude"]),
                               .display_name = optional_text(row["display_name"])};
}

}  // namespace arborel::storage
