// The fingerprint of a birth or death that an import deduced from another
// fact, stored with the person so that the export can tell whether anybody
// changed it since.
#pragma once

#include <string>

#include "arborel/domain/life_event.hpp"
#include "arborel/gedcom/gedcom_writer.hpp"

namespace arborel::gedcom {

// "year-month-day-qualifier|place": a missing month or day is "None", an
// event without date gives nothing before the bar, a missing place nothing
// after it (about 1850 at Lyon: "1850-None-None-about|Lyon"; an empty event:
// "|"). The source plays no part.
std::string birth_signature(const domain::LifeEvent& event);
std::string birth_signature(const EventFacts& event);

}  // namespace arborel::gedcom
