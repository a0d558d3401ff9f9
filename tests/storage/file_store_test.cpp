/*
 * Drives the file store, the bounded upload reader and the choice of delivery headers through
 * their edge cases. Sources of bytes that are short, endless or failing go into save or
 * read_upload, and the tests then look at the bytes on disk, the error text and whether a partial
 * file stayed behind. Names returned by save feed path_of and delete_file, which are also given
 * names that point elsewhere. The last part maps recorded media types to the way a document is
 * served.
 */
#include "arborel/storage/file_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "arborel/base/errors.hpp"
#include "arborel/base/identifiers.hpp"
#include "arborel/storage/document_delivery.hpp"
#include "support/error_messages.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::storage {
namespace {
namespace fs = std::filesystem;

using test::TemporaryDirectory;

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists. Binary mode keeps the bytes unchanged.
std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Directory order is unspecified, so the vector suits comparisons with no name or a single one, as
// in the tests below; more names would need sorting. Sub-folders are not entered.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// A source that hands out `content` at most `piece` bytes per call, and counts
// what it served.
struct DribblingSource {
  std::string content;
  std::size_t piece;
  std::size_t served = 0;

  // The returned function holds a pointer to this object, which must outlive it and stay in place.
  // Each call copies the smallest of the capacity, the piece and what is left, so 5000 bytes in
  // pieces of 7 take 714 full calls, one of 2 bytes, then 0 for the end.
  ByteSource source() {
    return [this](char* buffer, std::size_t capacity) {
      std::size_t count = std::min({capacity, piece, content.size() - served});
      std::copy_n(content.data() + served, count, buffer);
      served += count;
      return count;
    };
  }
};

// An endless stream of 'a', counting what it served.
ByteSource endless(std::size_t& served) {
  // It never returns 0 for a non-empty buffer, so a reader stops only through its own limit. The
  // counter is held by reference and must outlive the source.
  return [&served](char* buffer, std::size_t capacity) {
    std::fill_n(buffer, capacity, 'a');
    served += capacity;
    return capacity;
  };
}

class FileStoreTest : public ::testing::Test {
 protected:
  // Comes before the store because members are built in order: the store's path starts from this
  // folder, and neither "profiles" nor "one" exists until the store makes them.
  TemporaryDirectory folder{"arborel-files"};
  FileStore store{folder.path() / "profiles" / "one" / "files"};
};

TEST_F(FileStoreTest, ConstructorMakesTheFolderWithItsParents) {
  EXPECT_TRUE(fs::is_directory(store.directory()));
  FileStore again(store.directory());  // an existing folder is accepted
  EXPECT_EQ(again.directory(), store.directory());
}

struct SuffixCase {
  const char* name;
  std::string suffix;
  std::string stored;
};

// GoogleTest finds this overload by the argument's type and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const SuffixCase& c, std::ostream* out) { *out << c.name; }

class SaveSuffix : public FileStoreTest, public ::testing::WithParamInterface<SuffixCase> {};

TEST_P(SaveSuffix, StoresUnderARandomNameAndTheCleanedSuffix) {
  std::string content = "contenu";
  std::string name = store.save(source_of(content), GetParam().suffix, MAXIMUM_DOCUMENT_BYTES);
  // Stops the test here when the name is too short, since substr(32) below would throw on fewer
  // than 32 characters.
  ASSERT_GE(name.size(), 32u);
  EXPECT_TRUE(arborel::is_identifier(name.substr(0, 32))) << name;
  EXPECT_EQ(name.substr(32), GetParam().stored);
  EXPECT_EQ(read_file(store.directory() / name), content);
  // The stored file must be the sole entry, so a temporary name left over from the save would fail
  // here.
  EXPECT_EQ(names_in(store.directory()), std::vector<std::string>{name});
}

// A suffix is either stored whole in lower case or dropped whole, without trimming to its good
// part. The length limit counts characters, dot included: ".abcdefghi" has 10 and stays,
// ".abcdefghij" has 11 and goes, while a dot and eight "é" take 17 bytes but 9 characters and
// stay. Letters and digits of other scripts pass; spaces, slashes, dashes, NUL bytes, invalid
// UTF-8 and dots alone do not. Nothing adds a missing dot. Lower-casing follows full Unicode
// rules, so "İ" becomes two code points and a closing sigma takes its final form.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveSuffix,
    ::testing::Values(SuffixCase{"upper_case_suffix_is_kept_as_given", ".PDF", ".pdf"},
                      SuffixCase{"inner_dot_is_refused", ".tar.gz", ".tar.gz"},
                      SuffixCase{"ten_characters_are_refused", ".abcdefghi", ".abcdefghi"},
                      SuffixCase{"eleven_characters_are_kept", ".abcdefghij", ""},
                      SuffixCase{"space_is_kept", ".p df", ""}, SuffixCase{"slash_reaches_the_path", "./../x", ""},
                      SuffixCase{"dash_is_kept", ".tar-gz", ""}, SuffixCase{"question_mark_is_kept", ".pdf?", ""},
                      SuffixCase{"empty_suffix_adds_something", "", ""}, SuffixCase{"dots_alone_are_kept", "...", ""},
                      SuffixCase{"missing_dot_is_added", "pdf", "pdf"},
                      SuffixCase{"accented_letters_are_refused", ".ÉTÉ", ".été"},
                      SuffixCase{"letters_of_another_script_are_refused", ".ΦΩΤΟ", ".φωτο"},
                      SuffixCase{"final_sigma_is_not_lower_cased_fully", ".ΟΔΟΣ", ".οδος"},
                      SuffixCase{"dotted_capital_i_is_lower_cased_simply", ".İ", ".i\u0307"},
                      SuffixCase{"digits_of_another_script_are_refused", ".\u0663\u0665", ".\u0663\u0665"},
                      SuffixCase{"length_is_counted_in_bytes", ".éééééééé", ".éééééééé"},
                      SuffixCase{"invalid_utf8_is_kept", std::string(".\xff\xfe"), ""},
                      SuffixCase{"nul_byte_is_kept", std::string(".a\0b", 4), ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
  const char* name;
  std::size_t maximum_bytes;
  std::string message;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class LimitMessage : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitMessage, NamesTheLimitInWholeMebibytes) {
  EXPECT_EQ(upload_too_large_message(GetParam().maximum_bytes), GetParam().message);
}

// The limit is divided by 1048576 and rounded down: 1048575 bytes give 0, and 3 * 1048576 - 1 =
// 3145727 bytes give 2, not 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, LimitMessage,
    ::testing::Values(
        LimitCase{"photo_limit_is_not_ten", MAXIMUM_PHOTO_BYTES, "Fichier trop volumineux (maximum 10 Mo)."},
        LimitCase{"document_limit_is_not_fifty", MAXIMUM_DOCUMENT_BYTES, "Fichier trop volumineux (maximum 50 Mo)."},
        LimitCase{"limit_under_a_mebibyte_is_rounded_up", 1048575, "Fichier trop volumineux (maximum 0 Mo)."},
        LimitCase{"limit_is_rounded_to_nearest", 3 * 1048576 - 1, "Fichier trop volumineux (maximum 2 Mo)."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileStoreTest, SaveAcceptsExactlyTheLimitAndRefusesOneByteMoreLeavingNoFile) {
  std::string content(1000, 'x');
  std::string name = store.save(source_of(content), ".txt", 1000);
  EXPECT_EQ(read_file(store.path_of(name)), content);
  // Clears the folder so that the emptiness check at the end speaks of the refused save alone.
  store.delete_file(name);

  content += 'y';
  // The content now has 1001 bytes against a limit of 1000. The message says 0 because 1000 bytes
  // are less than one whole mebibyte.
  EXPECT_EQ(test::message_of<DomainError>([&] { store.save(source_of(content), ".txt", 1000); }),
            "Fichier trop volumineux (maximum 0 Mo).");
  EXPECT_TRUE(names_in(store.directory()).empty());
}

TEST_F(FileStoreTest, SaveCopiesAcrossManyPiecesAndShortReads) {
  std::string content;
  // Since 7 is odd, the pattern runs through all 256 byte values before repeating, NUL and line
  // ends included, so text handling or a shifted piece would show. The extra 12345 bytes make the
  // last chunk a partial one.
  for (std::size_t i = 0; i < 2 * COPY_CHUNK_BYTES + 12345; ++i) content += static_cast<char>(i * 7 % 256);
  DribblingSource dribble{content, 300000};
  std::string name = store.save(dribble.source(), ".bin", MAXIMUM_DOCUMENT_BYTES);
  EXPECT_EQ(read_file(store.path_of(name)), content);

  // A short read is not the end of the stream.
  DribblingSource trickle{"abcdef", 1};
  // Six one-byte reads reach the limit of 6 exactly. Only a return of 0 ends the stream, so a loop
  // that stopped at the first partly filled buffer would store "a".
  EXPECT_EQ(read_file(store.path_of(store.save(trickle.source(), "", 6))), "abcdef");
}

TEST_F(FileStoreTest, SaveStopsAnEndlessStreamAtTheLimitAndRemovesThePartialFile) {
  std::size_t served = 0;
  EXPECT_THROW(store.save(endless(served), ".bin", COPY_CHUNK_BYTES + 10), DomainError);
  // The limit lies 10 bytes into the second chunk, so save may ask for two full chunks at most
  // before it refuses.
  EXPECT_LE(served, 2 * COPY_CHUNK_BYTES);
  EXPECT_TRUE(names_in(store.directory()).empty());
}

TEST_F(FileStoreTest, SaveOfAnEmptyStreamStoresAnEmptyFile) {
  // A limit of 0 still accepts a stream without bytes: nothing exceeds it, and the result is a
  // real file of size 0.
  std::string name = store.save(source_of(std::string_view()), ".txt", 0);
  EXPECT_EQ(fs::file_size(store.path_of(name)), 0u);
}

TEST_F(FileStoreTest, FailingSourceLeavesNoPartialFileAndItsErrorPasses) {
  std::size_t calls = 0;
  ByteSource failing = [&calls](char* buffer, std::size_t capacity) -> std::size_t {
    // The first two calls fill the buffer completely, so the copy is already under way when the
    // third one fails and there is something to clean up.
    if (++calls > 2) throw std::runtime_error("connexion perdue");
    std::fill_n(buffer, capacity, 'z');
    return capacity;
  };
  try {
    store.save(failing, ".bin", MAXIMUM_DOCUMENT_BYTES);
    // Reached only if save returns normally. FAIL records the failure and returns from the test
    // instead of throwing, so the handler below cannot catch it.
    FAIL() << "the source's failure was swallowed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "connexion perdue");
  }
  EXPECT_TRUE(names_in(store.directory()).empty());
}

TEST_F(FileStoreTest, SaveReadsAStandardStream) {
  std::istringstream stream("données du fichier");
  EXPECT_EQ(read_file(store.path_of(store.save(source_of(stream), ".txt", 100))), "données du fichier");
}

TEST(ReadUpload, ReturnsTheWholeStreamUpToTheLimit) {
  DribblingSource dribble{std::string(5000, 'q'), 7};
  EXPECT_EQ(read_upload(dribble.source(), 5000), std::string(5000, 'q'));
  // An empty stream under a limit of 0 gives an empty string, not an error.
  EXPECT_EQ(read_upload(source_of(std::string_view()), 0), "");
}

TEST(ReadUpload, RefusesOneByteOverTheLimit) {
  std::string content(5001, 'q');
  EXPECT_EQ(test::message_of<DomainError>([&] { read_upload(source_of(content), 5000); }),
            "Fichier trop volumineux (maximum 0 Mo).");
}

TEST(ReadUpload, NeverReadsMoreThanOneBytePastTheLimit) {
  std::size_t served = 0;
  EXPECT_THROW(read_upload(endless(served), MAXIMUM_PHOTO_BYTES), DomainError);
  // Reading one byte past the limit is what tells a stream that is too long from one that just
  // fits. The source fills whatever capacity it is offered, so the exact count shows that the last
  // request was cut to the bytes still allowed plus that one.
  EXPECT_EQ(served, MAXIMUM_PHOTO_BYTES + 1);
}

TEST_F(FileStoreTest, PathOfGivesTheStoredFile) {
  std::string name = store.save(source_of("photo"), ".jpg", 100);
  EXPECT_EQ(store.path_of(name), store.directory() / name);
}

struct UnsafeNameCase {
  const char* name;
  // A function rather than a string, because several names are built from the store's folder or
  // from the random name that save returns in SetUp.
  std::function<std::string(const FileStore&, const std::string& stored)> file_name;
};

void PrintTo(const UnsafeNameCase& c, std::ostream* out) { *out << c.name; }

class UnsafeName : public FileStoreTest, public ::testing::WithParamInterface<UnsafeNameCase> {
 protected:
  // Gives the bad names real targets: a stored file, a file of the same name in a sub-folder, and
  // one outside the store with a link to it. A refusal then comes from the form of the name and
  // not from a target that happens to be absent.
  void SetUp() override {
    stored = store.save(source_of("secret"), ".txt", 100);
    fs::create_directories(store.directory() / "sub");
    std::ofstream(store.directory() / "sub" / stored) << "inside a sub-folder";
    std::ofstream(folder.path() / "outside.txt") << "outside the store";
    fs::create_symlink(folder.path() / "outside.txt", store.directory() / "link.txt");
  }
  std::string stored;
};

TEST_P(UnsafeName, PathOfRefusesItWithFileMissing) {
  // The error text is expected to be the requested name itself. Without a NUL, find returns npos
  // and substr keeps the whole name; for the stored name followed by "\0.png", the comparison ends
  // at the stored name.
  std::string name = GetParam().file_name(store, stored);
  // what() is a C string: a NUL byte ends it.
  EXPECT_EQ(test::message_of<FileMissing>([&] { store.path_of(name); }), name.substr(0, name.find('\0')));
}

TEST_P(UnsafeName, DeleteFileLeavesEveryFileInPlace) {
  std::string name = GetParam().file_name(store, stored);
  // Either outcome is accepted, a quiet return or a filesystem error, because the checks on the
  // files decide. An exception of another type still fails the test.
  try {
    store.delete_file(name);
  } catch (const fs::filesystem_error&) {
    // A folder's name is refused loudly; nothing was removed either way.
  }
  EXPECT_EQ(read_file(store.directory() / stored), "secret");
  EXPECT_EQ(read_file(store.directory() / "sub" / stored), "inside a sub-folder");
  EXPECT_EQ(read_file(folder.path() / "outside.txt"), "outside the store");
  EXPECT_TRUE(fs::is_directory(store.directory() / "sub"));
}

// Several names lead to something that exists: the empty name and "." to the store's folder, ".."
// to its parent, and "../files/" or the absolute path back to the stored file itself. They are
// refused all the same, so a name must be a plain entry of the folder. The NUL case passes a
// length of 5 because the literal would otherwise stop at its first byte; a C file call given that
// name would see just the stored file. The last case is well formed but names no file.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeName,
    ::testing::Values(
        UnsafeNameCase{"empty_name_is_followed", [](auto&, auto&) { return std::string(); }},
        UnsafeNameCase{"single_dot_is_followed", [](auto&, auto&) { return std::string("."); }},
        UnsafeNameCase{"two_dots_are_followed", [](auto&, auto&) { return std::string(".."); }},
        UnsafeNameCase{"sub_folder_path_back_into_the_store_is_followed",
                       [](auto&, const std::string& stored) { return "sub/" + stored; }},
        UnsafeNameCase{"parent_path_is_followed",
                       [](auto&, const std::string& stored) { return "../files/" + stored; }},
        UnsafeNameCase{
            "absolute_path_is_followed",
            [](const FileStore& store, const std::string& stored) { return (store.directory() / stored).string(); }},
        UnsafeNameCase{"trailing_slash_is_followed", [](auto&, const std::string& stored) { return stored + "/"; }},
        UnsafeNameCase{"folder_name_is_followed", [](auto&, auto&) { return std::string("sub"); }},
        UnsafeNameCase{"nul_byte_truncation_is_followed",
                       [](auto&, const std::string& stored) { return stored + std::string("\0.png", 5); }},
        UnsafeNameCase{"unknown_name_is_followed", [](auto&, auto&) { return arborel::generate_identifier(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileStoreTest, PathOfRefusesALinkLeadingOutOfTheStore) {
  std::ofstream(folder.path() / "outside.txt") << "outside";
  fs::create_symlink(folder.path() / "outside.txt", store.directory() / "link.txt");
  // The name is plain and the link sits inside the folder with an existing target, so the refusal
  // depends on where the link leads.
  EXPECT_THROW(store.path_of("link.txt"), FileMissing);
}

TEST_F(FileStoreTest, DeleteFileRemovesTheStoredFileAndIgnoresAMissingOne) {
  std::string kept = store.save(source_of("kept"), ".txt", 100);
  std::string removed = store.save(source_of("removed"), ".txt", 100);
  store.delete_file(removed);
  EXPECT_THROW(store.path_of(removed), FileMissing);
  // Deleting the same name twice is allowed: a missing file counts as already removed, so callers
  // may repeat a deletion.
  EXPECT_NO_THROW(store.delete_file(removed));
  EXPECT_EQ(names_in(store.directory()), std::vector<std::string>{kept});
}

TEST_F(FileStoreTest, DeleteFileRefusesAFolderName) {
  fs::create_directories(store.directory() / "sub");
  // The folder is empty on purpose: std::filesystem::remove would delete an empty directory
  // without an error, so the store has to check the kind of entry before removing it.
  EXPECT_THROW(store.delete_file("sub"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(store.directory() / "sub"));
}

// ---- Document delivery -------------------------------------------------------

struct DeliveryCase {
  const char* name;
  std::string recorded;
  // Compared as a whole, so the content type, the disposition and the optional policy must all
  // match.
  FileDelivery delivery;
};

void PrintTo(const DeliveryCase& c, std::ostream* out) { *out << c.name; }

class DocumentDelivery : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(DocumentDelivery, FollowsTheTableOfHarmlessTypes) {
  EXPECT_EQ(get_document_delivery(GetParam().recorded), GetParam().delivery);
}

const std::string POLICY(SHOWN_FILE_CONTENT_SECURITY_POLICY);
// Defined after POLICY, which it copies: constants of one source file are initialised from top to
// bottom. The charset is fixed, whatever the recorded type declares.
const FileDelivery TEXT{"text/plain; charset=utf-8", FileDisposition::INLINE, POLICY};
const FileDelivery DOWNLOAD{"application/octet-stream", FileDisposition::ATTACHMENT, POLICY};

// The type is matched without parameters, outer blanks or case: "  IMAGE/PNG \t" is served as
// image/png. Plain text, CSV and Markdown become plain UTF-8 text even when latin-1 was recorded.
// PNG, JPEG, GIF, WebP and PDF are shown inline, PDF alone without a policy. Types outside that
// table, such as HTML, SVG or the inexact image/jpg, are sent as octet-stream attachments; so is
// ";text/plain", where nothing stands before the semicolon.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentDelivery,
    ::testing::Values(DeliveryCase{"csv_with_charset_is_not_text", "TEXT/CSV; charset=latin-1", TEXT},
                      DeliveryCase{"markdown_is_not_text", "text/markdown", TEXT},
                      DeliveryCase{"plain_text_keeps_its_charset", "text/plain;charset=iso-8859-1", TEXT},
                      DeliveryCase{"spaced_upper_case_png_is_downloaded",
                                   "  IMAGE/PNG \t",
                                   {"image/png", FileDisposition::INLINE, POLICY}},
                      DeliveryCase{"jpeg_is_downloaded", "image/jpeg", {"image/jpeg", FileDisposition::INLINE, POLICY}},
                      DeliveryCase{"gif_is_downloaded", "image/gif", {"image/gif", FileDisposition::INLINE, POLICY}},
                      DeliveryCase{"webp_is_downloaded", "image/webp", {"image/webp", FileDisposition::INLINE, POLICY}},
                      DeliveryCase{"pdf_gets_a_sandbox",
                                   "application/pdf; version=1.7",
                                   {"application/pdf", FileDisposition::INLINE, std::nullopt}},
                      DeliveryCase{"html_is_shown", "text/html", DOWNLOAD},
                      DeliveryCase{"svg_is_shown", "image/svg+xml", DOWNLOAD},
                      DeliveryCase{"bmp_is_shown", "image/bmp", DOWNLOAD},
                      DeliveryCase{"misspelt_jpeg_is_shown", "image/jpg", DOWNLOAD},
                      DeliveryCase{"empty_type_is_shown", "", DOWNLOAD},
                      DeliveryCase{"parameters_alone_are_shown", ";text/plain", DOWNLOAD}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace arborel::storage
