// Dependencies between the projects the ledger knows, found in their package manifests
// (Cargo.toml, package.json, go.mod): a local path into another project, a git address equal
// to another project's origin, or a scoped npm package or Go module another project defines.
// Nothing here reports an error: whatever cannot be read gives fewer edges.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelmo_net/ledger.h"

namespace kelmo_net::deps {

namespace fs = std::filesystem;
using ledger::DepEdge;

// What identifies a project to the others.
struct Identity {
  std::optional<std::string> url;   // normalised address of origin
  std::set<std::string> npm_names;  // `name` of its package.json files
  std::set<std::string> go_modules; // module paths of its go.mod files
};

// The manifests in `root` and up to four folder levels below it, sorted component by
// component. Hidden folders and out, dist, build, .next, target, vendor and node_modules are
// not walked; symbolic links to folders are not followed.
std::vector<fs::path> find_manifests(const fs::path& root);

// A git address in one comparable form: lower case, without scheme, user part, port, trailing
// slashes and ".git" ("git@Host:Owner/Repo.git" and "https://host/owner/repo/" both give
// "host/owner/repo").
std::string normalize_url(std::string_view address);

// The origin address of the repository at `root` and the names its manifests declare.
Identity identity(const fs::path& root, const std::vector<fs::path>& manifests);

// The automatic edges among the projects at `roots` (canonicalised), in the order found,
// without duplicates and never from a project to itself.
std::vector<DepEdge> detect(const std::vector<fs::path>& roots);

// The edges pointing at `root` (its dependents) and those leaving it (its dependencies), in
// input order, compared by components.
std::pair<std::vector<const DepEdge*>, std::vector<const DepEdge*>>
neighbors(const std::vector<DepEdge>& edges, const fs::path& root);

// A manifest's text: only a regular file (links are followed) of at most this many bytes and
// valid UTF-8 is read, so a link to a FIFO or a device can never block or exhaust a caller.
inline constexpr uintmax_t kMaxManifestBytes = 4 << 20;
std::optional<std::string> read_manifest(const fs::path& path);

} // namespace kelmo_net::deps

namespace kelmo_net {

// Replaces the ledger's automatic edges with those detected among the projects' roots;
// manual edges stay, and a failing write leaves the ledger as it was.
void refresh_deps(ledger::Ledger& ledger, const std::vector<ledger::Project>& projects);

} // namespace kelmo_net
