/*
 * Finds a path in a list in two stages: a hash lookup by component key, then, on a miss, a
 * comparison of resolved paths in list order. The constructor and the first stage both take keys
 * from key_view, so the two sides agree on spelling.
 */
#include "places.h"

#include "kelmo_core/paths.h"

namespace kelmo::views::network::places {

namespace fs = std::filesystem;

std::string key_of(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    key.push_back('/');
    while (pos < path.size() && path[pos] == '/')
      ++pos;
  }
  bool first = true;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos)
      end = path.size();
    const std::string_view name = path.substr(pos, end - pos);
    // Only the "." that starts a relative path counts.
    if (!name.empty() && (name != "." || pos == 0)) {
      if (!first && key.back() != '/')
        key.push_back('/');
      key.append(name);
      first = false;
    }
    pos = end + 1;
  }
  return key;
}

// The result points into `path` or `room`, so both must outlive it and stay unchanged.
std::string_view key_view(std::string_view path, std::string& room) {
  if (kelmo_core::paths::spelled_once(path))
    return path;
  room = key_of(path);
  return room;
}

Index::Index(std::vector<const fs::path*> paths)
    : paths_(std::move(paths)), resolved_(paths_.size()) {
  first_.reserve(paths_.size());
  std::string room;
  // try_emplace keeps the earlier index when two paths share a key.
  for (size_t i = 0; i < paths_.size(); ++i)
    first_.try_emplace(std::string(key_view(paths_[i]->native(), room)), i);
}

std::optional<size_t> Index::find(const fs::path& path) {
  std::string room;
  if (auto hit = first_.find(key_view(path.native(), room)); hit != first_.end())
    return hit->second;
  auto own = kelmo_core::paths::canonical(path);
  if (!own)
    return std::nullopt;
  const std::string want = key_of(own->native());
  for (size_t i = 0; i < paths_.size(); ++i) {
    if (!resolved_[i]) {
      auto r = kelmo_core::paths::canonical(*paths_[i]);
      resolved_[i] = r ? std::optional<std::string>(key_of(r->native())) : std::nullopt;
    }
    // A path that failed to resolve holds an inner nullopt, which equals no key and is not tried
    // again.
    if (*resolved_[i] == want)
      return i;
  }
  return std::nullopt;
}

} // namespace kelmo::views::network::places
