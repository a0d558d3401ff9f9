// A file attached to a person: a civil record, a letter, a picture.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "arborel/domain/enumerations.hpp"

namespace arborel::domain {

// The fields of a Document, for construction with designated initializers.
// A document has no default identifier: whoever builds one gives it.
struct DocumentFields {
  std::string identifier{};
  std::string person_identifier{};
  std::string title{};
  std::string file_name{};   // name of the stored file in the profile's file store
  std::string media_type{};  // MIME type of the file
  std::optional<std::string> description{};
  std::optional<std::string> source_url{};  // permanent link of an archive page
  Provenance provenance = Provenance::USER;
};

// A document. Immutable; it checks nothing, so building one never fails.
// Equal when all fields are equal; hashable. Safe to share between threads.
class Document {
 public:
  using Fields = DocumentFields;

  explicit Document(Fields fields);

  const std::string& identifier() const { return identifier_; }
  const std::string& person_identifier() const { return person_identifier_; }
  const std::string& title() const { return title_; }
  const std::string& file_name() const { return file_name_; }
  const std::string& media_type() const { return media_type_; }
  const std::optional<std::string>& description() const { return description_; }
  const std::optional<std::string>& source_url() const { return source_url_; }
  Provenance provenance() const { return provenance_; }

  friend bool operator==(const Document&, const Document&) = default;

 private:
  std::string identifier_;
  std::string person_identifier_;
  std::string title_;
  std::string file_name_;
  std::string media_type_;
  std::optional<std::string> description_;
  std::optional<std::string> source_url_;
  Provenance provenance_;
};

}  // namespace arborel::domain

template <>
struct std::hash<arborel::domain::Document> {
  std::size_t operator()(const arborel::domain::Document& document) const noexcept;
};
