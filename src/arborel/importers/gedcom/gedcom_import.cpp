#include "arborel/importers/gedcom/gedcom_import.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "arborel/base/crash_point.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"
#include "arborel/gedcom/gedcom_lines.hpp"
#include "arborel/gedcom/gedcom_tables.hpp"
#include "arborel/importers/gedcom/converted_individuals.hpp"
#include "arborel/importers/gedcom/family_conversion.hpp"
#include "arborel/importers/gedcom/imported_persons.hpp"
#include "arborel/importers/gedcom/individual_converter.hpp"
#include "arborel/storage/file_journal.hpp"
#include "arborel/storage/file_sync.hpp"

namespace arborel::importers::gedcom {

using arborel::gedcom::ARBOREL_SUBMITTER;
using arborel::gedcom::decode_gedcom;
using arborel::gedcom::gedcom_content_hash;
using arborel::gedcom::GedcomNode;
using arborel::gedcom::parse_gedcom;
using arborel::gedcom::REFERENCE_HASH_LENGTH;
using arborel::gedcom::serialize_text;

std::string source_name(const std::vector<GedcomNode>& records, const std::string& fallback) {
  const GedcomNode* header = nullptr;
  for (const auto& record : records) {
    if (record.tag == "HEAD") {
      header = &record;
      break;
    }
  }
  if (header == nullptr) return fallback;
  const GedcomNode* software_line = header->first("SOUR");
  std::string software = software_line ? std::string(trim(software_line->value.view())) : "";
  std::string database;
  if (software_line) database = std::string(trim(software_line->value_of("DATA").value_or("")));
  if (database.empty()) database = fallback;
  if (software.empty()) return database;
  if (database.empty()) return software;
  return software + "/" + database;
}

std::string french_date(std::string_view timestamp) {
  std::string_view day = timestamp.substr(0, 10);
  std::size_t first = day.find('-');
  std::size_t second = first == std::string_view::npos ? first : day.find('-', first + 1);
  if (second == std::string_view::npos || day.find('-', second + 1) != std::string_view::npos) {
    throw std::invalid_argument("horodatage inattendu : " + std::string(timestamp));
  }
  return std::string(day.substr(second + 1)) + "/" + std::string(day.substr(first + 1, second - first - 1)) + "/" +
         std::string(day.substr(0, first));
}

namespace {

DomainError already_imported(std::string_view imported_at) {
  return DomainError("Ce fichier a déjà été importé dans ce profil (le " + french_date(imported_at) + ").");
}

// A file read: its records, the identity of its content and the warnings
// of its decoding. The text itself is gone.
struct ReadFile {
  std::vector<GedcomNode> records;
  std::string content_hash;
  std::vector<std::string> warnings;
};

ReadFile read_file(std::string content) {
  auto [text, warnings] = decode_gedcom(std::move(content));
  ReadFile file{.records = {}, .content_hash = gedcom_content_hash(text), .warnings = std::move(warnings)};
  file.records = parse_gedcom(text);
  if (file.records.empty() || file.records.front().tag != "HEAD") {
    throw DomainError("Ce fichier n'est pas un fichier GEDCOM (en-tête HEAD absent).");
  }
  return file;
}

// The level-0 records that no step reads, kept as text for the export.
std::vector<storage::KeptGedcomRecord> kept_records(const std::vector<GedcomNode>& records, bool with_media) {
  std::vector<storage::KeptGedcomRecord> kept;
  for (const auto& record : records) {
    std::string_view tag = record.tag.view();
    if (tag == "HEAD" || tag == "TRLR" || tag == "INDI" || tag == "FAM") continue;
    if (record.xref == ARBOREL_SUBMITTER) continue;
    if (with_media && tag == "OBJE") continue;
    std::optional<std::string> xref;
    if (!record.xref.empty()) xref = record.xref.str();
    kept.push_back({xref, record.tag.str(), serialize_text({&record})});
  }
  return kept;
}

void warn_of_linked_files(ImportReport& report) {
  if (int linked_files = report.kept["OBJE"]; linked_files != 0) {
    report.warn(std::to_string(linked_files) +
                " fichier(s) lié(s) (OBJE) gardé(s) comme simples références : importez l'archive .zip qui contient "
                "le fichier GEDCOM et ses médias pour récupérer les fichiers.");
  }
}

// Deletes the media stored by an import whose write failed.
void delete_stored_media(const storage::FileStore& file_store, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    try {
      file_store.delete_file(name);
    } catch (...) {
      // The write's own error is the one to pass on.
    }
  }
}

}  // namespace

// The import's steps in order, to be cut along them when the import is
// reworked for speed.
// NOLINTNEXTLINE(readability-function-size)
ImportReport import_gedcom(std::string content, storage::FamilyRepository& repository,
                           const std::string& fallback_source, MediaSource* media, const storage::FileStore* file_store,
                           const MediaLimits& limits) {
  // The nodes hold their own copies: the text goes before the conversion.
  auto [records, content_hash, encoding_warnings] = read_file(std::move(content));
  std::string source = source_name(records, fallback_source);
  ImportReport report{.source = source};
  for (auto& warning : encoding_warnings) report.warn(std::move(warning));

  // Spares the conversion of a file imported long ago; the write looks
  // again, for an import of the same file running meanwhile.
  if (auto imported_at = repository.import_date(content_hash)) throw already_imported(*imported_at);
  if (repository.count_references(source) != 0) {
    report.warn("Un import précédent de la même source (" + source +
                ") existe dans ce profil : les personnes de ce fichier sont ajoutées à côté des précédentes, "
                "sans fusion. Pour repartir de zéro, importez-le dans un profil vide.");
  }

  std::unordered_map<std::string, const GedcomNode*> objects;
  if (media) {
    for (const auto& record : records) {
      if (record.tag == "OBJE" && !record.xref.empty()) objects[record.xref.str()] = &record;
    }
  }
  auto [persons, events, media_by_reference, pedigrees] =
      convert_individuals(records, report, media ? &objects : nullptr);
  if (persons.empty()) throw DomainError("Aucune personne (INDI) dans ce fichier.");

  domain::FamilyGraph graph = repository.load_graph();
  for (const auto& person : persons.persons()) graph.genders.insert_or_assign(person.identifier(), person.gender());
  IndividualConverter converter(report, media != nullptr);
  FamilyRecords families = convert_families(records, persons, pedigrees, graph, converter, report);
  // No later step reads a family's lines.
  for (auto& record : records) {
    if (record.tag == "FAM") std::vector<GedcomNode>().swap(record.children);
  }

  if (media == nullptr) warn_of_linked_files(report);

  if (media && file_store == nullptr) throw std::invalid_argument("file_store is required with media");
  // Names every file placed before the write commits, so that a crash in
  // between leaves none behind (settled at the next opening).
  std::optional<storage::FileJournal> journal;
  StoredMedia stored;
  if (media) {
    journal.emplace(*file_store);
    stored = store_media(persons, media_by_reference, *media, *journal, report, limits);
  }

  try {
    storage::ImportedRecords rows;
    std::string reference_source = source + "@" + content_hash.substr(0, REFERENCE_HASH_LENGTH);
    rows.references.reserve(persons.size());
    for (std::size_t index = 0; index < persons.size(); ++index) {
      rows.references.push_back({persons.person(index).identifier(), reference_source, persons.reference(index)});
    }
    rows.gedcom_records = kept_records(records, media != nullptr);
    // Everything the write needs is taken from the nodes by now: the tree
    // goes before the store builds its rows, so both never weigh at once.
    std::vector<GedcomNode>().swap(records);
    report.persons = static_cast<int>(persons.size());
    report.events = static_cast<int>(events.size());
    report.parent_links = static_cast<int>(families.parent_links.size());
    report.unions = static_cast<int>(families.unions.size());
    rows.persons = persons.release();
    rows.parent_links = std::move(families.parent_links);
    rows.unions = std::move(families.unions);
    rows.events = std::move(events);
    rows.imported_file = storage::ImportedFile{content_hash, source};
    rows.documents = std::move(stored.documents);
    // One sync for every stored medium, before the records that name them.
    if (media) storage::sync_stored_files(*file_store, stored.stored);
    try {
      repository.import_records(rows);
    } catch (const storage::AlreadyImported& earlier) {
      throw already_imported(earlier.imported_at());
    }
    crash_point("import.committed");
    if (journal) journal->commit();
  } catch (...) {
    if (media) delete_stored_media(*file_store, stored.stored);
    throw;
  }
  return report;
}

}  // namespace arborel::importers::gedcom
