/*
 * Checks that detect_photo_suffix tells an image's format from its bytes alone, giving .jpg, .png,
 * .webp or .gif, and gives nullopt for content it refuses. The images are encoded small by shared
 * helpers and then altered in memory: header fields rewritten to claim another size, ends cut off,
 * single bytes changed. Each PhotoCase carries a function that makes the content, and one
 * parameterised test compares the detector's answer with the case's suffix, so that member alone
 * decides what passes. The two tests at the end go through every shorter length and every byte of
 * five sample images.
 */
#include "arborel/storage/photo.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_images.hpp"

namespace arborel::storage {
namespace {

// ---- Small real images, made with the reference libraries -----------------

using test::make_jpeg;
using test::make_png;

using test::make_gif;
using test::make_webp;

// ---- Header surgery: the same files claiming other dimensions --------------

void put_big_endian(std::string& bytes, std::size_t offset, std::uint32_t value, int width) {
  // The highest byte goes first: with a width of 2, 0xFFF0 is written as FF then F0. Bits above
  // the given width are dropped without notice, and the offset is not checked, so the caller must
  // leave room for all the bytes.
  for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
}

// GIF and RIFF store the low byte first, so 8192 (0x2000) becomes 00 20. The value must fit in 16
// bits, as higher bits are lost.
void put_little_endian_16(std::string& bytes, std::size_t offset, std::uint32_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

// Rewrites a PNG chunk's checksum after its data was changed.
void fix_png_crc(std::string& png, std::size_t chunk_offset) {
  // A PNG chunk is a four-byte big-endian length, a four-byte type, the data, then the checksum.
  // The length counts the data only. The casts to unsigned char keep bytes from 0x80 up from being
  // sign-extended into the other bytes.
  auto length = static_cast<std::size_t>(
      static_cast<unsigned char>(png[chunk_offset]) << 24 | static_cast<unsigned char>(png[chunk_offset + 1]) << 16 |
      static_cast<unsigned char>(png[chunk_offset + 2]) << 8 | static_cast<unsigned char>(png[chunk_offset + 3]));
  // The checksum covers the type and the data but not the length field, hence the start at 4 and
  // the four extra bytes. For the header chunk at offset 8, whose data is 13 bytes, that is 17
  // bytes from offset 12, with the result stored at offset 29.
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + chunk_offset + 4), static_cast<uInt>(length + 4));
  put_big_endian(png, chunk_offset + 8 + length, static_cast<std::uint32_t>(crc), 4);
}

// The header chunk follows the eight signature bytes, which puts its width at 16 and its height at
// 20. The checksum is made to match again so that a refusal comes from the claimed size and not
// from a damaged chunk.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
  std::string png = make_png(3, 2, PNG_COLOR_TYPE_RGB);
  put_big_endian(png, 16, width, 4);
  put_big_endian(png, 20, height, 4);
  fix_png_crc(png, 8);
  return png;
}

// Gives the offset of the 0xFF that opens the first segment with this marker. It starts at 2,
// after the start-of-image marker, and steps by each segment's length, which counts its own two
// bytes but not the two of the marker. The walk holds only for segments before the compressed
// scan, which has no length to step over.
std::size_t find_segment(const std::string& jpeg, unsigned char marker) {
  std::size_t i = 2;
  while (static_cast<unsigned char>(jpeg.at(i + 1)) != marker) {
    i += 2 + (static_cast<unsigned char>(jpeg[i + 2]) << 8 | static_cast<unsigned char>(jpeg[i + 3]));
  }
  return i;
}

// Marker 0xC0 opens a baseline frame: two marker bytes, two of length, one of sample precision,
// then the height and the width. The height therefore comes first, at 5, and the width at 7. Both
// are 16-bit fields.
std::string jpeg_claiming(std::uint32_t width, std::uint32_t height) {
  std::string jpeg = make_jpeg(8, 8, false);
  std::size_t frame = find_segment(jpeg, 0xC0);
  put_big_endian(jpeg, frame + 5, height, 2);
  put_big_endian(jpeg, frame + 7, width, 2);
  return jpeg;
}

// A lossless WebP keeps its size in the 28 bits after the signature byte 0x2f.
std::string webp_claiming(std::uint32_t width, std::uint32_t height) {
  // Twelve bytes of RIFF header, eight of chunk header and the signature byte come before the size
  // field, so it starts at 21. It is little-endian, which is why the loop reads its four bytes
  // from the last to the first.
  std::string webp = make_webp(4, 4, true);
  std::size_t bits = 21;
  std::uint32_t field = 0;
  for (int i = 3; i >= 0; --i) field = field << 8 | static_cast<unsigned char>(webp[bits + i]);
  // Width and height are each stored less one in 14 bits, so both must lie between 1 and 16384. A
  // width of 8192 is kept as 8191 in the low bits, and a height of 10922 as 10921 shifted by 14.
  // The mask keeps the top four bits, which are not part of the size.
  field = (field & ~0x0FFFFFFFu) | (width - 1) | (height - 1) << 14;
  for (int i = 0; i < 4; ++i) webp[bits + i] = static_cast<char>(field >> (8 * i));
  return webp;
}

// The screen size follows the six bytes of the GIF signature and version, width first. The frame's
// own descriptor further on keeps its 4 x 4.
std::string gif_claiming(std::uint32_t width, std::uint32_t height) {
  std::string gif = make_gif(4, 4, 1);
  put_little_endian_16(gif, 6, width);
  put_little_endian_16(gif, 8, height);
  return gif;
}

// The count must not exceed the size: the subtraction would wrap round and substr would then give
// back the whole string.
std::string without_last(const std::string& bytes, std::size_t count) { return bytes.substr(0, bytes.size() - count); }

// Works on its own copy, so a sample can be damaged again and again from the same content. An
// offset past the end throws instead of writing outside the string.
std::string with_byte(std::string bytes, std::size_t offset, unsigned char value) {
  bytes.at(offset) = static_cast<char>(value);
  return bytes;
}

// The length 28 is passed because the literal holds zero bytes, at which a plain C string would
// end. The parts add up to 2 + 28 + 24 + 16 = 70 bytes.
std::string tiny_bmp() {
  std::string bmp = "BM";
  bmp += std::string("\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0", 28);
  bmp += std::string(24, '\0');
  bmp += std::string(16, '\x7f');
  return bmp;
}

// ---- Accepted images --------------------------------------------------------

struct PhotoCase {
  std::string name;
  // Called in the test body, so the image is encoded when its own test runs and not while the
  // cases are being registered.
  std::function<std::string()> make;
  // The exact answer expected; nullopt means that the content must be refused.
  std::optional<std::string> suffix;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages in place
// of the object's raw bytes.
void PrintTo(const PhotoCase& c, std::ostream* out) { *out << c.name; }

class DetectPhotoSuffix : public ::testing::TestWithParam<PhotoCase> {};

TEST_P(DetectPhotoSuffix, GivesTheSuffixOfTheContentOrNone) {
  EXPECT_EQ(detect_photo_suffix(GetParam().make()), GetParam().suffix);
}

// GoogleTest needs names that are unique within one instantiation and made of letters, digits and
// underscores only.
std::string case_name(const ::testing::TestParamInfo<PhotoCase>& info) { return info.param.name; }

// Every case here expects a suffix. The last one adds seven bytes after a complete JPEG, which
// must still be taken as .jpg.
INSTANTIATE_TEST_SUITE_P(
    RealImages, DetectPhotoSuffix,
    ::testing::Values(
        PhotoCase{"jpeg_in_colour_is_not_recognised", [] { return make_jpeg(17, 9, false); }, ".jpg"},
        PhotoCase{"jpeg_in_grey_is_not_recognised", [] { return make_jpeg(5, 31, true); }, ".jpg"},
        PhotoCase{"png_rgb_is_not_recognised", [] { return make_png(7, 3, PNG_COLOR_TYPE_RGB); }, ".png"},
        PhotoCase{"png_grey_alpha_is_not_recognised", [] { return make_png(2, 9, PNG_COLOR_TYPE_GRAY_ALPHA); }, ".png"},
        PhotoCase{"webp_lossy_is_not_recognised", [] { return make_webp(13, 11, false); }, ".webp"},
        PhotoCase{"webp_lossless_is_not_recognised", [] { return make_webp(6, 6, true); }, ".webp"},
        PhotoCase{"gif_is_not_recognised", [] { return make_gif(5, 4, 1); }, ".gif"},
        PhotoCase{"animated_gif_is_not_recognised", [] { return make_gif(3, 3, 3); }, ".gif"},
        PhotoCase{"trailing_bytes_after_a_jpeg_refuse_it", [] { return make_jpeg(4, 4, false) + "trailer"; }, ".jpg"}),
    case_name);

// Just under the limit is 8192 x 10922 pixels, just over 8192 x 10923. The
// files are a few hundred bytes: only their headers claim the size.
INSTANTIATE_TEST_SUITE_P(
    PixelLimit, DetectPhotoSuffix,
    ::testing::Values(
        PhotoCase{"jpeg_just_under_the_limit_is_refused", [] { return jpeg_claiming(8192, 10922); }, ".jpg"},
        PhotoCase{"jpeg_just_over_the_limit_is_accepted", [] { return jpeg_claiming(8192, 10923); }, std::nullopt},
        PhotoCase{"png_just_under_the_limit_is_refused", [] { return png_claiming(8192, 10922); }, ".png"},
        PhotoCase{"png_just_over_the_limit_is_accepted", [] { return png_claiming(8192, 10923); }, std::nullopt},
        PhotoCase{"png_of_two_billion_per_side_is_accepted", [] { return png_claiming(0x7fffffff, 0x7fffffff); },
                  std::nullopt},
        PhotoCase{"webp_just_under_the_limit_is_refused", [] { return webp_claiming(8192, 10922); }, ".webp"},
        PhotoCase{"webp_just_over_the_limit_is_accepted", [] { return webp_claiming(8192, 10923); }, std::nullopt},
        PhotoCase{"gif_just_under_the_limit_is_refused", [] { return gif_claiming(8192, 10922); }, ".gif"},
        PhotoCase{"gif_just_over_the_limit_is_accepted", [] { return gif_claiming(8192, 10923); }, std::nullopt},
        PhotoCase{"gif_frame_beyond_a_small_screen_is_not_counted",
                  [] {
                    // Screen 4 x 4, but the frame descriptor claims 65535 x 65535.
                    std::string gif = make_gif(4, 4, 1);
                    // A comma opens a frame descriptor, followed by left, top, width and height in
                    // two bytes each, so the width is at 5 and the height at 7. The search relies
                    // on no earlier byte, such as one in the colour table, having the comma's
                    // value.
                    std::size_t descriptor = gif.find(',');
                    put_little_endian_16(gif, descriptor + 5, 65535);
                    put_little_endian_16(gif, descriptor + 7, 65535);
                    return gif;
                  },
                  std::nullopt}),
    case_name);

// Every case here expects nullopt. Some contents are of other formats or no image at all, the rest
// are one of the four formats with a single part broken. The cuts match whole parts: 12 bytes are
// the PNG end chunk, 2 the JPEG end marker, 1 the GIF trailer. Literals with zero bytes carry an
// explicit length, as they would otherwise stop at the first zero.
INSTANTIATE_TEST_SUITE_P(
    OtherContent, DetectPhotoSuffix,
    ::testing::Values(
        PhotoCase{"empty_content_is_accepted", [] { return std::string(); }, std::nullopt},
        PhotoCase{"plain_text_is_accepted", [] { return std::string("ceci n'est pas une image"); }, std::nullopt},
        PhotoCase{"svg_is_accepted",
                  [] { return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>"); },
                  std::nullopt},
        PhotoCase{"bmp_is_accepted", tiny_bmp, std::nullopt},
        PhotoCase{"tiff_is_accepted", [] { return std::string("II*\0\x08\0\0\0\0\0", 10); }, std::nullopt},
        PhotoCase{"ico_is_accepted", [] { return std::string("\0\0\1\0\1\0\x10\x10\0\0", 10); }, std::nullopt},
        PhotoCase{"png_signature_alone_is_accepted", [] { return make_png(2, 2, PNG_COLOR_TYPE_RGB).substr(0, 8); },
                  std::nullopt},
        PhotoCase{"png_with_garbage_after_its_signature_is_accepted",
                  [] { return make_png(2, 2, PNG_COLOR_TYPE_RGB).substr(0, 8) + std::string(64, 'x'); }, std::nullopt},
        PhotoCase{"png_without_end_chunk_is_accepted",
                  [] { return without_last(make_png(2, 2, PNG_COLOR_TYPE_RGB), 12); }, std::nullopt},
        PhotoCase{"png_with_a_damaged_image_checksum_is_accepted",
                  [] {
                    std::string png = make_png(2, 2, PNG_COLOR_TYPE_RGB);
                    // The search finds the chunk's type, and its data begins four bytes later.
                    std::size_t data = png.find("IDAT") + 4;
                    // The XOR with a nonzero value is sure to change the byte, and the checksum is
                    // left as it was, so the two no longer agree.
                    return with_byte(png, data, static_cast<unsigned char>(png[data] ^ 0x55));
                  },
                  std::nullopt},
        PhotoCase{"png_with_a_forged_header_checksum_is_accepted",
                  [] { return with_byte(png_claiming(10, 10), 17, 0x01); }, std::nullopt},
        PhotoCase{"png_of_zero_width_is_accepted", [] { return png_claiming(0, 5); }, std::nullopt},
        PhotoCase{"jpeg_start_marker_alone_is_accepted", [] { return std::string("\xFF\xD8\xFF", 3); }, std::nullopt},
        PhotoCase{"jpeg_without_end_marker_is_accepted", [] { return without_last(make_jpeg(8, 8, false), 2); },
                  std::nullopt},
        PhotoCase{"jpeg_of_zero_height_is_accepted", [] { return jpeg_claiming(8, 0); }, std::nullopt},
        PhotoCase{"jpeg_with_a_segment_running_past_the_end_is_accepted",
                  [] {
                    std::string jpeg = make_jpeg(8, 8, false);
                    // The length of the Huffman table segment, two bytes after its marker, becomes
                    // 65520, far more than the whole file holds.
                    put_big_endian(jpeg, find_segment(jpeg, 0xC4) + 2, 0xFFF0, 2);
                    return jpeg;
                  },
                  std::nullopt},
        PhotoCase{"webp_container_without_image_is_accepted", [] { return std::string("RIFF\x04\0\0\0WEBP", 12); },
                  std::nullopt},
        PhotoCase{"webp_claiming_more_than_it_holds_is_accepted",
                  [] {
                    std::string webp = make_webp(4, 4, false);
                    // The RIFF size is four bytes from offset 4. Setting its lower half to 0xFFF0
                    // claims at least 65520 bytes for a 4 x 4 image.
                    put_little_endian_16(webp, 4, 0xFFF0);
                    return webp;
                  },
                  std::nullopt},
        PhotoCase{"gif_header_alone_is_accepted", [] { return std::string("GIF89a"); }, std::nullopt},
        PhotoCase{"gif_without_trailer_is_accepted", [] { return without_last(make_gif(4, 4, 1), 1); }, std::nullopt},
        PhotoCase{"gif_without_any_frame_is_accepted",
                  [] {
                    std::string gif = make_gif(4, 4, 1);
                    // Cutting before the frame and adding the trailer back leaves a GIF that is
                    // properly ended, so only the lack of a frame can cause the refusal.
                    return gif.substr(0, gif.find(',')) + ";";
                  },
                  std::nullopt},
        PhotoCase{"gif_of_zero_screen_is_accepted", [] { return gif_claiming(0, 4); }, std::nullopt}),
    case_name);

// ---- Damaged copies of real images -----------------------------------------

struct Sample {
  std::string content;
  std::string suffix;
};

// Lossy and lossless WebP store their size differently, so each has its sample, and the GIF has
// two frames. The images stay tiny because the tests below run the detector for each length or
// byte.
std::vector<Sample> samples() {
  return {{make_jpeg(9, 7, false), ".jpg"},
          {make_png(5, 3, PNG_COLOR_TYPE_RGB_ALPHA), ".png"},
          {make_webp(6, 5, false), ".webp"},
          {make_webp(6, 5, true), ".webp"},
          {make_gif(4, 3, 2), ".gif"}};
}

TEST(DetectPhotoSuffixOnDamage, EveryTruncationOfARealImageIsRefused) {
  for (const auto& sample : samples()) {
    // The whole image must be recognised first; without this, a detector that refuses everything
    // would pass the loop below.
    ASSERT_EQ(detect_photo_suffix(sample.content), sample.suffix);
    for (std::size_t length = 0; length < sample.content.size(); ++length) {
      EXPECT_EQ(detect_photo_suffix(sample.content.substr(0, length)), std::nullopt)
          << sample.suffix << " cut at " << length << " of " << sample.content.size();
    }
  }
}

// Flipping any byte never crashes and never makes one format pass for another.
TEST(DetectPhotoSuffixOnDamage, EveryCorruptedByteIsSurvived) {
  for (const auto& sample : samples()) {
    for (std::size_t offset = 0; offset < sample.content.size(); ++offset) {
      // The masks flip the lowest bit, the highest bit and all eight, so each byte is tried with
      // three wrong values.
      for (unsigned char mask : {0x01, 0x80, 0xFF}) {
        auto damaged = with_byte(sample.content, offset, static_cast<unsigned char>(sample.content[offset] ^ mask));
        auto suffix = detect_photo_suffix(damaged);
        // Either answer is allowed for a damaged file, since some bytes, such as pixel data, may
        // change without harming the structure. Only the suffix of another format fails.
        if (suffix) {
          EXPECT_EQ(*suffix, sample.suffix) << "byte " << offset;
        }
      }
    }
  }
}

}  // namespace
}  // namespace arborel::storage
