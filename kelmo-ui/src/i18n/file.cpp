/*
 * Supplies the texts around a single file in English, Japanese and Chinese: viewing and editing
 * it, opening or copying its path, refusing a save, previewing an image and listing its commits.
 * Each language is one constexpr File table, copied at the end into the object that callers use.
 * Labels are read directly, while texts with a count, size, name or error are lambdas that return
 * a fresh string. The choice of text is left to the caller; the only decision taken here is the
 * English singular in lines.
 */
#include "kelmo/i18n/file.h"

#include <fmt/format.h>

namespace kelmo::i18n::file {

// Three texts here belong together: the warning that the file was changed elsewhere, and the two
// ways out of it. Each way out says which side is lost, reloading the user's edits and overwriting
// the other change, so keep that in a rewording. The warning is two adjacent literals that the
// compiler joins, so the space before the first closing quote is what separates "you" from
// "opened".
constexpr File kEN{
    .pick_file_in_tree_on = "Pick a file in the tree on the left to view it",
    .lines =
        [](size_t count) {
          // An empty file reads "0 lines"; just the value 1 leaves the plural.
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
          // The argument is the subject of the sentence, so it must name the file. couldnt_save
          // also takes one string_view but prints it after the colon as the reason, so mixing the
          // two up compiles and reads wrongly.
          return fmt::format("{} wasn't saved: it was changed elsewhere after you opened it", text);
        },
    .not_utf_8_text_view = "Not UTF-8 text — view only",
    .view_source = "View source",
    .preview = "Preview",
    .image_too_large_to_preview =
        [](uint64_t size) { return fmt::format("Image too large to preview here ({} KB)", size); },
    .couldnt_show_image =
        [](std::string_view text) { return fmt::format("Couldn't show this image: {}", text); },
    .history = "History",
    .loading_history = "Loading history…",
    .no_commits_touch_this_file = "No commits touch this file yet",
    .click_commit_to_see_what = "Click a commit to see what it changed",
};

// The counter 行 fits each number, so lines has no branch for 1. The shortcuts in files_e and
// uncommitted_changes_g are repeated as text in the three tables and have to be changed in each.
constexpr File kJA{
    .pick_file_in_tree_on = "左のツリーでファイルを選ぶと表示されます",
    .lines = [](size_t count) { return fmt::format("{} 行", count); },
    .view_changes = "変更を見る",
    .files = "ファイル",
    .changes = "変更",
    .files_e = "ファイル Ctrl+Shift+E",
    .uncommitted_changes_g = "未コミットの変更 Ctrl+Shift+G",
    .open_in_browser = "ブラウザで開く",
    .open_with_default_app = "既定のアプリで開く",
    .reveal_in_finder = "Finder で表示",
    .open_in_terminal = "ターミナルで開く",
    .copy_path = "パスをコピー",
    .copy_relative_path = "相対パスをコピー",
    .save = "保存",
    .unsaved = "未保存",
    .this_file_was_changed_elsewhere =
        "このファイルは開いた後にほかの場所で(たぶん AI "
        "によって)変更されました。保存するとその変更を上書きします。",
    .reload_discard_my_edits = "再読み込み(自分の編集を破棄)",
    .overwrite_anyway = "それでも上書き",
    .couldnt_save =
        [](std::string_view text) { return fmt::format("保存できませんでした:{}", text); },
    .wasnt_saved_it_was_changed =
        [](std::string_view text) {
          // The name is passed as an argument and not pasted into the format string, so braces in
          // a file name are printed as they are.
          return fmt::format("{} は保存されませんでした:開いた後にほかの場所で変更されています",
                             text);
        },
    .not_utf_8_text_view = "UTF-8 のテキストではありません —— 表示のみ",
    .view_source = "ソースを表示",
    .preview = "プレビュー",
    .image_too_large_to_preview =
        [](uint64_t size) {
          // The size is printed as given with KB after it and is not divided here, so the caller
          // passes kilobytes: 2048 gives "(2048 KB)".
          return fmt::format("画像が大きすぎるため、ここではプレビューできません({} KB)", size);
        },
    .couldnt_show_image =
        [](std::string_view text) { return fmt::format("この画像を表示できません:{}", text); },
    .history = "履歴",
    .loading_history = "履歴を読み込み中…",
    .no_commits_touch_this_file = "このファイルに触れたコミットはまだありません",
    .click_commit_to_see_what = "コミットをクリックすると変更内容が見られます",
};

// Members appear in the same order as in the other two tables, as C++ requires for designated
// initialisers of one struct.
constexpr File kZH{
    .pick_file_in_tree_on = "在左侧的树里选一个文件来查看",
    .lines = [](size_t count) { return fmt::format("{} 行", count); },
    .view_changes = "查看改动",
    .files = "文件",
    .changes = "改动",
    .files_e = "文件 Ctrl+Shift+E",
    .uncommitted_changes_g = "未提交的改动 Ctrl+Shift+G",
    .open_in_browser = "在浏览器中打开",
    .open_with_default_app = "用默认应用打开",
    .reveal_in_finder = "在 Finder 中显示",
    .open_in_terminal = "在终端中打开",
    .copy_path = "复制路径",
    .copy_relative_path = "复制相对路径",
    .save = "保存",
    .unsaved = "未保存",
    .this_file_was_changed_elsewhere =
        "你打开这个文件之后,它在别处被改过(可能是 AI)。保存会覆盖那些改动。",
    .reload_discard_my_edits = "重新加载(丢弃我的编辑)",
    .overwrite_anyway = "仍然覆盖",
    .couldnt_save = [](std::string_view text) { return fmt::format("保存失败:{}", text); },
    .wasnt_saved_it_was_changed =
        [](std::string_view text) {
          // As in the other languages the name comes first, so one call with the same argument
          // works for the three tables.
          return fmt::format("{} 没有保存:你打开之后它在别处被改过", text);
        },
    .not_utf_8_text_view = "不是 UTF-8 文本 —— 只能查看",
    .view_source = "查看源码",
    .preview = "预览",
    .image_too_large_to_preview =
        [](uint64_t size) { return fmt::format("图片太大,没法在这里预览({} KB)", size); },
    .couldnt_show_image =
        [](std::string_view text) { return fmt::format("无法显示这张图片:{}", text); },
    .history = "历史",
    .loading_history = "正在加载历史…",
    .no_commits_touch_this_file = "还没有提交动过这个文件",
    .click_commit_to_see_what = "点击一个提交,查看它改了什么",
};

// The k tables are constexpr and therefore visible in this source file alone; these copies are the
// names that the header can offer to others.
const File EN = kEN;
const File JA = kJA;
const File ZH = kZH;

} // namespace kelmo::i18n::file
