#include "arborel/importers/gedcom/converted_individuals.hpp"

#include <algorithm>
#include <exception>
#include <span>
#include <thread>
#include <utility>

#include "arborel/base/identifiers.hpp"
#include "arborel/base/text.hpp"
#include "arborel/gedcom/gedcom_tables.hpp"
#include "arborel/importers/gedcom/individual_converter.hpp"

namespace arborel::importers::gedcom {

using arborel::gedcom::GedcomNode;
using arborel::gedcom::PEDIGREE_KINDS;

namespace {

// Below this many INDI records per thread, another thread costs more than
// it saves.
constexpr std::size_t RECORDS_PER_THREAD = 4096;
constexpr std::size_t MAXIMUM_THREADS = 4;

// One INDI record's conversion, with what the later steps read of it.
struct Individual {
  std::string reference;
  ConvertedIndividual converted;
  std::vector<MediaReference> media{};
  // (family's cross reference as the FAMC line gives it, kind), in order.
  std::vector<std::pair<std::string, domain::ParentLinkKind>> pedigrees{};
};

// Consecutive INDI records converted on one thread with a report of their
// own, each record with its person's identifier; `error` is that of the
// record after the last converted one.
struct Chunk {
  std::span<GedcomNode* const> records;
  std::span<std::string> identifiers;
  ImportReport report;
  std::vector<Individual> individuals;
  std::exception_ptr error;
};

std::vector<std::pair<std::string, domain::ParentLinkKind>> pedigrees_of(const GedcomNode& record) {
  std::vector<std::pair<std::string, domain::ParentLinkKind>> pedigrees{};
  for (const auto* family_line : record.all("FAMC")) {
    std::string pedigree = lower_case(trim(family_line->value_of("PEDI").value_or("")));
    for (const auto& [text_of_kind, kind] : PEDIGREE_KINDS) {
      if (pedigree == text_of_kind) pedigrees.emplace_back(std::string(trim(family_line->value.view())), kind);
    }
  }
  return pedigrees;
}

void convert_chunk(Chunk& chunk, const std::unordered_map<std::string, const GedcomNode*>* objects) {
  IndividualConverter converter(chunk.report, objects != nullptr);
  chunk.individuals.reserve(chunk.records.size());
  try {
    for (std::size_t index = 0; index < chunk.records.size(); ++index) {
      GedcomNode* record = chunk.records[index];
      Individual individual{.reference = record->xref.str(),
                            .converted = converter.convert(*record, std::move(chunk.identifiers[index]))};
      if (objects) individual.media = media_references(*record, *objects);
      individual.pedigrees = pedigrees_of(*record);
      std::vector<GedcomNode>().swap(record->children);
      chunk.individuals.push_back(std::move(individual));
    }
  } catch (...) {
    chunk.error = std::current_exception();
  }
}

// Adds what `chunk` gave to `result` and `report`, as the conversion of its
// records in order would have, and throws its error last.
void take(Chunk& chunk, bool with_media, ConvertedIndividuals& result, ImportReport& report) {
  report.merge(std::move(chunk.report));
  for (auto& individual : chunk.individuals) {
    for (auto& [family, kind] : individual.pedigrees) {
      result.pedigrees.insert_or_assign({individual.reference, std::move(family)}, kind);
    }
    for (auto& event : individual.converted.events) result.events.push_back(std::move(event));
    if (with_media) result.media_by_reference[individual.reference] = std::move(individual.media);
    result.persons.add(individual.reference, std::move(individual.converted.person));
  }
  // Taken: its room goes before the next chunk's persons are added.
  std::vector<Individual>().swap(chunk.individuals);
  if (chunk.error) std::rethrow_exception(chunk.error);
}

}  // namespace

ConvertedIndividuals convert_individuals(std::vector<GedcomNode>& records, ImportReport& report,
                                         const std::unordered_map<std::string, const GedcomNode*>* objects) {
  std::vector<GedcomNode*> individuals;
  for (auto& record : records) {
    if (record.tag == "INDI" && !record.xref.empty()) individuals.push_back(&record);
  }
  const std::size_t threads = std::clamp<std::size_t>(
      std::min<std::size_t>(individuals.size() / RECORDS_PER_THREAD, std::thread::hardware_concurrency()), 1,
      MAXIMUM_THREADS);
  std::vector<std::string> identifiers = generate_ascending_identifiers(individuals.size());
  std::vector<Chunk> chunks(threads);
  for (std::size_t index = 0; index < threads; ++index) {
    const std::size_t first = individuals.size() * index / threads;
    const std::size_t last = individuals.size() * (index + 1) / threads;
    chunks[index].records = std::span<GedcomNode* const>(individuals).subspan(first, last - first);
    chunks[index].identifiers = std::span<std::string>(identifiers).subspan(first, last - first);
  }
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t index = 1; index < threads; ++index) {
      helpers.emplace_back([&chunk = chunks[index], objects] { convert_chunk(chunk, objects); });
    }
    convert_chunk(chunks.front(), objects);
  }
  ConvertedIndividuals result;
  result.persons.reserve(individuals.size());
  for (auto& chunk : chunks) take(chunk, objects != nullptr, result, report);
  return result;
}

}  // namespace arborel::importers::gedcom
