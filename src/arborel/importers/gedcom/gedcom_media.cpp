/*
 * Turns the OBJE lines of person records into stored files. media_references flattens them into
 * one entry for each FILE line that has a path; store_media then walks the persons in file order,
 * picks at most one photo for each, reads the files from the source and saves them through the
 * journal. One storer serves the whole call and holds the byte total and the stored names, so the
 * limits span all persons and a failure can delete what was saved before it. The photo is
 * recognised by its address in the person's vector, which must stay unchanged meanwhile.
 */
#include "arborel/importers/gedcom/gedcom_media.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "arborel/base/crash_point.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/base/identifiers.hpp"
#include "arborel/base/text.hpp"
#include "arborel/storage/file_journal.hpp"
#include "arborel/storage/photo.hpp"

namespace arborel::importers::gedcom {

using arborel::gedcom::GedcomNode;

namespace {

// The last component of `path` read as a POSIX path, backslashes as "/".
std::string last_component(std::string_view path) {
  std::string normalized(path);
  std::replace(normalized.begin(), normalized.end(), '\\', '/');
  std::string_view rest = normalized;
  std::string last;
  std::size_t start = 0;
  // Empty parts and "." never replace the component held, so "photos/" gives "photos" and "a/b/."
  // gives "b". After a final slash `start` equals the size: the last round then sees an empty part
  // and stops.
  while (start <= rest.size()) {
    std::size_t slash = rest.find('/', start);
    std::string_view part =
        rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty() && part != ".") last = std::string(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return last;
}

std::optional<std::string> non_empty(std::optional<std::string_view> value) {
  if (!value || value->empty()) return std::nullopt;
  return std::string(*value);
}

// The first non-empty value of `tag` under the given lines, in order.
std::optional<std::string> first_value(std::initializer_list<const GedcomNode*> lines, std::string_view tag) {
  for (const auto* line : lines) {
    if (line == nullptr) continue;
    // An empty value counts as absent, so the search goes on to the next line.
    if (auto value = non_empty(line->value_of(tag))) return value;
  }
  return std::nullopt;
}

std::string too_many_media_message(const MediaLimits& limits) {
  // The byte limit is shown in whole units of 1048576 bytes, rounded down: the default of 4 << 30
  // reads 4096.
  return "Les médias de cette archive dépassent ce qu'un import peut stocker (au plus " +
         std::to_string(limits.maximum_files) + " fichiers et " + std::to_string(limits.maximum_bytes / 1048576) +
         " Mo).";
}

}  // namespace

std::string MediaReference::suffix() const {
  std::string name = last_component(path);
  std::size_t dot = extension_start(name);
  if (dot == std::string::npos) return "";
  return lower_case(std::string_view(name).substr(dot));
}

std::string MediaReference::stem() const {
  std::string name = last_component(path);
  // Only the last extension goes: "scans/anne.marie.JPG" gives "anne.marie". A name such as ".jpg"
  // has no extension and is returned whole.
  std::size_t dot = extension_start(name);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::vector<MediaReference> media_references(const GedcomNode& record,
                                             const std::unordered_map<std::string, const GedcomNode*>& objects) {
  std::vector<MediaReference> references;
  for (const auto* link : record.all("OBJE")) {
    std::string_view pointer = trim(link->value.view());
    // An embedded object is the OBJE line itself; a pointer replaces it with the record found
    // under the text, "@" signs included, so the keys of `objects` must carry them.
    const GedcomNode* object = link;
    if (pointer.starts_with("@")) {
      auto found = objects.find(std::string(pointer));
      if (found == objects.end()) continue;
      object = found->second;
    }
    std::vector<std::string> notes;
    for (const auto* note : object->all("NOTE")) {
      std::string_view text = trim(note->value.view());
      if (!text.empty() && text.front() != '@') notes.emplace_back(text);
    }
    std::optional<std::string> description;
    // Stays absent, not empty, when no text note was found.
    for (const auto& note : notes) description = description ? *description + "\n" + note : note;
    // The link is asked before the object, so a person's own mark wins over that of a shared
    // record: "N" on the link and "Y" on the object is not primary.
    std::optional<std::string> mark = first_value({link, object}, "_PRIM");
    std::string primary_mark = mark ? upper_case(trim(*mark)) : "";
    bool primary = primary_mark == "Y" || primary_mark == "YES";
    for (const auto* file : object->all("FILE")) {
      std::string_view path = trim(file->value.view());
      if (path.empty()) continue;
      // The nearest FORM is the only one read: one under FILE hides the object's, even if it holds
      // no media type. Within it MEDI comes before TYPE, and a MEDI directly under FILE is the
      // last resort.
      const GedcomNode* format = file->first("FORM");
      if (format == nullptr) format = object->first("FORM");
      std::optional<std::string> media_type;
      if (format) media_type = first_value({format}, "MEDI");
      if (format && !media_type) media_type = first_value({format}, "TYPE");
      if (!media_type) media_type = non_empty(file->value_of("MEDI"));
      std::optional<std::string> title = first_value({object, file}, "TITL");
      std::optional<std::string> collapsed_title;
      if (title) {
        std::string words = collapse_white_space(*title);
        // A title of white space alone stays absent, so that the document's title falls back to
        // the file's stem.
        if (!words.empty()) collapsed_title = std::move(words);
      }
      bool photo = media_type && lower_case(trim(*media_type)) == "photo";
      references.push_back({std::string(path), collapsed_title, description, primary, photo});
    }
  }
  return references;
}

std::size_t extension_start(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string_view::npos;
  return dot;
}

std::string document_media_type(std::string_view suffix) {
  // Keys are compared exactly, in lower case and with their dot, as MediaReference::suffix gives
  // them. Image types are listed too, because images not chosen as the photo become documents.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 30> TYPES{{
      {".pdf", "application/pdf"},
      {".txt", "text/plain"},
      {".csv", "text/csv"},
      {".htm", "text/html"},
      {".html", "text/html"},
      {".xml", "text/xml"},
      {".json", "application/json"},
      {".rtf", "application/rtf"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".jpe", "image/jpeg"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
      {".bmp", "image/bmp"},
      {".svg", "image/svg+xml"},
      {".doc", "application/msword"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xls", "application/vnd.ms-excel"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".odt", "application/vnd.oasis.opendocument.text"},
      {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/x-wav"},
      {".mp4", "video/mp4"},
      {".mov", "video/quicktime"},
      {".avi", "video/x-msvideo"},
      {".zip", "application/zip"},
  }};
  for (const auto& [known, type] : TYPES) {
    if (known == suffix) return std::string(type);
  }
  return "application/octet-stream";
}

namespace {

// Judges by the extension alone; the content is examined in MediaStorer::store, once the file has
// been read.
bool is_image(const MediaReference& file) {
  std::string suffix = file.suffix();
  return std::find(PHOTO_SUFFIXES.begin(), PHOTO_SUFFIXES.end(), suffix) != PHOTO_SUFFIXES.end();
}

// The file that becomes the person's photo: the first image marked primary;
// without any primary mark, the first image of media type "photo".
const MediaReference* photo_of(const std::vector<MediaReference>& references) {
  for (const auto& file : references) {
    if (is_image(file) && file.primary) return &file;
  }
  // A primary mark on a file that is no image, such as a PDF, still rules out the fallback: the
  // person gets no photo, and images of type "photo" become documents.
  if (std::any_of(references.begin(), references.end(), [](const auto& file) { return file.primary; })) {
    return nullptr;
  }
  for (const auto& file : references) {
    if (is_image(file) && file.photo) return &file;
  }
  return nullptr;
}

// The files of one import being stored, within its limits.
class MediaStorer {
 public:
  // The storer keeps references, so the source, journal, report and limits must outlive it.
  MediaStorer(MediaSource& media, storage::FileJournal& journal, ImportReport& report, const MediaLimits& limits)
      : media_(media), journal_(journal), report_(report), limits_(limits) {}

  // Stores the files of one person: its photo set on it, a document for
  // every other file.
  void store_person(domain::Person& person, const std::string& reference,
                    const std::vector<MediaReference>& references) {
    const MediaReference* photo = photo_of(references);
    for (const auto& file : references) {
      // Compared by address, not by path: when two entries name the same file, one can be the
      // photo and the other still becomes a document.
      bool is_photo = &file == photo;
      auto name = store(file, is_photo, person.display_name() + " (" + reference + "), fichier " + file.path);
      // A chosen photo that cannot be stored is not replaced by another image, nor kept as a
      // document.
      if (!name) continue;
      if (is_photo) {
        person.set_photo_file_name(*name);
        continue;
      }
      std::string title = file.title ? *file.title : file.stem();
      // The stem is empty when the path has no usable component, as with "/".
      if (title.empty()) title = "Document";
      result_.documents.emplace_back(domain::Document::Fields{
          .identifier = generate_identifier(),
          .person_identifier = person.identifier(),
          .title = first_code_points(title, MAXIMUM_TITLE_LENGTH),
          .file_name = *name,
          .media_type = document_media_type(file.suffix()),
          .description = file.description,
      });
    }
  }

  // Deletes every file stored so far.
  void delete_stored() const {
    // Each deletion has its own try, so that one failure does not leave the remaining files
    // behind.
    for (const auto& name : result_.stored) {
      try {
        journal_.store().delete_file(name);
      } catch (...) {
        // The first error is the one the user must see.
      }
    }
  }

  // Must be the last call: it moves the names out, and delete_stored needs them.
  StoredMedia take() { return std::move(result_); }

 private:
  // The stored name of `file`, or nothing (warned) when it is missing,
  // unreadable, too large or not the image a photo must be. Throws
  // DomainError past the import's limits.
  std::optional<std::string> store(const MediaReference& file, bool is_photo, const std::string& label) {
    std::optional<std::string> content;
    // Only a DomainError of the read becomes a warning; any other exception passes up to
    // store_media, which deletes the stored files.
    try {
      content = media_.read(file.path, is_photo ? storage::MAXIMUM_PHOTO_BYTES : storage::MAXIMUM_DOCUMENT_BYTES);
    } catch (const DomainError& error) {
      report_.warn(label + " ignoré : " + error.what());
      return std::nullopt;
    }
    if (!content) {
      ++report_.missing_media;
      report_.warn(label + " absent de l'archive");
      return std::nullopt;
    }
    std::string suffix;
    if (is_photo) {
      auto detected = storage::detect_photo_suffix(*content);
      if (!detected) {
        report_.warn(label + " ignoré : ce n'est pas une image JPEG, PNG, WebP ou GIF lisible");
        return std::nullopt;
      }
      // A photo takes its suffix from its bytes, not its path, so a wrongly named image is stored
      // under the detected type.
      suffix = *detected;
    } else {
      suffix = file.suffix();
    }
    // Tested before saving and outside the try above, so passing a limit ends the import instead
    // of skipping one file. Reaching a limit exactly is allowed: with maximum_files at 2, the
    // second file passes (1 + 1) and the third throws (2 + 1).
    if (result_.stored.size() + 1 > limits_.maximum_files || stored_bytes_ + content->size() > limits_.maximum_bytes) {
      throw DomainError(too_many_media_message(limits_));
    }
    std::string name = journal_.store().save(storage::source_of(*content), suffix, content->size(), &journal_);
    // Recorded right after the save, since delete_stored knows the files by this list alone.
    result_.stored.push_back(name);
    if (result_.stored.size() == 1) crash_point("import.first_file_stored");
    stored_bytes_ += content->size();
    ++report_.media;
    return name;
  }

  MediaSource& media_;
  storage::FileJournal& journal_;
  ImportReport& report_;
  const MediaLimits& limits_;
  StoredMedia result_;
  // Counts stored content only: skipped files add nothing, while a file stored twice counts twice.
  std::size_t stored_bytes_ = 0;
};

}  // namespace

StoredMedia store_media(ImportedPersons& persons,
                        const std::unordered_map<std::string, std::vector<MediaReference>>& media_by_reference,
                        MediaSource& media, storage::FileJournal& journal, ImportReport& report,
                        const MediaLimits& limits) {
  MediaStorer storer(media, journal, report, limits);
  try {
    persons.for_each([&](const std::string& reference, domain::Person& person) {
      // Persons without an entry are passed over; an entry whose reference matches no person is
      // never read.
      if (auto found = media_by_reference.find(reference); found != media_by_reference.end()) {
        storer.store_person(person, reference, found->second);
      }
    });
  } catch (...) {
    // The files must go before the error is passed on, because the caller never receives their
    // names.
    storer.delete_stored();
    throw;
  }
  return storer.take();
}

}  // namespace arborel::importers::gedcom
