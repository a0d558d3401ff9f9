#include "arborel/importers/gedcom/gedcom_import.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

#include "arborel/base/crash_point.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"
#include "arborel/gedcom/gedcom_lines.hpp"
#include "arborel/gedcom/gedcom_tables.hpp"
#include "arborel/importers/gedcom/batch_handover.hpp"
#include "arborel/importers/gedcom/converted_individuals.hpp"
#include "arborel/importers/gedcom/family_conversion.hpp"
#include "arborel/importers/gedcom/imported_persons.hpp"
#include "arborel/importers/gedcom/individual_converter.hpp"
#include "arborel/storage/change_log.hpp"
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
  // The hash reads the text while the lines are parsed: it allocates
  // nothing, so it waits on no allocator arena. (An error of the parse
  // waits for it: the future's end joins its thread.)
  std::future<std::string> hash =
      std::async(std::launch::async, [&text = std::as_const(text)] { return gedcom_content_hash(text); });
  ReadFile file{.records = parse_gedcom(text), .content_hash = {}, .warnings = std::move(warnings)};
  file.content_hash = hash.get();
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

// Converts the persons, then the families, into `converted` (empty), which
// the caller owns so that what it holds outlives an error; `taken` as
// convert_individuals calls it, `families_taken` as convert_families calls
// it. Every person of the file is new, so no
// stored link reaches one: the checks of the file's own links need a graph
// of the file's persons alone, never the stored tree.
void convert_records(std::vector<GedcomNode>& records, bool with_media, ImportReport& report,
                     ConvertedRecords& converted, const std::function<void()>& taken = {},
                     const AcceptedFamilies& families_taken = {}) {
  std::unordered_map<std::string, const GedcomNode*> objects;
  if (with_media) objects = objects_by_reference(records);
  convert_individuals(records, report, with_media ? &objects : nullptr, converted.individuals, taken);
  const ImportedPersons& persons = converted.individuals.persons;
  if (persons.empty()) throw DomainError("Aucune personne (INDI) dans ce fichier.");
  domain::FamilyGraph graph;
  graph.reserve(persons.size(), 0, 0);
  for (const auto& piece : persons.pieces()) {
    for (const auto& person : piece.persons) graph.genders.insert_or_assign(person.identifier(), person.gender());
  }
  IndividualConverter converter(report, with_media);
  convert_families(records, persons, converted.individuals.pedigrees, graph, converter, report, converted.families,
                   families_taken);
  // No later step reads a family's lines (freed with the records below
  // LINES_FREED_AS_READ_PAST persons).
  if (persons.size() <= LINES_FREED_AS_READ_PAST) return;
  for (auto& record : records) {
    if (record.tag == "FAM") std::vector<GedcomNode>().swap(record.children);
  }
}

// The external references of one piece of persons.
std::vector<storage::ExternalReference> references_of(const ImportedPersons::Piece& piece,
                                                      const std::string& reference_source) {
  std::vector<storage::ExternalReference> references;
  references.reserve(piece.persons.size());
  for (std::size_t index = 0; index < piece.persons.size(); ++index) {
    references.push_back({piece.persons[index].identifier(), reference_source, piece.references[index]});
  }
  return references;
}

std::size_t event_count(const ConvertedIndividuals& individuals) {
  std::size_t count = 0;
  for (const auto& events : individuals.events) count += events.size();
  return count;
}

void count_rows(const ConvertedRecords& converted, ImportReport& report) {
  report.persons = static_cast<int>(converted.individuals.persons.size());
  report.events = static_cast<int>(event_count(converted.individuals));
  report.parent_links = static_cast<int>(converted.families.parent_links.size());
  report.unions = static_cast<int>(converted.families.unions.size());
}

// Every row the write needs, taken from the conversion. The node tree goes
// once its kept records are made, before the store builds its rows, so that
// both never weigh at once.
storage::ImportedRecords rows_of(ReadFile& file, ConvertedRecords& converted, StoredMedia& stored, bool with_media,
                                 ImportReport& report) {
  ImportedPersons& persons = converted.individuals.persons;
  storage::ImportedRecords rows;
  const std::string reference_source = report.source + "@" + file.content_hash.substr(0, REFERENCE_HASH_LENGTH);
  rows.references.reserve(persons.size());
  for (const auto& piece : persons.pieces()) {
    for (auto& reference : references_of(piece, reference_source)) rows.references.push_back(std::move(reference));
  }
  rows.gedcom_records = kept_records(file.records, with_media);
  std::vector<GedcomNode>().swap(file.records);
  count_rows(converted, report);
  rows.persons = persons.release();
  rows.parent_links = std::move(converted.families.parent_links);
  rows.unions = std::move(converted.families.unions);
  rows.events.reserve(event_count(converted.individuals));
  for (auto& events : converted.individuals.events) {
    for (auto& event : events) rows.events.push_back(std::move(event));
  }
  rows.imported_file = storage::ImportedFile{file.content_hash, report.source};
  rows.documents = std::move(stored.documents);
  return rows;
}

// Runs the one write of the import. The already-imported refusal of the
// write reads as the earlier look's.
template <typename Write>
void refused_as_before(Write&& write) {
  try {
    write();
  } catch (const storage::AlreadyImported& earlier) {
    throw already_imported(earlier.imported_at());
  }
}

void write_rows(storage::FamilyRepository& repository, const storage::ImportedRecords& rows) {
  refused_as_before([&] { repository.import_records(rows); });
  crash_point("import.committed");
}

// How many INDI records give a person.
std::size_t individual_count(const std::vector<GedcomNode>& records) {
  return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [](const GedcomNode& record) {
    return record.tag == "INDI" && !record.xref.empty();
  }));
}

// Whether the rows of a file of `individuals` persons are written as the
// file converts: only when the write would be logged by one mark anyway
// (storage::ImportStore::import_batches), as its rows then go in any order.
// The stored persons may change before the write begins: the log stays
// right whichever way it goes, only its form differs.
bool written_while_converting(storage::FamilyRepository& repository, std::size_t individuals) {
  // A caller holding the profile (an import inside a larger write) keeps
  // the rows on its own thread: a writer thread would wait for it forever.
  if (repository.database().mutex().held_by_this_thread()) return false;
  return individuals > storage::MOST_CHANGES_APPLIED ||
         static_cast<std::int64_t>(individuals) > repository.count_persons();
}

// The import of a file without media whose rows a thread of their own
// writes while the file converts: each piece of persons with its events and
// references as soon as the conversion has taken it, then each piece of
// unions and links as the families convert, then the persons whose birth a
// marriage's age set, written again. An error on either side rolls the
// whole write back.
void write_while_converting(ReadFile& file, storage::FamilyRepository& repository, std::size_t individuals,
                            ImportReport& report) {
  // Everything a batch points into, and a small file's records, held until
  // the writer is joined, then let go off the answer's path (a few times the
  // file's size, in many small pieces).
  struct Leftovers {
    ConvertedRecords converted;
    std::deque<std::vector<storage::ExternalReference>> references;
    std::vector<storage::KeptGedcomRecord> kept;
    std::vector<const domain::Person*> rewritten;
    std::vector<GedcomNode> records;
  };
  auto leftovers = std::make_shared<Leftovers>();
  ConvertedRecords& converted = leftovers->converted;
  std::deque<std::vector<storage::ExternalReference>>& references = leftovers->references;
  std::vector<storage::KeptGedcomRecord>& kept = leftovers->kept;
  std::vector<const domain::Person*>& rewritten = leftovers->rewritten;
  const std::string reference_source = report.source + "@" + file.content_hash.substr(0, REFERENCE_HASH_LENGTH);
  const storage::ImportedFile mark{file.content_hash, report.source};
  BatchHandover handover;
  std::exception_ptr write_error;
  std::jthread writer([&] {
    try {
      repository.import_batches(mark, individuals, [&] { return handover.next(); });
    } catch (...) {
      write_error = std::current_exception();
    }
    handover.writer_ended();
  });
  try {
    convert_records(
        file.records, false, report, converted,
        [&] {
          const ImportedPersons::Piece& piece = converted.individuals.persons.pieces().back();
          handover.give({.persons = piece.persons,
                         .references = references.emplace_back(references_of(piece, reference_source)),
                         .events = converted.individuals.events.back()});
        },
        [&](std::span<const domain::Union> unions, std::span<const domain::ParentLink> links) {
          if (!unions.empty() || !links.empty()) handover.give({.parent_links = links, .unions = unions});
        });
    warn_of_linked_files(report);
    kept = kept_records(file.records, false);
    // A large file's records go now, before the indexes and the commit
    // weigh; a small file's, with the rest, off the answer's path.
    if (individuals > LINES_FREED_AS_READ_PAST) {
      std::vector<GedcomNode>().swap(file.records);
    } else {
      leftovers->records = std::move(file.records);
    }
    // The persons are the writer's to read until now.
    handover.written();
    rewritten = fold_aged_persons(converted.families);
    count_rows(converted, report);
    handover.give({.gedcom_records = kept, .rewritten_persons = rewritten});
    handover.finish();
  } catch (...) {
    handover.abandon();
    writer.join();
    throw;
  }
  writer.join();
  if (write_error) refused_as_before([&] { std::rethrow_exception(write_error); });
  repository.database().release_in_background(std::move(leftovers));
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
  if (media == nullptr) {
    if (const std::size_t individuals = individual_count(file.records);
        written_while_converting(repository, individuals)) {
      write_while_converting(file, repository, individuals, report);
      crash_point("import.committed");
      return report;
    }
  }
  ConvertedRecords converted;
  convert_records(file.records, media != nullptr, report, converted);
  fold_aged_persons(converted.families);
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
