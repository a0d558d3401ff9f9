#include "arborel/importers/gedcom/converted_individuals.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <tuple>
#include <utility>

#include "arborel/base/allocator.hpp"
#include "arborel/base/identifiers.hpp"
#include "arborel/base/text.hpp"
#include "arborel/gedcom/gedcom_tables.hpp"
#include "arborel/importers/gedcom/individual_converter.hpp"

namespace arborel::importers::gedcom {

using arborel::gedcom::GedcomNode;
using arborel::gedcom::PEDIGREE_KINDS;

namespace {

// Below this many INDI records per thread, another thread costs more than
// it saves. Converting is mostly allocation: threads beyond the allocator's
// arenas wait for each other's allocations (and for the writer's).
constexpr std::size_t RECORDS_PER_THREAD = 4096;
constexpr auto MAXIMUM_THREADS = static_cast<std::size_t>(ALLOCATOR_ARENAS);
// The records of one piece: the first piece is taken (and its rows may be
// written) while the later ones convert. Small, so that the writer of a
// small file starts early.
constexpr std::size_t RECORDS_PER_CHUNK = 512;

// Consecutive INDI records converted on one thread with a report of their
// own, each record with its person's identifier; `error` is that of the
// record after the last converted one. What the records give is kept by
// kind, in order, so that it is handed on without moving a person.
struct Chunk {
  std::span<GedcomNode* const> records;
  std::span<std::string> identifiers;
  ImportReport report;
  ImportedPersons::Piece piece;
  std::vector<domain::PersonEvent> events;
  // Each person's media; filled with the OBJE records only.
  std::vector<std::vector<MediaReference>> media;
  // (the person's place in the chunk, family's cross reference as the FAMC
  // line gives it, kind), in order.
  std::vector<std::tuple<std::size_t, std::string, domain::ParentLinkKind>> pedigrees;
  std::exception_ptr error;
  bool free_read = true;  // the lines of each record are freed once it is read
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
  chunk.piece.references.reserve(chunk.records.size());
  chunk.piece.persons.reserve(chunk.records.size());
  try {
    for (std::size_t index = 0; index < chunk.records.size(); ++index) {
      GedcomNode* record = chunk.records[index];
      ConvertedIndividual converted = converter.convert(*record, std::move(chunk.identifiers[index]));
      chunk.piece.references.push_back(record->xref.str());
      chunk.piece.persons.push_back(std::move(converted.person));
      for (auto& event : converted.events) chunk.events.push_back(std::move(event));
      if (objects) chunk.media.push_back(media_references(*record, *objects));
      for (auto& [family, kind] : pedigrees_of(*record)) chunk.pedigrees.emplace_back(index, std::move(family), kind);
      if (chunk.free_read) std::vector<GedcomNode>().swap(record->children);
    }
  } catch (...) {
    chunk.error = std::current_exception();
  }
}

// Adds what `chunk` gave to `result` and `report`, as the conversion of its
// records in order would have, and throws its error last.
void take(Chunk& chunk, bool with_media, ConvertedIndividuals& result, ImportReport& report) {
  report.merge(std::move(chunk.report));
  const auto& references = chunk.piece.references;
  for (auto& [index, family, kind] : chunk.pedigrees) {
    result.pedigrees.insert_or_assign({references[index], std::move(family)}, kind);
  }
  if (with_media) {
    for (std::size_t index = 0; index < chunk.media.size(); ++index) {
      result.media_by_reference[references[index]] = std::move(chunk.media[index]);
    }
  }
  result.events.push_back(std::move(chunk.events));
  result.persons.add(std::move(chunk.piece));
  if (chunk.error) std::rethrow_exception(chunk.error);
}

// The chunks of one conversion, handed out in order to the threads that
// convert them; the taking thread converts chunks too while it waits for
// the next one in order.
class ChunkQueue {
 public:
  ChunkQueue(std::vector<Chunk>& chunks, const std::unordered_map<std::string, const GedcomNode*>* objects)
      : chunks_(chunks), objects_(objects), done_(chunks.size(), false) {}

  // Converts chunks until none is left or the conversion is stopped.
  void convert_all() {
    while (convert_one()) {
    }
  }

  // Waits for chunk `index`, converting others meanwhile.
  void wait_for(std::size_t index) {
    while (!is_done(index)) {
      if (convert_one()) continue;
      std::unique_lock lock(mutex_);
      converted_.wait(lock, [&] { return static_cast<bool>(done_[index]); });
    }
  }

  // No chunk is handed out after this.
  void stop() { next_.store(chunks_.size()); }

 private:
  bool convert_one() {
    const std::size_t index = next_.fetch_add(1);
    if (index >= chunks_.size()) return false;
    convert_chunk(chunks_[index], objects_);
    {
      std::lock_guard lock(mutex_);
      done_[index] = true;
    }
    converted_.notify_all();
    return true;
  }

  bool is_done(std::size_t index) {
    std::lock_guard lock(mutex_);
    return done_[index];
  }

  std::vector<Chunk>& chunks_;
  const std::unordered_map<std::string, const GedcomNode*>* objects_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable converted_;
  std::vector<bool> done_;
};

}  // namespace

void convert_individuals(std::vector<GedcomNode>& records, ImportReport& report,
                         const std::unordered_map<std::string, const GedcomNode*>* objects,
                         ConvertedIndividuals& result, const std::function<void()>& taken) {
  std::vector<GedcomNode*> individuals;
  for (auto& record : records) {
    if (record.tag == "INDI" && !record.xref.empty()) individuals.push_back(&record);
  }
  const std::size_t threads = std::clamp<std::size_t>(
      std::min<std::size_t>(individuals.size() / RECORDS_PER_THREAD, std::thread::hardware_concurrency()), 1,
      MAXIMUM_THREADS);
  const std::size_t chunk_count = std::max<std::size_t>(1, individuals.size() / RECORDS_PER_CHUNK);
  std::vector<std::string> identifiers = generate_ascending_identifiers(individuals.size());
  std::vector<Chunk> chunks(chunk_count);
  for (std::size_t index = 0; index < chunk_count; ++index) {
    const std::size_t first = individuals.size() * index / chunk_count;
    const std::size_t last = individuals.size() * (index + 1) / chunk_count;
    chunks[index].records = std::span<GedcomNode* const>(individuals).subspan(first, last - first);
    chunks[index].identifiers = std::span<std::string>(identifiers).subspan(first, last - first);
    chunks[index].free_read = individuals.size() > LINES_FREED_AS_READ_PAST;
  }
  result.persons.reserve(individuals.size());
  ChunkQueue queue(chunks, objects);
  // Stops the helpers at the first error, before they are joined.
  struct StopAtEnd {
    ChunkQueue& queue;
    ~StopAtEnd() { queue.stop(); }
  };
  std::vector<std::jthread> helpers;
  helpers.reserve(threads - 1);
  for (std::size_t index = 1; index < threads; ++index) helpers.emplace_back([&queue] { queue.convert_all(); });
  const StopAtEnd stop_at_end{queue};
  for (std::size_t index = 0; index < chunk_count; ++index) {
    queue.wait_for(index);
    take(chunks[index], objects != nullptr, result, report);
    if (taken) taken();
  }
}

}  // namespace arborel::importers::gedcom
