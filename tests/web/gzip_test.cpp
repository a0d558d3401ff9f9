// Pieces of a gzip stream: compressed one by one, joined without compressing
// again, and kept for as long as the answer they make up.
#include "arborel/web/gzip.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/http_client.hpp"

namespace arborel::web {
namespace {

struct PieceCase {
  const char* name;
  std::vector<std::string> texts;
};

void PrintTo(const PieceCase& piece_case, std::ostream* out) { *out << piece_case.name; }

std::string repeated(std::string_view unit, std::size_t times) {
  std::string text;
  text.reserve(unit.size() * times);
  for (std::size_t at = 0; at < times; ++at) text += unit;
  return text;
}

std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string text(size, '\0');
  for (auto& byte : text) byte = static_cast<char>(generator());
  return text;
}

std::vector<PieceCase> piece_cases() {
  const std::string node = R"({"identifier":"0f3a","first_name":"Jeanne","last_name":"Dupont"},)";
  return {
      {"Empty", {""}},
      {"OneShortText", {R"({"persons":[)"}},
      {"ManyNodes", {R"({"persons":[)", repeated(node, 20000), repeated(node, 3), R"(]})"}},
      {"EmptyBetween", {"avant", "", "après"}},
      {"Incompressible", {random_bytes(300000, 7), "fin"}},
  };
}

class GzipPieces : public testing::TestWithParam<PieceCase> {};

// A piece is kept beside thousands of others: it holds its compressed bytes,
// not the room a compression of the whole text was first given.
TEST_P(GzipPieces, JoinedPiecesInflateToTheTextsAndEachKeepsOnlyItsBytes) {
  std::vector<GzipPiece> pieces;
  pieces.reserve(GetParam().texts.size());
  std::string whole;
  for (const auto& text : GetParam().texts) {
    pieces.push_back(gzip_piece(text));
    whole += text;
    const auto& piece = pieces.back();
    EXPECT_EQ(piece.size, text.size());
    EXPECT_LE(piece.deflated.capacity(), std::max<std::size_t>(piece.deflated.size(), 15) + 16)
        << "a piece of " << text.size() << " bytes compressed to " << piece.deflated.size();
  }
  std::vector<const GzipPiece*> joined;
  joined.reserve(pieces.size());
  for (const auto& piece : pieces) joined.push_back(&piece);
  EXPECT_TRUE(test::gunzip(gzip_of_pieces(joined)) == whole);
}

// Each piece inflates on its own to its text; bytes of another length or
// cut short are refused.
TEST_P(GzipPieces, EachPieceInflatesToItsTextAlone) {
  for (const auto& text : GetParam().texts) {
    const auto piece = gzip_piece(text);
    EXPECT_TRUE(inflated_piece(piece) == text) << text.size() << " bytes";
    if (text.empty()) continue;
    auto longer = piece;
    ++longer.size;
    EXPECT_THROW(inflated_piece(longer), std::runtime_error);
    // (A short text may lose no more than its closing flush.)
    if (text.size() < 1000) continue;
    auto cut = piece;
    cut.deflated.resize(cut.deflated.size() / 2);
    EXPECT_THROW(inflated_piece(cut), std::runtime_error);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, GzipPieces, testing::ValuesIn(piece_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace arborel::web
