// A fresh profile (database and file store) in a temporary directory, and
// helpers to import GEDCOM text or archives into it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arborel/domain/partial_date.hpp"
#include "arborel/importers/gedcom/gedcom_archive.hpp"
#include "arborel/importers/gedcom/gedcom_import.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/file_store.hpp"
#include "arborel/storage/repository.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::importers::gedcom {

inline const std::filesystem::path SHARED_DATA = std::filesystem::path(ARBOREL_SHARED_DIRECTORY) / "data" / "gedcom";

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

// "qualifier year[-month[-day]][ second ...]", or "none": a date as the
// tables of cases write it.
inline std::string describe(const std::optional<domain::PartialDate>& date) {
  if (!date) return "none";
  std::string text = std::string(date->qualifier().text()) + " " + std::to_string(date->year());
  if (date->month()) text += "-" + std::to_string(*date->month());
  if (date->day()) text += "-" + std::to_string(*date->day());
  if (auto second = date->second()) text += " second " + describe(second);
  return text;
}

// Lines joined by "\n", the way a GEDCOM file is written.
inline std::string gedcom(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

class ImportTest : public testing::Test {
 protected:
  test::TemporaryDirectory directory_;
  storage::FamilyRepository repository_{storage::open_database(directory_.path() / "arborel.sqlite3")};
  storage::FileStore files_{directory_.path() / "files"};

  ImportReport import_text(const std::string& text, const std::string& fallback = "arbre") {
    return import_gedcom(text, repository_, fallback);
  }

  ImportReport import_stream(const std::string& bytes, const std::string& fallback = "arbre",
                             const MediaLimits& limits = {}) {
    std::istringstream stream(bytes);
    return import_gedcom_file(stream, repository_, files_, fallback, limits);
  }

  // The rows of `sql` over the profile's database, each as its values
  // joined by "|" (NULL written as "NULL").
  std::vector<std::string> rows(const std::string& sql) {
    storage::Connection connection = storage::open_database(directory_.path() / "arborel.sqlite3");
    std::vector<std::string> result;
    for (const auto& row : connection.query(sql)) {
      std::string line;
      for (std::size_t index = 0; index < row.size(); ++index) {
        if (index > 0) line += "|";
        const auto& value = row[index];
        if (const auto* text = std::get_if<std::string>(&value)) {
          line += *text;
        } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
          line += std::to_string(*number);
        } else {
          line += "NULL";
        }
      }
      result.push_back(line);
    }
    return result;
  }

  std::vector<std::string> stored_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(files_.directory())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

}  // namespace arborel::importers::gedcom
