// Quick open: the hits of a text over a file tree and the ranking kept between calls (tables
// over small trees, and a generated tree typed into letter by letter against a fresh ranking),
// then the overlay in the main window over a real repository, driven by keys and clicks: Ctrl+P,
// typing, the selection scrolled into view below the twelfth row, Enter and a click opening the
// file in the file tab, Escape and the backdrop closing it, the texts in Japanese.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "keel/text.h"
#include "kelmo/app/startup.h"
#include "kelmo/fuzzy.h"
#include "kelmo/i18n.h"
#include "kelmo/views/quick_open.h"
#include "kelmo/views/root.h"
#include "kit_scene.h"
#include "plume_base/input/state.h"
#include "plume_component/theme.h"
#include "root_window.h"
#include "uifw/keymap.h"

namespace quick_open_test {

namespace qo = kelmo::views::quick_open;
using kelmo::views::root::RootView;
using kelmo_core::filetree::FileNode;
using uifw::ElementId;

// A tree of `paths` in the given order; a path ending in "/" is a folder (without the "/").
std::vector<FileNode> tree_of(const std::vector<std::string>& paths) {
  std::vector<FileNode> nodes;
  for (const std::string& p : paths) {
    FileNode node;
    node.is_dir = p.ends_with('/');
    node.path = node.is_dir ? p.substr(0, p.size() - 1) : p;
    nodes.push_back(std::move(node));
  }
  return nodes;
}

std::vector<std::string> paths_of(const qo::Hits& hits) {
  std::vector<std::string> out;
  for (const qo::Hit& h : hits.hits)
    out.push_back(h.path);
  return out;
}

// What ranking the tree's files from scratch gives: the best 40 of fuzzy::rank.
std::vector<std::string> ranked_from_scratch(const std::vector<FileNode>& tree,
                                             const std::string& query) {
  std::vector<std::string_view> files;
  for (const FileNode& n : tree)
    if (!n.is_dir)
      files.push_back(n.path);
  std::vector<std::string> out;
  for (const auto& [path, match] : kelmo::fuzzy::rank(query, files))
    if (out.size() < qo::kHitLimit)
      out.emplace_back(path);
  return out;
}

TEST(QuickOpenModel, AHitSplitsItsPathAtTheLastSlash) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* icon;
  };
  const Case cases[] = {
      {"src/views/find.rs", "src/views", "find.rs", "file-code"},
      {"README.md", "", "README.md", "file-text"},
      {"logo.png", "", "logo.png", "image"},
      {"a/b/", "a/b", "", "file"},
  };
  for (const Case& c : cases) {
    const qo::Hit hit(c.path);
    EXPECT_EQ(hit.path, c.path);
    EXPECT_EQ(hit.dir, c.dir) << c.path;
    EXPECT_EQ(hit.name, c.name) << c.path;
    EXPECT_EQ(hit.icon, c.icon) << c.path;
  }
}

TEST(QuickOpenModel, TheSelectionWrapsAroundBothEnds) {
  struct Case {
    size_t selected;
    int32_t delta;
    size_t count;
    size_t expected;
  };
  const Case cases[] = {
      {0, -1, 3, 2}, // up from the first selects the last
      {2, 1, 3, 0},  // down from the last selects the first
      {1, 1, 3, 2},  {0, 1, 1, 0}, {0, -1, 1, 0}, {0, 1, 0, 0}, // no hits
      {7, 1, 3, 2}, // a selection left from a longer list counts within the new one
  };
  for (const Case& c : cases)
    EXPECT_EQ(qo::step(c.selected, c.delta, c.count), c.expected)
        << c.selected << " " << c.delta << " of " << c.count;
}

TEST(QuickOpenModel, TheTreesFilesAreRankedAndTheBest40Kept) {
  std::vector<std::string> paths = {"src/",       "src/main.rs", "src/lib.rs",
                                    "src/mrs/",   "docs/",       "docs/mirrors.txt",
                                    "Cargo.toml", "README.md",   "bar.txt"};
  for (int i = 0; i < 50; ++i)
    paths.push_back("gen/f" + std::to_string(100 + i) + ".txt");
  const std::vector<FileNode> tree = tree_of(paths);
  const qo::TreeKey key{uifw::EntityId{1}, 1};

  struct Case {
    const char* query;
    std::vector<std::string> first; // the first hits, in order
    size_t hits;
  };
  const Case cases[] = {
      // The name's letters in order, each starting a word, beat letters spread over folders;
      // the folder "src/mrs" is never a hit.
      {"mrs", {"src/main.rs", "docs/mirrors.txt"}, 2},
      {"MRS", {"src/main.rs", "docs/mirrors.txt"}, 2},
      {"ab", {}, 0}, // "bar.txt" has an a before its b only
      {"rs", {}, 3},
      // Empty: every file with the same score, so the first 40 paths in byte order.
      {"", {"Cargo.toml", "README.md", "bar.txt", "docs/mirrors.txt", "gen/f100.txt"}, 40},
      {" mrs", {}, 0}, // as typed: the blank is a character to find
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    qo::Ranking ranking;
    const std::shared_ptr<const qo::Hits> hits = ranking.hits(key, tree, c.query);
    EXPECT_EQ(hits->candidates, 56u);
    ASSERT_EQ(hits->hits.size(), c.hits);
    const std::vector<std::string> got = paths_of(*hits);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + c.first.size()), c.first);
    EXPECT_EQ(got, ranked_from_scratch(tree, c.query));
  }
  // Without a worktree the tree is empty.
  qo::Ranking ranking;
  const auto none = ranking.hits(key, {}, "");
  EXPECT_TRUE(none->hits.empty());
  EXPECT_EQ(none->candidates, 0u);
}

TEST(QuickOpenModel, TheRankingIsKeptUntilTheTextOrTheTreeChanges) {
  const std::vector<FileNode> a = tree_of({"src/", "src/main.rs", "src/mod.rs", "README.md"});
  const std::vector<FileNode> a_copy = a; // the same paths in other storage
  const std::vector<FileNode> b = tree_of({"main.c", "Makefile"});
  const uifw::EntityId one{1}, two{2};
  struct Step {
    qo::TreeKey key;
    const std::vector<FileNode>* tree;
    const char* query;
    bool ranks;
  };
  const Step steps[] = {
      {{one, 1}, &a, "m", true},       {{one, 1}, &a, "m", false}, // a frame: nothing changed
      {{one, 1}, &a, "m", false},      {{one, 1}, &a, "ma", true}, // typed further
      {{one, 1}, &a, "m", true},                                   // erased
      {{one, 2}, &a, "m", true},                                   // the tree was reloaded
      {{two, 2}, &a, "m", true},                                   // another project
      {{two, 2}, &a_copy, "m", true},                              // the tree replaced in place
      {{two, 2}, &a_copy, "m", false}, {{two, 2}, &b, "m", true},  {{two, 2}, &b, "", true},
  };
  qo::Ranking ranking;
  uint64_t before = 0;
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(i);
    const auto hits = ranking.hits(s.key, *s.tree, s.query);
    EXPECT_EQ(ranking.rankings(), before + (s.ranks ? 1 : 0));
    before = ranking.rankings();
    EXPECT_EQ(paths_of(*hits), ranked_from_scratch(*s.tree, s.query));
  }
}

// Typing into a large tree letter by letter (or a few letters at once, as a paste) carries on
// what the shorter text matched; every step must still give what ranking the whole tree gives,
// ties and the cut at 40 included, for paths and texts with other characters than ASCII too.
TEST(QuickOpenModel, TypingFurtherGivesWhatRankingTheWholeTreeGives) {
  std::mt19937 random(7);
  const std::vector<std::string> words = {"src",  "main",  "Main", "mod",  "view", "rs",
                                          "lib",  "test",  "Quick", "open", "find", "_",
                                          "-",    "ui",    "Über", "straße"};
  std::vector<std::string> paths;
  for (int i = 0; i < 3000; ++i) {
    std::string p;
    const int parts = 1 + static_cast<int>(random() % 4);
    for (int j = 0; j < parts; ++j) {
      p += words[random() % words.size()] + words[random() % words.size()];
      p += j + 1 < parts ? "/" : (random() % 2 ? ".rs" : ".md");
    }
    paths.push_back(p + std::to_string(i % 7));
  }
  const std::vector<FileNode> tree = tree_of(paths);
  const qo::TreeKey key{uifw::EntityId{3}, 1};
  qo::Ranking ranking;
  struct Typing {
    std::string text;
    size_t step; // bytes added at a time
  };
  const Typing typings[] = {{"smr", 1}, {"quickopen.md", 1}, {"quickopen.md", 3}, {"Mvw_", 1},
                            {"x", 1},   {"übmain", 2},      {"stra\u00dfe", 1}, {"sraße/rs", 4}};
  for (const Typing& t : typings) {
    for (size_t n = 0;; n = std::min(n + t.step, t.text.size())) {
      const std::string query = t.text.substr(0, n);
      // A paste ends on a whole character.
      if (keel::text::is_valid_utf8(query)) {
        SCOPED_TRACE(query);
        EXPECT_EQ(paths_of(*ranking.hits(key, tree, query)), ranked_from_scratch(tree, query));
      }
      if (n == t.text.size())
        break;
    }
  }
}

// ---- The overlay in the main window

// "repo": src/main.rs, src/lib.rs, docs/mrs-notes.md, 36 files under pkg/ and the README.
class QuickOpen : public kelmo_test::RootWindow {
protected:
  void SetUp() override {
    main_ = repo("repo");
    kelmo_test::write_file(main_ / "src/main.rs", "fn main() {}\n");
    kelmo_test::write_file(main_ / "src/lib.rs", "pub fn a() {}\n");
    kelmo_test::write_file(main_ / "docs/mrs-notes.md", "notes\n");
    for (int i = 10; i < 46; ++i)
      kelmo_test::write_file(main_ / ("pkg/part_" + std::to_string(i) + ".txt"), "x\n");
    kelmo_test::commit_all(main_, "files");
    start();
    (void)uifw::bind_keys(app(), kelmo::app::global_key_bindings());
    open(main_);
    ASSERT_TRUE(until([&] { return project(0).file_tree_loaded; }));
    frames(2);
  }

  void keys(const char* keystrokes) {
    window_->simulate_keystrokes(keystrokes);
    window_->run_until_parked();
  }
  void type(std::u16string_view text) {
    ASSERT_TRUE(window_->simulate_input_method(uifw::InputMethodEvent{
        .commit = std::u16string(text), .preedit = {}, .preedit_selection = {}}));
    window_->run_until_parked();
  }
  void click(const ElementId& id) {
    ASSERT_TRUE(drawn(id)) << id.to_string();
    window_->simulate_click(window_->center_of(id));
    window_->run_until_parked();
  }
  std::string query() { return view().fields.quick_open_input->read(app()).value(); }
  size_t selected() { return view().overlays.quick_open_sel; }
  std::string shown_path(size_t row) {
    return window_->update([&](uifw::Window&, App& cx) {
      return root_->update(cx, [&](RootView& v, Context<RootView>& c) {
        return v.quick_hits(c)->hits.at(row).path;
      });
    });
  }
  size_t hit_count() {
    return window_->update([&](uifw::Window&, App& cx) {
      return root_->update(
          cx, [&](RootView& v, Context<RootView>& c) { return v.quick_hits(c)->hits.size(); });
    });
  }
  // Whether the row of hit `row` is drawn wholly inside the list's box.
  bool row_inside_list(size_t row) {
    const auto list = bounds("quick-open-list");
    const auto box = bounds(ElementId("quick-hit", row));
    if (!list || !box)
      return false;
    return box->origin.y >= list->origin.y && box->bottom() <= list->bottom();
  }
  std::optional<uifw::Hsla> fill_of_row(size_t row) {
    return kelmo_test::fill_at(*window_, window_->center_of(ElementId("quick-hit", row)));
  }
  uint64_t rankings() { return view().overlays.quick_open_ranking.rankings(); }

  std::filesystem::path main_;
};

TEST_F(QuickOpen, CtrlPAndMrsRankMainRsFirstAndEnterOpensItInTheFileTab) {
  keys("ctrl-p");
  ASSERT_TRUE(view().overlays.quick_open_open);
  ASSERT_TRUE(drawn("quick-open"));
  EXPECT_TRUE(shows_ui_text(*window_, "quick-open-count", "40 / 40"));
  type(u"mrs");
  EXPECT_EQ(query(), "mrs"); // the field has the focus
  EXPECT_EQ(shown_path(0), "src/main.rs");
  EXPECT_TRUE(shows_ui_text(*window_, "quick-open-count", "2 / 40"));
  EXPECT_TRUE(shows_ui_text(*window_, ElementId("quick-hit", 0), "main.rssrc"));
  const auto& colors = plume_component::theme::Theme::global(app()).colors;
  EXPECT_EQ(fill_of_row(0), colors.accent_background);
  EXPECT_NE(fill_of_row(1), colors.accent_background);

  // Frames and moves read the kept ranking; only typing ranks again.
  const uint64_t ranked = rankings();
  frames(6);
  keys("down up");
  EXPECT_EQ(rankings(), ranked);

  keys("enter");
  EXPECT_FALSE(view().overlays.quick_open_open);
  EXPECT_FALSE(drawn("quick-open"));
  EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kFile);
  ASSERT_TRUE(until([&] { return project(0).open_file_text_ready(); }));
  frames(2);
  EXPECT_EQ(project(0).open_file, "src/main.rs");
  EXPECT_TRUE(shows_ui_text(*window_, "file-view-path", "src/main.rs"));
  EXPECT_EQ(view().fields.file_editor->read(app()).value(), "fn main() {}\n");
}

TEST_F(QuickOpen, DownKeepsTheSelectedRowInsideTheListAndTheCaretStays) {
  keys("ctrl-p");
  type(u"t");
  const size_t caret = view().fields.quick_open_input->read(app()).primary_caret_offset();
  ASSERT_EQ(caret, 1u);
  const size_t count = hit_count();
  ASSERT_GT(count, 16u);
  const auto& colors = plume_component::theme::Theme::global(app()).colors;
  for (size_t i = 1; i <= 15; ++i) {
    keys("down");
    ASSERT_EQ(selected(), i);
    EXPECT_TRUE(row_inside_list(i)) << "row " << i;
    EXPECT_EQ(fill_of_row(i), colors.accent_background) << "row " << i;
  }
  // The list shows twelve rows of 30 px.
  EXPECT_FLOAT_EQ(bounds("quick-open-list")->size.height.value, 360.0f);
  EXPECT_FALSE(row_inside_list(0));
  // Up from the first row selects the last, brought into view.
  for (int i = 0; i < 16; ++i)
    keys("up");
  EXPECT_EQ(selected(), count - 1);
  EXPECT_TRUE(row_inside_list(count - 1));
  EXPECT_EQ(view().fields.quick_open_input->read(app()).primary_caret_offset(), caret);
  EXPECT_EQ(query(), "t");
  // Typing takes the selection back to the first hit, scrolled to the top.
  type(u"x");
  EXPECT_EQ(selected(), 0u);
  frames(1);
  EXPECT_TRUE(row_inside_list(0));
}

TEST_F(QuickOpen, ClickingAHitOpensItAndEscapeOrTheBackdropClose) {
  keys("ctrl-p");
  type(u"part_1");
  const std::string third = shown_path(2);
  click(ElementId("quick-hit", 2));
  EXPECT_FALSE(view().overlays.quick_open_open);
  EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kFile);
  ASSERT_TRUE(until([&] { return project(0).open_file_text_ready(); }));
  EXPECT_EQ(project(0).open_file, third);

  // Opened again: an empty field with the first of all paths selected.
  keys("ctrl-p");
  EXPECT_EQ(query(), "");
  EXPECT_EQ(selected(), 0u);
  EXPECT_EQ(shown_path(0), "README.md");
  keys("escape");
  EXPECT_FALSE(view().overlays.quick_open_open);
  EXPECT_FALSE(drawn("quick-open"));

  keys("ctrl-p ctrl-p"); // a second Ctrl+P closes it
  EXPECT_FALSE(view().overlays.quick_open_open);
  keys("ctrl-p");
  ASSERT_TRUE(drawn("quick-open-scrim"));
  window_->simulate_click({uifw::px(20), uifw::px(700)});
  window_->run_until_parked();
  EXPECT_FALSE(view().overlays.quick_open_open);
}

TEST_F(QuickOpen, NoMatchingFileListsNothingAndKeysDoNothing) {
  keys("ctrl-p");
  type(u"zzqq");
  EXPECT_TRUE(shows_ui_text(*window_, "quick-open-count", "0 / 40"));
  EXPECT_TRUE(drawn("quick-open-empty"));
  EXPECT_FALSE(drawn("quick-open-list"));
  keys("down up enter");
  EXPECT_TRUE(view().overlays.quick_open_open);
  EXPECT_EQ(selected(), 0u);
  EXPECT_NE(view().tabs.tab, kelmo::views::root::tab::kFile);
}

TEST_F(QuickOpen, AFileAddedToTheTreeIsRankedOnTheNextFrame) {
  keys("ctrl-p");
  type(u"zeta");
  ASSERT_TRUE(drawn("quick-open-empty"));
  kelmo_test::write_file(main_ / "zeta.rs", "x\n");
  kelmo_test::git(main_, {"add", "zeta.rs"});
  const uint64_t version = project(0).file_tree_version;
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.projects.ws->update(c, [](auto& ws, auto& wc) { ws.reload_file_tree(wc); });
  });
  ASSERT_TRUE(until([&] { return project(0).file_tree_version != version; }));
  frames(1);
  EXPECT_TRUE(drawn("quick-open-list"));
  EXPECT_EQ(shown_path(0), "zeta.rs");
  EXPECT_TRUE(shows_ui_text(*window_, "quick-open-count", "1 / 41"));
}

TEST_F(QuickOpen, TheOverlayInJapanese) {
  Language ja(kelmo::Lang::Ja);
  frames(1);
  keys("ctrl-p");
  type(u"ないもの");
  EXPECT_TRUE(shows_ui_text(*window_, "quick-open-empty", "一致するファイルなし"));
  EXPECT_TRUE(shows_ui_text(*window_, "quick-open-count", "0 / 40"));
}

} // namespace quick_open_test
