// The media of one person in an exported archive: which stored files, under
// which names, in which order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arborel/domain/document.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/exporters/gedcom/export_options.hpp"

namespace arborel::exporters::gedcom {

// One medium of a person: the stored file and its place in the archive, the
// title written in the file, the description, and whether it is the photo.
struct MediaEntry {
  MediaFile media_file;
  std::string title;
  std::optional<std::string> description;
  bool is_photo = false;
};

// The extension of a stored file name (after its last dot, when that dot is
// neither first nor last), without the dot; empty when there is none.
std::string_view file_extension(std::string_view file_name);

// The media entries of `person`: the photo first, then `documents` in their
// order, each only when `options.media_exists` finds its file. Each is named
// after its cleaned title and its file's lower-case extension, numbered
// " (2)", " (3)"... when the name (compared case-folded) is taken in the
// person's `folder`. `options.media_directory` must be set.
std::vector<MediaEntry> media_of(const domain::Person& person, const std::vector<domain::Document>& documents,
                                 std::string_view folder, const ExportOptions& options);

}  // namespace arborel::exporters::gedcom
