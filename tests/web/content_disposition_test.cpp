/*
 * Checks the exact text of a Content-Disposition header for plain, accented and awkward file
 * names, then the percent encoding of raw bytes. Both tests run over tables of inputs with their
 * expected output, so a new case is a new row.
 */
#include "arborel/web/content_disposition.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arborel/web/percent_encoding.hpp"

namespace arborel::web {
namespace {

// `fault` names the mistake the case would catch, not the behaviour expected. It also becomes the
// test's name, so it must be unique and made of letters and digits.
struct DispositionCase {
  const char* fault;
  std::string disposition;
  std::string file_name;
  FileNameForm form;
  std::string expected;
};

class ContentDisposition : public ::testing::TestWithParam<DispositionCase> {};

TEST_P(ContentDisposition, WritesTheNameInItsForm) {
  const auto& c = GetParam();
  EXPECT_EQ(content_disposition(c.disposition, c.file_name, c.form), c.expected);
}

// The first form writes either a quoted name or an encoded one, so a single space is enough to
// switch it; the second always writes both. In the fallback each character replaced gives one
// underscore, however many bytes it has: the four bytes of the tree emoji become a single "_".
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentDisposition,
    ::testing::Values(
        DispositionCase{"PlainNameEncoded", "inline", "acte-1_v2.~/x.pdf", FileNameForm::QUOTED_OR_ENCODED,
                        "inline; filename=\"acte-1_v2.~/x.pdf\""},
        DispositionCase{"SpaceLeftInQuotes", "attachment", "acte de naissance.pdf", FileNameForm::QUOTED_OR_ENCODED,
                        "attachment; filename*=utf-8''acte%20de%20naissance.pdf"},
        DispositionCase{"AccentsNotEncodedFromUtf8", "inline", "Hélène.txt", FileNameForm::QUOTED_OR_ENCODED,
                        "inline; filename*=utf-8''H%C3%A9l%C3%A8ne.txt"},
        DispositionCase{"QuoteBreaksTheQuotedName", "attachment", "a\"b.bin", FileNameForm::QUOTED_OR_ENCODED,
                        "attachment; filename*=utf-8''a%22b.bin"},
        DispositionCase{"FallbackMissingForPlainName", "attachment", "arbre.ged", FileNameForm::FALLBACK_AND_ENCODED,
                        "attachment; filename=\"arbre.ged\"; filename*=UTF-8''arbre.ged"},
        DispositionCase{"FallbackKeepsAccentsQuestionMarkOrQuote", "attachment", "Hélène ?\".zip",
                        FileNameForm::FALLBACK_AND_ENCODED,
                        "attachment; filename=\"H_l_ne __.zip\"; filename*=UTF-8''H%C3%A9l%C3%A8ne%20%3F%22.zip"},
        DispositionCase{"FallbackCountsBytesNotCharacters", "attachment", "\xF0\x9F\x8C\xB3.ged",
                        FileNameForm::FALLBACK_AND_ENCODED,
                        "attachment; filename=\"_.ged\"; filename*=UTF-8''%F0%9F%8C%B3.ged"}),
    [](const auto& info) { return std::string(info.param.fault); });

TEST(PercentEncode, KeepsUnreservedAndAskedCharacters) {
  struct Case {
    std::string bytes, also_kept;
    bool space_as_plus;
    std::string expected;
  };
  // With spaces written as plus signs, a real plus must become %2B to stay distinct. The last row
  // gives its length because a plain literal would end at the zero byte.
  const std::vector<Case> cases{
      {"aZ09_.-~", "", false, "aZ09_.-~"},
      {"a b+c&d=e", "", true, "a+b%2Bc%26d%3De"},
      {"a b", "", false, "a%20b"},
      {"/a b/é%?", ":/%?", false, "/a%20b/%C3%A9%?"},
      {std::string("\xff\0", 2), "", false, "%FF%00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(c.bytes, c.also_kept, c.space_as_plus), c.expected) << c.bytes;
  }
}

}  // namespace
}  // namespace arborel::web
