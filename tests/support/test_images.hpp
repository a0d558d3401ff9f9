// Real JPEG, PNG, WebP and GIF files made with the reference libraries, for the tests
// and benchmarks of photo recognition. Header only; every maker is pure and
// safe on any thread.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace arborel::test {

// The bytes of an image's pixels, rows one after another, given their count.
using PixelPattern = std::function<std::vector<unsigned char>(std::size_t size)>;

// A fixed gradient: small files that compress well.
inline std::vector<unsigned char> gradient(std::size_t size) {
  std::vector<unsigned char> pixels(size);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37 % 251);
  return pixels;
}

// Reproducible noise, which compresses badly: large files.
inline std::vector<unsigned char> noise(std::size_t size) {
  std::vector<unsigned char> pixels(size);
  unsigned state = 12345;
  for (auto& pixel : pixels) {
    state = state * 1103515245 + 12345;
    pixel = static_cast<unsigned char>(state >> 16);
  }
  return pixels;
}

// A baseline JPEG of `width` x `height` pixels, grey or RGB, at `quality`
// (absent: the library's default).
inline std::string make_jpeg(int width, int height, bool grey, const PixelPattern& pattern = gradient,
                             std::optional<int> quality = std::nullopt) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  if (quality) jpeg_set_quality(&info, *quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  auto row_size = static_cast<std::size_t>(width * info.input_components);
  auto pixels = pattern(row_size * static_cast<std::size_t>(height));
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = pixels.data() + info.next_scanline * row_size;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string result(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return result;
}

namespace detail {
inline void png_append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}
inline void png_no_flush(png_structp) {}
}  // namespace detail

// An 8-bit PNG of `width` x `height` pixels of `colour_type` (a
// PNG_COLOR_TYPE_*), at zlib `compression_level` (absent: the library's
// default).
inline std::string make_png(int width, int height, int colour_type, const PixelPattern& pattern = gradient,
                            std::optional<int> compression_level = std::nullopt) {
  std::string result;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &result, detail::png_append, detail::png_no_flush);
  if (compression_level) png_set_compression_level(png, *compression_level);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  auto row_size = static_cast<std::size_t>(width * png_get_channels(png, info));
  auto pixels = pattern(row_size * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) png_write_row(png, pixels.data() + row_size * static_cast<std::size_t>(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return result;
}

// A WebP of `width` x `height` RGB pixels, lossless or lossy.
inline std::string make_webp(int width, int height, bool lossless) {
  auto pixels = test::gradient(static_cast<std::size_t>(width * height * 3));
  std::uint8_t* output = nullptr;
  std::size_t size = lossless ? WebPEncodeLosslessRGB(pixels.data(), width, height, width * 3, &output)
                              : WebPEncodeRGB(pixels.data(), width, height, width * 3, 80, &output);
  std::string result(reinterpret_cast<char*>(output), size);
  WebPFree(output);
  return result;
}

namespace detail {
inline int gif_append(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::string*>(gif->UserData);
  out->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  return length;
}

}  // namespace detail

// A GIF of `width` x `height` pixels over four colours, of `frames` images.
inline std::string make_gif(int width, int height, int frames) {
  std::string result;
  int error = 0;
  GifFileType* gif = EGifOpen(&result, detail::gif_append, &error);
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, frames > 1);
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  std::vector<GifPixelType> line(static_cast<std::size_t>(width));
  for (int frame = 0; frame < frames; ++frame) {
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>((x + y + frame) % 4);
      }
      EGifPutLine(gif, line.data(), width);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return result;
}

}  // namespace arborel::test
