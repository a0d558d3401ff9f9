// The hand-over of an import's batches from the thread that converts the
// file to the thread that writes them (storage::ImportStore::import_batches),
// so that the rows of the first persons are written while the rest of the
// file converts. A batch's records stay where the converting thread keeps
// them: the writer reads them in place, and the converting thread may
// change them again only once written() has returned.
//
// Thread safety: one thread gives, one thread takes; every member may be
// called while the other thread is in another.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "arborel/storage/imported_records.hpp"

namespace arborel::importers::gedcom {

// What the writer's next ask throws once the conversion is abandoned: the
// write rolls back.
class HandoverAbandoned : public std::exception {
 public:
  const char* what() const noexcept override { return "import abandoned"; }
};

class BatchHandover {
 public:
  // Converting side. Queues `batch` for the writer.
  void give(const storage::ImportBatch& batch);
  // No batch comes after those given: the writer's next ask past them gets null.
  void finish();
  // The conversion failed: the writer's next ask throws HandoverAbandoned.
  void abandon();
  // Waits until the writer has written every batch given, or has ended.
  void written();

  // Writing side: the next batch, waiting for it; null after finish().
  // Asking again tells that the batch before is written.
  const storage::ImportBatch* next();
  // The writer ends, whether it wrote everything or failed: no wait for it
  // goes on.
  void writer_ended();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<storage::ImportBatch> waiting_;
  storage::ImportBatch current_{};
  std::size_t given_ = 0;
  std::size_t done_ = 0;
  bool writing_ = false;
  bool finished_ = false;
  bool abandoned_ = false;
  bool ended_ = false;
};

}  // namespace arborel::importers::gedcom
