// The commit list read from git's commit-graph files against the one read from the objects
// alone, and the compact lane layout against the layout rule applied row by row, on one
// branchy history: merges, octopus merges, several roots, equal and skewed times and many
// references.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <set>

#include <fmt/ranges.h>

#include "kelmo_core/fsutil.h"
#include "kelmo_core/graph.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
using namespace kelmo_core::graph;
using kelmo_test::git;

namespace {

// The layout rule, row by row, as a copy of the lanes at the top of each row: the reference
// the compact layout is held to.
std::vector<GraphRow> reference_layout(const std::vector<CommitNode>& commits) {
  std::vector<std::optional<std::string>> lanes;
  std::vector<GraphRow> rows;
  for (const CommitNode& c : commits) {
    const auto upper = lanes;
    std::optional<std::uint32_t> lane;
    for (std::uint32_t k = 0; k < upper.size() && !lane; ++k)
      if (upper[k] == c.id)
        lane = k;
    auto free_lane = [&] {
      for (std::uint32_t k = 0; k < lanes.size(); ++k)
        if (!lanes[k])
          return k;
      lanes.emplace_back();
      return std::uint32_t(lanes.size() - 1);
    };
    if (!lane)
      lane = free_lane();
    GraphRow row;
    row.lane = row.color = *lane;
    for (std::uint32_t k = 0; k < upper.size(); ++k)
      if (upper[k])
        row.edges.push_back({k, *upper[k] == c.id ? *lane : k, k, 0.0f, 0.5f});
    for (std::uint32_t k = 0; k < upper.size(); ++k)
      if (k != *lane && upper[k] == c.id)
        lanes[k].reset();
    if (c.parents.empty()) {
      lanes[*lane].reset();
    } else {
      lanes[*lane] = c.parents[0];
      row.edges.push_back({*lane, *lane, *lane, 0.5f, 1.0f});
      for (std::size_t p = 1; p < c.parents.size(); ++p) {
        auto waiting = std::find(lanes.begin(), lanes.end(), c.parents[p]);
        auto to = std::uint32_t(waiting - lanes.begin());
        if (waiting == lanes.end()) {
          to = free_lane();
          lanes[to] = c.parents[p];
        }
        row.edges.push_back({*lane, to, to, 0.5f, 1.0f});
      }
    }
    for (std::uint32_t k = 0; k < upper.size(); ++k)
      if (k != *lane && upper[k] && lanes[k] == upper[k])
        row.edges.push_back({k, k, k, 0.5f, 1.0f});
    while (!lanes.empty() && !lanes.back())
      lanes.pop_back();
    row.width = row.lane + 1;
    for (const GraphEdge& e : row.edges)
      row.width = std::max({row.width, e.from + 1, e.to + 1});
    rows.push_back(std::move(row));
  }
  return rows;
}

// A history of about 1,500 commits made with fast-import: 120 topics open at once, each
// forked from main some way back and merged into main later (now and then three at once),
// a side root merged in, an orphan root reached only by its branch, runs of commits with
// the same time, a commit dated before its parent and a root dated 0; 200 branches, remote
// branches, tags and annotated tags at random commits and 20 agent checkpoints.
class GraphPaths : public testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    std::mt19937 rng(55);
    std::string s;
    int mark = 0;
    std::int64_t time = 1'700'000'000;
    auto commit = [&](const std::string& ref, std::vector<int> parents, std::int64_t when) {
      ++mark;
      s += fmt::format("commit {}\nmark :{}\n", ref, mark);
      s += fmt::format("author A{} <a@example.com> {} +0000\n", mark % 7, when);
      s += fmt::format("committer C <c@example.com> {} +0000\n", when);
      const std::string msg = fmt::format("change {}\n\nbody of {}\n", mark, mark);
      s += fmt::format("data {}\n{}\n", msg.size(), msg);
      if (!parents.empty())
        s += fmt::format("from :{}\n", parents[0]);
      for (std::size_t i = 1; i < parents.size(); ++i)
        s += fmt::format("merge :{}\n", parents[i]);
      s += "\n";
      return mark;
    };
    auto tick = [&] { return time += rng() % 4 == 0 ? 0 : 1 + rng() % 90; };
    std::vector<int> main_line{commit("refs/heads/main", {}, tick())};
    std::vector<std::pair<int, int>> topics;     // tip, commits left
    int side = commit("refs/heads/side", {}, 0); // a root dated 0
    while (mark < 1400) {
      const unsigned roll = rng() % 100;
      if (roll < 12 || topics.size() < 40) {
        const std::size_t back = std::min<std::size_t>(main_line.size() - 1, rng() % 120);
        const int base = main_line[main_line.size() - 1 - back];
        topics.emplace_back(commit("refs/heads/topic", {base}, tick()), int(rng() % 6));
      } else if (roll < 60 && topics.size() > 0) {
        auto& t = topics[rng() % topics.size()];
        if (t.second-- > 0) {
          t.first = commit("refs/heads/topic", {t.first}, tick());
          continue;
        }
        std::vector<int> parents{main_line.back(), t.first};
        t = topics.back();
        topics.pop_back();
        for (int extra = rng() % 10 == 0 ? 2 : 0; extra > 0 && !topics.empty(); --extra) {
          parents.push_back(topics.back().first);
          topics.pop_back();
        }
        main_line.push_back(commit("refs/heads/main", parents, tick()));
      } else if (roll == 60 && side) {
        main_line.push_back(commit("refs/heads/main", {main_line.back(), side}, tick()));
        side = 0;
      } else {
        main_line.push_back(commit("refs/heads/main", {main_line.back()}, tick()));
      }
    }
    // A clock that ran wrong: the parent is dated after its child.
    const int skewed = commit("refs/heads/skewed", {main_line[main_line.size() / 2]}, time + 500);
    commit("refs/heads/skewed", {skewed}, time - 100'000);
    commit("refs/heads/orphan", {}, tick());
    for (int i = 0; i < 200; ++i) {
      const int at = 1 + int(rng() % unsigned(mark));
      switch (i % 4) {
      case 0:
        s += fmt::format("reset refs/heads/b{}\nfrom :{}\n\n", i, at);
        break;
      case 1:
        s += fmt::format("reset refs/remotes/origin/b{}\nfrom :{}\n\n", i - 1, at);
        break;
      case 2:
        s += fmt::format("reset refs/tags/t{}\nfrom :{}\n\n", i, at);
        break;
      default:
        s += fmt::format("tag a{}\nfrom :{}\ntagger T <t@example.com> 1 +0000\ndata 2\nt\n\n", i,
                         at);
      }
    }
    for (int i = 0; i < 20; ++i)
      commit(fmt::format("refs/kelmo/agent/session{:02d}", i),
             {main_line[main_line.size() - 1 - rng() % 50]}, tick());
    for (const auto& t : topics)
      s += fmt::format("reset refs/remotes/origin/open{}\nfrom :{}\n\n", t.first, t.first);
    keel::process::Command cmd{.program = "git",
                               .args = {"-C", repo.string(), "fast-import", "--quiet"}};
    cmd.stdin_data = s;
    auto out = keel::process::run(cmd);
    ASSERT_TRUE(out && out->success()) << (out ? out->err : out.error().to_string());
    git(repo, {"update-ref", "-d", "refs/heads/topic"});
    git(repo, {"pack-refs", "--all"});
  }

  struct Load {
    const char* what;
    std::size_t limit;
    std::vector<std::string> branches;
    std::size_t head_at; // 1-based row of the full list whose id is the head; 0: none
    bool agents;
  };
  // The loads compared: the whole history, pages waiting for a head far down, filters.
  std::vector<Load> loads() const {
    return {{"everything", SIZE_MAX - 5000, {}, 0, true},
            {"a page", 100, {}, 0, true},
            {"a page waiting for the head", 50, {}, 700, false},
            {"a branch filter", 300, {"main", "origin/b1", "orphan"}, 0, true},
            {"nothing", 0, {}, 0, true}};
  }

  std::vector<CommitNode> nodes_of(const Load& l, const std::vector<CommitNode>& all) {
    const std::string head = l.head_at ? all.at(l.head_at - 1).id.substr(0, 9) : "";
    auto nodes = load_graph_filtered(repo, l.limit, l.branches, head, l.agents, 0);
    EXPECT_TRUE(nodes) << l.what << ": " << nodes.error().to_string();
    return nodes ? std::move(*nodes) : std::vector<CommitNode>{};
  }

  // Every load gives the nodes it gave before the commit-graph files were written, and the
  // list and its compact layout agree with them.
  void expect_same_as_objects(const std::string& state) {
    const std::vector<Load> all_loads = loads();
    for (std::size_t i = 0; i < all_loads.size(); ++i) {
      const Load& l = all_loads[i];
      const std::vector<CommitNode> nodes = nodes_of(l, reference_all);
      ASSERT_EQ(nodes.size(), reference[i].size()) << state << ", " << l.what;
      for (std::size_t r = 0; r < nodes.size(); ++r) {
        const CommitNode &a = nodes[r], &b = reference[i][r];
        ASSERT_TRUE(a.id == b.id && a.parents == b.parents && a.message == b.message &&
                    a.subject == b.subject && a.author == b.author && a.time == b.time &&
                    a.labels == b.labels)
            << state << ", " << l.what << ": row " << r << " is " << a.subject << ", expected "
            << b.subject;
      }
      const std::string head = l.head_at ? reference_all.at(l.head_at - 1).id : "";
      auto list = load_commit_list(repo, l.limit, l.branches, head, l.agents, 0);
      ASSERT_TRUE(list) << list.error().to_string();
      ASSERT_EQ(list->size(), nodes.size()) << state << ", " << l.what;
      for (std::size_t r = 0; r < nodes.size(); ++r) {
        ASSERT_EQ(list->id(r), nodes[r].id) << state << ", " << l.what << ": row " << r;
        ASSERT_EQ(list->time(r), nodes[r].time) << state << ", " << l.what << ": row " << r;
      }
      const std::vector<GraphRow> expected = reference_layout(nodes);
      ASSERT_EQ(layout(nodes), expected) << state << ", " << l.what;
      const GraphLayout compact = layout(*list);
      ASSERT_EQ(compact.rows(0, compact.size()), expected) << state << ", " << l.what;
      // Windows anywhere give the same rows as the whole.
      std::mt19937 rng{static_cast<unsigned>(i)};
      for (int w = 0; w < 20 && !expected.empty(); ++w) {
        const std::size_t first = rng() % expected.size();
        const std::size_t count = 1 + rng() % 80;
        const std::size_t end = std::min(expected.size(), first + count);
        ASSERT_EQ(compact.rows(first, count), std::vector<GraphRow>(expected.begin() + long(first),
                                                                    expected.begin() + long(end)))
            << state << ", " << l.what << ": rows " << first << " + " << count;
      }
    }
  }

  // The list taken page by page, of 200 and of 37 commits, is at every page what one load
  // of that limit gives, and its rows are the layout of that list.
  void expect_pages_equal_loads(const std::string& state) {
    std::set<std::string> paged; // the limit plays no part here
    for (const Load& l : loads()) {
      if (!paged.insert(fmt::format("{} {} {}", l.branches, l.head_at, l.agents)).second)
        continue;
      const std::string head = l.head_at ? reference_all.at(l.head_at - 1).id.substr(0, 9) : "";
      for (const std::size_t page : {std::size_t(200), std::size_t(37)}) {
        auto pages = GraphPages::open(repo, l.branches, head, l.agents, 0);
        ASSERT_TRUE(pages) << pages.error().to_string();
        std::vector<CommitNode> listed;
        std::vector<GraphRow> rows;
        for (std::size_t limit = page;; limit += page) {
          auto added = pages->extend(limit);
          ASSERT_TRUE(added) << added.error().to_string();
          ASSERT_EQ(added->commits.size(), added->rows.size());
          std::move(added->commits.begin(), added->commits.end(), std::back_inserter(listed));
          std::move(added->rows.begin(), added->rows.end(), std::back_inserter(rows));
          ASSERT_EQ(pages->size(), listed.size());
          auto fresh = load_graph_filtered(repo, limit, l.branches, head, l.agents, 0);
          ASSERT_TRUE(fresh) << fresh.error().to_string();
          const std::string where =
              fmt::format("{}, {}, pages of {} up to {}", state, l.what, page, limit);
          ASSERT_EQ(listed.size(), fresh->size()) << where;
          for (std::size_t r = 0; r < listed.size(); ++r) {
            const CommitNode &a = listed[r], &b = (*fresh)[r];
            ASSERT_TRUE(a.id == b.id && a.parents == b.parents && a.message == b.message &&
                        a.author == b.author && a.time == b.time && a.labels == b.labels)
                << where << ": row " << r << " is " << a.subject << ", expected " << b.subject;
          }
          ASSERT_EQ(rows, layout(*fresh)) << where;
          if (listed.size() < limit)
            break; // the history is used up
        }
        // A limit the list already holds adds nothing.
        auto again = pages->extend(page);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->commits.empty() && again->rows.empty()) << state << ", " << l.what;
      }
    }
  }

  void reference_from_objects() {
    ASSERT_FALSE(fs::exists(info / "commit-graph"));
    auto all = load_graph_filtered(repo, SIZE_MAX, {}, std::nullopt, true, 0);
    ASSERT_TRUE(all) << all.error().to_string();
    reference_all = std::move(*all);
    for (const Load& l : loads())
      reference.push_back(nodes_of(l, reference_all));
  }

  // Writes commit-graph files covering what `tips` reach, with the extra `args`.
  void write_graph(const std::vector<std::string>& tips, std::vector<std::string> args) {
    std::vector<std::string> cmd{"commit-graph", "write", "--stdin-commits"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    keel::process::Command c{.program = "git", .args = {"-C", repo.string()}};
    c.args.insert(c.args.end(), cmd.begin(), cmd.end());
    c.stdin_data = fmt::format("{}\n", fmt::join(tips, "\n"));
    auto out = keel::process::run(c);
    ASSERT_TRUE(out && out->success()) << (out ? out->err : out.error().to_string());
  }

  std::string rev(const std::string& what) {
    return std::string(keel::text::trim(git(repo, {"rev-parse", what})));
  }

  kelmo_test::TempDir tmp;
  fs::path repo = tmp / "repo";
  fs::path info = repo / ".git" / "objects" / "info";
  std::vector<CommitNode> reference_all;
  std::vector<std::vector<CommitNode>> reference;
};

} // namespace

TEST_F(GraphPaths, CommitGraphFilesGiveTheListAndRowsOfTheObjects) {
  reference_from_objects();
  ASSERT_GT(reference_all.size(), 1400u);
  std::uint32_t widest = 0;
  for (const GraphRow& r : reference_layout(reference_all))
    widest = std::max(widest, r.width);
  EXPECT_GT(widest, 64u); // lanes outnumber the rows between two records of lanes in use
  ASSERT_NO_FATAL_FAILURE(expect_same_as_objects("no commit-graph"));
  ASSERT_NO_FATAL_FAILURE(expect_pages_equal_loads("no commit-graph"));

  // One file covering every commit.
  git(repo, {"commit-graph", "write", "--reachable"});
  ASSERT_TRUE(fs::exists(info / "commit-graph"));
  ASSERT_NO_FATAL_FAILURE(expect_same_as_objects("one file"));

  // One file covering an older part: newer commits are read from the objects, their parents
  // found in the file.
  fs::remove(info / "commit-graph");
  write_graph({rev("main~40")}, {});
  ASSERT_NO_FATAL_FAILURE(expect_same_as_objects("one file of older commits"));
  ASSERT_NO_FATAL_FAILURE(expect_pages_equal_loads("one file of older commits"));

  // A chain of three layers, the newest commits in none of them.
  fs::remove(info / "commit-graph");
  write_graph({rev("main~200")}, {"--split=no-merge"});
  write_graph({rev("main~100"), rev("side")}, {"--split=no-merge"});
  write_graph({rev("main~20"), rev("skewed")}, {"--split=no-merge"});
  std::string chain;
  {
    auto text = kelmo_core::fsutil::read_file(info / "commit-graphs" / "commit-graph-chain");
    ASSERT_TRUE(text) << text.error().to_string();
    chain = *text;
  }
  ASSERT_EQ(std::count(chain.begin(), chain.end(), '\n'), 3) << chain;
  ASSERT_NO_FATAL_FAILURE(expect_same_as_objects("a chain of three layers"));
}

TEST_F(GraphPaths, DamagedCommitGraphFilesAreNotTrusted) {
  reference_from_objects();
  git(repo, {"commit-graph", "write", "--reachable"});
  const fs::path file = info / "commit-graph";
  auto original = kelmo_core::fsutil::read_file(file);
  ASSERT_TRUE(original);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"unknown version", [](std::string& f) { f[4] = 9; }},
      {"another hash", [](std::string& f) { f[5] = 2; }},
      {"cut short", [](std::string& f) { f.resize(f.size() / 2); }},
      {"a chunk beyond the end",
       [](std::string& f) { f[8 + 12 + 4] = char(0x7f); }}, // the second chunk's offset
      {"parents beyond the commits",
       [](std::string& f) {
         // Every first-parent field of the commit data names a commit the file lacks.
         const std::size_t chunks = std::uint8_t(f[6]);
         for (std::size_t c = 0; c < chunks; ++c) {
           const char* e = f.data() + 8 + 12 * c;
           if (std::string_view(e, 4) != "CDAT")
             continue;
           auto offset = [](const char* entry) {
             std::size_t off = 0;
             for (int b = 4; b < 12; ++b)
               off = off << 8 | std::uint8_t(entry[b]);
             return off;
           };
           const std::size_t end = offset(e + 12);
           for (std::size_t at = offset(e) + 20; at + 16 <= end; at += 36)
             if (std::uint8_t(f[at]) != 0x70)
               f[at] = char(0x6f);
         }
       }},
  };
  for (const Case& c : cases) {
    std::string bytes = *original;
    c.damage(bytes);
    fs::remove(file);
    ASSERT_TRUE(kelmo_core::fsutil::write_atomic(file, bytes));
    ASSERT_NO_FATAL_FAILURE(expect_same_as_objects(c.what));
  }
}

// Commits read from a pack without libgit2 give what libgit2 gives for the same commits as
// loose objects, commits of unusual shape among them (which are read through libgit2), in
// a pack as git repack writes it and in one where commits are stored as deltas.
TEST_F(GraphPaths, PackedCommitsGiveTheListOfLooseOnes) {
  // Commits git itself would not write: no time zone, upper-case parent digits, two
  // authors, a date with leading zeros, and a signature-like header after the committer.
  const std::string main = rev("main");
  std::string upper = main;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  const std::string tree = rev("main^{tree}");
  const std::vector<std::string> odd = {
      "parent " + main +
          "\nauthor A <a@example.com> 1800000000 +0000\n"
          "committer C <c@example.com> 1800000001\n",
      "parent " + upper +
          "\nauthor A <a@example.com> 1800000002 +0000\n"
          "committer C <c@example.com> 1800000003 +0000\n",
      "parent " + main +
          "\nauthor A <a@example.com> 1800000004 +0000\n"
          "author B <b@example.com> 1800000005 +0000\n"
          "committer C <c@example.com> 1800000006 +0000\n",
      "parent " + main +
          "\nauthor A <a@example.com> 01800000007 +0000\n"
          "committer C <c@example.com> 0001800000008 -0130\n",
      "parent " + main +
          "\nauthor A <a@example.com> 1800000009 +0000\n"
          "committer C <c@example.com> 1800000010 +0000\n"
          "gpgsig -----BEGIN-----\n line\n -----END-----\n",
  };
  for (std::size_t i = 0; i < odd.size(); ++i) {
    keel::process::Command cmd{.program = "git",
                               .args = {"-C", repo.string(), "hash-object", "-t", "commit", "-w",
                                        "--literally", "--stdin"}};
    cmd.stdin_data = "tree " + tree + "\n" + odd[i] + "\nodd " + std::to_string(i) + "\n";
    auto out = keel::process::run(cmd);
    ASSERT_TRUE(out && out->success()) << (out ? out->err : out.error().to_string());
    git(repo, {"update-ref", fmt::format("refs/heads/odd{}", i),
               std::string(keel::text::trim(out->out))});
  }

  // Every object loose: the reference, read through libgit2.
  const fs::path packs = repo / ".git" / "objects" / "pack";
  for (const auto& entry : std::vector<fs::directory_entry>(fs::directory_iterator(packs), {})) {
    if (entry.path().extension() == ".pack") {
      auto bytes = kelmo_core::fsutil::read_file(entry.path());
      ASSERT_TRUE(bytes);
      fs::remove(entry.path());
      fs::remove(fs::path(entry.path()).replace_extension(".idx"));
      keel::process::Command cmd{.program = "git",
                                 .args = {"-C", repo.string(), "unpack-objects", "-q"}};
      cmd.stdin_data = std::move(*bytes);
      auto out = keel::process::run(cmd);
      ASSERT_TRUE(out && out->success()) << (out ? out->err : out.error().to_string());
    }
  }
  ASSERT_TRUE(fs::is_empty(packs));
  reference_from_objects();
  ASSERT_GT(reference_all.size(), 1400u);

  git(repo, {"repack", "-a", "-d", "-q"});
  ASSERT_NO_FATAL_FAILURE(expect_same_as_objects("one pack"));

  // Commits stored as deltas of one another, and a second pack beside the first.
  git(repo, {"repack", "-a", "-d", "-f", "-q", "--window=250", "--depth=50"});
  const std::string deltas =
      git(repo, {"cat-file", "--batch-all-objects", "--batch-check=%(objecttype) %(deltabase)"});
  std::size_t delta_commits = 0;
  for (std::string_view line : keel::text::lines(deltas))
    delta_commits += line.starts_with("commit ") && !line.ends_with(std::string(40, '0'));
  EXPECT_GT(delta_commits, 0u);
  keel::process::Command second{
      .program = "git",
      .args = {"-C", repo.string(), "pack-objects", "-q", (packs / "pack").string()}};
  second.stdin_data = git(repo, {"rev-list", "--objects", "--all", "--max-count=300"});
  auto packed = keel::process::run(second);
  ASSERT_TRUE(packed && packed->success()) << (packed ? packed->err : packed.error().to_string());
  ASSERT_NO_FATAL_FAILURE(expect_same_as_objects("commits as deltas"));
  ASSERT_NO_FATAL_FAILURE(expect_pages_equal_loads("commits as deltas"));
}

// Six commits in loose objects, two of them then removed: where commit-graph files cover
// them, the list is made without reading them and only their texts fail; elsewhere the
// load fails as a walk over the objects does.
TEST(GraphList, CoveredCommitsAreReadOnlyForTheirTexts) {
  kelmo_test::isolate_git();
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> layers; // revisions each write covers
    bool split;
    bool damaged;
    bool listed;
  } cases[] = {
      {"no files", {}, false, false, false},
      {"one file", {{"HEAD"}}, false, false, true},
      {"one file of the older commits", {{"HEAD~1"}}, false, false, true},
      {"one file short of a missing commit", {{"HEAD~3"}}, false, false, false},
      {"a chain of two layers", {{"HEAD~4"}, {"HEAD~1"}}, true, false, true},
      {"a damaged file", {{"HEAD"}}, false, true, false},
  };
  for (const Case& c : cases) {
    kelmo_test::TempDir tmp;
    kelmo_test::init_repo(tmp.path());
    for (int i = 2; i <= 6; ++i)
      git(tmp.path(), {"commit", "-q", "--allow-empty", "-m", fmt::format("c{}", i)});
    for (const auto& revs : c.layers) {
      std::vector<std::string> args{"commit-graph", "write", "--stdin-commits"};
      if (c.split)
        args.push_back("--split=no-merge");
      keel::process::Command cmd{.program = "git", .args = {"-C", tmp.path().string()}};
      cmd.args.insert(cmd.args.end(), args.begin(), args.end());
      cmd.stdin_data.emplace();
      for (const std::string& r : revs)
        *cmd.stdin_data += std::string(keel::text::trim(git(tmp.path(), {"rev-parse", r}))) + "\n";
      auto out = keel::process::run(cmd);
      ASSERT_TRUE(out && out->success()) << c.what;
    }
    const fs::path file = tmp / ".git" / "objects" / "info" / "commit-graph";
    if (c.damaged) {
      auto bytes = kelmo_core::fsutil::read_file(file);
      ASSERT_TRUE(bytes);
      (*bytes)[4] = 2; // a version this reader does not know
      fs::remove(file);
      ASSERT_TRUE(kelmo_core::fsutil::write_atomic(file, *bytes));
    }
    std::vector<std::string> missing;
    for (const char* r : {"HEAD~2", "HEAD~4"})
      missing.emplace_back(keel::text::trim(git(tmp.path(), {"rev-parse", r})));
    for (const std::string& id : missing)
      fs::remove(tmp / ".git" / "objects" / id.substr(0, 2) / id.substr(2));
    auto list = load_commit_list(tmp.path(), 100, {}, std::nullopt, false, 0);
    ASSERT_EQ(bool(list), c.listed) << c.what;
    EXPECT_EQ(bool(load_graph_filtered(tmp.path(), 100, {}, std::nullopt, false, 0)), false)
        << c.what;
    if (!list)
      continue;
    ASSERT_EQ(list->size(), 6u) << c.what;
    EXPECT_EQ(list->id(2), missing[0]) << c.what;
    EXPECT_EQ(list->id(4), missing[1]) << c.what;
    EXPECT_TRUE(list->nodes(0, 2)) << c.what;
    EXPECT_FALSE(list->nodes(1, 2)) << c.what;
    auto last = list->nodes(5, 10);
    ASSERT_TRUE(last) << c.what;
    ASSERT_EQ(last->size(), 1u) << c.what;
    EXPECT_EQ(last->front().message, "first") << c.what;
  }
}
