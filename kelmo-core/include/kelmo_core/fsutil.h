// File helpers: whole-file reads and the write-then-rename replacement that every state
// file goes through, so a reader never sees a half-written file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "kelmo_core/result.h"

namespace kelmo_core::fsutil {

// Reads the whole file. The error names the path ("读取 {path}: <reason>").
Result<std::string> read_file(const std::filesystem::path& path);

// Replaces `path` with `bytes`: the parent folders are created, the bytes go to a unique
// temporary file beside the target, are flushed to disk and then renamed over the target.
// A replaced file keeps its permission bits; a new one gets 0666 less the umask.
// On failure the target is untouched and the temporary file is removed.
Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes);

// The user's home folder from HOME; empty when unset or empty.
std::filesystem::path home_dir();

} // namespace kelmo_core::fsutil
