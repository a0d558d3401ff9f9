// Zip archives built byte by byte for the tests: stored or deflated entries
// with any name (duplicates, code page 437 or flagged UTF-8), and declared
// sizes or checksums that may lie.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace arborel::test {

struct ZipItem {
  std::string name;     // the stored bytes of the name
  std::string content;  // stored uncompressed
  bool utf8_flag = true;
  std::int64_t declared_size = -1;  // -1: the true size
  bool bad_checksum = false;
  bool deflated = false;  // the data deflated; the declared size is still that of `content`
};

// `content` as raw deflate data, the form a zip entry holds it in.
inline std::string deflate_raw(const std::string& content) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// The bytes of an archive holding `items` in order.
inline std::string make_zip(const std::vector<ZipItem>& items) {
  std::string out;
  std::string directory;
  for (const auto& item : items) {
    auto offset = static_cast<std::uint32_t>(out.size());
    std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(item.content.data()), static_cast<uInt>(item.content.size())));
    if (item.bad_checksum) crc ^= 1;
    auto size = static_cast<std::uint32_t>(item.declared_size < 0 ? item.content.size() : item.declared_size);
    std::string data = item.deflated ? deflate_raw(item.content) : item.content;
    auto data_size = item.deflated ? static_cast<std::uint32_t>(data.size()) : size;
    std::uint32_t flags = item.utf8_flag ? 0x0800 : 0;
    auto header = [&](std::string& target, bool central) {
      put32(target, central ? 0x02014b50 : 0x04034b50);
      if (central) put16(target, 20);
      put16(target, 20);
      put16(target, flags);
      put16(target, item.deflated ? 8 : 0);  // deflated or stored
      put16(target, 0);
      put16(target, 0x21);
      put32(target, crc);
      put32(target, data_size);
      put32(target, size);
      put16(target, static_cast<std::uint32_t>(item.name.size()));
      put16(target, 0);
      if (central) {
        put16(target, 0);
        put16(target, 0);
        put16(target, 0);
        put32(target, 0);
        put32(target, offset);
      }
      target += item.name;
    };
    header(out, false);
    out += data;
    header(directory, true);
  }
  auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(items.size()));
  put16(out, static_cast<std::uint32_t>(items.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

}  // namespace arborel::test
