// The file tree and the file tab in the main window on the test platform, over a real repository
// with a merge conflict, a modified, an untracked and a shared file and a second worktree:
// the tree's marks, opening a file by a click, typing and Ctrl+S, a write by another program
// under unsaved edits, two saves in one turn, the autosave of a file left (written, or refused
// and kept for the file's reopening), the same path in another worktree, the history panel over
// a rename, the file menu, files that cannot be shown, an image preview and the texts in Chinese.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kelmo/app/actions.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo/views/file.h"
#include "kelmo/views/root.h"
#include "kelmo/views/tokens.h"
#include "kelmo_core/paths.h"
#include "kit_scene.h"
#include "plume_base/input/state.h"
#include "plume_component/menu/popup_menu.h"
#include "plume_component/theme.h"
#include "root_window.h"
#include "uifw/renderer.h"
#include "uifw/scene.h"

namespace file_tab_test {

namespace fs = std::filesystem;
using kelmo::views::file::FileNote;
using kelmo::views::root::RootView;
using plume_component::menu::popup_menu::PopupMenu;
using plume_component::menu::popup_menu::PopupMenuItem;
using uifw::App;
using uifw::Context;
using uifw::ElementId;
using EditorState = plume_base::input::state::InputBaseState<plume_base::input::mode::EditorMode>;

constexpr const char* kMain = "fn main() {\n    println!(\"hi\");\n}\n";

// "repo" on main: src/main.rs, src/lib.rs, conflict.txt (in conflict with branch "other"),
// src/lib.rs changed and notes.txt new; "repo-b" on branch "b" with its own src/lib.rs change.
class FileTab : public kelmo_test::RootWindow {
protected:
  void SetUp() override {
    // Set first, because `git` and `other_` both work from this path.
    main_ = repo("repo");
    kelmo_test::write_file(main_ / "src/main.rs", kMain);
    kelmo_test::write_file(main_ / "src/lib.rs", "pub fn a() {}\n");
    kelmo_test::write_file(main_ / "conflict.txt", "base\n");
    kelmo_test::commit_all(main_, "base");
    // The second worktree branches off the base commit, before conflict.txt is changed, so the
    // conflict made below stays out of it.
    git({"worktree", "add", "-q", "-b", "b", other_().string()});
    // Both branches change the same line of conflict.txt from "base", one to "theirs" and one to
    // "ours", which git cannot merge by itself.
    git({"checkout", "-q", "-b", "other"});
    kelmo_test::write_file(main_ / "conflict.txt", "theirs\n");
    kelmo_test::commit_all(main_, "theirs");
    git({"checkout", "-q", "main"});
    kelmo_test::write_file(main_ / "conflict.txt", "ours\n");
    kelmo_test::commit_all(main_, "ours");
    (void)kelmo_test::try_git(main_, {"merge", "-q", "other"}); // leaves the conflict
    // These writes follow the last commit, so they remain uncommitted changes. src/lib.rs is
    // changed in both worktrees, and that is what gives it the overlap mark.
    kelmo_test::write_file(main_ / "src/lib.rs", "pub fn a() { 1 }\n");
    kelmo_test::write_file(main_ / "notes.txt", "new\n");
    kelmo_test::write_file(other_() / "src/lib.rs", "pub fn b() {}\n");
    start();
    open(main_);
    // The worktrees, the tree and the overlaps are each waited for, down to the mark on the entry
    // itself. `row_of` is asked before the tree is indexed: it proves that the path is there, as
    // `tree_index` would otherwise return an index past the end.
    ASSERT_TRUE(until([&] {
      const WorkspaceState& ws = project(0);
      return ws.worktrees.size() == 2 && ws.file_tree_loaded && !ws.overlaps.empty() &&
             row_of("src/lib.rs") && ws.file_tree[tree_index("src/lib.rs")].overlap;
    }));
    frames(2);
  }

  fs::path other_() const { return main_.parent_path() / "repo-b"; }
  std::string git(std::vector<std::string> args) { return kelmo_test::git(main_, std::move(args)); }

  // Returns the size of the tree when the path is missing, so the result may be used as an index
  // only once the entry is known to exist.
  size_t tree_index(const std::string& path) {
    const auto& tree = project(0).file_tree;
    return static_cast<size_t>(
        std::find_if(tree.begin(), tree.end(), [&](const auto& n) { return n.path == path; }) -
        tree.begin());
  }
  // The row of `path` in the tree as last drawn; none when it is not shown.
  std::optional<size_t> row_of(const std::string& path) {
    // The rows are indexes into the tree kept from the last draw. The tree may have been replaced
    // by a shorter one since, so each index is checked against the current size before it is used.
    const auto& rows = view().file_tab.tree.rows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i] < project(0).file_tree.size() && project(0).file_tree[rows[i]].path == path)
        return i;
    return std::nullopt;
  }
  // A failed ASSERT in a helper leaves only the helper, and the calling test goes on, so further
  // failures can follow from the first one.
  void click(const ElementId& id) {
    ASSERT_TRUE(drawn(id)) << id.to_string();
    window_->simulate_click(window_->center_of(id));
    window_->run_until_parked();
  }
  void type(std::u16string_view text) {
    // The text goes in as the final commit of an input method, with no preedit, to whatever has
    // the focus. A false result means that nothing took it.
    ASSERT_TRUE(window_->simulate_input_method(uifw::InputMethodEvent{
        .commit = std::u16string(text), .preedit = {}, .preedit_selection = {}}));
    window_->run_until_parked();
  }
  // Opens `path` from the tree by a click and waits for its text in the editor.
  void open_from_tree(const std::string& path) {
    const std::optional<size_t> row = row_of(path);
    ASSERT_TRUE(row) << path;
    // The element is named by the row number on screen and not by the index in the tree; the two
    // differ as soon as a folder is folded.
    click(ElementId("file-row", *row));
    ASSERT_TRUE(until([&] { return project(0).open_file_text_ready(); })) << path;
    frames(2);
  }
  // Clicks into the editor (its caret goes where the pointer is) and types `text` at its start.
  void type_in_editor(std::u16string_view text) {
    // Focus and an empty selection at offset 0 are set in the editor's state, so the text typed
    // next goes before the first character wherever the view is scrolled to.
    update([](RootView& v, uifw::Window& w, Context<RootView>& c) {
      v.fields.file_editor->update(c, [&](EditorState& s, Context<EditorState>& fc) {
        s.focus(w, fc);
        s.set_selected_range({0, 0}, fc);
      });
    });
    type(text);
    frames(1);
  }
  // The middle of what `id` painted (it needs no hit box).
  uifw::Point<uifw::Pixels> middle(const ElementId& id) {
    const auto box = bounds(id);
    // EXPECT and not ASSERT, since an ASSERT can return only from a void function. When the
    // element was not painted, the failure is recorded and the origin is returned.
    EXPECT_TRUE(box) << id.to_string();
    return box ? box->center() : uifw::Point<uifw::Pixels>{};
  }
  std::string editor_text() { return view().fields.file_editor->read(app()).value(); }
  std::optional<FileNote> note() { return view().file_tab.note; }
  // Both parts are needed: one job can be running while nothing waits behind it. The queue is also
  // idle before a save has begun, so tests that need a save's outcome also look at the note, the
  // dirty flag or the disk.
  bool saves_idle() {
    return !view().file_tab.saves.running && view().file_tab.saves.waiting.empty();
  }
  // Does something only in tests that called `bind_keys` first.
  void save_keys() {
    window_->simulate_keystrokes("ctrl-s");
    window_->run_until_parked();
  }
  std::string on_disk(const std::string& rel) { return kelmo_test::read_file(main_ / rel); }
  // The application's keys, Ctrl+S (the menu's "cmd-s") among them.
  void bind_keys() { (void)uifw::bind_keys(app(), kelmo::app::actions::menu_key_bindings()); }

  fs::path main_;
};

TEST_F(FileTab, TheTreeMarksEachEntryAndAClickOpensTheFileHighlighted) {
  struct Mark {
    const char* path;
    std::optional<uifw::Hsla> dot;
    bool overlap;
  };
  const uifw::Hsla muted = plume_component::theme::Theme::global(app()).colors.muted_foreground;
  // A mark without a colour stands for an entry that must show no dot at all, not one of a neutral
  // colour.
  const Mark marks[] = {
      {"src", kelmo::views::tokens::warn(), true}, // the worst mark below it, and the overlap
      {"src/lib.rs", kelmo::views::tokens::warn(), true},
      {"src/main.rs", std::nullopt, false},
      {"conflict.txt", kelmo::views::tokens::danger(), false},
      {"notes.txt", muted, false},
      {"README.md", std::nullopt, false},
  };
  for (const Mark& m : marks) {
    const std::optional<size_t> row = row_of(m.path);
    ASSERT_TRUE(row) << m.path;
    EXPECT_EQ(drawn(ElementId("file-row-overlap", *row)), m.overlap) << m.path;
    const ElementId dot("file-row-mark", *row);
    // Whether the dot is there is asserted before its colour is read, as `middle` has no useful
    // point for something not painted.
    ASSERT_EQ(drawn(dot), m.dot.has_value()) << m.path;
    if (m.dot) {
      // The colour is read from the painted scene at the dot's centre, so a dot covered by another
      // fill would fail as well.
      EXPECT_EQ(kelmo_test::fill_at(*window_, middle(dot)), m.dot) << m.path;
    }
  }
  EXPECT_TRUE(shows_ui_text(*window_, ElementId("file-row", *row_of("src/main.rs")), "main.rs"));
  // The panel's header counts the changed entries on its Changes tab.
  EXPECT_EQ(project(0).status_entries.size(), 3u);
  EXPECT_TRUE(shows_ui_text(*window_, "right-tab-changes", "Changes3"));
  EXPECT_TRUE(shows_ui_text(*window_, "right-tab-files", "Files"));

  open_from_tree("src/main.rs");
  EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kFile);
  EXPECT_EQ(editor_text(), kMain);
  EXPECT_TRUE(shows_ui_text(*window_, "file-view-path", "src/main.rs"));
  // The line feed at the end of the text does not count as the start of a fourth line.
  EXPECT_TRUE(shows_ui_text(*window_, "file-view-lines", "3 lines"));
  // Highlighted: the editor paints its text in more than one colour.
  const auto editor = bounds("file-view-editor");
  ASSERT_TRUE(editor);
  // Collects each distinct colour of the glyph runs that start inside the editor. Runs elsewhere
  // in the window are left out, since the tree and the header bring colours of their own.
  std::vector<uifw::Hsla> colours;
  window_->update([&](uifw::Window& w, App&) {
    for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
      if (editor->contains(run->origin) &&
          std::find(colours.begin(), colours.end(), run->color) == colours.end())
        colours.push_back(run->color);
  });
  EXPECT_GE(colours.size(), 3u);
  // The selected row takes the accent background.
  EXPECT_EQ(kelmo_test::fill_at(*window_,
                                window_->center_of(ElementId("file-row", *row_of("src/main.rs")))),
            plume_component::theme::Theme::global(app()).colors.accent_background);

  bind_keys();
  type_in_editor(u"// saved\n");
  EXPECT_TRUE(view().repo.file_dirty);
  EXPECT_TRUE(drawn("file-view-save"));
  save_keys();
  // The dirty flag is part of the wait: it clears only when the write has come back and the
  // editor's text is the text on disk.
  ASSERT_TRUE(until([&] { return saves_idle() && !view().repo.file_dirty; }));
  EXPECT_EQ(on_disk("src/main.rs"), editor_text());
  EXPECT_EQ(editor_text(), std::string("// saved\n") + kMain);
  EXPECT_FALSE(note());
  // The save button is taken away by a later draw, so frames have to pass before its absence means
  // anything.
  frames(2);
  EXPECT_FALSE(drawn("file-view-save"));
}

TEST_F(FileTab, AWriteOnDiskUnderUnsavedEditsIsNeverOverwrittenWithoutAsking) {
  bind_keys();
  open_from_tree("src/main.rs");
  type_in_editor(u"mine ");
  // The edits set out from `kMain`, and the save expects to find just that on disk. With another
  // text there it must refuse and leave the file alone.
  kelmo_test::write_file(main_ / "src/main.rs", "the agent's text\n");
  save_keys();
  // The note is the sign that the refusal has arrived; an idle queue alone would not tell it from
  // a save that went through.
  ASSERT_TRUE(until([&] { return saves_idle() && note().has_value(); }));
  EXPECT_EQ(note()->kind, FileNote::Kind::Conflict);
  EXPECT_EQ(on_disk("src/main.rs"), "the agent's text\n");
  frames(1);
  EXPECT_TRUE(drawn("file-note-reload"));
  // A second plain save is refused too; only "Overwrite anyway" writes.
  save_keys();
  // The note is still there from the first refusal, so only the queue can be waited for. The disk,
  // read next, shows that the second save wrote nothing either.
  ASSERT_TRUE(until([&] { return saves_idle(); }));
  EXPECT_EQ(on_disk("src/main.rs"), "the agent's text\n");
  click("file-note-overwrite");
  // The note goes away only with a successful overwrite, so its absence ends the wait.
  ASSERT_TRUE(until([&] { return saves_idle() && !note(); }));
  EXPECT_EQ(on_disk("src/main.rs"), std::string("mine ") + kMain);
  EXPECT_FALSE(view().repo.file_dirty);

  // "Reload (discard my edits)" takes the disk's text.
  type_in_editor(u"again ");
  // After the overwrite the text just written is the one the next save expects, so it takes a new
  // foreign write to get a second conflict.
  kelmo_test::write_file(main_ / "src/main.rs", "theirs again\n");
  save_keys();
  ASSERT_TRUE(until([&] { return saves_idle() && note().has_value(); }));
  frames(1);
  click("file-note-reload");
  // The text is read from disk again in the background, so the editor has to be polled; the note
  // and the dirty flag are judged once it is there.
  ASSERT_TRUE(until([&] { return editor_text() == "theirs again\n"; }));
  EXPECT_FALSE(note());
  EXPECT_FALSE(view().repo.file_dirty);
}

TEST_F(FileTab, TwoSavesInOneTurnBothLandWithoutAConflict) {
  open_from_tree("src/main.rs");
  // Typing and saving twice before any background work runs: the second save waits for the
  // first and expects what it wrote.
  update([](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.fields.file_editor->update(c, [&](EditorState& s, Context<EditorState>& fc) {
      s.replace_text_in_range(uifw::Utf16Range{0, 0}, "a", w, fc);
    });
    v.save_file(false, c);
    v.fields.file_editor->update(c, [&](EditorState& s, Context<EditorState>& fc) {
      s.replace_text_in_range(uifw::Utf16Range{0, 0}, "b", w, fc);
    });
    v.save_file(false, c);
  });
  ASSERT_TRUE(until([&] { return saves_idle(); }));
  EXPECT_FALSE(note());
  // Each letter goes in at offset 0, so the first save holds "a" and the second "ba" before the
  // old text. If the second still expected `kMain`, it would be refused, with a note and only "a"
  // on disk.
  EXPECT_EQ(on_disk("src/main.rs"), std::string("ba") + kMain);
  EXPECT_FALSE(view().repo.file_dirty);
}

TEST_F(FileTab, LeavingADirtyFileSavesItOrKeepsTheEditsForItsReopening) {
  open_from_tree("src/main.rs");
  type_in_editor(u"left ");
  // No save key is pressed: opening another file is what sends the edits of the file left behind
  // to the queue.
  open_from_tree("README.md");
  ASSERT_TRUE(until([&] { return saves_idle(); }));
  EXPECT_EQ(on_disk("src/main.rs"), std::string("left ") + kMain);
  EXPECT_FALSE(note());

  open_from_tree("src/main.rs");
  type_in_editor(u"kept ");
  // Written before the file is left, so the save on leaving finds a text it did not expect.
  kelmo_test::write_file(main_ / "src/main.rs", "the agent's text\n");
  open_from_tree("README.md");
  ASSERT_TRUE(until([&] { return saves_idle() && note().has_value(); }));
  // The note carries the path, because README.md is the file on screen by now and the message is
  // about the other one.
  EXPECT_EQ(*note(), (FileNote{FileNote::Kind::NotSavedOnLeave, "src/main.rs"}));
  EXPECT_EQ(on_disk("src/main.rs"), "the agent's text\n");
  frames(1);
  EXPECT_TRUE(
      shows_ui_text(*window_, "file-note-text",
                    kelmo::i18n::messages().file.wasnt_saved_it_was_changed("src/main.rs")));

  // Back on the file, the edits are there again over the Conflict note.
  open_from_tree("src/main.rs");
  // "kept " was typed before the text saved with "left " in front, so both words show that the
  // unsaved edits came back and not the text on disk.
  EXPECT_EQ(editor_text(), std::string("kept left ") + kMain);
  EXPECT_TRUE(view().repo.file_dirty);
  ASSERT_TRUE(note());
  // The kind changes with the reopening: while another file was open the note said that the save
  // had failed, and now it offers the choice between the two texts.
  EXPECT_EQ(note()->kind, FileNote::Kind::Conflict);
  click("file-note-overwrite");
  ASSERT_TRUE(until([&] { return saves_idle() && !note(); }));
  EXPECT_EQ(on_disk("src/main.rs"), std::string("kept left ") + kMain);
}

TEST_F(FileTab, TheSamePathInAnotherWorktreeShowsThatWorktreesText) {
  open_from_tree("src/lib.rs");
  EXPECT_EQ(editor_text(), "pub fn a() { 1 }\n");
  // Both worktrees have a src/lib.rs, so the path stays the same and only the root changes. An
  // editor that looked at the path alone would keep the text of the first one.
  view().projects.ws->update(
      app(), [](WorkspaceState& s, Context<WorkspaceState>& c) { s.switch_worktree(1, c); });
  ASSERT_TRUE(until([&] {
    frames(1);
    return editor_text() == "pub fn b() {}\n";
  }));
  // The root is checked as well as the text, because a later save writes to the document's root
  // and would otherwise go into the wrong worktree.
  EXPECT_TRUE(view().file_tab.doc && kelmo_core::paths::equal(view().file_tab.doc->root, other_()));
}

TEST_F(FileTab, APendingLineIsSelectedOnlyOnceTheOpenedFileIsInTheEditor) {
  open_from_tree("README.md");
  // Asked for with the opening of another file: the editor still holds README.md meanwhile.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.projects.ws->update(c, [](WorkspaceState& s, Context<WorkspaceState>& wc) {
      s.open_file_as("src/main.rs", true, wc);
    });
    // Counted from zero, so 1 is the second line. It is set in the same update as the opening, at
    // a time when the old text is still in the editor.
    v.file_tab.goto_line = 1;
    c.notify();
  });
  // Waits for the new text and for the request to be used up. If it had been applied to README.md,
  // it would be gone before the text arrived and the selection below would not match.
  ASSERT_TRUE(until([&] {
    frames(1);
    return editor_text() == kMain && !view().file_tab.goto_line;
  }));
  frames(1);
  // The selection covers the whole line with its indentation but without the line feed.
  EXPECT_EQ(view().fields.file_editor->read(app()).selected_texts(),
            std::vector<std::string>{"    println!(\"hi\");"});
}

TEST_F(FileTab, FilesThatCannotBeShownSayWhyAndNonAsciiPathsOpenAndSave) {
  // The length is given because the literal has a NUL in the middle, where a plain C string would
  // end.
  kelmo_test::write_file(main_ / "nul.bin", std::string("a\0b", 3));
  // One byte more than 2 MiB. The message counts in whole kilobytes, and 2097153 / 1024 rounds
  // down to the 2048 it names.
  kelmo_test::write_file(main_ / "big.txt", std::string(2 * 1024 * 1024 + 1, 'x'));
  // Opening a named pipe for reading normally blocks until someone opens it for writing, which
  // nobody does here. The error must come without waiting for that.
  ASSERT_EQ(::mkfifo((main_ / "pipe").c_str(), 0600), 0);
  // The link itself exists while its target does not, so it has to be reported like a missing
  // file.
  fs::create_symlink("gone.txt", main_ / "dangling.txt");
  kelmo_test::write_file(main_ / "broken.png", "not a picture");
  kelmo_test::write_file(main_ / "huge.png", "");
  // The file is only grown to its size and holds no picture data, so the refusal has to come from
  // the size: 31 MiB, given as 31 × 1024 KB.
  fs::resize_file(main_ / "huge.png", 31u * 1024 * 1024);
  struct Case {
    const char* path;
    std::string shown;
  };
  const auto& t = kelmo::i18n::messages();
  const Case cases[] = {
      {"nul.bin", kelmo::i18n::core_message("二进制文件,无法以文本查看")},
      {"big.txt", kelmo::i18n::core_message("文件过大(2048 KB),不在此处查看")},
      {"pipe", "Couldn't read the file"},
      {"dangling.txt", "File not found"},
      {"huge.png", t.file.image_too_large_to_preview(31 * 1024)},
  };
  for (const Case& c : cases) {
    update([&](RootView& v, uifw::Window&, Context<RootView>& cx) {
      v.projects.ws->update(cx, [&](WorkspaceState& s, Context<WorkspaceState>& wc) {
        s.open_file_as(c.path, true, wc);
      });
      // Opening through the workspace does not go by way of the tree, so the File tab is chosen
      // here for the error to be drawn.
      v.set_tab(kelmo::views::root::tab::kFile, cx);
    });
    ASSERT_TRUE(until([&] { return project(0).open_error.has_value(); })) << c.path;
    frames(1);
    EXPECT_EQ(*project(0).open_error, c.shown) << c.path;
    EXPECT_TRUE(shows_ui_text(*window_, "file-view-error", c.shown)) << c.path;
    EXPECT_FALSE(drawn("file-view-editor")) << c.path;
  }
  // A file that is no picture gets a note, never a crash.
  update([&](RootView& v, uifw::Window&, Context<RootView>& cx) {
    v.projects.ws->update(cx, [&](WorkspaceState& s, Context<WorkspaceState>& wc) {
      s.open_file_as("broken.png", true, wc);
    });
  });
  // A failed decoding ends with `loading` false and no picture, so the wait is for the end of
  // loading and not for an image.
  ASSERT_TRUE(until([&] {
    frames(1);
    return view().file_tab.image && !view().file_tab.image->loading;
  }));
  frames(1);
  EXPECT_FALSE(view().file_tab.image->image);
  EXPECT_TRUE(drawn("file-view-error"));

  // Invalid UTF-8: shown lossily, view only, never written.
  kelmo_test::write_file(main_ / "latin1.txt", "caf\xe9\n");
  kelmo_test::write_file(main_ / "données/résumé.md", "é\n");
  update([&](RootView& v, uifw::Window&, Context<RootView>& cx) {
    v.projects.ws->update(cx, [&](WorkspaceState& s, Context<WorkspaceState>& wc) {
      s.open_file_as("latin1.txt", true, wc);
    });
  });
  // The byte 0xE9 followed by a line feed is not valid UTF-8, so the editor shows U+FFFD in its
  // place.
  ASSERT_TRUE(until([&] {
    frames(1);
    return editor_text() == "caf\uFFFD\n";
  }));
  frames(1);
  EXPECT_TRUE(
      shows_ui_text(*window_, "file-view-readonly", std::string(t.file.not_utf_8_text_view)));
  type_in_editor(u"x");
  // Writing the shown text back would replace the single byte 0xE9 by the three bytes of U+FFFD
  // and lose the original. The disk is therefore compared byte for byte after the typing and the
  // save.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.save_file(true, c); });
  ASSERT_TRUE(until([&] { return saves_idle(); }));
  EXPECT_EQ(on_disk("latin1.txt"), "caf\xe9\n");

  update([&](RootView& v, uifw::Window&, Context<RootView>& cx) {
    v.projects.ws->update(cx, [&](WorkspaceState& s, Context<WorkspaceState>& wc) {
      s.open_file_as("données/résumé.md", true, wc);
    });
  });
  ASSERT_TRUE(until([&] {
    frames(1);
    return editor_text() == "é\n";
  }));
  type_in_editor(u"ü");
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.save_file(false, c); });
  ASSERT_TRUE(until([&] { return saves_idle(); }));
  // Both the path and the text have characters of several bytes, and the new one stands before the
  // old one, so a wrong offset in either would show here.
  EXPECT_EQ(on_disk("données/résumé.md"), "üé\n");
}

TEST_F(FileTab, AnImageIsPreviewedWholeInsideTheColumn) {
  // 40x20, red: contained in the wide column it keeps its shape.
  const std::string png =
      uifw::Renderer::encode_png(uifw::Image{40, 20, std::vector<uint32_t>(40u * 20, 0xffff0000u)});
  ASSERT_FALSE(png.empty());
  kelmo_test::write_file(main_ / "red.png", png);
  update([&](RootView& v, uifw::Window&, Context<RootView>& cx) {
    v.projects.ws->update(cx, [&](WorkspaceState& s, Context<WorkspaceState>& wc) {
      s.open_file_as("red.png", true, wc);
    });
    v.set_tab(kelmo::views::root::tab::kFile, cx);
  });
  ASSERT_TRUE(until([&] {
    frames(1);
    return view().file_tab.image && view().file_tab.image->image;
  }));
  frames(2);
  const auto box = bounds("file-view-image");
  ASSERT_TRUE(box);
  // The bounds are copied out of the scene and returned by value. Only a sprite that starts inside
  // the preview's box counts, since icons elsewhere may be drawn as sprites too.
  const std::optional<uifw::Bounds<uifw::Pixels>> drawn_at =
      window_->update([&](uifw::Window& w, App&) -> std::optional<uifw::Bounds<uifw::Pixels>> {
        for (const uifw::PolychromeSprite* s : w.scene().primitives<uifw::PolychromeSprite>())
          if (box->contains(s->bounds.origin))
            return s->bounds;
        return std::nullopt;
      });
  ASSERT_TRUE(drawn_at);
  // 40 by 20 pixels is a ratio of 2. A picture stretched to fill the column would take the
  // column's ratio instead.
  EXPECT_NEAR(drawn_at->size.width.value / drawn_at->size.height.value, 2.0f, 0.01f);
  EXPECT_FALSE(drawn("file-view-svg")); // the source switch is for SVG files only
}

TEST_F(FileTab, TheHistoryFollowsARenameAndOpensACommitsDiffAtItsPath) {
  git({"merge", "--abort"}); // plain commits, not the conclusion of the merge
  kelmo_test::write_file(main_ / "old.rs", "one\n");
  git({"add", "-A"});
  git({"commit", "-q", "-m", "add   old\tfile"});
  // Three commits touch the one file: it is added and edited as old.rs, then renamed to new.rs.
  kelmo_test::write_file(main_ / "old.rs", "one\ntwo\n");
  git({"commit", "-q", "-am", "edit old"});
  git({"mv", "old.rs", "new.rs"});
  git({"commit", "-q", "-m", "rename"});
  update([&](RootView& v, uifw::Window&, Context<RootView>& cx) {
    v.projects.ws->update(cx, [&](WorkspaceState& s, Context<WorkspaceState>& wc) {
      s.open_file_as("new.rs", true, wc);
    });
    v.set_tab(kelmo::views::root::tab::kFile, cx);
  });
  ASSERT_TRUE(until([&] { return project(0).open_file_text_ready(); }));
  frames(1);
  click("file-view-history");
  // A history that did not follow the rename would find only the last commit under new.rs, so the
  // count of three is the proof.
  ASSERT_TRUE(until([&] {
    frames(1);
    return project(0).file_history && project(0).file_history->commits.size() == 3 &&
           drawn(ElementId("file-history-row", 2));
  }));
  const auto& commits = project(0).file_history->commits;
  // Newest first: entry 0 is the rename and entry 2 the commit that added the file. Each keeps the
  // path the file had in that commit.
  EXPECT_EQ(commits[0].path, "new.rs");
  EXPECT_EQ(commits[2].path, "old.rs");
  // Where the path differs from the present one, it takes the place of author and age after the
  // short id of seven characters.
  EXPECT_EQ(kelmo::views::file::history_meta(commits[2], "new.rs"),
            commits[2].id.substr(0, 7) + " · old.rs");
  EXPECT_TRUE(shows_ui_text(*window_, "file-history-count", "3"));
  // The file's own commits name their author and age instead.
  EXPECT_TRUE(kelmo::views::file::history_meta(commits[0], "new.rs")
                  .starts_with(commits[0].id.substr(0, 7) + " · Test · "));

  click(ElementId("file-history-row", 2));
  EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kDiff);
  // The diff is computed in the background and the file is chosen within it, so both have to be
  // settled before the index is used.
  ASSERT_TRUE(until([&] {
    const WorkspaceState& ws = project(0);
    return !ws.diff_computing && ws.diff_selected_file.has_value();
  }));
  const WorkspaceState& ws = project(0);
  // In the oldest commit there is no new.rs, so the diff can select the file only by its path at
  // that time.
  EXPECT_EQ(ws.diff_files.at(*ws.diff_selected_file).path, "old.rs");

  // Closing slides it away; once shut it is not drawn.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.set_tab(kelmo::views::root::tab::kFile, c);
  });
  frames(1);
  // The same button that opened the panel now closes it. Right after the click the panel is still
  // drawn, as it is sliding; forty frames are enough for it to be gone.
  click("file-view-history");
  EXPECT_TRUE(drawn("file-history-panel"));
  frames(40);
  EXPECT_FALSE(drawn("file-history-panel"));
}

TEST_F(FileTab, TheFileMenuHasItsEntriesAndTheyAct) {
  // Builds the menu as the tree would and reads its texts, with "-" for a separator, so that the
  // order and the grouping are compared too.
  const auto labels = [&](const std::string& rel, bool is_dir) {
    std::vector<std::string> out;
    window_->update([&](uifw::Window& w, App& cx) {
      uifw::Entity<PopupMenu> menu =
          PopupMenu::build(w, cx, [&](PopupMenu m, uifw::Window&, Context<PopupMenu>&) {
            return kelmo::views::file::file_menu(std::move(m), root_->downgrade(), main_, rel,
                                                 is_dir);
          });
      for (const PopupMenuItem& item : menu.read(cx).items())
        out.push_back(item.kind() == PopupMenuItem::Kind::Separator ? "-" : item.text());
    });
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(labels("src", true),
            (V{"Reveal in Finder", "Open in Terminal", "-", "Copy Path", "Copy Relative Path"}));
  // The extension is matched in any case, so "HTML" gets the browser entry. A folder, checked
  // above, has neither of the first two entries.
  EXPECT_EQ(labels("web/index.HTML", false),
            (V{"Open in Browser", "Open with Default App", "Reveal in Finder", "Open in Terminal",
               "-", "Copy Path", "Copy Relative Path"}));
  // Six is the list above without "Open in Browser", the separator included. "index.html." ends in
  // a dot, so its extension is empty and not "html".
  for (const char* rel : {"index.html.", "notes.md"})
    EXPECT_EQ(labels(rel, false).size(), 6u) << rel;

  // Each entry's action, as a click on it runs it.
  const auto run = [&](const std::string& rel, bool is_dir, std::string_view label) {
    window_->update([&](uifw::Window& w, App& cx) {
      uifw::Entity<PopupMenu> menu =
          PopupMenu::build(w, cx, [&](PopupMenu m, uifw::Window&, Context<PopupMenu>&) {
            return kelmo::views::file::file_menu(std::move(m), root_->downgrade(), main_, rel,
                                                 is_dir);
          });
      // The entry is found by its label and its handler is called directly. A label that matches
      // nothing runs nothing, which shows only in the checks after the call.
      for (const PopupMenuItem& item : menu.read(cx).items())
        if (item.text() == label && item.handler())
          (*item.handler())(uifw::ClickEvent{}, w, cx);
    });
    window_->run_until_parked();
  };
  run("src/main.rs", false, "Copy Relative Path");
  ASSERT_TRUE(platform_->clipboard);
  EXPECT_EQ(platform_->clipboard->text, "src/main.rs");
  run("src/main.rs", false, "Copy Path");
  EXPECT_EQ(platform_->clipboard->text, (main_ / "src/main.rs").string());
  run("src", true, "Reveal in Finder");
  EXPECT_EQ(platform_->revealed, (std::vector<fs::path>{main_ / "src"}));

  run("src/main.rs", false, "Open in Terminal");
  EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kAi);
  // Terminals are kept by the root of the worktree, not by the folder they start in, so the lookup
  // uses `main_` although the shell opens in src.
  const auto found = view().agents.terminals.find(main_);
  ASSERT_NE(found, view().agents.terminals.end());
  ASSERT_EQ(found->second.tabs.size(), 1u);
  const auto& shell = found->second.tabs[0];
  EXPECT_EQ(shell.label, "shell");
  ASSERT_TRUE(shell.view);
  const std::optional<unsigned> pid = shell.view->read(app()).terminal().read(app()).child_pid();
  ASSERT_TRUE(pid);
  std::error_code ec;
  // On Linux /proc gives a process's working directory as a link. For a file the shell starts in
  // the folder that holds it. The child may not be there at once, so it is polled, and the error
  // code turns a failed read into an empty path instead of an exception. The link holds a resolved
  // path, hence `canonical`.
  ASSERT_TRUE(until([&] {
    return fs::read_symlink("/proc/" + std::to_string(*pid) + "/cwd", ec) ==
           fs::canonical(main_ / "src");
  }));
}

// The tree has one menu: a right press opens it with the entries of the row pressed, a file's
// or a folder's, and beside the rows it opens nothing.
TEST_F(FileTab, ARightPressOpensTheMenuOfTheRowPressed) {
  const auto right_press = [&](uifw::Point<uifw::Pixels> at) {
    // Press and release go to the same point, as in a real click with the right button.
    window_->simulate_mouse_down(at, uifw::MouseButton::Right);
    window_->simulate_mouse_up(at, uifw::MouseButton::Right);
    window_->run_until_parked();
    frames(2);
  };
  for (const std::string path : {"src/main.rs", "src", "notes.txt"}) {
    const std::optional<size_t> row = row_of(path);
    ASSERT_TRUE(row) << path;
    right_press(window_->center_of(ElementId("file-row", *row)));
    ASSERT_TRUE(drawn("popup-menu")) << path;
    // In a menu just opened, "up" wraps round to the last entry, so the keys reach it whether the
    // row is a file or a folder.
    window_->simulate_keystrokes("up enter"); // the last entry: Copy Relative Path
    window_->run_until_parked();
    frames(2);
    EXPECT_FALSE(drawn("popup-menu")) << path;
    ASSERT_TRUE(platform_->clipboard) << path;
    // The copied path tells which row the menu belongs to. Each pass expects another path, so a
    // text left on the clipboard by the pass before would fail.
    EXPECT_EQ(platform_->clipboard->text, path);
  }
  const std::optional<uifw::Bounds<uifw::Pixels>> box = bounds("file-tree-box");
  const std::optional<uifw::Bounds<uifw::Pixels>> last =
      bounds(ElementId("file-row", view().file_tab.tree.rows.size() - 1));
  ASSERT_TRUE(box && last);
  // The press goes 20 pixels below the last row, so there must be room for it inside the box;
  // otherwise it would land outside the tree and prove nothing.
  ASSERT_LT(last->bottom() + uifw::px(30), box->bottom());
  right_press({last->center().x, last->bottom() + uifw::px(20)});
  EXPECT_FALSE(drawn("popup-menu"));
}

TEST_F(FileTab, ViewChangesIsOfferedForEveryKindOfChangeAndOnlyThere) {
  const struct {
    const char* path;
    bool offered;
  } files[] = {{"src/lib.rs", true},   // changed in the worktree
               {"notes.txt", true},    // untracked
               {"conflict.txt", true}, // in conflict
               {"src/main.rs", false}};
  for (const auto& f : files) {
    // Names the path in failures raised inside `open_from_tree` too, which the message of a single
    // check could not do.
    SCOPED_TRACE(f.path);
    open_from_tree(f.path);
    EXPECT_EQ(drawn(ElementId("file-view-diff")), f.offered);
  }
}

TEST_F(FileTab, TheHeaderAndTheNotesSpeakChinese) {
  Language zh(kelmo::Lang::Zh);
  open_from_tree("src/lib.rs");
  type_in_editor(u"x");
  // The foreign write comes between the typing and the save, so the save is refused. That brings
  // the unsaved mark, the save button and the conflict note onto the screen together.
  kelmo_test::write_file(main_ / "src/lib.rs", "changed\n");
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.save_file(false, c); });
  ASSERT_TRUE(until([&] { return saves_idle() && note().has_value(); }));
  frames(2);
  const auto& t = kelmo::i18n::messages().file;
  EXPECT_TRUE(shows_ui_text(*window_, "file-view-save", std::string(t.save) + "  ⌘S"));
  EXPECT_TRUE(shows_ui_text(*window_, "file-view-unsaved-text", std::string(t.unsaved)));
  EXPECT_TRUE(shows_ui_text(*window_, "file-view-diff", std::string(t.view_changes)));
  EXPECT_TRUE(
      shows_ui_text(*window_, "file-note-text", std::string(t.this_file_was_changed_elsewhere)));
  EXPECT_TRUE(shows_ui_text(*window_, "file-note-overwrite", std::string(t.overwrite_anyway)));
  EXPECT_TRUE(shows_ui_text(*window_, "file-note-reload", std::string(t.reload_discard_my_edits)));
  // The checks above compare the screen with the message table and would also hold for an English
  // one. This literal proves that the table in use is the Chinese one.
  EXPECT_EQ(std::string(t.save), "保存");
}

} // namespace file_tab_test
