// Finding paths among many, every frame: a path's text with only the components that count
// (the key two paths share when they are equal by components), and an index of a list of paths
// that answers "the first at the same place as this one" with one hash lookup, resolving paths
// on disk only when no path matches by components.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelmo::views::network::places {

// The components of `path` that `kelmo_core::paths::equal` compares, joined by "/": repeated
// and trailing "/" and inner "." dropped ("/r//a/./b/" and "/r/a/b" give "/r/a/b").
std::string key_of(std::string_view path);

// `key_of(path)` without building it when `path` already is its own key (the usual spelling,
// with each component once): the text itself, else the key built into `room`. Views look up
// a thousand paths a frame.
std::string_view key_view(std::string_view path, std::string& room);

// The first of `paths` (kept by reference) at the same place as a given path: equal by
// components, else, when none is, equal once both are resolved (each of `paths` resolved at most
// once, on the first lookup that needs it).
class Index {
public:
  explicit Index(std::vector<const std::filesystem::path*> paths);
  std::optional<size_t> find(const std::filesystem::path& path);

private:
  std::vector<const std::filesystem::path*> paths_;
  // Looked up by a key's text, which need not be built (key_view).
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, size_t, KeyHash, std::equal_to<>> first_; // key -> first index
  std::vector<std::optional<std::optional<std::string>>> resolved_; // key of the resolved path
};

} // namespace kelmo::views::network::places
