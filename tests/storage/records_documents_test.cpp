// Document records: rows, lists oldest first, updates that never move a
// document, and the stored file names of a person.
#include <gtest/gtest.h>

#include "storage/records_fixture.hpp"

namespace arborel::storage {
namespace {

using domain::Document;
using domain::Provenance;

// Checks how document records are stored, listed, updated and removed for a person, and which file
// names that person accounts for. The fixture holds one person with a photo, and document_of
// builds valid records so that a test spells out just the fields it cares about. Records go in
// through the repository and are compared whole after being read back. Failure cases also compare
// snapshots, to show that a rejected call left the rows alone.
class Documents : public RecordsTest {
 protected:
  std::string person_ = person_id("Jean", {.photo_file_name = "photo.jpg"});

  // The person and file name arguments replace whatever the fields hold. Identifier, title and
  // media type are filled in when empty, so passing an identifier on purpose makes a record that
  // stands for an already stored one.
  Document document_of(std::string person, std::string file_name, Document::Fields fields = {}) {
    if (fields.identifier.empty()) fields.identifier = arborel::generate_identifier();
    fields.person_identifier = std::move(person);
    fields.file_name = std::move(file_name);
    if (fields.title.empty()) fields.title = "Acte";
    if (fields.media_type.empty()) fields.media_type = "application/pdf";
    return Document(std::move(fields));
  }

  // Keeps the order of the list, which lets tests check sorting by comparing names.
  std::vector<std::string> files(const std::vector<Document>& documents) {
    std::vector<std::string> result;
    for (const auto& document : documents) result.push_back(document.file_name());
    return result;
  }
};

TEST_F(Documents, RecordReadsBackEqualAndListsKeepInsertionOrder) {
  auto first = document_of(person_, "b.pdf", {.source_url = "https://archives.example/1"});
  auto second = document_of(person_, "a.pdf", {.description = "", .provenance = Provenance::AI});
  // Compares addresses: the call returns a reference to its own argument, not a copy.
  EXPECT_EQ(&repository_.add_document(first), &first);
  repository_.add_document(second);
  EXPECT_EQ(repository_.get_document(first.identifier()), first);
  EXPECT_EQ(repository_.get_document(second.identifier()), second);
  // An empty description stays an empty text and does not turn into a missing one.
  EXPECT_EQ(repository_.get_document(second.identifier()).description(), "");
  // Added within the same second: the order of insertion decides.
  EXPECT_EQ(files(repository_.list_documents(person_)), (std::vector<std::string>{"b.pdf", "a.pdf"}));
  // Document names come first in list order, then the photo.
  EXPECT_EQ(repository_.file_names_of_person(person_), (std::vector<std::string>{"b.pdf", "a.pdf", "photo.jpg"}));
  auto grouped = repository_.documents_by_person();
  // Stops the test here if the map is empty, since the next line dereferences the result of find.
  ASSERT_EQ(grouped.size(), 1u);
  EXPECT_EQ(files(*grouped.find(person_)), (std::vector<std::string>{"b.pdf", "a.pdf"}));
}

TEST_F(Documents, FileNamesOfPersonLeaveOutMissingOrEmptyPhoto) {
  // A missing photo and an empty photo name both give no file, so callers never receive an empty
  // name.
  const std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> cases = {
      {std::nullopt, {}}, {"", {}}, {"portrait.png", {"portrait.png"}}};
  for (const auto& [photo, expected] : cases) {
    SCOPED_TRACE(photo.value_or("(none)"));
    auto identifier = person_id("Paul", {.photo_file_name = photo});
    EXPECT_EQ(repository_.file_names_of_person(identifier), expected);
  }
  auto ghost = arborel::generate_identifier();
  EXPECT_TRUE(repository_.list_documents(ghost).empty());
  // An unknown person is an error here, whereas list_documents above answers with an empty list.
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.file_names_of_person(ghost); }), ghost);
}

// Title, file name, media type, description and source address follow the update. The person and
// the provenance keep their stored values, even though the changed record carries Paul and USER.
TEST_F(Documents, UpdateChangesFiveFieldsOnly) {
  auto other = person_id("Paul");
  auto stored = document_of(person_, "a.pdf", {.provenance = Provenance::AI});
  repository_.add_document(stored);
  // An update that alters nothing must still find its row and succeed, not be taken for a missing
  // record.
  EXPECT_EQ(&repository_.update_document(stored), &stored) << "the stored values again";
  auto changed = document_of(other, "b.jpg",
                             {.identifier = stored.identifier(),
                              .title = "Lettre",
                              .media_type = "image/jpeg",
                              .description = "Recto",
                              .source_url = "https://x.example",
                              .provenance = Provenance::USER});
  repository_.update_document(changed);
  EXPECT_EQ(repository_.get_document(stored.identifier()), document_of(person_, "b.jpg",
                                                                       {.identifier = stored.identifier(),
                                                                        .title = "Lettre",
                                                                        .media_type = "image/jpeg",
                                                                        .description = "Recto",
                                                                        .source_url = "https://x.example",
                                                                        .provenance = Provenance::AI}));
}

TEST_F(Documents, MissingRecordsAndPersonsFailAndWriteNothing) {
  auto stored = document_of(person_, "a.pdf");
  repository_.add_document(stored);
  auto unknown = document_of(person_, "x.pdf");
  auto before = snapshot();
  prime_cache();
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.update_document(unknown); }), unknown.identifier());
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.remove_document(unknown.identifier()); }),
            unknown.identifier());
  // Identifiers are compared exactly.
  auto upper = stored.identifier();
  // The cast to unsigned char is needed because std::toupper is undefined for negative values. The
  // check relies on the identifier holding at least one lower-case letter.
  for (auto& character : upper) character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
  EXPECT_EQ(message_of<NotFoundError>([&] { repository_.get_document(upper); }), upper);
  // A missing person surfaces as a constraint error from the database, not as NotFoundError.
  EXPECT_THROW(repository_.add_document(document_of(arborel::generate_identifier(), "y.pdf")), ConstraintError);
  // Reusing a stored identifier is refused as well; it does not overwrite the existing record.
  EXPECT_THROW(repository_.add_document(document_of(person_, "z.pdf", {.identifier = stored.identifier()})),
               ConstraintError);
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(cache_recomputed()) << "failed scopes count as writes";

  repository_.remove_document(stored.identifier());
  EXPECT_THROW(repository_.remove_document(stored.identifier()), NotFoundError);
  // A person whose last document is gone has no entry in the map, not an entry with an empty list.
  EXPECT_TRUE(repository_.documents_by_person().empty());
}

TEST_F(Documents, DeletedPersonTakesItsRecordsNotItsFiles) {
  repository_.add_document(document_of(person_, "a.pdf"));
  // Read before the deletion, because file_names_of_person throws once the person is gone. A
  // caller that wants to clean up the files has to keep this order.
  auto names = repository_.file_names_of_person(person_);
  repository_.delete_person(person_);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents"), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"a.pdf", "photo.jpg"}));
}

}  // namespace
}  // namespace arborel::storage
