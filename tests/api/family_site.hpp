// A served application with its default profile, for the tests of the family
// routes: JSON requests under the profile's prefix, persons made through the
// API, and the profile's repository and stored files for what the API cannot
// show (provenance written by the assistant, rows removed by another
// connection).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "arborel/api/dependencies.hpp"
#include "arborel/storage/profile_manager.hpp"
#include "arborel/storage/sqlite.hpp"
#include "support/app_site.hpp"

namespace arborel::testing {

inline const std::string NOT_FOUND_BODY = R"({"detail":"Élément introuvable."})";
inline const std::string FILE_MISSING_BODY = R"({"detail":"Fichier introuvable."})";

// {"detail": message} as the API writes it.
inline std::string detail_body(const std::string& message) {
  return boost::json::serialize(boost::json::object{{"detail", message}});
}

class FamilySite {
 public:
  FamilySite() : client_(site_.client()) {
    profile_ = std::string(client_.get("/api/profiles").json().at(0).at("identifier").as_string());
  }

  const std::string& profile() const { return profile_; }
  std::string prefix() const { return "/api/profiles/" + profile_; }
  test::HttpClient& client() { return client_; }
  AppSite& site() { return site_; }

  // `method` on the profile's `path`, with a JSON body when one is given.
  test::HttpAnswer send(const std::string& method, const std::string& path, const std::string& json = "") {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!json.empty()) headers.emplace_back("content-type", "application/json");
    return client_.request(method, prefix() + path, headers, json);
  }
  test::HttpAnswer get(const std::string& path) { return send("GET", path); }

  // Creates a person from a JSON object's members (names "Jean" "Martin"
  // unless given) and returns its identifier.
  std::string person(const std::string& first_name, const std::string& last_name = "Martin",
                     const std::string& more = "") {
    std::string body = R"({"first_name":)" + boost::json::serialize(boost::json::value(first_name)) +
                       R"(,"last_name":)" + boost::json::serialize(boost::json::value(last_name)) +
                       (more.empty() ? "" : "," + more) + "}";
    auto answer = send("POST", "/persons", body);
    EXPECT_EQ(answer.status, 201) << answer.body;
    return std::string(answer.json().at("person").at("identifier").as_string());
  }

  // Attaches `parent` to `child` with `kind`.
  void link(const std::string& parent, const std::string& child, const std::string& kind = "biological") {
    auto answer = send("POST", "/persons/" + child + "/parents",
                       R"({"parent_identifier":")" + parent + R"(","kind":")" + kind + R"("})");
    EXPECT_EQ(answer.status, 201) << answer.body;
  }

  // A union of the two partners with the given extra members; its identifier.
  std::string union_of(const std::string& first, const std::string& second, const std::string& more = "") {
    auto answer = send("POST", "/unions",
                       R"({"first_partner_identifier":")" + first + R"(","second_partner_identifier":")" + second +
                           "\"" + (more.empty() ? "" : "," + more) + "}");
    EXPECT_EQ(answer.status, 201) << answer.body;
    return std::string(answer.json().at("identifier").as_string());
  }

  // The page of a person, as JSON.
  boost::json::value page(const std::string& identifier) {
    auto answer = get("/persons/" + identifier);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }

  std::shared_ptr<storage::FamilyRepository> repository() {
    return site_.application().state().get<storage::ProfileManager>(api::PROFILES_STATE)->repository(profile_);
  }
  // Another connection to the profile's database, as the outside assistant
  // opens one.
  storage::Connection database() const {
    return storage::Connection(site_.data_directory() / "profiles" / profile_ / "arborel.sqlite3");
  }
  std::filesystem::path files_directory() const {
    return site_.data_directory() / "profiles" / profile_ / storage::LEGACY_FILES_DIRECTORY;
  }
  // The names of the stored files, sorted.
  std::vector<std::string> stored_files() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(files_directory(), error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  AppSite site_;
  test::HttpClient client_;
  std::string profile_;
};

// The serialized JSON of `value` at the member path `keys`.
inline std::string at_path(const boost::json::value& value, std::initializer_list<std::string_view> keys) {
  const boost::json::value* current = &value;
  for (auto key : keys) {
    if (current->is_array()) {
      current = &current->as_array().at(std::stoul(std::string(key)));
    } else {
      current = &current->as_object().at(key);
    }
  }
  return boost::json::serialize(*current);
}

}  // namespace arborel::testing
