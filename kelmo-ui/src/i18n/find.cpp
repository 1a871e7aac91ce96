/*
 * Supplies the texts of a search panel in English, Japanese and Chinese: the options, the file
 * filter, the progress and empty states, the key hints and the result summary. match_summary
 * carries the most logic, turning two counts and two cut-off flags into one line. The caller runs
 * the search and passes in the finished numbers; the lambdas here just format them. The tables
 * keep no state, so a summary can be rebuilt as often as the counts change.
 */
#include "kelmo/i18n/find.h"

#include <fmt/format.h>

namespace kelmo::i18n::find {

// The filter syntax in which_files_to_search_separate, with spaces between patterns and ! to
// exclude, is described here as text only. If the parsing of that field changes, the hint and its
// examples must change in the three tables.
constexpr Find kEN{
    .searching = "Searching…",
    .match_summary =
        [](size_t hits, bool hits_cut, size_t files, bool files_cut) {
          // Each count is followed by "+" when its flag says the search stopped early, and then by
          // its noun. The two halves are independent: 200 hits cut off in 1 file gives "200+
          // matches · 1 file". The noun depends on the number alone, not on the flag.
          return fmt::format("{}{} {} · {}{} {}", hits, hits_cut ? "+" : "",
                             hits == 1 ? "match" : "matches", files, files_cut ? "+" : "",
                             files == 1 ? "file" : "files");
        },
    .in = [](std::string_view text) { return fmt::format("in {}", text); },
    .showing_first_narrow_search_to =
        [](size_t count) {
          // The count is how many results are shown, not how many exist.
          return fmt::format("Showing the first {} — narrow the search to see the rest", count);
        },
    .no_matches = "No matches",
    .type_to_search_all_files = "Type to search all files",
    .search_failed = [](std::string_view text) { return fmt::format("Search failed: {}", text); },
    .match_case = "Match case",
    .match_whole_word = "Match whole word",
    .changed = "Changed",
    .only_search_files_with_uncommitted = "Only search files with uncommitted changes",
    .files_rs_tests = "Files: *.rs  !tests",
    .which_files_to_search_separate =
        "Which files to search. Separate with spaces; ! excludes. E.g. *.rs  src  !tests",
    .select = "↑↓ select",
    .open = "↩ open",
    .g_next = "Ctrl+G next",
    .esc_close = "esc close",
    .no_matching_files = "No matching files",
    .loading = "Loading…",
    .fetching = "Fetching…",
    .fetch = "Fetch",
};

// Takes the same arguments as the English table, but the search word in search_failed and the
// place in the text differ, so sentences must be translated whole and not assembled from pieces.
constexpr Find kJA{
    .searching = "検索中…",
    .match_summary =
        [](size_t hits, bool hits_cut, size_t files, bool files_cut) {
          // The nouns are fixed, so four arguments fill four placeholders where English needs six.
          // 200 hits cut off in 3 files gives "200+ 件 · 3 ファイル".
          return fmt::format("{}{} 件 · {}{} ファイル", hits, hits_cut ? "+" : "", files,
                             files_cut ? "+" : "");
        },
    .in = [](std::string_view text) { return fmt::format("{} 内", text); },
    .showing_first_narrow_search_to =
        [](size_t count) {
          return fmt::format(
              "最初の {} 件を表示しています —— 残りを見るには検索を絞り込んでください", count);
        },
    .no_matches = "一致なし",
    .type_to_search_all_files = "入力するとすべてのファイルを検索します",
    .search_failed =
        [](std::string_view text) { return fmt::format("検索に失敗しました:{}", text); },
    .match_case = "大文字と小文字を区別",
    .match_whole_word = "単語単位で検索",
    .changed = "変更あり",
    .only_search_files_with_uncommitted = "未コミットの変更があるファイルだけを検索",
    .files_rs_tests = "ファイル:*.rs  !tests",
    .which_files_to_search_separate =
        "検索するファイル。スペースで区切り、! で除外します。例:*.rs  src  !tests",
    .select = "↑↓ 選択",
    .open = "↩ 開く",
    .g_next = "Ctrl+G 次へ",
    .esc_close = "esc 閉じる",
    .no_matching_files = "一致するファイルなし",
    .loading = "読み込み中…",
    .fetching = "フェッチ中…",
    .fetch = "フェッチ",
};

// fmt ignores surplus arguments, so a placeholder dropped from a translation would lose its value
// without an error.
constexpr Find kZH{
    .searching = "正在搜索…",
    .match_summary =
        [](size_t hits, bool hits_cut, size_t files, bool files_cut) {
          // The empty string matters as much as the "+": it fills the placeholder when nothing was
          // cut, so 12 hits in 3 files gives "12 处 · 3 个文件".
          return fmt::format("{}{} 处 · {}{} 个文件", hits, hits_cut ? "+" : "", files,
                             files_cut ? "+" : "");
        },
    .in = [](std::string_view text) { return fmt::format("在 {} 中", text); },
    .showing_first_narrow_search_to =
        [](size_t count) {
          return fmt::format("只显示前 {} 个 —— 缩小搜索范围才能看到其余的", count);
        },
    .no_matches = "没有匹配",
    .type_to_search_all_files = "输入即可搜索所有文件",
    .search_failed = [](std::string_view text) { return fmt::format("搜索失败:{}", text); },
    .match_case = "区分大小写",
    .match_whole_word = "全词匹配",
    .changed = "有改动",
    .only_search_files_with_uncommitted = "只搜索有未提交改动的文件",
    .files_rs_tests = "文件:*.rs  !tests",
    .which_files_to_search_separate =
        "要搜索哪些文件。用空格分隔,! 表示排除。例如 *.rs  src  !tests",
    .select = "↑↓ 选择",
    .open = "↩ 打开",
    .g_next = "Ctrl+G 下一个",
    .esc_close = "esc 关闭",
    .no_matching_files = "没有匹配的文件",
    .loading = "正在加载…",
    .fetching = "正在 fetch…",
    .fetch = "fetch",
};

// Copying a table copies views and function pointers, not text; the literals behind them live as
// long as the program.
const Find EN = kEN;
const Find JA = kJA;
const Find ZH = kZH;

} // namespace kelmo::i18n::find
