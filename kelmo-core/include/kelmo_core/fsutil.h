// File helpers: whole-file reads and the write-then-rename replacement that every state
// file goes through, so a reader never sees a half-written file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "keel/result.h"

namespace kelmo_core::fsutil {
using keel::Result;


// Reads the whole file. The error names the path ("读取 {path}: <reason>").
Result<std::string> read_file(const std::filesystem::path& path);

// Appends what `fd` gives up to its end to `out`, in large blocks; a read error stops it,
// keeping what came before. Gives 0, or the errno of that error.
int read_to_end(int fd, std::string& out);

struct WriteOptions {
  bool create_parents = true; // create the missing parent folders first
  // Flush the bytes to disk before the rename. Files whose loss in a power cut is harmless
  // skip it: it costs milliseconds per write.
  bool sync = true;
};

// Replaces `path` with `bytes`: the bytes go to a unique temporary file beside the target
// (write_temp) that is then renamed over it (commit_temp). A replaced file keeps its
// permission bits; a new one gets 0666 less the umask. On failure the target is untouched
// and the temporary file is removed.
Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes,
                          const WriteOptions& options = {});

// The first step of write_atomic: writes `bytes` to a new temporary file in the target's
// folder, named "." + the target's name + a unique part + ".tmp", and gives its path.
// Nothing is left behind on failure.
Result<std::filesystem::path> write_temp(const std::filesystem::path& path, std::string_view bytes,
                                         const WriteOptions& options = {});

// The second step: renames `temp` over `path`; on failure `temp` is removed.
Result<void> commit_temp(const std::filesystem::path& temp, const std::filesystem::path& path);

// Replaces `path` with a symbolic link to `target`: the link is made under a unique temporary
// name beside it and renamed over it, so a reader sees the old entry or the new link. The
// parent folder must exist. On failure the target is untouched.
Result<void> write_symlink_atomic(const std::filesystem::path& path, std::string_view target);

// The user's home folder from HOME; empty when unset or empty.
std::filesystem::path home_dir();

} // namespace kelmo_core::fsutil
