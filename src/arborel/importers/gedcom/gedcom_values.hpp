// Small readers of GEDCOM values beside the dates: names, ages, places and
// plain-text sources. Pure functions that raise nothing for any text; safe
// from any number of threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "arborel/gedcom/gedcom_node.hpp"

namespace arborel::importers::gedcom {

// The first names and the last name of a NAME value "given /surname/ suffix"
// (the suffix joins the first names), white space collapsed, case kept; "?"
// for a missing part, never an empty text.
std::pair<std::string, std::string> parse_name(std::string_view value);

// The whole years of an AGE value ("45", "45y 3m", "> 20y"): 0 to 999, or
// absent for months or days alone, CHILD, INFANT, STILLBORN and anything else.
std::optional<int> parse_age(std::string_view value);

// The place as written, trimmed of white space; absent when nothing is left.
std::optional<std::string> clean_place(std::optional<std::string_view> value);

// The first direct SOUR sub-line of `node` given as plain text: a value that
// is not empty once trimmed and is no "@" pointer, and no sub-lines; or null.
const arborel::gedcom::GedcomNode* simple_source(const arborel::gedcom::GedcomNode& node);

}  // namespace arborel::importers::gedcom
