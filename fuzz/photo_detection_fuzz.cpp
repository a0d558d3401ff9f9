// Fuzz target: photo recognition on any bytes. It never throws, and what it
// accepts is one of the known suffixes, recognised again from the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "arborel/storage/photo.hpp"

using namespace arborel::storage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view content(reinterpret_cast<const char*>(data), size);
  auto suffix = detect_photo_suffix(content);
  if (!suffix) return 0;
  bool known = false;
  for (const auto& [format, known_suffix] : PHOTO_FORMAT_SUFFIXES) known = known || *suffix == known_suffix;
  if (!known || detect_photo_suffix(content) != suffix) std::abort();
  return 0;
}
