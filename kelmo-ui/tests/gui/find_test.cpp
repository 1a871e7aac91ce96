// Find in files in the main window on the test platform, over a real repository whose "TODO"s
// stand in 12 lines of 3 files (one of them untracked) beside an ignored and a binary file that
// hold it too, with a `git` first on PATH that logs each call: Ctrl+Shift+F, typing searched once
// the keys pause, the summary and the highlighted matches, stepping and opening a hit at its
// line, the switches and the file filter against git grep's own answer, bad input, a worktree
// that vanished, and the overlay in Japanese.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "keel/process.h"
#include "keel/text.h"
#include "kelmo/app/startup.h"
#include "kelmo/i18n.h"
#include "kelmo/views/find.h"
#include "kelmo/views/root.h"
#include "kit_scene.h"
#include "plume_base/input/state.h"
#include "plume_component/theme.h"
#include "root_window.h"
#include "uifw/keymap.h"
#include "uifw/scene.h"

namespace find_test {

namespace fs = std::filesystem;
using kelmo::views::root::RootView;
using uifw::App;
using uifw::Context;
using uifw::ElementId;
using LineState = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;
using PathLines = std::set<std::pair<std::string, uint32_t>>;

class FindInFiles : public kelmo_test::RootWindow {
protected:
  void SetUp() override {
    dir_ = repo("repo");
    kelmo_test::write_file(dir_ / "src/lib.rs", "// TODO one\n"
                                                "pub fn a() {}\n"
                                                "// TODO two\n"
                                                "// xTODOx\n"
                                                "// todo four\n");
    kelmo_test::write_file(dir_ / "src/main.rs", "// TODO: parse the arguments\n"
                                                 "fn main() {\n"
                                                 "    let todo = 1; // TODO remove\n"
                                                 "    println!(\"{}\", todo);\n"
                                                 "}\n"
                                                 "// TODOS: more\n"
                                                 "// todo: lower case\n"
                                                 "// Todo: -n mixed\n");
    kelmo_test::write_file(dir_ / "data.bin", std::string("TODO\0binary\n", 12));
    kelmo_test::write_file(dir_ / ".gitignore", "ignored.txt\n");
    kelmo_test::commit_all(dir_, "code");
    kelmo_test::write_file(dir_ / "ignored.txt", "TODO ignored\n");
    kelmo_test::write_file(dir_ / "docs/notes.md", "# Notes\n"
                                                   "- TODO write the docs\n"
                                                   "- todo_item later\n");
    real_git_ = keel::process::find_program("git", std::getenv("PATH")).value();
    log_.emplace(tmp / "wrap");
    start();
    (void)uifw::bind_keys(app(), kelmo::app::global_key_bindings());
    open(dir_);
    ASSERT_TRUE(until([&] {
      const WorkspaceState& ws = project(0);
      return !ws.worktrees.empty() && ws.file_tree_loaded;
    }));
    frames(2);
    log_->take(" grep ");
  }

  void key(std::string_view keys) {
    window_->simulate_keystrokes(keys);
    window_->run_until_parked();
  }
  void type(std::u16string_view text) {
    ASSERT_TRUE(window_->simulate_input_method(uifw::InputMethodEvent{
        .commit = std::u16string(text), .preedit = {}, .preedit_selection = {}}));
    window_->run_until_parked();
  }
  void wait(std::chrono::milliseconds d) {
    t_.advance_clock(d);
    window_->run_until_parked();
  }
  void click(const ElementId& id) {
    ASSERT_TRUE(drawn(id)) << id.to_string();
    window_->simulate_click(window_->center_of(id));
    window_->run_until_parked();
    frames(1);
  }
  // Puts `text` into a field of the overlay as one edit, as a paste would.
  void set_field(bool files, const std::string& text) {
    update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
      (files ? *v.fields.find_files_input : *v.fields.find_input)
          .update(c, [&](LineState& s, Context<LineState>& fc) { s.replace_all(text, w, fc); });
    });
  }
  // Types the query anew and lets the debounce run out.
  void search_for(const std::u16string& text) {
    key("ctrl-a");
    type(text);
    wait(std::chrono::milliseconds(250));
    frames(1);
  }

  // Whether element `id` of the overlay shows `text` (what the window draws beneath the panel
  // does not count).
  bool overlay_shows(const ElementId& id, const std::string& text) {
    return shows_ui_text(*window_, id, text, bounds("global-find-panel"));
  }
  const kelmo::views::find::FindState& find() { return view().find; }
  PathLines found() {
    PathLines out;
    for (const auto& hit : find().result.hits)
      out.emplace(hit.path, hit.line);
    return out;
  }
  // What git grep itself finds for the literal `query` with `flags`.
  PathLines git_grep(std::vector<std::string> flags, const std::string& query,
                     std::vector<std::string> specs = {}) {
    std::vector<std::string> args = {"-c", "core.quotePath=false", "grep", "-n", "-I",
                                     "-F", "--untracked",          "-z"};
    args.insert(args.end(), flags.begin(), flags.end());
    args.insert(args.end(), {"-e", query});
    if (!specs.empty()) {
      args.push_back("--");
      args.insert(args.end(), specs.begin(), specs.end());
    }
    keel::process::Command cmd{.program = real_git_, .args = args, .cwd = dir_.string()};
    auto out = keel::process::run(cmd);
    EXPECT_TRUE(out && out->exit_code <= 1);
    PathLines found;
    const std::string printed = out ? out->out : std::string();
    for (std::string_view line : keel::text::lines(printed)) {
      if (line.empty())
        continue;
      const size_t a = line.find('\0');
      const size_t b = line.find('\0', a + 1);
      found.emplace(std::string(line.substr(0, a)),
                    std::stoul(std::string(line.substr(a + 1, b - a - 1))));
    }
    return found;
  }
  // The fills of the highlight colour painted inside row `i` of the list, left to right.
  std::vector<uifw::Bounds<uifw::Pixels>> highlights_in_row(size_t i) {
    const std::optional<uifw::Bounds<uifw::Pixels>> row = bounds(ElementId("global-find-row", i));
    if (!row)
      return {};
    const uifw::Hsla mark =
        plume_component::theme::Theme::global(app()).colors.warning_background.opacity(0.35f);
    return window_->update([&](uifw::Window& w, App&) {
      std::vector<uifw::Bounds<uifw::Pixels>> out;
      for (const uifw::Quad* q : w.scene().primitives<uifw::Quad>())
        if (q->background.kind == uifw::Fill::Kind::Solid && q->background.solid == mark &&
            row->contains(q->bounds.origin))
          out.push_back(q->bounds);
      return out;
    });
  }

  fs::path dir_;
  std::string real_git_; // the tests' own greps are not logged
  std::optional<kelmo_test::GitLog> log_;
};

TEST_F(FindInFiles, TypingSearchesOnceThePauseEndsAndEnterOpensTheHitAtItsLine) {
  key("ctrl-shift-f");
  ASSERT_TRUE(view().overlays.find_open);
  ASSERT_TRUE(drawn("global-find-panel"));
  EXPECT_TRUE(overlay_shows("global-find-message", "Type to search all files"));
  EXPECT_EQ(log_->take(" grep "), 0); // an empty query starts nothing

  // Five characters 60 ms apart (the first is then selected and typed over): nothing runs
  // until 250 ms after the last, then exactly one search.
  type(u"x");
  wait(std::chrono::milliseconds(60));
  key("ctrl-a");
  for (char16_t c : std::u16string(u"todo")) {
    type(std::u16string(1, c));
    wait(std::chrono::milliseconds(60));
  }
  EXPECT_EQ(view().fields.find_input->read(app()).value(), "todo");
  wait(std::chrono::milliseconds(189));
  EXPECT_EQ(log_->take(" grep "), 0);
  EXPECT_FALSE(find().searching);
  wait(std::chrono::milliseconds(1));
  frames(1);
  EXPECT_EQ(log_->take(" grep "), 1);
  EXPECT_FALSE(find().searching);

  const std::string name = project(0).worktrees.at(project(0).current).name;
  EXPECT_EQ(found(), git_grep({"-i"}, "todo"));
  EXPECT_TRUE(overlay_shows("global-find-summary", "12 matches · 3 files · in " + name));
  // Rows: the untracked notes first with its two hits, then src/lib.rs and src/main.rs.
  ASSERT_EQ(find().shown.size(), 15u);
  EXPECT_EQ(find().selected, 1u);
  EXPECT_EQ(find().file_status,
            (std::unordered_map<std::string, kelmo::views::find::FileGitStatus>{
                {"docs/notes.md", kelmo::views::find::FileGitStatus::Untracked}}));
  // "- TODO write the docs": one match, "    let todo = 1; // TODO remove" (shown without its
  // indentation) two, left to right.
  EXPECT_EQ(highlights_in_row(1).size(), 1u);
  const auto two = highlights_in_row(10);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_LT(two[0].origin.x.value + two[0].size.width.value, two[1].origin.x.value);
  EXPECT_EQ(find().result.hits[find().shown[10].hit].text, "let todo = 1; // TODO remove");

  // Down three times crosses src/lib.rs's header onto the third hit; Enter opens it there.
  key("down");
  key("down");
  key("down");
  EXPECT_EQ(find().selected, 4u);
  key("enter");
  EXPECT_FALSE(view().overlays.find_open);
  EXPECT_FALSE(drawn("global-find-panel"));
  EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kFile);
  ASSERT_TRUE(until([&] {
    frames(1);
    return project(0).open_file == "src/lib.rs" && project(0).open_file_text_ready() &&
           !view().file_tab.goto_line;
  }));
  frames(1);
  EXPECT_EQ(view().fields.file_editor->read(app()).selected_texts(),
            std::vector<std::string>{"// TODO one"});

  // Reopening searches again for the kept query, with the query selected for typing over. (The
  // file editor holds the focus now, and takes Ctrl+Shift+F for its own replace bar.)
  update([](RootView& v, uifw::Window& w, Context<RootView>& c) { v.toggle_global_find(w, c); });
  EXPECT_EQ(log_->take(" grep "), 1);
  EXPECT_EQ(view().fields.find_input->read(app()).selected_texts(),
            std::vector<std::string>{"todo"});
  key("escape");
  EXPECT_FALSE(view().overlays.find_open);
  EXPECT_EQ(find().result.hits.size(), 12u); // closing keeps everything
}

// A search that a newer one overtakes before it reads anything never runs its git grep (the
// newer generation stopped it); only the newer result is shown.
TEST_F(FindInFiles, ANewerSearchStopsTheOneItOvertakes) {
  key("ctrl-shift-f");
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.fields.find_input->update(
        c, [&](LineState& s, Context<LineState>& fc) { s.set_value("todo", w, fc); });
    v.run_global_find(c);
    v.find.case_sensitive = true;
    v.run_global_find(c);
  });
  frames(1);
  EXPECT_EQ(log_->take(" grep "), 1);
  EXPECT_FALSE(find().searching);
  EXPECT_EQ(found(), git_grep({}, "todo"));

  // Enter on the unchanged, finished search opens the selected hit rather than searching.
  key("enter");
  EXPECT_EQ(log_->take(" grep "), 0);
  EXPECT_FALSE(view().overlays.find_open);
}

TEST_F(FindInFiles, TheSwitchesAndTheFileFilterFindWhatGitGrepFinds) {
  key("ctrl-shift-f");
  search_for(u"todo");
  EXPECT_EQ(log_->take(" grep "), 1);
  struct Case {
    const char* click; // the switch clicked before the case, if any
    std::vector<std::string> flags;
  };
  for (const Case& k : std::vector<Case>{{nullptr, {"-i"}},
                                         {"gf-word", {"-i", "-w"}},
                                         {"gf-case", {"-w"}},
                                         {"gf-word", {}},
                                         {"gf-case", {"-i"}}}) {
    SCOPED_TRACE(k.click ? k.click : "none");
    if (k.click) {
      click(ElementId(k.click));
      // A switch searches at once, without waiting for a pause.
      EXPECT_EQ(log_->take(" grep "), 1);
    }
    EXPECT_EQ(found(), git_grep(k.flags, "todo"));
  }

  set_field(true, "src,!*.md");
  wait(std::chrono::milliseconds(250));
  std::set<std::string> files;
  for (const auto& hit : find().result.hits)
    files.insert(hit.path);
  EXPECT_EQ(files, (std::set<std::string>{"src/lib.rs", "src/main.rs"}));
  EXPECT_EQ(found(), git_grep({"-i"}, "todo", {"*src*", ":(exclude)*.md"}));

  // "Changed": only files with uncommitted changes, here the untracked notes.
  set_field(true, "");
  wait(std::chrono::milliseconds(250));
  click(ElementId("gf-changed"));
  EXPECT_EQ(found(), (PathLines{{"docs/notes.md", 2}, {"docs/notes.md", 3}}));
}

TEST_F(FindInFiles, BadInputIsSearchedLiterallyAndFailuresShowInTheMessage) {
  key("ctrl-shift-f");
  // Regular-expression characters, quotes, a leading "-", an option's look: all literal.
  for (const std::string query :
       {"println!(\"{}\"", "fn main() {", "-n", "--untracked", ".*", "[TODO]", "\\", "'"}) {
    SCOPED_TRACE(query);
    set_field(false, query);
    key("enter"); // Enter does not wait for the pause
    EXPECT_EQ(found(), git_grep({"-i"}, query));
    EXPECT_FALSE(find().error);
  }
  EXPECT_EQ(found(), PathLines{});
  EXPECT_TRUE(overlay_shows("global-find-message", "No matches"));

  // A query of spaces clears the list without running anything.
  log_->take(" grep ");
  set_field(false, "   ");
  key("enter");
  EXPECT_EQ(log_->take(" grep "), 0);
  EXPECT_TRUE(find().result.hits.empty());
  EXPECT_TRUE(overlay_shows("global-find-message", "Type to search all files"));

  // The worktree's folder went away under the window: the failure is the message.
  fs::rename(dir_, tmp / "moved");
  set_field(false, "todo");
  key("enter");
  frames(1);
  ASSERT_TRUE(find().error);
  EXPECT_TRUE(find().result.hits.empty());
  EXPECT_TRUE(overlay_shows("global-find-message",
                            kelmo::i18n::messages().find.search_failed(*find().error)));
  EXPECT_FALSE(drawn("global-find-list"));
  fs::rename(tmp / "moved", dir_);
  click(ElementId("gf-case")); // an option retries at once
  EXPECT_FALSE(find().error);
  EXPECT_FALSE(find().result.hits.empty());
}

TEST_F(FindInFiles, TheOverlayInJapanese) {
  kelmo::i18n::set_language(kelmo::Lang::Ja); // back to English with the window
  frames(1);
  key("ctrl-shift-f");
  search_for(u"todo");
  const std::string name = project(0).worktrees.at(project(0).current).name;
  EXPECT_TRUE(overlay_shows("global-find-summary", "12 件 · 3 ファイル · " + name + " 内"));
  click(ElementId("global-find-row", 0)); // the header folds its file
  EXPECT_EQ(find().collapsed, (std::set<std::string>{"docs/notes.md"}));
  EXPECT_EQ(find().shown.size(), 13u);
  EXPECT_EQ(find().shown[1].kind, kelmo::views::find::Row::Kind::File);
}

} // namespace find_test
