// GEDCOM lines that the system does not interpret, kept on persons and unions
// to be written back on export. The key names the slot the lines belong to
// ("" for the record itself, "BIRT", "DEAT", ...); entries keep the order in
// which they were added, and that order is the one stored and exported.
#pragma once

#include <string>

#include "arborel/base/insertion_ordered_map.hpp"

namespace arborel::domain {

using GedcomExtra = InsertionOrderedMap<std::string>;

}  // namespace arborel::domain
