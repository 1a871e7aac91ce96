/*
 * Finds which of the given project folders depend on each other, from their go.mod, Cargo.toml and
 * package.json files. Detector first gathers the manifests and the identity (origin address, Go
 * modules, npm names) of all projects, then reads each manifest again and matches its dependencies
 * by local path, git address or published name. The identities must be complete before matching,
 * because a project may depend on one listed after it. A dependency that leads to no other listed
 * project gives no edge, and a manifest that can't be read or parsed adds nothing. refresh_deps
 * hands the result to the ledger.
 */
#include "kelmo_net/deps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "kelmo_core/json_strict.h"
#include "kelmo_core/paths.h"
#include "kelmo_core/repo.h"
#include "keel/text.h"

namespace kelmo_net::deps {

namespace {

namespace paths = kelmo_core::paths;
namespace text = keel::text;

// Compared with the whole file name, case included; `run` has one parser for each.
constexpr std::array<std::string_view, 3> kManifests = {"go.mod", "Cargo.toml", "package.json"};
// Folders of build output and fetched packages, whose manifests would add names that are not the
// project's own.
constexpr std::array<std::string_view, 8> kSkippedFolders = {
    "out", ".git", "dist", "build", ".next", "target", "vendor", "node_modules"};
// Levels below the root that are searched; the root itself is level 0.
constexpr int kMaxDepth = 4;

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Empty for blank text; a text without inner white space is returned whole.
std::string_view first_word(std::string_view s) {
  s = text::trim(s);
  const size_t end = s.find_first_of(" \t\r\n\f\v");
  return s.substr(0, end);
}

// One detection run: every project's canonical root, manifests and identity.
struct Project {
  // Canonical where possible, so it can be compared with resolved dependency paths.
  fs::path root;
  std::vector<fs::path> manifests;
  Identity identity;
};

class Detector {
public:
  // Fills the projects in passes, since finding manifests needs the canonical root and the
  // identity needs the manifests. `projects_` does not change afterwards, which keeps the indices
  // and the pointers from root_of valid.
  explicit Detector(const std::vector<fs::path>& roots) {
    for (const fs::path& r : roots)
      projects_.push_back({paths::canonical_or_self(r), {}, {}});
    for (Project& p : projects_)
      p.manifests = find_manifests(p.root);
    for (Project& p : projects_)
      p.identity = identity(p.root, p.manifests);
  }

  std::vector<DepEdge> run() {
    for (size_t i = 0; i < projects_.size(); ++i) {
      for (const fs::path& manifest : projects_[i].manifests) {
        // Relative paths in a manifest start from its own folder, which may lie deep inside the
        // project.
        fs::path folder = manifest.parent_path();
        if (folder.empty())
          folder = projects_[i].root;
        const auto content = read_manifest(manifest);
        if (!content)
          continue;
        const std::string name = manifest.filename().string();
        if (name == "go.mod")
          go_mod(i, folder, *content);
        else if (name == "Cargo.toml")
          cargo(i, folder, *content);
        else if (name == "package.json")
          package_json(i, folder, *content);
      }
    }
    // Moves the edges out, so a Detector is good for one run.
    return std::move(edges_);
  }

private:
  // The project whose root holds `target`: the longest root, the later one on a tie.
  const Project* root_of(const fs::path& target) const {
    // With roots /w and /w/lib, the target /w/lib/core belongs to /w/lib, the innermost project.
    // Null when no project holds it.
    const fs::path resolved = paths::canonical_or_self(target);
    const Project* best = nullptr;
    for (const Project& p : projects_)
      if (paths::starts_with(resolved, p.root) &&
          (!best || p.root.native().size() >= best->root.native().size()))
        best = &p;
    return best;
  }

  // Drops an edge from a project to itself, as when one package names a sibling folder under the
  // same root, and an edge equal to one already found.
  void add(size_t from, const fs::path& to, std::string via) {
    const fs::path& root = projects_[from].root;
    if (paths::equal(root, to))
      return;
    DepEdge edge{root, to, false, std::move(via)};
    if (std::find(edges_.begin(), edges_.end(), edge) == edges_.end())
      edges_.push_back(std::move(edge));
  }

  void add_local(size_t from, const fs::path& target, std::string via) {
    if (const Project* p = root_of(target))
      add(from, p->root, std::move(via));
  }

  // Adds an edge to each other project whose identity matches, not just the first.
  template <typename Match> void add_others(size_t from, Match match, const std::string& via) {
    for (size_t j = 0; j < projects_.size(); ++j)
      if (j != from && match(projects_[j].identity))
        add(from, projects_[j].root, via);
  }

  // Identities hold addresses that went through the same normalize_url, so an ssh and an https
  // spelling of one repository compare equal.
  void add_git(size_t from, std::string_view address, const std::string& via) {
    const std::string url = normalize_url(address);
    add_others(
        from, [&](const Identity& id) { return id.url == url; }, via);
  }

  // Reads the file line by line, tracking whether it is inside a "require (" or "replace (" block.
  // Entries are collected first; then replacements are resolved as folders and requirements
  // matched against the module names of the other projects.
  void go_mod(size_t i, const fs::path& folder, std::string_view content) {
    enum class Block { None, Require, Replace };
    Block block = Block::None;
    std::vector<std::string> required;
    std::vector<std::pair<std::string, std::string>> replaced; // module, local path
    // "example.com/a v1.2.0 => ../a" is kept as ("example.com/a", "../a"). A replacement by
    // another module, whose right side starts with neither "." nor "/", is ignored. A requirement
    // keeps its first word, so the version is dropped.
    auto entry = [&](Block kind, std::string_view line) {
      if (kind == Block::Require) {
        if (auto word = first_word(line); !word.empty())
          required.emplace_back(word);
        return;
      }
      const size_t arrow = line.find("=>");
      if (arrow == std::string_view::npos)
        return;
      const std::string_view path = first_word(line.substr(arrow + 2));
      if (!path.empty() && (path.front() == '.' || path.front() == '/'))
        replaced.emplace_back(first_word(line.substr(0, arrow)), path);
    };
    for (std::string_view line : text::lines(content)) {
      if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
      // Cuts a trailing comment such as "// indirect"; without one, `find` gives npos and the
      // whole line stays.
      line = text::trim(line.substr(0, line.find("//")));
      size_t char_len = 0;
      // True for a line of exactly one character, even one of several bytes. A ")" closes the
      // block; another character is an entry inside a block and ignored outside.
      if (!line.empty() && (text::decode_at(line, 0, &char_len), char_len == line.size())) {
        if (line == ")" || block == Block::None)
          block = Block::None;
        else
          entry(block, line);
        continue;
      }
      if (line.empty())
        continue;
      if (block != Block::None) {
        entry(block, line);
        continue;
      }
      // "require" and "replace" both have 7 characters, which also makes the `substr(7)` below
      // valid.
      if (line.size() < 7)
        continue;
      const bool require = starts_with(line, "require");
      if (!require && !starts_with(line, "replace"))
        continue;
      const Block kind = require ? Block::Require : Block::Replace;
      const std::string_view rest = text::trim(line.substr(7));
      // A lone parenthesis opens a block; anything else is a single entry on the same line.
      if (rest == "(")
        block = kind;
      else
        entry(kind, rest);
    }
    for (const auto& [module, path] : replaced)
      add_local(i, folder / path, fmt::format("Go replace {}", module));
    for (const std::string& module : required)
      add_others(
          i, [&](const Identity& id) { return id.go_modules.count(module) > 0; },
          fmt::format("Go 依赖 {}", module));
  }

  // Gathers the dependency tables first and then goes through them alike. The collected pointers
  // refer into `doc`, which must stay unchanged until the end.
  void cargo(size_t i, const fs::path& folder, std::string_view content) {
    toml::table doc;
    try {
      doc = toml::parse(content);
    } catch (const toml::parse_error&) {
      return;
    }
    std::vector<const toml::table*> tables;
    auto collect = [&](const toml::table& t, std::string_view key) {
      if (const toml::table* found = t[key].as_table())
        tables.push_back(found);
    };
    for (std::string_view key : {"dependencies", "dev-dependencies", "build-dependencies"})
      collect(doc, key);
    // A workspace table is searched for "dependencies" only.
    if (const toml::table* workspace = doc["workspace"].as_table())
      collect(*workspace, "dependencies");
    // Platform-specific dependencies sit one level deeper, under a key for each target.
    if (const toml::table* target = doc["target"].as_table())
      for (const auto& [key, value] : *target)
        if (const toml::table* t = value.as_table())
          for (std::string_view k : {"dependencies", "dev-dependencies", "build-dependencies"})
            collect(*t, k);

    for (const toml::table* table : tables) {
      for (const auto& [key, value] : *table) {
        // A plain version such as `serde = "1"` is no table and names neither folder nor
        // repository, so it can't lead to a project.
        const toml::table* dep = value.as_table();
        if (!dep)
          continue;
        const auto path = (*dep)["path"].value<std::string>();
        const auto git = (*dep)["git"].value<std::string>();
        if (!path && !git)
          continue;
        // For a renamed dependency, `x = { package = "core", path = "../core" }`, the description
        // says "core" and not "x".
        const std::string name =
            (*dep)["package"].value<std::string>().value_or(std::string(key.str()));
        // Path and git are looked at independently; a dependency that has both may match by
        // either.
        if (path)
          add_local(i, folder / *path, fmt::format("Cargo path 依赖 {}", name));
        if (git)
          add_git(i, *git, fmt::format("Cargo git 依赖 {}", name));
      }
    }
  }

  void package_json(size_t i, const fs::path& folder, std::string_view content) {
    // Text that fails to parse becomes a JSON null and is turned away by the object check.
    const auto doc = keel::json::parse(content).value_or(nullptr);
    if (!doc.is_object())
      return;
    for (const char* member :
         {"dependencies", "devDependencies", "peerDependencies", "optionalDependencies"}) {
      const auto it = doc.find(member);
      if (it == doc.end() || !it->is_object())
        continue;
      for (const auto& [name, value] : it->items()) {
        // A value that is no string becomes an empty specification; it fits no prefix and leaves
        // only the match by name.
        const std::string spec = value.is_string() ? value.get<std::string>() : std::string();
        package_dependency(i, folder, name, spec);
      }
    }
  }

  // Tries a local folder first, then a git address, then the name. The first form that fits
  // decides, even if it then finds no project.
  void package_dependency(size_t i, const fs::path& folder, const std::string& name,
                          std::string_view spec) {
    std::optional<std::string_view> local;
    if (starts_with(spec, "file:") || starts_with(spec, "link:"))
      local = spec.substr(5);
    else if (starts_with(spec, "portal:"))
      local = spec.substr(7);
    if (local) {
      add_local(i, folder / *local, fmt::format("npm 本地依赖 {}", name));
      return;
    }
    const std::string_view cut = spec.substr(0, spec.find('#'));
    std::optional<std::string> address;
    if (starts_with(cut, "github:"))
      address = fmt::format("github.com/{}", cut.substr(7));
    else if (starts_with(cut, "git+"))
      address = std::string(cut.substr(4));
    else if (starts_with(cut, "git@") || starts_with(cut, "git://") ||
             (starts_with(cut, "https://") && cut.size() >= 4 &&
              cut.substr(cut.size() - 4) == ".git"))
      address = std::string(cut);
    if (address) {
      add_git(i, *address, fmt::format("npm git 依赖 {}", name));
      return;
    }
    // Only scoped names, "@scope/name", are matched by name; an unscoped one from the registry
    // gives no edge.
    if (starts_with(name, "@"))
      add_others(
          i, [&](const Identity& id) { return id.npm_names.count(name) > 0; },
          fmt::format("npm 依赖 {}", name));
  }

  std::vector<Project> projects_;
  std::vector<DepEdge> edges_;
};

} // namespace

// Walks the tree with its own stack instead of recursion. A folder is entered only from a level
// below kMaxDepth, so a/b/c/d/go.mod is found and a manifest one folder deeper is not. A folder
// that can't be opened is passed over.
std::vector<fs::path> find_manifests(const fs::path& root) {
  std::vector<fs::path> found;
  std::vector<std::pair<fs::path, int>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [folder, depth] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      // Links are not followed here, so a linked folder is not entered and a cycle of links can't
      // trap the walk. A link with a manifest's name is still listed.
      const fs::file_status st = it->symlink_status(type_ec);
      if (type_ec)
        continue;
      const std::string name = it->path().filename().string();
      if (fs::is_directory(st)) {
        if (depth < kMaxDepth && name.front() != '.' &&
            std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) ==
                kSkippedFolders.end())
          stack.emplace_back(it->path(), depth + 1);
      } else if (std::find(kManifests.begin(), kManifests.end(), name) != kManifests.end()) {
        found.push_back(it->path());
      }
    }
  }
  // The file system lists entries in no fixed order; sorting makes the order of manifests, and so
  // of edges, repeatable.
  std::sort(found.begin(), found.end(), paths::Less{});
  return found;
}

std::string normalize_url(std::string_view address) {
  std::string s = text::to_lower(text::trim(address));
  for (std::string_view scheme :
       {"https://", "http://", "ssh://", "git://", "git+ssh://", "git+https://"}) {
    if (starts_with(s, scheme)) {
      s.erase(0, scheme.size());
      break;
    }
  }
  // An "@" counts as the end of a user part only before the first "/"; later ones belong to the
  // path.
  if (const size_t at = s.find('@');
      at != std::string::npos && s.substr(0, at).find('/') == std::string::npos)
    s.erase(0, at + 1);
  // Covers both uses of the colon: digits after it are skipped as a port, and the slash is put
  // back, so "host:22/o/r" and "host:o/r" both give "host/o/r".
  if (const size_t colon = s.find(':'); colon != std::string::npos) {
    std::string_view rest = std::string_view(s).substr(colon + 1);
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9')
      rest.remove_prefix(1);
    while (!rest.empty() && rest.front() == '/')
      rest.remove_prefix(1);
    s = fmt::format("{}/{}", std::string_view(s).substr(0, colon), rest);
  }
  // Slashes go before the ending, or "r.git/" would keep its ".git".
  while (!s.empty() && s.back() == '/')
    s.pop_back();
  while (s.size() >= 4 && s.compare(s.size() - 4, 4, ".git") == 0)
    s.resize(s.size() - 4);
  return s;
}

// Cargo.toml adds nothing here, so Rust projects are matched by folder or origin address and not
// by crate name. A project with several packages collects all the names found.
Identity identity(const fs::path& root, const std::vector<fs::path>& manifests) {
  Identity id;
  if (auto url = kelmo_core::repo::origin_url(root))
    id.url = normalize_url(*url);
  for (const fs::path& manifest : manifests) {
    const std::string name = manifest.filename().string();
    if (name != "package.json" && name != "go.mod")
      continue;
    const auto content = read_manifest(manifest);
    if (!content)
      continue;
    if (name == "package.json") {
      const auto doc = keel::json::parse(*content).value_or(nullptr);
      if (const auto* name = kelmo_core::json_strict::get_string(doc, "name"))
        id.npm_names.insert(*name);
      continue;
    }
    // The first "module " line of a go.mod decides and the rest is not read. Quotes around the
    // path are stripped, so it compares equal to an unquoted requirement.
    for (std::string_view line : text::lines(*content)) {
      if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
      line = text::trim_start(line);
      if (!starts_with(line, "module "))
        continue;
      std::string_view module = text::trim(line.substr(7));
      while (!module.empty() && module.front() == '"')
        module.remove_prefix(1);
      while (!module.empty() && module.back() == '"')
        module.remove_suffix(1);
      id.go_modules.emplace(module);
      break;
    }
  }
  return id;
}

std::vector<DepEdge> detect(const std::vector<fs::path>& roots) {
  return Detector(roots).run();
}

// First the edges that lead to `root` (who depends on it), then those that start there. The
// pointers refer into `edges` and hold only while that vector lives unchanged.
std::pair<std::vector<const DepEdge*>, std::vector<const DepEdge*>>
neighbors(const std::vector<DepEdge>& edges, const fs::path& root) {
  std::pair<std::vector<const DepEdge*>, std::vector<const DepEdge*>> out;
  for (const DepEdge& e : edges) {
    if (paths::equal(e.to, root))
      out.first.push_back(&e);
    if (paths::equal(e.from, root))
      out.second.push_back(&e);
  }
  return out;
}

// None for a file that can't be opened, is not a regular one, exceeds kMaxManifestBytes or is not
// valid UTF-8.
std::optional<std::string> read_manifest(const fs::path& path) {
  // Opened without blocking and checked on the descriptor: a FIFO or device behind the name
  // (also one swapped in after a check by name) is never read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uintmax_t(st.st_size) <= kMaxManifestBytes) {
    std::string data(size_t(st.st_size), '\0');
    size_t got = 0;
    // `read` may deliver less than asked, so it is repeated until the size seen by `fstat` is
    // reached. If the file has shrunk meanwhile, the text is cut to what arrived.
    while (got < data.size()) {
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n <= 0)
        break;
      got += size_t(n);
    }
    data.resize(got);
    if (text::is_valid_utf8(data))
      out = std::move(data);
  }
  ::close(fd);
  return out;
}

} // namespace kelmo_net::deps

namespace kelmo_net {

// Detects anew over all given projects at each call. The edges carry canonical roots, which may be
// spelled differently from the roots passed in.
void refresh_deps(ledger::Ledger& ledger, const std::vector<ledger::Project>& projects) {
  std::vector<std::filesystem::path> roots;
  roots.reserve(projects.size());
  for (const ledger::Project& p : projects)
    roots.push_back(p.root);
  (void)ledger.replace_auto_deps(deps::detect(roots));
}

} // namespace kelmo_net
