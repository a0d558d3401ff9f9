// The live state of one profile kept at the state of its file: brought up to
// date from the change log when the file's version moved, loaded whole when
// the log cannot tell (LiveState holds the values and their contract).
//
// Thread safety: works over its ProfileDatabase; its fields are guarded by
// the database's lock, which every operation takes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "arborel/base/thread_annotations.hpp"
#include "arborel/storage/profile_database.hpp"

namespace arborel::storage {

class LiveState;

class LiveSync {
 public:
  explicit LiveSync(ProfileDatabase& database) : database_(database) {}

  // Runs `read` on the live state at the file's current state, in one hold
  // of the lock and one read transaction (the caller's when one is open),
  // and returns what it returns. Inside a write scope that has written, the
  // state shows the scope's rows but is not kept. Throws what loading a
  // stored row throws (DomainError, InvalidValue) and what `read` throws.
  template <typename Read>
  auto with_live(Read&& read) -> std::invoke_result_t<Read&, LiveState&>;

 private:
  void read_live(const std::function<void(LiveState&)>& read);
  // The live state brought to the state of the file. The caller holds the
  // lock and one transaction.
  std::shared_ptr<LiveState> synced() REQUIRES(database_.mutex());

  ProfileDatabase& database_;
  std::shared_ptr<LiveState> live_ GUARDED_BY(database_.mutex());
  // The version live_ was last brought to.
  std::optional<ProfileDatabase::Version> live_version_ GUARDED_BY(database_.mutex());
  // The last change of the log that live_ holds.
  std::int64_t live_sequence_ GUARDED_BY(database_.mutex()) = 0;
  // The schema version live_ was loaded under.
  std::int64_t live_schema_ GUARDED_BY(database_.mutex()) = 0;
};

template <typename Read>
auto LiveSync::with_live(Read&& read) -> std::invoke_result_t<Read&, LiveState&> {
  using Result = std::invoke_result_t<Read&, LiveState&>;
  std::optional<Result> result;
  read_live([&](LiveState& state) { result.emplace(read(state)); });
  return std::move(*result);
}

}  // namespace arborel::storage
