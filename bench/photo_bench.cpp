// Recognising an uploaded photo near the upload limit: the cost is a walk
// over the file's bytes, never a decoding of its pixels.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

#include <string>
#include <vector>

#include "arborel/storage/photo.hpp"

namespace arborel::storage {
namespace {

constexpr int WIDTH = 4000;
constexpr int HEIGHT = 3000;

// Noise compresses badly, so the files come near the photo limit.
std::vector<unsigned char> noise(std::size_t size) {
  std::vector<unsigned char> pixels(size);
  unsigned state = 12345;
  for (auto& pixel : pixels) {
    state = state * 1103515245 + 12345;
    pixel = static_cast<unsigned char>(state >> 16);
  }
  return pixels;
}

const std::string& large_jpeg() {
  static const std::string jpeg = [] {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = WIDTH;
    info.image_height = HEIGHT;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 60, TRUE);
    jpeg_start_compress(&info, TRUE);
    auto pixels = noise(std::size_t{WIDTH} * 3);
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = pixels.data();
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string result(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return result;
  }();
  return jpeg;
}

void png_append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}
void png_no_flush(png_structp) {}

const std::string& large_png() {
  static const std::string png = [] {
    std::string result;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    png_set_write_fn(writer, &result, png_append, png_no_flush);
    png_set_compression_level(writer, 1);
    png_set_IHDR(writer, info, 1800, 1800, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    auto pixels = noise(std::size_t{1800} * 3 * 1800);
    for (int y = 0; y < 1800; ++y) png_write_row(writer, pixels.data() + std::size_t{1800} * 3 * y);
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return result;
  }();
  return png;
}

void BM_DetectLargeJpeg(benchmark::State& state) {
  const std::string& jpeg = large_jpeg();
  for (auto _ : state) benchmark::DoNotOptimize(detect_photo_suffix(jpeg));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jpeg.size()));
  state.counters["file_bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_DetectLargeJpeg)->Unit(benchmark::kMillisecond);

void BM_DetectLargePng(benchmark::State& state) {
  const std::string& png = large_png();
  for (auto _ : state) benchmark::DoNotOptimize(detect_photo_suffix(png));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * png.size()));
  state.counters["file_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_DetectLargePng)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace arborel::storage
