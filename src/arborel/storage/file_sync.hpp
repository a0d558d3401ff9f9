// Stored files made durable before the records that name them commit.
//
// A write that stores files (a photo, a document, the media of an import, the
// files a graph union copies) commits records naming them; were a power cut
// to come after that commit and before the system wrote the files out, a
// recorded file would have lost its content. So each such write calls
// sync_stored_files between its last file and its commit.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "arborel/storage/file_store.hpp"

namespace arborel::storage {

// Makes the stored files `file_names` of `store`, with their names in its
// folder, reach the disk: each file then the folder synced, or, for more than
// a few files, one sync of the whole filesystem that holds the store. A name
// that is not stored (a save that failed and removed its file) is passed
// over; none does nothing. Throws StorageFull or
// std::filesystem::filesystem_error when the disk reports an error.
void sync_stored_files(const FileStore& store, std::span<const std::string> file_names);

// Makes the content written to the file at `path` reach the disk (its data
// and the size needed to read it back); a missing file is passed over.
// Throws StorageFull or std::filesystem::filesystem_error when the disk
// reports an error.
void sync_file_content(const std::filesystem::path& path);

}  // namespace arborel::storage
