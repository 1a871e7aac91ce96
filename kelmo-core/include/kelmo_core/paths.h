// Path helpers shared by every module that compares, orders or prints file-system paths.
//
// Paths are compared by their components, not their bytes: repeated "/", a trailing "/"
// and inner "." components do not count, so "/r//a/./b/" and "/r/a/b" are the same path.
// A leading "." of a relative path and every ".." do count (nothing here touches the disk
// except `canonical`).
#pragma once

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "keel/result.h"

namespace kelmo_core::paths {
using keel::Result;


// Component-wise ordering: the root "/" comes before any other first component, then
// components compare bytewise, and a path sorts before every longer path it begins with
// ("/r/a" < "/r/a/b" < "/r/a.b", where a plain byte comparison would put "/r/a.b" first).
std::strong_ordering compare(const std::filesystem::path& a, const std::filesystem::path& b);

// `compare` over the paths' texts, for callers that hold texts and would otherwise build
// a path object only to compare it.
std::strong_ordering compare_native(std::string_view a, std::string_view b);

// Equality by components.
bool equal(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `text` spells each of its components once and nothing else: no repeated "/", no "."
// past the start, no "/" after the last name. Two such texts are the same path exactly when they
// are the same bytes, which is quicker to see than walking their components.
bool spelled_once(std::string_view text);

// True when the components of `prefix` begin the components of `path` ("/r/a" begins
// "/r/a/b" and "/r/a" itself, never "/r/ab").
bool starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

// The components of `path` after those of `prefix`, joined by "/" ("/r/a//b/" after "/r" is
// "a/b"; empty when both are the same path); none when `prefix` does not begin `path`.
std::optional<std::filesystem::path> strip_prefix(const std::filesystem::path& path,
                                                  const std::filesystem::path& prefix);

// A strict weak order for sorted containers and std::sort, by `compare`.
struct Less {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return compare(a, b) < 0;
  }
};

// The path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string to_text(const std::filesystem::path& path);

// The absolute path with every symbolic link, "." and ".." resolved (realpath); the path
// must exist. The error is the system's reason, with the path as context.
Result<std::filesystem::path> canonical(const std::filesystem::path& path);

// `canonical`, or `path` itself when it does not resolve.
std::filesystem::path canonical_or_self(const std::filesystem::path& path);

} // namespace kelmo_core::paths
