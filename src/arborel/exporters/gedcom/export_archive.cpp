#include "arborel/exporters/gedcom/export_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "arborel/base/crash_point.hpp"
#include "arborel/base/deflate.hpp"

namespace arborel::exporters::gedcom {

namespace {

// zlib's usual level. The zip library's own default is the strongest, which
// takes three times as long for a text some 6 % smaller.
constexpr int DEFLATE_LEVEL = 6;

[[noreturn]] void fail(zip_t* archive, std::string_view what) {
  std::string message = std::string(what) + ": " + zip_strerror(archive);
  throw std::runtime_error(message);
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

void add_entry(zip_t* archive, std::string_view name, zip_source_t* source) {
  zip_int64_t index = zip_file_add(archive, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(source);
    fail(archive, "cannot add an archive entry");
  }
  if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                               static_cast<zip_uint32_t>(DEFLATE_LEVEL)) < 0) {
    fail(archive, "cannot deflate an archive entry");
  }
}

// Pieces of the text being deflated at once: the stream writes the next
// pieces while these are compressed on threads of their own.
constexpr std::size_t PIECES_IN_FLIGHT = 4;

// The GEDCOM entry read from a stream while the archive is written, handed
// to the zip library already deflated: each piece of the text is deflated
// on its own thread, primed with the end of the piece before it, and the
// deflated pieces join into one stream (the zip library deflates on one
// thread only). Owned by the writing call, which outlives the archive.
struct StreamedText {
  GedcomExportStream* stream;
  std::deque<std::future<DeflatedPiece>> deflating{};
  std::string window{};  // the last text given to deflation, to prime the next piece
  bool text_ended = false;
  bool ended = false;   // the stream's final block is given
  std::string bytes{};  // deflated bytes not yet read
  std::size_t offset = 0;
  std::uint32_t crc = 0;  // of the text deflated so far
  zip_uint64_t size = 0;
  std::time_t made = std::time(nullptr);
  zip_error_t error{};
  std::exception_ptr failure{};

  // Starts deflating pieces of the text until enough are in flight or the
  // text ends. Runs on the writing thread: the stream reads the tree.
  void start_pieces() {
    while (!text_ended && deflating.size() < PIECES_IN_FLIGHT) {
      auto piece = stream->next();
      if (!piece) {
        text_ended = true;
        break;
      }
      std::string primer = window;
      const std::size_t kept = std::min(piece->size(), DEFLATE_WINDOW);
      window.assign(*piece, piece->size() - kept, kept);
      deflating.push_back(std::async(std::launch::async, [text = std::move(*piece), primer = std::move(primer)] {
        return deflate_piece(text, primer, DEFLATE_LEVEL, false);
      }));
    }
  }

  // The next deflated bytes in stream order, ending with the final block.
  void next_bytes() {
    start_pieces();
    if (deflating.empty()) {
      bytes = deflate_piece({}, {}, DEFLATE_LEVEL, true).bytes;
      ended = true;
    } else {
      auto piece = deflating.front().get();
      deflating.pop_front();
      crc = combined_crc(crc, piece.crc, piece.size);
      size += piece.size;
      bytes = std::move(piece.bytes);
    }
    offset = 0;
  }
};

zip_int64_t read_streamed_text(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& text = *static_cast<StreamedText*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_READ: {
      try {
        while (text.offset == text.bytes.size() && !text.ended) text.next_bytes();
      } catch (...) {
        text.failure = std::current_exception();
        zip_error_set(&text.error, ZIP_ER_READ, 0);
        return -1;
      }
      auto count = std::min<zip_uint64_t>(length, text.bytes.size() - text.offset);
      std::memcpy(data, text.bytes.data() + text.offset, static_cast<std::size_t>(count));
      text.offset += static_cast<std::size_t>(count);
      return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_STAT: {
      // Deflated already: the zip library copies the bytes as they are, and
      // takes the text's size and CRC from the last reading of this stat,
      // once every byte is read.
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->mtime = text.made;
      stat->comp_method = ZIP_CM_DEFLATE;
      stat->valid |= ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD;
      if (text.ended && text.offset == text.bytes.size()) {
        stat->size = text.size;
        stat->crc = text.crc;
        stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_CRC;
      }
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&text.error, data, length);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&text.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::unique_ptr<zip_t, ArchiveCloser> open_archive(const std::filesystem::path& destination) {
  int error = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(destination.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!archive) {
    zip_error_t details;
    zip_error_init_with_code(&details, error);
    std::string message = std::string("cannot create the archive: ") + zip_error_strerror(&details);
    zip_error_fini(&details);
    throw std::runtime_error(message);
  }
  return archive;
}

// Adds the media entries, then writes the archive: under a temporary name
// of the same folder that takes the destination's place once complete; the
// GEDCOM text and the stored files are read only now, piece by piece.
void finish_archive(std::unique_ptr<zip_t, ArchiveCloser> archive, const std::vector<MediaFile>& media,
                    const storage::FileStore& files, const StreamedText* streamed) {
  for (const auto& medium : media) {
    auto path = files.path_of(medium.file_name);
    zip_source_t* file = zip_source_file(archive.get(), path.c_str(), 0, -1);
    if (!file) fail(archive.get(), "cannot read a stored file");
    add_entry(archive.get(), medium.archive_path, file);
  }
  // The kill tests stop the process halfway through the writing.
  zip_register_progress_callback_with_state(
      archive.get(), 0.25,
      [](zip_t*, double progress, void*) {
        if (progress > 0 && progress < 1) crash_point("export.archive_half_written");
      },
      nullptr, nullptr);
  if (zip_close(archive.get()) < 0) {
    if (streamed && streamed->failure) std::rethrow_exception(streamed->failure);
    fail(archive.get(), "cannot write the archive");
  }
  // zip_close freed the archive.
  static_cast<void>(archive.release());
}

}  // namespace

void write_export_archive(const GedcomExport& exported, std::string_view gedcom_name, const storage::FileStore& files,
                          const std::filesystem::path& destination) {
  auto archive = open_archive(destination);
  zip_source_t* text = zip_source_buffer(archive.get(), exported.text.data(), exported.text.size(), 0);
  if (!text) fail(archive.get(), "cannot read the GEDCOM text");
  add_entry(archive.get(), gedcom_name, text);
  finish_archive(std::move(archive), exported.media, files, nullptr);
}

void write_export_archive(GedcomExportStream& stream, std::string_view gedcom_name, const storage::FileStore& files,
                          const std::filesystem::path& destination) {
  StreamedText streamed{&stream};
  zip_error_init(&streamed.error);
  auto archive = open_archive(destination);
  zip_source_t* text = zip_source_function(archive.get(), read_streamed_text, &streamed);
  if (!text) {
    zip_error_fini(&streamed.error);
    fail(archive.get(), "cannot read the GEDCOM text");
  }
  add_entry(archive.get(), gedcom_name, text);
  try {
    finish_archive(std::move(archive), stream.media(), files, &streamed);
  } catch (...) {
    zip_error_fini(&streamed.error);
    throw;
  }
  zip_error_fini(&streamed.error);
}

}  // namespace arborel::exporters::gedcom
