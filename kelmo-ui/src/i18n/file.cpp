#include "kelmo/i18n/file.h"

#include <fmt/format.h>

namespace kelmo::i18n::file {

constexpr File kEN{
    .pick_file_in_tree_on = "Pick a file in the tree on the left to view it",
    .lines =
        [](size_t count) {
          return count == 1 ? std::string("1 line") : fmt::format("{} lines", count);
        },
    .view_changes = "View changes",
    .files = "Files",
    .changes = "Changes",
    .files_e = "Files Ctrl+Shift+E",
    .uncommitted_changes_g = "Uncommitted changes Ctrl+Shift+G",
    .open_in_browser = "Open in Browser",
    .open_with_default_app = "Open with Default App",
    .reveal_in_finder = "Reveal in Finder",
    .open_in_terminal = "Open in Terminal",
    .copy_path = "Copy Path",
    .copy_relative_path = "Copy Relative Path",
    .save = "Save",
    .unsaved = "Unsaved",
    .this_file_was_changed_elsewhere = "This file was changed elsewhere (maybe by an AI) since you "
                                       "opened it. Saving would overwrite that.",
    .reload_discard_my_edits = "Reload (discard my edits)",
    .overwrite_anyway = "Overwrite anyway",
    .couldnt_save = [](std::string_view text) { return fmt::format("Couldn't save: {}", text); },
    .wasnt_saved_it_was_changed =
        [](std::string_view text) {
          return fmt::format("{} wasn't saved: it was changed elsewhere after you opened it", text);
        },
    .not_utf_8_text_view = "Not UTF-8 text — view only",
    .view_source = "View source",
    .preview = "Preview",
    .image_too_large_to_preview =
        [](uint64_t size) { return fmt::format("Image too large to preview here ({} KB)", size); },
    .history = "History",
    .loading_history = "Loading history…",
    .no_commits_touch_this_file = "No commits touch this file yet",
    .click_commit_to_see_what = "Click a commit to see what it changed",
};

constexpr File kJA{
    .pick_file_in_tree_on = kEN.pick_file_in_tree_on,
    .lines = kEN.lines,
    .view_changes = kEN.view_changes,
    .files = kEN.files,
    .changes = kEN.changes,
    .files_e = kEN.files_e,
    .uncommitted_changes_g = kEN.uncommitted_changes_g,
    .open_in_browser = kEN.open_in_browser,
    .open_with_default_app = kEN.open_with_default_app,
    .reveal_in_finder = kEN.reveal_in_finder,
    .open_in_terminal = kEN.open_in_terminal,
    .copy_path = kEN.copy_path,
    .copy_relative_path = kEN.copy_relative_path,
    .save = kEN.save,
    .unsaved = kEN.unsaved,
    .this_file_was_changed_elsewhere = kEN.this_file_was_changed_elsewhere,
    .reload_discard_my_edits = kEN.reload_discard_my_edits,
    .overwrite_anyway = kEN.overwrite_anyway,
    .couldnt_save = kEN.couldnt_save,
    .wasnt_saved_it_was_changed = kEN.wasnt_saved_it_was_changed,
    .not_utf_8_text_view = kEN.not_utf_8_text_view,
    .view_source = kEN.view_source,
    .preview = kEN.preview,
    .image_too_large_to_preview = kEN.image_too_large_to_preview,
    .history = kEN.history,
    .loading_history = kEN.loading_history,
    .no_commits_touch_this_file = kEN.no_commits_touch_this_file,
    .click_commit_to_see_what = kEN.click_commit_to_see_what,
};

constexpr File kZH{
    .pick_file_in_tree_on = kEN.pick_file_in_tree_on,
    .lines = kEN.lines,
    .view_changes = kEN.view_changes,
    .files = kEN.files,
    .changes = kEN.changes,
    .files_e = kEN.files_e,
    .uncommitted_changes_g = kEN.uncommitted_changes_g,
    .open_in_browser = kEN.open_in_browser,
    .open_with_default_app = kEN.open_with_default_app,
    .reveal_in_finder = kEN.reveal_in_finder,
    .open_in_terminal = kEN.open_in_terminal,
    .copy_path = kEN.copy_path,
    .copy_relative_path = kEN.copy_relative_path,
    .save = kEN.save,
    .unsaved = kEN.unsaved,
    .this_file_was_changed_elsewhere = kEN.this_file_was_changed_elsewhere,
    .reload_discard_my_edits = kEN.reload_discard_my_edits,
    .overwrite_anyway = kEN.overwrite_anyway,
    .couldnt_save = kEN.couldnt_save,
    .wasnt_saved_it_was_changed = kEN.wasnt_saved_it_was_changed,
    .not_utf_8_text_view = kEN.not_utf_8_text_view,
    .view_source = kEN.view_source,
    .preview = kEN.preview,
    .image_too_large_to_preview = kEN.image_too_large_to_preview,
    .history = kEN.history,
    .loading_history = kEN.loading_history,
    .no_commits_touch_this_file = kEN.no_commits_touch_this_file,
    .click_commit_to_see_what = kEN.click_commit_to_see_what,
};

const File EN = kEN;
const File JA = kJA;
const File ZH = kZH;

} // namespace kelmo::i18n::file
