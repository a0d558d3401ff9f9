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

// The already-imported look before the conversion spares the conversion of
// a file imported long ago; the write looks again, for an import of the same
// file running meanwhile.
void check_not_imported(storage::FamilyRepository& repository, const std::string& content_hash, ImportReport& report) {
  if (auto imported_at = repository.import_date(content_hash)) throw already_imported(*imported_at);
  if (repository.count_references(report.source) != 0) {
    report.warn("Un import précédent de la même source (" + report.source +
                ") existe dans ce profil : les personnes de ce fichier sont ajoutées à côté des précédentes, "
                "sans fusion. Pour repartir de zéro, importez-le dans un profil vide.");
  }
}

// The level-0 OBJE records with a cross reference, for the media of a zip
// archive's persons.
std::unordered_map<std::string, const GedcomNode*> objects_by_reference(const std::vector<GedcomNode>& records) {
  std::unordered_map<std::string, const GedcomNode*> objects;
  for (const auto& record : records) {
    if (record.tag == "OBJE" && !record.xref.empty()) objects[record.xref.str()] = &record;
  }
  return objects;
}

// What the INDI and FAM records give.
struct ConvertedRecords {
  ConvertedIndividuals individuals;
  FamilyRecords families;
};

// Converts the persons, then the families. Every person of the file is new,
// so no stored link reaches one: the checks of the file's own links need a
// graph of the file's persons alone, never the stored tree.
ConvertedRecords convert_records(std::vector<GedcomNode>& records, bool with_media, ImportReport& report) {
  std::unordered_map<std::string, const GedcomNode*> objects;
  if (with_media) objects = objects_by_reference(records);
  ConvertedRecords converted{.individuals = convert_individuals(records, report, with_media ? &objects : nullptr),
                             .families = {}};
  ImportedPersons& persons = converted.individuals.persons;
  if (persons.empty()) throw DomainError("Aucune personne (INDI) dans ce fichier.");
  domain::FamilyGraph graph;
  graph.reserve(persons.size(), 0, 0);
  for (const auto& person : persons.persons()) graph.genders.insert_or_assign(person.identifier(), person.gender());
  IndividualConverter converter(report, with_media);
  converted.families = convert_families(records, persons, converted.individuals.pedigrees, graph, converter, report);
  // No later step reads a family's lines.
  for (auto& record : records) {
    if (record.tag == "FAM") std::vector<GedcomNode>().swap(record.children);
  }
  return converted;
}

// Every row the write needs, taken from the conversion. The node tree goes
// once its kept records are made, before the store builds its rows, so that
// both never weigh at once.
storage::ImportedRecords rows_of(ReadFile& file, ConvertedRecords& converted, StoredMedia& stored, bool with_media,
                                 ImportReport& report) {
  ImportedPersons& persons = converted.individuals.persons;
  storage::ImportedRecords rows;
  std::string reference_source = report.source + "@" + file.content_hash.substr(0, REFERENCE_HASH_LENGTH);
  rows.references.reserve(persons.size());
  for (std::size_t index = 0; index < persons.size(); ++index) {
    rows.references.push_back({persons.person(index).identifier(), reference_source, persons.reference(index)});
  }
  rows.gedcom_records = kept_records(file.records, with_media);
  std::vector<GedcomNode>().swap(file.records);
  report.persons = static_cast<int>(persons.size());
  report.events = static_cast<int>(converted.individuals.events.size());
  report.parent_links = static_cast<int>(converted.families.parent_links.size());
  report.unions = static_cast<int>(converted.families.unions.size());
  rows.persons = persons.release();
  rows.parent_links = std::move(converted.families.parent_links);
  rows.unions = std::move(converted.families.unions);
  rows.events = std::move(converted.individuals.events);
  rows.imported_file = storage::ImportedFile{file.content_hash, report.source};
  rows.documents = std::move(stored.documents);
  return rows;
}

// The one write of the import. The already-imported refusal of the write
// reads as the earlier look's.
void write_rows(storage::FamilyRepository& repository, const storage::ImportedRecords& rows) {
  try {
    repository.import_records(rows);
  } catch (const storage::AlreadyImported& earlier) {
    throw already_imported(earlier.imported_at());
  }
  crash_point("import.committed");
}

}  // namespace

ImportReport import_gedcom(std::string content, storage::FamilyRepository& repository,
                           const std::string& fallback_source, MediaSource* media, const storage::FileStore* file_store,
                           const MediaLimits& limits) {
  // The nodes hold their own copies: the text goes before the conversion.
  ReadFile file = read_file(std::move(content));
  ImportReport report{.source = source_name(file.records, fallback_source)};
  for (auto& warning : file.warnings) report.warn(std::move(warning));
  check_not_imported(repository, file.content_hash, report);
  ConvertedRecords converted = convert_records(file.records, media != nullptr, report);
  if (media == nullptr) {
    warn_of_linked_files(report);
    StoredMedia none;
    write_rows(repository, rows_of(file, converted, none, false, report));
    return report;
  }
  if (file_store == nullptr) throw std::invalid_argument("file_store is required with media");
  // Names every file placed before the write commits, so that a crash in
  // between leaves none behind (settled at the next opening).
  storage::FileJournal journal(*file_store);
  StoredMedia stored = store_media(converted.individuals.persons, converted.individuals.media_by_reference, *media,
                                   journal, report, limits);
  try {
    auto rows = rows_of(file, converted, stored, true, report);
    // One sync for every stored medium, before the records that name them.
    storage::sync_stored_files(*file_store, stored.stored);
    write_rows(repository, rows);
    journal.commit();
  } catch (...) {
    delete_stored_media(*file_store, stored.stored);
    throw;
  }
  return report;
}

}  // namespace arborel::importers::gedcom
