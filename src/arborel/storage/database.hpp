// The profile database: one SQLite file per tree (and per staged graph of the
// graph editor), created and brought up to date by open_database.
//
// The file carries no schema version: an upgrade looks at which tables,
// indexes and columns exist and adds what is missing. Nothing is ever dropped,
// renamed or retyped. No index, view or trigger uses the SQL function `fold`,
// so any SQLite connection can read and write the file without it.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arborel/base/regex.hpp"
#include "arborel/storage/sqlite.hpp"

namespace arborel::storage {

// The twelve main tables and their seven indexes. SQLite keeps each
// statement's text in its catalogue, so the layout is part of the file format.
extern const std::string_view SCHEMA;
// The table of GEDCOM records kept from imports.
extern const std::string_view GEDCOM_RECORDS_SCHEMA;

// Suffixes of the second date of a two-date qualifier, in column order.
inline constexpr std::array<std::string_view, 3> SECOND_DATE_COLUMNS{"second_year", "second_month", "second_day"};

// A column that a file written by an earlier version may lack.
struct ColumnDeclaration {
  std::string name;
  std::string declaration;
};

inline const ColumnDeclaration PROVENANCE_COLUMN{"provenance", "TEXT NOT NULL DEFAULT 'user'"};

struct TableAdditions {
  std::string table;
  std::vector<ColumnDeclaration> columns;
};

// Tables in upgrade order (persons, unions, events, documents, parent_links),
// each with the columns that may be added to it, in order.
const std::vector<TableAdditions>& ADDED_COLUMNS();

// A description that ends with a link: groups "text" and "url". "." also
// matches a line break; white space is the system's white space.
const arborel::Regex& TRAILING_LINK_PATTERN();

// Opens the profile database at `path`, creating the file and its directory
// chain when missing (not for ":memory:", a private in-memory database). The
// connection enforces foreign keys, uses the write-ahead journal, has the
// deterministic SQL function `fold` (fold_text; NULL gives NULL), waits up to
// five seconds for a lock held by another connection, and holds every table,
// index and column of the current schema and the change log with its
// triggers (change_log.hpp), with everything committed.
// Throws SqliteError or std::filesystem::filesystem_error; on failure no
// connection is left open.
Connection open_database(const std::filesystem::path& path);

// A read-only connection to the existing database at `path`, for short reads
// of a few rows each (`fold`, the five-second wait, as open_database's); it
// reads the file through system calls, not mapped, and changes nothing in
// the file. Throws SqliteError.
Connection open_read_connection(const std::filesystem::path& path);

}  // namespace arborel::storage
