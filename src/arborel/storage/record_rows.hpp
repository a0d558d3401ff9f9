// How parent links, unions, events and documents are laid out in the rows of
// a profile database, and read back. The single-record writers and the bulk
// writer of imports use the same column lists (row_encoding.hpp) and these
// same conversions, so a record reads back alike whoever wrote it.
//
// Pure functions; safe on any thread. Readers take a fetched Row read by
// column name; a value that breaks a record's rule fails with its
// DomainError, a stored text that names no member of its enumeration with
// InvalidValue, a missing column with MissingKey. Rows are never repaired.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "arborel/domain/document.hpp"
#include "arborel/domain/parent_link.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/domain/places/place.hpp"
#include "arborel/domain/union.hpp"
#include "arborel/storage/row_encoding.hpp"
#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// "INSERT INTO <table> (<columns joined by ", ">) VALUES (?, ?, ...)", one
// placeholder per column. `table` and `columns` are the program's constants.
std::string insert_statement(std::string_view table, std::span<const std::string_view> columns);

// "<column> = ?" for each of `columns`, joined by ", ".
std::string assignments(std::span<const std::string_view> columns);

// Each record's values come as SqlValues (`*_values`) or go to a RowSink
// (`write_*`, row_encoding.hpp), such as a statement bound in place.

// (parent_identifier, child_identifier, kind, provenance).
void write_parent_link(RowSink& sink, const domain::ParentLink& link);
SqlValues parent_link_values(const domain::ParentLink& link);
domain::ParentLink parent_link_from_row(const Row& row);

// The 25 values of UNION_COLUMNS: the nine start and nine end columns as
// event_values gives them; NULL end reason when absent; the kept GEDCOM
// lines as extra_json gives them. (union_from_row reads them back.)
void write_union(RowSink& sink, const domain::Union& union_);
SqlValues union_values(const domain::Union& union_);

// The 25 values of EVENT_COLUMNS: date, place and source in the "date"
// group; the end date alone in the "end" group (its place and source are
// always NULL); `gedcom_extra` as plain text.
void write_person_event(RowSink& sink, const domain::PersonEvent& event);
SqlValues person_event_values(const domain::PersonEvent& event);
// The event of a full row of `events`; the end group's place and source are
// not read. The PersonEvent rules apply (trimming, period checks).
domain::PersonEvent person_event_from_row(const Row& row);

// The 8 values of DOCUMENT_COLUMNS; absent stays NULL, an empty text stays
// empty.
void write_document(RowSink& sink, const domain::Document& document);
SqlValues document_values(const domain::Document& document);
// The document of a full row of `documents`; `created_at` is not read.
domain::Document document_from_row(const Row& row);

// The place of a full row of `places`; `updated_at` is not read.
domain::places::Place place_from_row(const Row& row);

}  // namespace arborel::storage
