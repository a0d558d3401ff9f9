/*
 * Takes a stream holding either plain GEDCOM text or a zip archive, checks the size of the text
 * and hands it to import_gedcom, which converts and writes it. A plain file goes there without a
 * media source; from an archive, one GEDCOM entry is chosen and read, and a ZipMediaSource over
 * the same archive finds the media. Entry names and media paths both go through
 * normalize_archive_path, so that they can be compared as text. Entries are handed around as
 * pointers and references into the archive's own list, so the ZipReader must live until the import
 * returns.
 */
#include "arborel/importers/gedcom/gedcom_archive.hpp"

#include <algorithm>
#include <vector>

#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"
#include "arborel/gedcom/gedcom_tables.hpp"

namespace arborel::importers::gedcom {

using arborel::gedcom::MAXIMUM_GEDCOM_BYTES;

namespace {

constexpr std::string_view TOO_LARGE = "Fichier GEDCOM trop volumineux (maximum 50 Mo).";

// Expects a normalized path, which never ends with a slash. The result is a view into the argument
// and must not outlive it.
std::string_view last_part(std::string_view normalized) {
  std::size_t slash = normalized.rfind('/');
  return slash == std::string_view::npos ? normalized : normalized.substr(slash + 1);
}

// The division rounds down: a limit of 2621440 bytes reads as 2 Mo.
std::string media_too_large(std::size_t maximum_bytes) {
  return "fichier trop volumineux (maximum " + std::to_string(maximum_bytes / 1048576) + " Mo)";
}

}  // namespace

std::string normalize_archive_path(std::string_view path) {
  std::string text(trim(path));
  std::replace(text.begin(), text.end(), '\\', '/');
  // Only this test uses the repaired and folded copy; the text keeps its own bytes and letter
  // case.
  if (case_fold(repair_utf8(text)).starts_with("file://")) {
    // Seven characters of the text itself, which the folding may have
    // lengthened (a ligature), not seven bytes of the folded text.
    std::size_t position = 0;
    for (int count = 0; count < 7 && position < text.size(); ++count) next_code_point(text, position);
    text.erase(0, position);
  }
  std::string normalized;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    std::string_view part =
        std::string_view(text).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty() && part != ".") {
      if (!normalized.empty()) normalized += '/';
      normalized += part;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return normalized;
}

const ZipEntry& gedcom_entry(const ZipReader& archive) {
  std::vector<const ZipEntry*> candidates;
  for (const auto& entry : archive.entries()) {
    if (entry.is_directory()) continue;
    std::string folded = case_fold(entry.name);
    bool suffixed = std::any_of(GEDCOM_SUFFIXES.begin(), GEDCOM_SUFFIXES.end(),
                                [&](std::string_view suffix) { return folded.ends_with(suffix); });
    // Hidden files and the __MACOSX folder, which macOS adds to its archives, can hold names such
    // as "._tree.ged"; counted as candidates, they could make a good archive look ambiguous.
    if (!suffixed || last_part(normalize_archive_path(entry.name)).starts_with(".") ||
        entry.name.find("__MACOSX") != std::string::npos) {
      continue;
    }
    candidates.push_back(&entry);
  }
  if (candidates.empty()) throw DomainError("Cette archive ne contient aucun fichier GEDCOM (.ged).");
  // Counted on the normalized name, so that "./tree.ged" and "tree.ged" both have depth 0.
  auto depth = [](const ZipEntry* entry) {
    std::string normalized = normalize_archive_path(entry->name);
    return std::count(normalized.begin(), normalized.end(), '/');
  };
  auto least = depth(*std::min_element(candidates.begin(), candidates.end(),
                                       [&](const ZipEntry* a, const ZipEntry* b) { return depth(a) < depth(b); }));
  std::vector<std::string> shallowest;
  const ZipEntry* chosen = nullptr;
  for (const auto* entry : candidates) {
    if (depth(entry) != least) continue;
    shallowest.push_back(entry->name);
    if (chosen == nullptr) chosen = entry;
  }
  // Only a tie at the least depth is refused: "tree.ged" beside "old/tree.ged" is chosen without a
  // word about the deeper one.
  if (shallowest.size() > 1) {
    // Byte order of UTF-8 is code point order.
    std::sort(shallowest.begin(), shallowest.end());
    std::string names;
    for (const auto& name : shallowest) names += (names.empty() ? "" : ", ") + name;
    throw DomainError("Cette archive contient plusieurs fichiers GEDCOM (" + names + ") : gardez-en un seul.");
  }
  return *chosen;
}

// The name must be normalized already, as the folder is cut at its last "/": "export/tree.ged"
// gives the base "export", and a file at the root gives ".".
ZipMediaSource::ZipMediaSource(ZipReader& archive, std::string_view gedcom_name) : archive_(archive) {
  std::size_t slash = gedcom_name.rfind('/');
  base_ = slash == std::string_view::npos ? "." : std::string(gedcom_name.substr(0, slash));
  std::map<std::string, std::vector<const ZipEntry*>, std::less<>> by_last_part;
  for (const auto& entry : archive.entries()) {
    if (entry.is_directory()) continue;
    std::string key = case_fold(normalize_archive_path(entry.name));
    // Of two entries whose paths differ only by case, the later one wins here; both still count in
    // by_last_part, so their name alone finds neither.
    by_path_[key] = &entry;
    by_last_part[std::string(last_part(key))].push_back(&entry);
  }
  for (const auto& [name, entries] : by_last_part) {
    if (entries.size() == 1) by_name_[name] = entries.front();
  }
}

const ZipEntry* ZipMediaSource::find(std::string_view path) const {
  std::string normalized = normalize_archive_path(path);
  if (normalized.empty()) return nullptr;
  std::string_view rest = normalized;
  while (true) {
    std::size_t slash = rest.find('/');
    // Each part is tested in turn, so a ".." in the middle refuses the path too, even where
    // "a/../b.jpg" would stay inside the archive.
    if (rest.substr(0, slash) == "..") return nullptr;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::vector<std::string> candidates;
  // The order is the precedence: with the base "export", "Photos/A.jpg" is looked up as
  // "export/photos/a.jpg", then "photos/a.jpg", and last by the name "a.jpg", which is what lets
  // an absolute path from another computer find its file.
  if (base_ != ".") candidates.push_back(base_ + "/" + normalized);
  candidates.push_back(normalized);
  for (const auto& candidate : candidates) {
    if (auto found = by_path_.find(case_fold(candidate)); found != by_path_.end()) return found->second;
  }
  if (auto found = by_name_.find(case_fold(last_part(normalized))); found != by_name_.end()) return found->second;
  return nullptr;
}

// An entry that is not found gives nullopt, while one that is found but too large or damaged
// throws.
std::optional<std::string> ZipMediaSource::read(std::string_view path, std::size_t maximum_bytes) {
  const ZipEntry* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  // Refuses on the declared size before any data is read; the check after the read counts the
  // actual bytes.
  if (entry->declared_size > maximum_bytes) throw DomainError(media_too_large(maximum_bytes));
  std::string content;
  try {
    content = archive_.read(*entry, maximum_bytes);
  } catch (const ZipDataError&) {
    throw DomainError("fichier endommagé dans l'archive");
  }
  if (content.size() > maximum_bytes) throw DomainError(media_too_large(maximum_bytes));
  return content;
}

ImportReport import_gedcom_archive(std::istream& stream, storage::FamilyRepository& repository,
                                   const storage::FileStore& file_store, const std::string& fallback_source,
                                   const MediaLimits& limits) {
  ZipReader archive(stream);
  const ZipEntry& entry = gedcom_entry(archive);
  if (entry.declared_size > MAXIMUM_GEDCOM_BYTES) throw DomainError(std::string(TOO_LARGE));
  std::string content;
  try {
    content = archive.read(entry, entry.declared_size);
  } catch (const ZipDataError&) {
    throw DomainError("Fichier GEDCOM illisible dans l'archive .zip (données endommagées).");
  }
  std::string normalized = normalize_archive_path(entry.name);
  std::string_view name = last_part(normalized);
  // The entry's own name without its extension comes before the caller's fallback as the source
  // name.
  std::string fallback(name.substr(0, extension_start(name)));
  if (fallback.empty()) fallback = fallback_source;
  // Given the normalized name, not the raw one, so that the base folder matches the keys of the
  // lookup.
  ZipMediaSource media(archive, normalized);
  return import_gedcom(std::move(content), repository, fallback, &media, &file_store, limits);
}

namespace {

// The number of bytes from the start of a seekable stream to its end, or -1;
// the stream is left at its start.
std::streamoff stream_size(std::istream& stream) {
  stream.seekg(0, std::ios::end);
  const std::streamoff size = stream ? static_cast<std::streamoff>(stream.tellg()) : -1;
  // A failed seek leaves the stream in a failed state, in which the seek back to the start would
  // do nothing.
  stream.clear();
  stream.seekg(0);
  return size;
}

}  // namespace

ImportReport import_gedcom_file(std::istream& stream, storage::FamilyRepository& repository,
                                const storage::FileStore& file_store, const std::string& fallback_source,
                                const MediaLimits& limits) {
  bool archive = is_zip_archive(stream);
  // The look for a zip may leave the stream failed or at any position; the flags go first, since a
  // failed stream ignores a seek.
  stream.clear();
  stream.seekg(0);
  if (archive) return import_gedcom_archive(stream, repository, file_store, fallback_source, limits);
  // Read to the end, however many reads the stream needs, but never more
  // than one byte past the limit. Pieces of 64 KiB: a small file must not
  // pay for a large buffer. The text takes its room at once when the stream
  // tells its size: growing by doubling would touch twice as many pages.
  std::string content;
  // The one extra byte tells a file of exactly the maximum, which is accepted, from a longer one,
  // without reading the rest of it.
  std::size_t limit = MAXIMUM_GEDCOM_BYTES + 1;
  if (auto size = stream_size(stream); size > 0) content.reserve(std::min(static_cast<std::size_t>(size), limit));
  std::string buffer(65536, '\0');
  while (content.size() < limit) {
    stream.read(buffer.data(), static_cast<std::streamsize>(std::min(buffer.size(), limit - content.size())));
    // A short last read sets the stream's fail flag but still delivers bytes, so the count
    // decides, not the state; the next round then gets 0 and ends the loop.
    std::streamsize count = stream.gcount();
    if (count <= 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(count));
  }
  // The loop ends alike at the end of the file and on a read error; without this check, a text cut
  // short by an error would be imported as if whole.
  if (stream.bad()) throw std::ios_base::failure("lecture du fichier GEDCOM interrompue");
  if (content.size() > MAXIMUM_GEDCOM_BYTES) throw DomainError(std::string(TOO_LARGE));
  return import_gedcom(std::move(content), repository, fallback_source, nullptr, nullptr, limits);
}

}  // namespace arborel::importers::gedcom
