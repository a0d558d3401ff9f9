// Recognising an uploaded photo near the upload limit: the cost is a walk
// over the file's bytes, never a decoding of its pixels.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "arborel/storage/photo.hpp"
#include "support/test_images.hpp"

namespace arborel::storage {
namespace {

constexpr int WIDTH = 4000;
constexpr int HEIGHT = 3000;

// Noise compresses badly, so the files come near the photo limit. The JPEG
// repeats one row of noise on every row.
const std::string& large_jpeg() {
  static const std::string jpeg = test::make_jpeg(
      WIDTH, HEIGHT, false,
      [](std::size_t size) {
        auto row = test::noise(std::size_t{WIDTH} * 3);
        std::vector<unsigned char> pixels;
        pixels.reserve(size);
        while (pixels.size() < size) pixels.insert(pixels.end(), row.begin(), row.end());
        return pixels;
      },
      60);
  return jpeg;
}

const std::string& large_png() {
  static const std::string png = test::make_png(1800, 1800, PNG_COLOR_TYPE_RGB, test::noise, 1);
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
