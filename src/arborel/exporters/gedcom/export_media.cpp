/*
 * Turns a person's photo and documents into archive entries. Candidates are gathered first, photo
 * in front, so that one loop applies the same presence test, name cleaning and numbering to both
 * kinds.
 */
#include "arborel/exporters/gedcom/export_media.hpp"

#include <unordered_set>

#include "arborel/base/text.hpp"

namespace arborel::exporters::gedcom {

std::string_view file_extension(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  // "acte.tar.gz" gives "gz"; ".jpg" and "scan." give nothing.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == file_name.size()) return {};
  return file_name.substr(dot + 1);
}

std::vector<MediaEntry> media_of(const domain::Person& person, const std::vector<domain::Document>& documents,
                                 std::string_view folder, const ExportOptions& options) {
  // Holds references only, so the photo's title and empty description are statics that outlive the
  // list.
  struct Candidate {
    const std::string& file_name;
    const std::string& title;
    const std::optional<std::string>& description;
    bool is_photo;
  };
  static const std::string PHOTO_TITLE = "Photo";
  static const std::optional<std::string> NO_DESCRIPTION;
  std::vector<Candidate> candidates;
  if (person.photo_file_name()) candidates.push_back({*person.photo_file_name(), PHOTO_TITLE, NO_DESCRIPTION, true});
  for (const auto& document : documents) {
    candidates.push_back({document.file_name(), document.title(), document.description(), false});
  }

  std::vector<MediaEntry> entries;
  std::unordered_set<std::string> used;  // names given so far, case-folded
  for (const auto& candidate : candidates) {
    // Tested before naming, so an absent file uses up no number.
    if (!options.media_exists(candidate.file_name)) continue;
    std::string stem = safe_file_name(candidate.title, "Document");
    std::string suffix;
    if (auto extension = file_extension(candidate.file_name); !extension.empty()) {
      suffix = "." + simple_lower_case(extension);
    }
    std::string name = stem + suffix;
    // Two PDF documents titled "Acte" become "Acte.pdf" and "Acte (2).pdf"; with a different
    // extension the second would need no number.
    for (int number = 2; used.contains(case_fold(name)); ++number) {
      name = stem + " (" + std::to_string(number) + ")" + suffix;
    }
    used.insert(case_fold(name));
    // Only the path uses the cleaned name; the entry keeps the title as given.
    entries.push_back(
        {MediaFile{*options.media_directory + "/" + std::string(folder) + "/" + name, candidate.file_name},
         candidate.title, candidate.description, candidate.is_photo});
  }
  return entries;
}

}  // namespace arborel::exporters::gedcom
