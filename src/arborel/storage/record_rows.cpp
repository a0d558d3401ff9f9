/*
 * Turns parent links, unions, events and documents into row values and back, reads places, and
 * builds the SQL text that such values are bound to. A `write_*` function pushes its record into a
 * RowSink in a fixed order, and its `*_values` twin runs the same function through values_of, so
 * the two forms cannot differ. That order is the contract with the column lists, since "?"
 * placeholders are matched by position alone. Reading goes by column name, so it does not depend
 * on the order.
 */
#include "arborel/storage/record_rows.hpp"

#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

namespace {

// The values that `write` gives for `record`, as SqlValues.
template <typename Record>
SqlValues values_of(void (*write)(RowSink&, const Record&), const Record& record) {
  // The sink fills `values` while `write` runs, so the list is complete only once `write` has
  // returned.
  SqlValues values;
  ValuesSink sink(values);
  write(sink, record);
  return values;
}

// Whatever is neither NULL nor a real goes through integer(), so a stored 48 comes back as 48.0.
std::optional<double> optional_real(const SqlValue& value) {
  if (is_null(value)) return std::nullopt;
  if (const auto* real = std::get_if<double>(&value)) return *real;
  // Another writer may have stored a whole number of degrees as an integer.
  return static_cast<double>(integer(value));
}

}  // namespace

// For table "t" and columns "a", "b" this gives "INSERT INTO t (a, b) VALUES (?, ?)". Names are
// inserted unquoted, and an empty column list gives a statement that SQLite refuses.
std::string insert_statement(std::string_view table, std::span<const std::string_view> columns) {
  std::string names;
  std::string placeholders;
  for (auto column : columns) {
    // One test serves both lists: they grow together, so names and placeholders stay equal in
    // number.
    if (!names.empty()) {
      names += ", ";
      placeholders += ", ";
    }
    names += column;
    placeholders += '?';
  }
  return "INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + placeholders + ")";
}

// Columns "a", "b" give "a = ?, b = ?"; no columns give an empty string. Values are bound in
// column order, before those of any condition the caller appends.
std::string assignments(std::span<const std::string_view> columns) {
  std::string result;
  for (auto column : columns) {
    if (!result.empty()) result += ", ";
    result += column;
    result += " = ?";
  }
  return result;
}

// Parent comes before child: both are texts, so a swap would reverse the link with no type
// mismatch to reveal it.
void write_parent_link(RowSink& sink, const domain::ParentLink& link) {
  sink.text(link.parent_identifier());
  sink.text(link.child_identifier());
  sink.text(link.kind().text());
  sink.text(link.provenance().text());
}

SqlValues parent_link_values(const domain::ParentLink& link) { return values_of(write_parent_link, link); }

domain::ParentLink parent_link_from_row(const Row& row) {
  return domain::ParentLink(text(row["parent_identifier"]), text(row["child_identifier"]),
                            domain::ParentLinkKind::from_text(text(row["kind"])),
                            domain::Provenance::from_text(text(row["provenance"])));
}

// The positions add up as 4 values, 9 for the start, 9 for the end, then reason, provenance and
// kept lines: 25.
void write_union(RowSink& sink, const domain::Union& union_) {
  sink.text(union_.identifier());
  sink.text(union_.first_partner_identifier());
  sink.text(union_.second_partner_identifier());
  sink.text(union_.kind().text());
  write_event(sink, union_.start().date(), union_.start().place(), union_.start().source());
  write_event(sink, union_.end().date(), union_.end().place(), union_.end().source());
  if (const auto& reason = union_.end_reason()) {
    sink.text(reason->text());
  } else {
    // An absent reason still takes its place; skipping it would shift provenance and the kept
    // lines one column to the left.
    sink.null();
  }
  sink.text(union_.provenance().text());
  if (auto extra = extra_json(union_.gedcom_extra())) {
    // This text is built here and ends with the `if`, unlike texts held by the record, so it is
    // handed over by move.
    sink.made_text(std::move(*extra));
  } else {
    sink.null();
  }
}

SqlValues union_values(const domain::Union& union_) { return values_of(write_union, union_); }

void write_person_event(RowSink& sink, const domain::PersonEvent& event) {
  // Static, so that no absent value is built per event and a reference to it stays valid after the
  // call.
  static const std::optional<std::string> NONE;
  sink.text(event.identifier());
  sink.text(event.person_identifier());
  sink.text(event.kind().text());
  sink.optional_text(event.title());
  write_event(sink, event.date(), event.place(), event.source());
  // The end group is written in full although only its date can be set, which keeps the
  // description at position 23 (4 + 9 + 9 + 1).
  write_event(sink, event.end_date(), NONE, NONE);
  sink.optional_text(event.description());
  sink.text(event.provenance().text());
  sink.optional_text(event.gedcom_extra());
}

SqlValues person_event_values(const domain::PersonEvent& event) { return values_of(write_person_event, event); }

domain::PersonEvent person_event_from_row(const Row& row) {
  // The second argument picks the column group; both groups are decoded before the event is built,
  // so a failure in either leaves no event.
  auto start = event_from_row(row, "date");
  auto end = event_from_row(row, "end");
  // Designated initialisers must follow the declaration order of the fields, which differs from
  // the column order; this is harmless because columns are fetched by name.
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

// Five required texts come first, then two that may be NULL, then the provenance. Neighbours such
// as title and file name are both texts, so only this order tells them apart.
void write_document(RowSink& sink, const domain::Document& document) {
  sink.text(document.identifier());
  sink.text(document.person_identifier());
  sink.text(document.title());
  sink.text(document.file_name());
  sink.text(document.media_type());
  sink.optional_text(document.description());
  sink.optional_text(document.source_url());
  sink.text(document.provenance().text());
}

SqlValues document_values(const domain::Document& document) { return values_of(write_document, document); }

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

// Latitude and longitude are read independently, so a row with only one of them gives a place with
// only that one.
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
