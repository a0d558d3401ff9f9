// What one GEDCOM import did, for the user: the source of the file, counts of
// what was created, missing, approximate, kept or lost, and French warnings.
// One report per import, filled by every step on the import's one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/base/insertion_ordered_map.hpp"

namespace arborel::importers::gedcom {

// Warnings kept in a report before the closing line.
inline constexpr std::size_t MAXIMUM_WARNINGS = 200;

// The line that closes a list of warnings cut short.
inline constexpr std::string_view MORE_WARNINGS = "Autres avertissements non affichés.";

// Counts by text key, in the order keys were first counted; a key never
// counted reads 0.
class KeyCounts {
 public:
  void add(std::string_view key, int count = 1) { counts_[key] += count; }
  int operator[](std::string_view key) const {
    const int* count = counts_.find(key);
    return count ? *count : 0;
  }
  auto begin() const { return counts_.begin(); }
  auto end() const { return counts_.end(); }
  bool empty() const { return counts_.empty(); }

 private:
  InsertionOrderedMap<int> counts_;
};

struct ImportReport {
  std::string source;  // software and database the file names, see import_gedcom
  int persons = 0;
  int events = 0;
  int parent_links = 0;
  int unions = 0;
  int unknown_first_names = 0;
  int unknown_last_names = 0;
  int deceased_without_date = 0;
  int without_any_date = 0;
  int approximate_dates = 0;
  int media = 0;
  int missing_media = 0;
  int ages = 0;
  KeyCounts kept{};                     // lines kept unread by tag; "famille TAG" for lines of a family
  KeyCounts ignored{};                  // data lost by kind; "famille TAG" for a family that gave no union,
                                        // "OCCU" for a profession held only in sub-lines
  std::vector<std::string> warnings{};  // at most MAXIMUM_WARNINGS and MORE_WARNINGS

  // Records one warning: kept while fewer than MAXIMUM_WARNINGS are held;
  // the next one becomes MORE_WARNINGS, and later ones are dropped.
  void warn(std::string message);

  // Adds the counts and warnings of `part`, a report of a later part of the
  // same file, as if this report had gone on to count them; `source` stays.
  void merge(ImportReport part);
};

}  // namespace arborel::importers::gedcom
