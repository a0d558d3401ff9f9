// The media of persons: the files that OBJE lines name, read from a media
// source (a zip archive), stored in the profile's file store, and turned into
// a photo or documents. Used by one import on its one thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arborel/domain/document.hpp"
#include "arborel/gedcom/gedcom_node.hpp"
#include "arborel/importers/gedcom/import_report.hpp"
#include "arborel/importers/gedcom/imported_persons.hpp"
#include "arborel/storage/file_journal.hpp"

namespace arborel::importers::gedcom {

// The longest title of a document built from a media file, in code points.
inline constexpr std::size_t MAXIMUM_TITLE_LENGTH = 300;

// The extensions that make a file a candidate for a person's photo.
inline constexpr std::array<std::string_view, 5> PHOTO_SUFFIXES{".jpg", ".jpeg", ".png", ".webp", ".gif"};

// Where the files of OBJE lines are read from (a zip archive).
class MediaSource {
 public:
  virtual ~MediaSource() = default;
  // The whole content of the file `path` (the FILE value, trimmed), or absent
  // when the source has none. Throws DomainError, with a French message in
  // lower case and without a final stop, when the file holds more than
  // `maximum_bytes` bytes or cannot be read.
  virtual std::optional<std::string> read(std::string_view path, std::size_t maximum_bytes) = 0;
};

// A file a person points to through OBJE.
struct MediaReference {
  std::string path;                        // the FILE value, trimmed
  std::optional<std::string> title;        // TITL, white space collapsed
  std::optional<std::string> description;  // the object's text NOTEs, joined by "\n"
  bool primary = false;                    // _PRIM Y or YES: the person's main picture
  bool photo = false;                      // media type "photo"

  // The extension of the path's last component, lower case, dot included
  // ("" when none); backslashes count as "/".
  std::string suffix() const;
  // The last component of the path without its extension.
  std::string stem() const;
};

// The files that the OBJE lines of an INDI record name: embedded objects
// (GEDCOM 5.5 and 5.5.1 forms) and pointers to level-0 OBJE records of
// `objects` (a pointer to no record gives nothing).
std::vector<MediaReference> media_references(
    const arborel::gedcom::GedcomNode& record,
    const std::unordered_map<std::string, const arborel::gedcom::GedcomNode*>& objects);

// How much one import may store: a small archive may name one large entry
// thousands of times.
struct MediaLimits {
  std::size_t maximum_files = 10000;
  std::size_t maximum_bytes = std::size_t{4} << 30;
};

struct StoredMedia {
  std::vector<domain::Document> documents;  // every stored file but the photos
  std::vector<std::string> stored;          // names of every stored file, in order
};

// Reads and stores the files of every person, in the order of `persons`:
// at most one photo each (set on the person) and a document for every other
// file. Files that are missing, too large, damaged or not the image they
// should be are warned about and skipped. Every file is placed through
// `journal`, into its store. Throws DomainError when the limits are passed;
// on any error every file stored so far is deleted first.
StoredMedia store_media(ImportedPersons& persons,
                        const std::unordered_map<std::string, std::vector<MediaReference>>& media_by_reference,
                        MediaSource& media, storage::FileJournal& journal, ImportReport& report,
                        const MediaLimits& limits = {});

// Where the extension of a file name starts (its last "."), or npos when the
// name has none: a dot that is the first or the last character does not count.
std::size_t extension_start(std::string_view name);

// The media type of a document from its extension (".pdf" gives
// "application/pdf"), or "application/octet-stream".
std::string document_media_type(std::string_view suffix);

}  // namespace arborel::importers::gedcom
