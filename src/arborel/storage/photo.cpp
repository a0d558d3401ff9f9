#include "arborel/storage/photo.hpp"

// libjpeg's header needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/demux.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace arborel::storage {
namespace {

// What every reader below works on: the whole file in memory.
struct Bytes {
  const unsigned char* data;
  std::size_t size;

  bool starts_with(std::string_view prefix, std::size_t offset = 0) const {
    return size >= offset + prefix.size() && std::memcmp(data + offset, prefix.data(), prefix.size()) == 0;
  }
};

struct ImageHeader {
  std::string_view format;
  std::uint64_t width;
  std::uint64_t height;
};

std::uint32_t big_endian_32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

// ---- JPEG -----------------------------------------------------------------

// libjpeg's default error handler ends the process; this one jumps back to the
// reader, which gives up on the file. Warnings are silenced.
struct JpegErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1); }
void jpeg_quiet(j_common_ptr, int) {}
void jpeg_quiet_output(j_common_ptr) {}

// Reads the markers up to the first scan. Only plain C objects live in this
// frame, so the jump out of libjpeg skips no destructor.
bool read_jpeg_header(Bytes bytes, std::uint64_t& width, std::uint64_t& height) {
  jpeg_decompress_struct info;
  JpegErrorManager error;
  std::memset(&info, 0, sizeof info);
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_fail;
  error.manager.emit_message = jpeg_quiet;
  error.manager.output_message = jpeg_quiet_output;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data, static_cast<unsigned long>(bytes.size));
  bool read = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
  width = info.image_width;
  height = info.image_height;
  jpeg_destroy_decompress(&info);
  return read;
}

bool is_standalone_jpeg_marker(unsigned char marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// Walks the segments from the start of the image to its end marker, stepping
// over each scan's entropy-coded data without decoding it. Stray bytes between
// segments are skipped as libjpeg skips them.
bool jpeg_structure_is_sound(Bytes bytes) {
  const unsigned char* d = bytes.data;
  const std::size_t n = bytes.size;
  std::size_t i = 2;
  bool scanned = false;
  for (;;) {
    while (i < n && d[i] != 0xFF) ++i;
    while (i < n && d[i] == 0xFF) ++i;
    if (i >= n) return false;
    unsigned char marker = d[i++];
    if (marker == 0xD9) return scanned;
    if (marker == 0x00 || is_standalone_jpeg_marker(marker)) continue;
    if (n - i < 2) return false;
    std::size_t length = std::size_t{d[i]} << 8 | d[i + 1];
    if (length < 2 || length > n - i) return false;
    i += length;
    if (marker != 0xDA) continue;
    scanned = true;
    // Inside a scan, 0xFF is followed by a stuffed zero, a restart marker, a
    // fill byte, or the marker that ends the scan.
    for (;;) {
      while (i < n && d[i] != 0xFF) ++i;
      if (n - i < 2) return false;
      unsigned char next = d[i + 1];
      if (next == 0xFF) {
        i += 1;
      } else if (next == 0x00 || is_standalone_jpeg_marker(next)) {
        i += 2;
      } else {
        break;
      }
    }
  }
}

std::optional<ImageHeader> probe_jpeg(Bytes bytes) {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  if (!read_jpeg_header(bytes, width, height) || !jpeg_structure_is_sound(bytes)) return std::nullopt;
  return ImageHeader{"JPEG", width, height};
}

// ---- PNG ------------------------------------------------------------------

constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};

struct MemoryReader {
  Bytes bytes;
  std::size_t position;
};

void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (length > reader->bytes.size - reader->position) png_error(png, "truncated");
  std::memcpy(out, reader->bytes.data + reader->position, length);
  reader->position += length;
}

// libpng's default handlers print on standard error; these stay silent and
// jump back to the reader.
void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

// Reads and checks the chunks before the image data. Only plain C objects
// live in this frame (see read_jpeg_header).
bool read_png_header(Bytes bytes, std::uint64_t& width, std::uint64_t& height) {
  MemoryReader reader{bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // The pixel limit below is the rule, not libpng's default million per side.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_read_fn(png, &reader, png_read_memory);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool is_chunk_type(const unsigned char* type) {
  return std::all_of(type, type + 4, [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// Walks every chunk to the end chunk, checking lengths and checksums; the
// compressed image data is not inflated.
bool png_structure_is_sound(Bytes bytes) {
  std::size_t i = PNG_SIGNATURE.size();
  for (;;) {
    if (bytes.size - i < 12) return false;
    std::uint32_t length = big_endian_32(bytes.data + i);
    if (length > PNG_UINT_31_MAX || length > bytes.size - i - 12) return false;
    const unsigned char* type = bytes.data + i + 4;
    if (!is_chunk_type(type)) return false;
    auto checksum = crc32_z(0, type, 4 + std::size_t{length});
    if (checksum != big_endian_32(type + 4 + length)) return false;
    i += 12 + std::size_t{length};
    if (std::memcmp(type, "IEND", 4) == 0) return true;
  }
}

std::optional<ImageHeader> probe_png(Bytes bytes) {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  if (!read_png_header(bytes, width, height) || !png_structure_is_sound(bytes)) return std::nullopt;
  return ImageHeader{"PNG", width, height};
}

// ---- WebP -----------------------------------------------------------------

// The demuxer accepts only a complete, well-formed RIFF container whose image
// chunks carry valid bitstream headers; it decodes nothing.
std::optional<ImageHeader> probe_webp(Bytes bytes) {
  WebPData data{bytes.data, bytes.size};
  std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demuxer(WebPDemux(&data), WebPDemuxDelete);
  if (!demuxer || WebPDemuxGetI(demuxer.get(), WEBP_FF_FRAME_COUNT) < 1) return std::nullopt;
  return ImageHeader{"WEBP", WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH),
                     WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT)};
}

// ---- GIF ------------------------------------------------------------------

int gif_read_memory(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  std::size_t count = std::min(static_cast<std::size_t>(std::max(length, 0)), reader->bytes.size - reader->position);
  std::memcpy(out, reader->bytes.data + reader->position, count);
  reader->position += count;
  return static_cast<int>(count);
}

void close_gif(GifFileType* gif) {
  int error = 0;
  DGifCloseFile(gif, &error);
}

// Walks every block to the trailer, reading each frame's compressed data as
// raw sub-blocks without decompressing it. A frame reaching past the logical
// screen counts with its full extent.
std::optional<ImageHeader> probe_gif(Bytes bytes) {
  MemoryReader reader{bytes, 0};
  int error = 0;
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(DGifOpen(&reader, gif_read_memory, &error), close_gif);
  if (!gif) return std::nullopt;
  std::uint64_t width = static_cast<std::uint64_t>(std::max(gif->SWidth, 0));
  std::uint64_t height = static_cast<std::uint64_t>(std::max(gif->SHeight, 0));
  int frames = 0;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return std::nullopt;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return std::nullopt;
      const GifImageDesc& frame = gif->Image;
      if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) return std::nullopt;
      width = std::max<std::uint64_t>(width, static_cast<std::uint64_t>(frame.Left) + frame.Width);
      height = std::max<std::uint64_t>(height, static_cast<std::uint64_t>(frame.Top) + frame.Height);
      ++frames;
      int code_size = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(gif.get(), &code_size, &block) == GIF_ERROR) return std::nullopt;
      while (block != nullptr) {
        if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR) return std::nullopt;
      }
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return std::nullopt;
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  if (frames == 0 || gif->SWidth <= 0 || gif->SHeight <= 0) return std::nullopt;
  return ImageHeader{"GIF", width, height};
}

// ---- Dispatch -------------------------------------------------------------

std::optional<ImageHeader> probe_image(Bytes bytes) {
  if (bytes.starts_with(PNG_SIGNATURE)) return probe_png(bytes);
  if (bytes.starts_with("\xFF\xD8\xFF")) return probe_jpeg(bytes);
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return probe_gif(bytes);
  if (bytes.starts_with("RIFF") && bytes.starts_with("WEBP", 8)) return probe_webp(bytes);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> detect_photo_suffix(std::string_view content) {
  auto header = probe_image({reinterpret_cast<const unsigned char*>(content.data()), content.size()});
  if (!header || header->width == 0 || header->height == 0) return std::nullopt;
  if (header->width * header->height > MAXIMUM_IMAGE_PIXELS) return std::nullopt;
  for (const auto& [format, suffix] : PHOTO_FORMAT_SUFFIXES) {
    if (format == header->format) return std::string(suffix);
  }
  return std::nullopt;
}

}  // namespace arborel::storage
