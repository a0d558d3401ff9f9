// What the caller of a GEDCOM export chooses, what it gets back, and the
// rules about living persons and file names that the export and its route
// share. Values only; safe from any thread.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/base/enumeration.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/domain/union.hpp"

namespace arborel::exporters::gedcom {

// What an export does with the persons presumed living.
struct LivingPolicyTraits {
  enum Value : unsigned char { INCLUDE, MASK, EXCLUDE };
  static constexpr std::string_view NAME = "LivingPolicy";
  static constexpr std::array<std::string_view, 3> TEXTS{"include", "mask", "exclude"};
};
using LivingPolicy = Enumeration<LivingPolicyTraits>;

// The media directory of a zip export.
inline constexpr std::string_view DEFAULT_MEDIA_DIRECTORY = "medias";
// First names of a masked person: "Vivante" for a woman, else "Vivant".
inline constexpr std::string_view MASKED_FIRST_NAME_FEMALE = "Vivante";
inline constexpr std::string_view MASKED_FIRST_NAME = "Vivant";

// Answers whether a stored file (by its name in the file store) is present.
using MediaExists = std::function<bool(std::string_view)>;

// The answer of every file name: present.
bool every_file_exists(std::string_view file_name);

// The choices of one export. All defaults: everyone as stored, no media.
struct ExportOptions {
  LivingPolicy living = LivingPolicy::INCLUDE;
  // With a year, a person of unknown vital status may count as living.
  std::optional<int> presumed_living_from{};
  // Null or empty: the GEDCOM file alone, without any OBJE line.
  std::optional<std::string> media_directory{};
  MediaExists media_exists = every_file_exists;
};

// A stored file to copy into an archive, at `archive_path` (as written in its
// FILE line).
struct MediaFile {
  std::string archive_path;
  std::string file_name;

  friend bool operator==(const MediaFile&, const MediaFile&) = default;
};

// The result of one export: the file's text, the media it points to in the
// order it names them, and how many living persons were masked or left out.
struct GedcomExport {
  std::string text;
  std::vector<MediaFile> media{};
  int masked = 0;
  int excluded = 0;
};

// Whether `person` counts as living: living status always; deceased status or
// a death with any fact never; otherwise, with `from_year`, when the birth
// year (or else the earliest year of the given events' dates and unions'
// starts) is `from_year` or later. Only years are read.
bool is_presumed_living(const domain::Person& person, const std::vector<domain::PersonEvent>& events,
                        const std::vector<domain::Union>& unions, std::optional<int> from_year);
// The same with the earliest start year of the person's unions given.
bool is_presumed_living_with_union_year(const domain::Person& person, const std::vector<domain::PersonEvent>& events,
                                        std::optional<int> earliest_union_year, std::optional<int> from_year);

// The first name written in place of a living person's: "Vivant" or
// "Vivante" by gender.
std::string_view masked_first_name(domain::Gender gender);

// The person written in place of a living one: masked_first_name, the last
// name, identifier and gender kept; every other field at its default.
domain::Person masked_person(const domain::Person& person);

// `name` made fit for a file or directory name: runs of \ / : * ? " < > | and
// control characters become one space, white space is collapsed, and dots and
// spaces go from both ends; `fallback` (unchanged) when nothing remains.
std::string safe_file_name(std::string_view name, std::string_view fallback);

}  // namespace arborel::exporters::gedcom
