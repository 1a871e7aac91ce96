// The file tab: the header with the path and its actions, the note about saving, the file (the
// code editor, an image preview or why it cannot be shown) and the sliding history panel; and
// the editor kept in step with the workspace's open file.
#include "kelmo/views/root.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/syntax.h"
#include "kelmo/views/common.h"
#include "kelmo/views/file.h"
#include "kelmo/views/slide.h"
#include "kelmo/views/tokens.h"
#include "kelmo_core/fsutil.h"
#include "kelmo_core/paths.h"
#include "plume_base/scrollbar.h"
#include "plume_base/styled.h"
#include "plume_component/input/editor.h"
#include "plume_component/menu/context_menu.h"
#include "plume_component/menu/popup_menu.h"
#include "plume_component/scroll.h"
#include "plume_component/theme.h"
#include "root_parts.h"
#include "uifw/elements/div.h"
#include "uifw/elements/img.h"
#include "uifw/elements/text.h"
#include "uifw/elements/uniform_list.h"

namespace kelmo::views::root {

namespace fs = std::filesystem;
using file::FileNote;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;
using EditorState = plume_base::input::state::InputBaseState<plume_base::input::mode::EditorMode>;

namespace {

// The panel is laid out at this fixed width and Slide::clip gets the same number in
// render_file_view, so the two uses have to stay equal for the clipped part to match the panel.
constexpr float kHistoryWidth = 300.0f;
// Each history row is given this exact height, whatever its text, because the rows go into a
// uniform_list, which relies on them being equally tall. Long subjects are truncated instead of
// wrapping for the same reason.
constexpr float kHistoryRow = 48.0f;
// Images wider or taller than this are not decoded for the preview.
constexpr uint32_t kPreviewMaxSide = 16384;

// A small text button of the header or the note; `on` draws it highlighted.
uifw::Div small_btn(std::string_view id, const Theme& theme, bool on = false) {
  // The button comes back with neither label nor handler; callers chain on_click and child onto
  // it. The hover colours equal those of the highlighted state, so a button drawn with `on` looks
  // the same under the pointer.
  return h_flex()
      .id(std::string(id))
      .flex_none()
      .gap(rems(0.25f))
      .items_center()
      .px(rems(0.5f))
      .py(rems(0.125f))
      .rounded(rems(0.25f))
      .text_size(rems(0.75f))
      .text_color(on ? theme.colors.foreground : theme.colors.muted_foreground)
      .bg(on ? theme.colors.accent_background : uifw::Hsla{})
      .cursor_pointer()
      .hover([bg = theme.colors.accent_background, fg = theme.colors.foreground](auto s) {
        return s.bg(bg).text_color(fg);
      });
}

// Whether the status entries hold a change of `path`: a staged or unstaged letter, an untracked
// file or a conflict.
bool has_changes(const WorkspaceState& ws, const std::string& path) {
  // A dot is git's letter for an unchanged side. An entry with index '.' and worktree 'M'
  // therefore counts as a change, while one with two dots counts only if it is untracked or
  // conflicted.
  return std::any_of(ws.status_entries.begin(), ws.status_entries.end(), [&](const auto& e) {
    return e.path == path && (e.untracked || e.conflicted || e.index != '.' || e.worktree != '.');
  });
}

// Starts decoding the image at `path` for the preview unless it is the one shown already.
void load_preview(RootView& v, const fs::path& path, Cx& cx) {
  std::optional<file::ImagePreview>& preview = v.file_tab.image;
  // render_file_view calls this on every frame that shows an image, so the path check is what
  // keeps a decode from starting each time. It also holds for a preview that failed: the same path
  // is not tried again until the record is dropped or replaced.
  if (preview && preview->path == path)
    return;
  // The record is stored before the job starts, so the next frame already finds this path and
  // returns above. It also replaces the picture of the previous file, which must not stay on
  // screen under the new path.
  preview = file::ImagePreview{.path = path};
  cx.spawn([path](uifw::WeakEntity<RootView> self, uifw::AsyncApp acx) -> uifw::Async<void> {
      using Decoded = std::pair<std::shared_ptr<const uifw::RenderImage>, std::string>;
      // Reading and decoding run on the background executor because both can take long for a large
      // image. The job touches only its own copy of the path and hands back either an image with
      // an empty message or a null image with the reason.
      uifw::Task<Decoded> job = acx.background_executor().spawn([path]() -> Decoded {
        auto bytes = kelmo_core::fsutil::read_file(path);
        if (!bytes)
          return {nullptr, bytes.error().message()};
        std::string error;
        auto image = uifw::decode_image(*bytes, &error, kPreviewMaxSide);
        // The decoder may fail without giving a message; the question mark keeps the reason from
        // being empty in that case.
        if (!image)
          return {nullptr, error.empty() ? std::string("?") : error};
        return {std::move(image), {}};
      });
      Decoded got = co_await std::move(job);
      self.update(acx, [&](RootView& v, Cx& c) {
        // While the job ran, the user may have opened another image, which replaces the record, or
        // a text file, which resets it. The result is then dropped. After going from A to B and
        // back to A, the first job for A may still deliver, since its path matches again.
        if (!v.file_tab.image || v.file_tab.image->path != path)
          return;
        v.file_tab.image->loading = false;
        v.file_tab.image->image = std::move(got.first);
        if (!got.first)
          v.file_tab.image->error = i18n::messages().file.couldnt_show_image(got.second);
        c.notify();
      });
    }).detach();
}

} // namespace

// Brings the editor, the FileDoc and the dirty flag in line with the workspace's open file. It
// runs at the start of each render of the tab, so it must be cheap when nothing changed: the
// comparison of path, root and load counter ends the work early. Work that updates the workspace
// or moves the focus is deferred past the frame. Text the user has edited is not overwritten by a
// new load of the same file.
void RootView::sync_file_editor(uifw::Window& window, Cx& cx) {
  const WorkspaceState& ws = active(cx);
  if (!ws.open_file)
    return;
  file::FileTab& tab = file_tab;
  const std::string& path = *ws.open_file;
  // After a switch of worktree the open path names another file, read from the worktree now
  // current once this frame is drawn; the editor keeps the text it holds meanwhile.
  const bool read_elsewhere =
      ws.open_image ? *ws.open_image != ws.current_path / path
                    : ws.file_text_path == path &&
                          !kelmo_core::paths::equal(ws.file_text_root, ws.current_path);
  // An image is recorded by its full path and text by its root. With "a.png" opened in /w1,
  // open_image is /w1/a.png; once current_path is /w2 the expected path is /w2/a.png, so the two
  // differ and the file is read again. An empty current_path means there is no worktree to read
  // from, so nothing is requested.
  if (read_elsewhere && !ws.current_path.empty()) {
    // The closure holds its own copies of the workspace handle and the path, because the
    // references used here do not outlast this call.
    window.defer(cx, [state = *projects.ws, path](uifw::Window&, uifw::App& app) {
      state.update(app, [&](WorkspaceState& s, uifw::Context<WorkspaceState>& sc) {
        // Another file may have been opened between this frame and the deferred call; reopening
        // the old path would then undo that choice. Passing open_preview on keeps an SVG in the
        // mode, picture or source, it was shown in.
        if (s.open_file == path)
          s.open_file_as(path, s.open_preview, sc);
      });
    });
    return;
  }
  if (ws.open_image) {
    // An image has no text document, so the one being left is closed here. The doc check makes
    // this happen once, on the first frame after the switch, and not on each frame the image stays
    // open.
    if (tab.doc) {
      // This has to come before the resets below: the document and file_dirty still describe the
      // file being left, and afterwards nothing would tell that it had unsaved edits.
      autosave_leaving(cx);
      tab.doc.reset();
      repo.file_dirty = false;
      // Forgetting the synced path and root makes the next text file count as out of step even if
      // it is the same one, as when an SVG goes from picture back to source. Without this the
      // editor would be taken as current although its document is gone.
      tab.synced_path.reset();
      tab.synced_root.reset();
    }
    return;
  }
  // Nothing is read yet for this file of this worktree: the editor keeps what it holds.
  if (!ws.open_file_text_ready())
    return;
  // The load counter is compared along with path and root because the same file can be read again.
  // After a reload only file_loads differs, and that alone must bring the new text into the
  // editor.
  const bool in_step = tab.synced_path == path && tab.synced_root &&
                       kelmo_core::paths::equal(*tab.synced_root, ws.file_text_root) &&
                       tab.synced_load == ws.file_loads;
  if (!in_step) {
    // This compares with the document, not with the synced fields, to tell a new load of the file
    // being edited from a switch to another file. The same relative path in a different worktree
    // is a different file.
    const bool same_file = tab.doc && tab.doc->path == path &&
                           kelmo_core::paths::equal(tab.doc->root, ws.file_text_root);
    // With saved text "a" and "ab" in the editor, a load that again yields "a" changes nothing,
    // while a load of "c" raises the Conflict note. In both cases the editor keeps "ab" and the
    // file stays dirty.
    if (same_file && repo.file_dirty) {
      // The user's text stays; a different text on disk is the Conflict note.
      if (ws.file_text != tab.doc->saved)
        tab.note = FileNote{FileNote::Kind::Conflict, {}};
    } else {
      // Called while the document and the dirty flag still belong to the file being left; the
      // lines below overwrite both.
      autosave_leaving(cx);
      tab.note.reset();
      // The loaded text becomes the document's saved text, the base that later loads are compared
      // with. The last value decides whether the file may be written: text that is not valid UTF-8
      // is shown as read-only.
      tab.doc = file::FileDoc{ws.file_text_root, path, ws.file_text, ws.file_text_utf8};
      repo.file_dirty = false;
      // Edits a refused autosave kept come back over the text they were made on.
      std::optional<file::KeptEdits> kept;
      // Kept edits are stored per worktree root and path, so the same file in two worktrees has
      // separate entries. The entry is taken out of the map, which makes the restore happen once;
      // from then on the editor holds the text.
      if (auto found = tab.kept.find({ws.file_text_root, path}); found != tab.kept.end()) {
        kept = std::move(found->second);
        tab.kept.erase(found);
      }
      // A file of unknown type gets the language "text", which also turns on soft wrapping below.
      // Source code keeps its long lines unwrapped; plain text and Markdown wrap.
      const std::string language(syntax::language_of(path).value_or("text"));
      fields.file_editor->update(cx, [&](EditorState& s, uifw::Context<EditorState>& fc) {
        s.set_highlighter(language, fc);
        s.soft_wrap = language == "text" || language == "markdown";
        s.set_value(kept ? kept->text : ws.file_text, window, fc);
      });
      if (kept && tab.doc->writable) {
        // The base goes back to the text the edits were made on, not to what is on disk now. With
        // base "a", kept text "ab" and "a" on disk, the file is dirty without a note. With "c" on
        // disk it is dirty and in conflict, because the edits were made without knowing "c".
        tab.doc->saved = kept->base;
        repo.file_dirty = kept->text != kept->base;
        if (ws.file_text != kept->base)
          tab.note = FileNote{FileNote::Kind::Conflict, {}};
      }
    }
    // These are recorded on both branches, also when the user's text was kept. Otherwise the same
    // load would be compared again on every frame, and a note that had been cleared would come
    // straight back.
    tab.synced_root = ws.file_text_root;
    tab.synced_path = path;
    tab.synced_load = ws.file_loads;
    // Counted once per load so that the header can print the number on each frame without scanning
    // the text. It describes the loaded text and does not follow typing.
    tab.synced_lines = file::line_count(ws.file_text);
  }

  // A line asked for with the opening is selected once the editor holds that file's text.
  if (!tab.goto_line)
    return;
  // The line number counts from zero; the find panel stores hit.line - 1. The request is cleared
  // right after it is turned into a byte range, since a later frame would otherwise pull the
  // selection back to this line while the user moves around.
  const auto [start, end] = file::line_byte_range(ws.file_text, *tab.goto_line);
  tab.goto_line.reset();
  const EditorField editor = *fields.file_editor;
  // Focus and selection change after the current frame is done. The closure carries the editor
  // handle and both offsets by value, so it does not depend on the workspace or on goto_line any
  // more.
  window.defer(cx, [editor, start, end](uifw::Window& w, uifw::App& app) {
    editor.update(app, [&](EditorState& s, uifw::Context<EditorState>& fc) {
      s.focus(w, fc);
      s.pause_blink_cursor(fc);
      s.set_selected_range({start, end}, fc);
    });
  });
}

// The new state is derived from the slide's target and not from its current position, so a click
// in the middle of the animation turns it round. The panel and the workspace each keep an open
// state, and both get the same value here.
void RootView::toggle_file_history(Cx& cx) {
  const bool open = !panels.file_side_panel.open;
  // The slide is named by a function from the view and not by a reference, so it is looked up in
  // whichever RootView is passed in.
  slide_to([](RootView& v) -> Slide& { return v.panels.file_side_panel; }, open, cx);
  projects.ws->update(cx, [&](WorkspaceState& ws, uifw::Context<WorkspaceState>& wc) {
    ws.set_file_history_open(open, wc);
  });
}

// Builds the strip between header and content, or nothing when there is no note. The note's kind
// decides both the sentence and the buttons.
std::optional<AnyElement> RootView::render_file_note(Cx& cx) {
  if (!file_tab.note)
    return std::nullopt;
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().file;
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const FileNote& note = *file_tab.note;
  const uifw::Hsla warn = tokens::warn();
  uifw::Div row = h_flex()
                      .id("file-note")
                      .w_full()
                      .flex_none()
                      .gap(rems(0.5f))
                      .items_center()
                      .px(rems(0.75f))
                      .py(rems(0.375f))
                      .border_b_1()
                      .border_color(theme.colors.border)
                      .text_size(rems(0.8125f))
                      .text_color(warn)
                      .child(common::box_icon("triangle-alert", 0.875f));
  std::string text;
  switch (note.kind) {
  case FileNote::Kind::Conflict:
    text = t.this_file_was_changed_elsewhere;
    break;
  case FileNote::Kind::NotSavedOnLeave:
    text = t.wasnt_saved_it_was_changed(note.text);
    break;
  case FileNote::Kind::SaveFailed:
    text = t.couldnt_save(note.text);
    break;
  }
  // These chained calls add to `row` itself, although it goes through std::move; the code below
  // depends on that when it goes on adding buttons to the same row.
  std::move(row).child(
      uifw::div().id("file-note-text").flex_grow().min_w(px(0)).child(uifw::text(std::move(text))));
  // A conflict needs a decision, so it offers reload or overwrite and has no close button.
  // Overwriting calls save_file with true, where the header's save button passes false. The other
  // kinds only report something and can be dismissed.
  if (note.kind == FileNote::Kind::Conflict) {
    std::move(row)
        .child(small_btn("file-note-reload", theme)
                   .on_click(parts::on_view(self,
                                            [](RootView& v, uifw::Window&, Cx& c) {
                                              v.file_tab.note.reset();
                                              // The dirty flag must be cleared before the reload.
                                              // When the new text arrives, sync_file_editor keeps
                                              // the editor's content for a dirty file and would
                                              // raise the conflict again; with the flag down it
                                              // takes the text from disk.
                                              v.repo.file_dirty = false;
                                              v.projects.ws->update(
                                                  c, [](WorkspaceState& ws,
                                                        uifw::Context<WorkspaceState>& wc) {
                                                    if (ws.open_file)
                                                      ws.open_file_as(*ws.open_file, true, wc);
                                                  });
                                              c.notify();
                                            }))
                   .child(uifw::text(std::string(t.reload_discard_my_edits))))
        .child(small_btn("file-note-overwrite", theme)
                   .on_click(parts::on_view(
                       self, [](RootView& v, uifw::Window&, Cx& c) { v.save_file(true, c); }))
                   .child(uifw::text(std::string(t.overwrite_anyway))));
  } else {
    std::move(row).child(small_btn("file-note-close", theme)
                             .on_click(parts::on_view(self,
                                                      [](RootView& v, uifw::Window&, Cx& c) {
                                                        v.file_tab.note.reset();
                                                        c.notify();
                                                      }))
                             .child(common::box_icon("x", 0.75f)));
  }
  return AnyElement(std::move(row));
}

AnyElement RootView::render_file_history(Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().file;
  const WorkspaceState& ws = active(cx);
  // The history may still be that of the file shown before. Comparing its path with the open file
  // shows the loading line in that case, so commits of one file do not appear under the name of
  // another.
  const bool loaded = ws.file_history && ws.file_history->path == ws.open_file;
  uifw::Div title = h_flex()
                        .flex_none()
                        .gap(rems(0.5f))
                        .items_center()
                        .px(rems(0.75f))
                        .py(rems(0.5f))
                        .text_size(rems(0.8125f))
                        .child(uifw::div()
                                   .font_weight(uifw::FontWeight::semibold())
                                   .child(uifw::text(std::string(t.history))));
  if (loaded)
    std::move(title).child(
        uifw::div()
            .id("file-history-count")
            .text_color(theme.colors.muted_foreground)
            .child(uifw::text(fmt::format("{}", ws.file_history->commits.size()))));
  uifw::Div column = v_flex()
                         .id("file-history-panel")
                         .w(px(kHistoryWidth))
                         .h_full()
                         .border_l_1()
                         .border_color(theme.colors.border)
                         .bg(theme.colors.background)
                         .child(std::move(title));
  const auto line = [&](std::string_view id, std::string_view text) {
    return uifw::div()
        .id(std::string(id))
        .px(rems(0.75f))
        .py(rems(0.25f))
        .text_size(rems(0.75f))
        .text_color(theme.colors.muted_foreground)
        .child(uifw::text(std::string(text)));
  };
  if (!loaded) {
    std::move(column).child(line("file-history-loading", t.loading_history));
  } else if (ws.file_history->commits.empty()) {
    std::move(column).child(line("file-history-empty", t.no_commits_touch_this_file));
  } else {
    std::move(column).child(line("file-history-hint", t.click_commit_to_see_what));
    const uifw::WeakEntity<RootView> self = cx.weak_entity();
    uifw::Div list =
        uifw::div()
            .id("file-history-box")
            .relative()
            .flex_1()
            .min_h(px(0))
            .w_full()
            .child(
                uifw::uniform_list(
                    "file-history", ws.file_history->commits.size(),
                    [self, hover = theme.colors.accent_background, fg = theme.colors.foreground,
                     muted = theme.colors.muted_foreground](uifw::ItemRange range, uifw::Window&,
                                                            uifw::App& app) {
                      std::vector<AnyElement> out;
                      // The list calls this function when it needs rows, which can be after the
                      // render that created it. It therefore holds a weak handle and copied
                      // colours, and reads the history afresh instead of keeping references into
                      // it.
                      const std::optional<uifw::Entity<RootView>> view = self.upgrade();
                      if (!view)
                        return out;
                      const WorkspaceState& s = view->read(app).projects.ws->read(app);
                      if (!s.file_history)
                        return out;
                      const auto& commits = s.file_history->commits;
                      // The range comes from the item count given at render time, while the
                      // history may have been replaced since. For a range of 8 to 20 with 10
                      // commits left, rows 8 and 9 are built and the rest are skipped.
                      for (size_t i = range.start; i < range.end && i < commits.size(); ++i) {
                        const kelmo_core::git_ops::FileCommit& commit = commits[i];
                        out.emplace_back(
                            v_flex()
                                .id(uifw::ElementId("file-history-row", i))
                                .flex_none()
                                .w_full()
                                .h(px(kHistoryRow))
                                .px(rems(0.75f))
                                .justify_center()
                                .cursor_pointer()
                                .hover([hover](auto st) { return st.bg(hover); })
                                .on_click(parts::on_view(
                                    self,
                                    [id = commit.id, parent = commit.parent,
                                     path = commit.path](RootView& v, uifw::Window&, Cx& c) {
                                      // The click uses the id, parent and path copied when the row
                                      // was built, so it opens the commit the user saw even if the
                                      // list has changed. The path is the commit's own, not that
                                      // of the open file.
                                      v.projects.ws->update(
                                          c, [&](WorkspaceState& w,
                                                 uifw::Context<WorkspaceState>& wc) {
                                            w.show_commit_diff(id, parent, path, std::nullopt, wc);
                                          });
                                      v.tabs.tab = tab::kDiff;
                                      c.notify();
                                    }))
                                .child(uifw::div()
                                           .w_full()
                                           .truncate()
                                           .text_size(rems(0.875f))
                                           .text_color(fg)
                                           .child(uifw::text(common::one_line(commit.subject))))
                                .child(uifw::div()
                                           .w_full()
                                           .truncate()
                                           .text_size(rems(0.75f))
                                           .text_color(muted)
                                           .child(uifw::text(
                                               file::history_meta(commit, s.file_history->path)))));
                      }
                      return out;
                    })
                    .size_full()
                    .track_scroll(scrolls.file_tab));
    // The scrollbar and the list must share one scroll handle: the list reports its position
    // through it and the bar reads and moves that same position.
    std::move(column).child(plume_component::scroll::scrollbar(
        std::move(list), plume_base::scrollbar::scrollbar_handle(scrolls.file_tab),
        plume_component::scroll::ScrollbarAxis::Vertical));
  }
  return AnyElement(std::move(column));
}

// Builds the whole tab from the workspace's state, afresh on each call. The order matters: the
// editor is brought in step first, because the header, the note and the content all read what that
// step sets.
AnyElement RootView::render_file_view(uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().file;
  if (!active(cx).open_file)
    return AnyElement(v_flex()
                          .id("file-view-empty")
                          .size_full()
                          .items_center()
                          .justify_center()
                          .gap(rems(0.75f))
                          .text_color(theme.colors.muted_foreground)
                          .child(common::box_icon("folder", 2.0f))
                          .child(uifw::div()
                                     .text_size(rems(0.875f))
                                     .child(uifw::text(std::string(t.pick_file_in_tree_on)))));
  // This call may replace the document, the dirty flag, the line count and the note. Read earlier,
  // they could belong to the previous file for one frame.
  sync_file_editor(window, cx);
  const WorkspaceState& ws = active(cx);
  // The path is copied because the click handlers and the menu below keep it beyond this render.
  // They act on the file that was on screen, whatever the workspace opens later.
  const std::string path = *ws.open_file;
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const bool text_ready = ws.open_file_text_ready();
  // Calling load_preview on each frame is fine, as it returns at once for a path it already has.
  // For a text file the record is dropped, which releases the picture and makes a decode still
  // under way discard its result.
  if (ws.open_image)
    load_preview(*this, *ws.open_image, cx);
  else
    file_tab.image.reset();

  // ---- Header
  const fs::path worktree = ws.current_path;
  AnyElement path_label =
      AnyElement(plume_component::menu::context_menu::ContextMenuExt::context_menu(
          uifw::div()
              .id("file-view-path")
              .min_w(px(0))
              .truncate()
              .text_size(rems(0.8125f))
              .text_color(theme.colors.foreground)
              .child(uifw::text(path)),
          [self, worktree, path](plume_component::menu::popup_menu::PopupMenu menu, uifw::Window&,
                                 uifw::Context<plume_component::menu::popup_menu::PopupMenu>&) {
            return file::file_menu(std::move(menu), self, worktree, path, false);
          }));
  // Shrinking with a minimum width of zero lets a long path be truncated. Without it the label
  // would keep its full width and push the buttons on the right out of the header.
  uifw::Div left =
      h_flex()
          .flex_shrink()
          .min_w(px(0))
          .gap(rems(0.5f))
          .items_center()
          .child(uifw::div()
                     .flex_none()
                     .text_color(theme.colors.muted_foreground)
                     .child(common::box_icon(ws.open_image ? "image" : "code-xml", 0.875f)))
          .child(std::move(path_label));
  const auto small_muted = [&](std::string id, std::string text) {
    return uifw::div()
        .id(std::move(id))
        .flex_none()
        .text_size(rems(0.75f))
        .text_color(theme.colors.muted_foreground)
        .child(uifw::text(std::move(text)));
  };
  if (!ws.open_image && text_ready)
    std::move(left).child(small_muted("file-view-lines", t.lines(file_tab.synced_lines)));
  if (file_tab.doc && !file_tab.doc->writable)
    std::move(left).child(small_muted("file-view-readonly", std::string(t.not_utf_8_text_view)));

  uifw::Div right = h_flex().flex_none().gap(rems(0.375f)).items_center();
  if (repo.file_dirty)
    std::move(right)
        .child(h_flex()
                   .id("file-view-unsaved")
                   .gap(rems(0.25f))
                   .items_center()
                   .child(uifw::div().size(px(6)).rounded_full().bg(tokens::warn()))
                   .child(small_muted("file-view-unsaved-text", std::string(t.unsaved))))
        .child(small_btn("file-view-save", theme)
                   .on_click(parts::on_view(
                       self, [](RootView& v, uifw::Window&, Cx& c) { v.save_file(false, c); }))
                   .child(uifw::text(fmt::format("{}  ⌘S", t.save))));
  if (has_changes(ws, path))
    std::move(right).child(
        small_btn("file-view-diff", theme)
            .on_click(parts::on_view(self,
                                     [path](RootView& v, uifw::Window&, Cx& c) {
                                       v.projects.ws->update(
                                           c, [&](WorkspaceState& w,
                                                  uifw::Context<WorkspaceState>& wc) {
                                             w.show_working_diff(path, wc);
                                           });
                                       v.tabs.tab = tab::kDiff;
                                       c.notify();
                                     }))
            .child(uifw::text(std::string(t.view_changes))));
  // An SVG can be shown as a picture or as source, so it gets a switch between the two. Lowering
  // the case first makes "LOGO.SVG" count as well.
  if (keel::text::ascii_lower(path).ends_with(".svg")) {
    const bool previewing = ws.open_image.has_value();
    std::move(right).child(
        small_btn("file-view-svg", theme)
            .on_click(parts::on_view(self,
                                     [path, previewing](RootView& v, uifw::Window&, Cx& c) {
                                       // The mode drawn in this frame is captured and the click
                                       // asks for its opposite, so the button does what its label
                                       // said.
                                       v.projects.ws->update(
                                           c, [&](WorkspaceState& w,
                                                  uifw::Context<WorkspaceState>& wc) {
                                             w.open_file_as(path, !previewing, wc);
                                           });
                                       c.notify();
                                     }))
            .child(uifw::text(std::string(previewing ? t.view_source : t.preview))));
  }
  std::move(right).child(
      small_btn("file-view-history", theme, panels.file_side_panel.open)
          .on_click(parts::on_view(
              self, [](RootView& v, uifw::Window&, Cx& c) { v.toggle_file_history(c); }))
          .child(common::box_icon("history", 0.75f))
          .child(uifw::text(std::string(t.history))));

  uifw::Div header = h_flex()
                         .id("file-view-header")
                         .w_full()
                         .flex_none()
                         .h(px(36))
                         .px(rems(0.75f))
                         .gap(rems(0.5f))
                         .items_center()
                         .border_b_1()
                         .border_color(theme.colors.border)
                         .child(std::move(left))
                         .child(uifw::div().flex_grow())
                         .child(std::move(right));

  // ---- The file
  uifw::Div main = v_flex().id("file-view-main").relative().flex_grow().min_w(px(0)).h_full();
  const auto warning = [&](std::string text) {
    return uifw::div()
        .id("file-view-error")
        .p(rems(1.0f))
        .text_size(rems(0.875f))
        .text_color(tokens::warn())
        .child(uifw::text(std::move(text)));
  };
  // The cases are tried in order: an error hides everything else, then comes the image, then the
  // text. When none applies, as while a text file is still being read, the area stays blank; an
  // image still being decoded leaves it blank too.
  if (ws.open_error) {
    std::move(main).child(warning(*ws.open_error));
  } else if (ws.open_image) {
    if (file_tab.image && !file_tab.image->loading) {
      if (file_tab.image->image)
        std::move(main).child(uifw::div()
                                  .id("file-view-image")
                                  .size_full()
                                  .p(rems(1.0f))
                                  .child(uifw::img(file_tab.image->image)
                                             .object_fit(uifw::ObjectFit::Contain)
                                             .size_full()));
      else
        std::move(main).child(warning(file_tab.image->error));
    }
  } else if (text_ready) {
    // The Editor element is made anew on each render, while text, cursor and selection live in the
    // file_editor entity and so survive from frame to frame.
    std::move(main).child(uifw::div()
                              .id("file-view-editor")
                              .size_full()
                              .child(plume_component::input::editor::Editor(*fields.file_editor)
                                         .bordered(false)
                                         .size_full()));
  }
  uifw::Div content =
      h_flex().id("file-view-content").flex_grow().min_h(px(0)).w_full().child(std::move(main));
  const Slide& slide = panels.file_side_panel;
  // The position is checked as well as the open flag so that the panel stays visible while it
  // slides shut. The small threshold treats a nearly closed panel as closed, and its rows are then
  // not built at all.
  if (slide.open || slide.position > 0.001f)
    std::move(content).child(Slide::clip(slide, false, render_file_history(cx), kHistoryWidth));

  uifw::Div tab_view =
      v_flex().id("file-view").size_full().bg(theme.colors.background).child(std::move(header));
  if (std::optional<AnyElement> note = render_file_note(cx))
    std::move(tab_view).child(std::move(*note));
  return AnyElement(std::move(tab_view).child(std::move(content)));
}

} // namespace kelmo::views::root
