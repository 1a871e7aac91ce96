// Dependency detection over real folders and git repositories made by the tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "kelmo_net/deps.h"
#include "kelmo_test/fixture.h"

namespace {

namespace fs = std::filesystem;
namespace deps = kelmo_net::deps;
using kelmo_net::ledger::DepEdge;
using kelmo_test::git;
using kelmo_test::TempDir;
using kelmo_test::write_file;

// Checks how dependencies between local projects are found: addresses are brought to one form,
// manifests are collected and read, each project gets an identity, and declared dependencies are
// matched against the other projects' folders, origins and names. The Tree fixture builds all
// projects under one temporary folder, so relative paths such as ../b lead from one to another.
// Expected lists are compared with their order, which is therefore part of what is promised.
TEST(NormalizeUrl, OneFormPerAddress) {
  // "git@Host:Owner/Repo.git" loses its user, turns the colon into a slash, drops .git and is
  // lowered to "host/owner/repo". An @ is cut only in the host part, so "host/path@tag" stays.
  // Ports go, repeated .git endings all go, and lowering covers letters beyond ASCII.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"git@Host:Owner/Repo.git", "host/owner/repo"},
      {"https://host/owner/repo/", "host/owner/repo"},
      {"ssh://git@host:22/team/app.git", "host/team/app"},
      {"  HTTPS://Host/Owner/Repo.git/ ", "host/owner/repo"},
      {"git+https://host/owner/repo.git", "host/owner/repo"},
      {"git+ssh://git@host/owner/repo", "host/owner/repo"},
      {"git+http://host/owner/repo", "git+http/host/owner/repo"}, // not a removed scheme
      {"https://user@host/path", "host/path"},
      {"host/path@tag", "host/path@tag"},
      {"repo.git.git", "repo"},
      {"git://host:9418//x/y", "host/x/y"},
      {"https://ÉXAMPLE.com/Ünïcode/Repo", "éxample.com/ünïcode/repo"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(deps::normalize_url(in), out) << in;
}

// Gives the tests short names for paths under one temporary folder; writing a file through `file`
// is also how most project folders come about.
class Tree : public ::testing::Test {
protected:
  fs::path at(const std::string& rel) { return dir_.path() / rel; }
  void file(const std::string& rel, const std::string& text = "") { write_file(at(rel), text); }
  std::vector<std::string> manifests(const std::string& root) {
    std::vector<std::string> out;
    // The order is kept as `find_manifests` returns it. Sorting here would hide a wrong order from
    // the tests.
    for (const fs::path& p : deps::find_manifests(at(root)))
      out.push_back(fs::relative(p, at(root)).string());
    return out;
  }
  TempDir dir_;
};

TEST_F(Tree, ManifestsUpToFourLevelsSkippingToolFoldersSortedByComponent) {
  file("p/Cargo.toml");
  file("p/libs/a/b/c/Cargo.toml");   // four levels: found
  file("p/libs/a/b/c/d/Cargo.toml"); // five: not
  file("p/node_modules/x/package.json");
  file("p/target/go.mod");
  file("p/.cache/Cargo.toml");
  file("p/Build/go.mod"); // the skipped names are compared exactly
  file("p/cargo.toml");   // so are the manifest names
  file("p/a/Cargo.toml");
  file("p/a/b/Cargo.toml");
  file("p/a/package.json");
  file("p/b/go.mod");
  fs::create_symlink(at("p/a"), at("p/linked")); // a link to a folder is not walked
  fs::create_directories(at("p/z"));
  fs::create_symlink(at("nowhere"), at("p/z/package.json")); // a link by that name is collected
  // Paths compare component by component, by bytes: capitals come before small letters, and
  // a/b/Cargo.toml comes before a/package.json because "b" sorts before "package.json".
  EXPECT_EQ(manifests("p"),
            (std::vector<std::string>{"Build/go.mod", "Cargo.toml", "a/Cargo.toml",
                                      "a/b/Cargo.toml", "a/package.json", "b/go.mod",
                                      "libs/a/b/c/Cargo.toml", "z/package.json"}));
}

TEST_F(Tree, ManifestsAreReadOnlyFromSmallRegularFiles) {
  file("ok/package.json", R"({"name": "@a/ok"})");
  // Opening a FIFO to read normally waits for a writer, and none ever comes. /dev/zero below is
  // the opposite trap, a file that never ends. Both are reached through links, so the check has to
  // look at what the link leads to.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  fs::create_directories(at("p"));
  fs::create_symlink(at("fifo"), at("p/package.json"));
  fs::create_symlink("/dev/zero", at("p/go.mod"));
  // One byte over the limit, the smallest size that must be refused.
  file("big/Cargo.toml", std::string(deps::kMaxManifestBytes + 1, '#'));
  // These two bytes are not valid UTF-8.
  file("bad/package.json", "\xff\xfe");
  EXPECT_TRUE(deps::read_manifest(at("ok/package.json")));
  EXPECT_FALSE(deps::read_manifest(at("p/package.json"))); // returns at once, never blocks
  EXPECT_FALSE(deps::read_manifest(at("p/go.mod")));
  EXPECT_FALSE(deps::read_manifest(at("big/Cargo.toml")));
  EXPECT_FALSE(deps::read_manifest(at("bad/package.json")));
  // Detection over such a project finishes and finds nothing.
  EXPECT_TRUE(deps::detect({at("p"), at("ok")}).empty());
}

TEST_F(Tree, IdentityFromOriginAndManifests) {
  kelmo_test::init_repo(at("p"));
  git(at("p"), {"remote", "add", "origin", "git@Example.com:Acme/P.git"});
  file("p/package.json", R"({"name": "@acme/p"})");
  // A name that is not a string is ignored and does not spoil the names from the other manifests.
  file("p/web/package.json", R"({"name": 7})");
  // The first module line counts, after its indentation, quotes, trailing blank and carriage
  // return are removed; the second module line must not add a name.
  file("p/go.mod", "// header\n  module \"example.com/p\" \r\nmodule example.com/other\n");
  const auto id = deps::identity(at("p"), deps::find_manifests(at("p")));
  EXPECT_EQ(id.url, "example.com/acme/p");
  EXPECT_EQ(id.npm_names, (std::set<std::string>{"@acme/p"}));
  EXPECT_EQ(id.go_modules, (std::set<std::string>{"example.com/p"}));
  // Broken JSON gives an identity without names, not an error.
  file("q/package.json", "{");
  const auto none = deps::identity(at("q"), deps::find_manifests(at("q")));
  EXPECT_FALSE(none.url);
  EXPECT_TRUE(none.npm_names.empty());
}

// One set of manifests and the complete list of edges it must give, in order; an edge too many
// fails as well as one missing.
struct EdgeCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files; // path under the fixture, content
  std::vector<std::tuple<std::string, std::string, std::string>> edges; // from, to, via
};

TEST_F(Tree, EdgesFromEachKindOfEvidence) {
  // Projects a, b, lib, lib/core's parent w; c and d declare names; r has an origin.
  kelmo_test::init_repo(at("r"));
  git(at("r"), {"remote", "add", "origin", "https://github.com/acme/relay"});
  kelmo_test::init_repo(at("a"));
  git(at("a"), {"remote", "add", "origin", "https://github.com/acme/a.git"});
  // In the first case b has no manifest at all: a path dependency needs only the folder. A renamed
  // package is reported by its package name, bee, and ./sub stays inside a, so it gives no edge.
  // In the npm case "plain" matches the name declared in lib/core but has no scope, so the name
  // alone does not link them. In the Go case the replace edge comes before the require edges
  // although the file has a require first, and the repeated replace gives one edge.
  const std::vector<EdgeCase> cases = {
      {"cargo path, renamed package, version-only and same-project paths",
       {{"a/Cargo.toml", "[dependencies]\nb = { path = \"../b\" }\nv = \"1\"\n"
                         "w = { version = \"1\" }\nown = { path = \"./sub\" }\n"
                         "[dev-dependencies]\nx = { path = \"../b\", package = \"bee\" }\n"}},
       {{"a", "b", "Cargo path 依赖 b"}, {"a", "b", "Cargo path 依赖 bee"}}},
      {"cargo git under a target table and the workspace table",
       {{"b/Cargo.toml",
         "[workspace.dependencies]\nrel = { git = \"https://GitHub.com/acme/relay.git\" }\n"
         "[target.'cfg(unix)'.dependencies]\nr2 = { git = \"git@github.com:acme/relay\" }\n"}},
       {{"b", "r", "Cargo git 依赖 rel"}, {"b", "r", "Cargo git 依赖 r2"}}},
      {"invalid toml gives nothing", {{"b/Cargo.toml", "[dependencies\n"}}, {}},
      {"npm local paths, github shorthand, scoped names; unscoped never by name",
       {{"c/package.json",
         R"({"name": "@acme/c", "dependencies": {"z": "portal:../b", "k": "link:../b#x"},
             "devDependencies": {"relay": "github:acme/relay#v1", "@acme/d": "^1",
                                 "lodash": "^4", "plain": "d"},
             "peerDependencies": {"@acme/d": "https://host/acme/d"},
             "optionalDependencies": {"f": "file:../lib/core"}})"},
        {"d/package.json", R"({"name": "@acme/d"})"},
        {"lib/core/package.json", R"({"name": "plain"})"}},
       {{"c", "b", "npm 本地依赖 z"},
        {"c", "r", "npm git 依赖 relay"},
        {"c", "d", "npm 依赖 @acme/d"},
        {"c", "lib", "npm 本地依赖 f"}}},
      {"go replace and require; blocks, one-character lines, comments",
       {{"d/go.mod",
         "module example.com/d\nrequire example.com/c v1 // c\nrequire (\n"
         "\texample.com/lib v1\n\tx\n)\nreplace example.com/b => ../b\n"
         "replace (\n  example.com/b => ../b // again\n  example.com/y => example.com/z v2\n)\n"},
        {"c/go.mod", "module example.com/c\n"},
        {"lib/go.mod", "module \"example.com/lib\"\n"}},
       {{"d", "b", "Go replace example.com/b"},
        {"d", "c", "Go 依赖 example.com/c"},
        {"d", "lib", "Go 依赖 example.com/lib"}}},
      {"no edge to itself through its own origin",
       {{"a/package.json", R"({"dependencies": {"self": "git+https://github.com/acme/a.git"}})"}},
       {}},
  };
  for (const EdgeCase& c : cases) {
    // Manifests left by the previous case would add edges to this one. A new case that writes to
    // another path needs that path in this list; removing a file that is not there does no harm.
    for (const char* p :
         {"a/Cargo.toml", "a/package.json", "b/Cargo.toml", "c/package.json", "d/package.json",
          "lib/core/package.json", "d/go.mod", "c/go.mod", "lib/go.mod"})
      fs::remove(at(p));
    // Roots must exist even when a case puts no file in them; a and r already do, as repositories.
    for (const char* p : {"b", "c", "d", "lib"})
      fs::create_directories(at(p));
    for (const auto& [path, content] : c.files)
      file(path, content);
    std::vector<DepEdge> want;
    for (const auto& [from, to, via] : c.edges)
      want.push_back({at(from), at(to), false, via});
    EXPECT_EQ(deps::detect({at("a"), at("b"), at("c"), at("d"), at("r"), at("lib")}), want)
        << c.what;
  }
}

// w/lib/core lies inside two of the given roots, w and w/lib, and the dependency belongs to the
// deeper one.
TEST_F(Tree, LocalPathsGoToTheLongestContainingRoot) {
  file("w/Cargo.toml", "");
  file("w/lib/core/x.rs", "");
  // The second entry leads to w2, which is not a project here, so it must add no edge.
  file("app/Cargo.toml", "[dependencies]\ncore = { path = \"../w/lib/core\" }\n"
                         "gone = { path = \"../nothing/../w2\" }\n");
  const auto edges = deps::detect({at("app"), at("w"), at("w/lib")});
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].to, at("w/lib"));

  // The first list holds the edges that lead to the project and the second those that leave it.
  // The only edge runs from app to w/lib, so it shows up as incoming.
  const auto [in, out] = deps::neighbors(edges, at("w/lib"));
  ASSERT_EQ(in.size(), 1u);
  EXPECT_TRUE(out.empty());
  const auto [none_in, none_out] = deps::neighbors(edges, at("elsewhere"));
  EXPECT_TRUE(none_in.empty() && none_out.empty());
}

} // namespace
