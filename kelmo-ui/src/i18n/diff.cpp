/*
 * Supplies the texts of a diff view in English, Japanese and Chinese as three filled copies of one
 * struct. Fixed labels are plain strings; texts that carry a number or a name are captureless
 * lambdas that build a new std::string with fmt on each call. A caller picks EN, JA or ZH and then
 * uses the same field names whatever the language, so the three tables have to stay parallel. No
 * state is kept between calls, so they can come in any order.
 */
#include "kelmo/i18n/diff.h"

#include <fmt/format.h>

namespace kelmo::i18n::diff {

// Designated initialisers must follow the order in which Diff declares its members, so a new text
// goes at the matching place in each of the three tables. Leaving one out can still compile: the
// member then gets its default or an empty value, and an empty formatter must not be called.
// Ctrl+C is just part of a label here; rebinding that key means editing the label in each
// language.
constexpr Diff kEN{
    .unchanged_lines =
        [](size_t count) {
          // English has a separate singular, so 1 gives "⋯ 1 unchanged line", while 0 and 12 take
          // the plural, as in "⋯ 12 unchanged lines".
          return count == 1 ? std::string("⋯ 1 unchanged line")
                            : fmt::format("⋯ {} unchanged lines", count);
        },
    .click_to_choose = "(click to choose)",
    .custom_comparison = "Custom comparison",
    .from = "From",
    .to = "To",
    .set_side = [](std::string_view text) { return fmt::format("Set the {} side", text); },
    .step_1_of_2_choose = "Step 1 of 2: choose a worktree",
    .step_2_of_2_choose = "Step 2 of 2: choose a branch",
    .choose_worktree_next_youll_pick = "Choose a worktree; next you'll pick the branch to compare:",
    .choose = "Choose",
    .back = "‹ Back",
    .worktree_current_branch =
        [](std::string_view text, std::string_view text2) {
          // Both arguments are string_view, so swapping them still compiles. The worktree comes
          // first and its branch second: "api" and "main" give "worktree: api  ·  current branch
          // main".
          return fmt::format("worktree: {}  ·  current branch {}", text, text2);
        },
    .choose_branch = "Choose a branch",
    .matching_branches = "Matching branches",
    .current = "current",
    .computing = "Computing…",
    .files = [](size_t count, size_t count2) { return fmt::format("{}/{} files", count, count2); },
    .files_truncated = [](size_t count) { return fmt::format("{}+ files (truncated)", count); },
    .files_changed =
        [](size_t count) {
          // 1 takes the singular and 0 reads "0 files changed".
          return count == 1 ? std::string("1 file changed")
                            : fmt::format("{} files changed", count);
        },
    .tree = "Tree",
    .list = "List",
    .copied = "Copied",
    .copied_selection_characters =
        [](size_t count) { return fmt::format("Copied the selection ({} characters)", count); },
    .computing_diff = "Computing diff…",
    .no_text_differences_in_this =
        "No text differences in this file (binary, too large, or renamed)",
    .pick_file_on_left_to =
        "Pick a file on the left to see its diff, or click above to change what's compared",
    .copy_selection_c = "Copy selection  Ctrl+C",
    .changes_only = "Changes only",
    .full_file = "Full file",
};

// Japanese nouns do not change with the number, so the counting lambdas need no test for 1.
// set_side puts its argument between 「 and 」 untouched, so the caller has to pass a word that is
// already Japanese, such as the value of from.
constexpr Diff kJA{
    .unchanged_lines = [](size_t count) { return fmt::format("⋯ 変更のない {} 行", count); },
    .click_to_choose = "(クリックして選択)",
    .custom_comparison = "カスタム比較",
    .from = "比較元",
    .to = "比較先",
    .set_side = [](std::string_view text) { return fmt::format("「{}」側を設定", text); },
    .step_1_of_2_choose = "ステップ 1/2:worktree を選ぶ",
    .step_2_of_2_choose = "ステップ 2/2:ブランチを選ぶ",
    .choose_worktree_next_youll_pick = "worktree を選んでください。次に比較するブランチを選びます:",
    .choose = "選択",
    .back = "‹ 戻る",
    .worktree_current_branch =
        [](std::string_view text, std::string_view text2) {
          // fmt fills plain {} in argument order. A wording that needs the branch first would have
          // to number both placeholders, {1} and {0}, because fmt does not accept numbered and
          // plain ones in the same string.
          return fmt::format("worktree:{}  ·  現在のブランチ {}", text, text2);
        },
    .choose_branch = "ブランチを選ぶ",
    .matching_branches = "一致するブランチ",
    .current = "現在",
    .computing = "計算中…",
    .files = [](size_t count,
                size_t count2) { return fmt::format("{}/{} ファイル", count, count2); },
    .files_truncated = [](size_t count) { return fmt::format("{}+ ファイル(省略あり)", count); },
    .files_changed = [](size_t count) { return fmt::format("{} ファイルを変更", count); },
    .tree = "ツリー",
    .list = "リスト",
    .copied = "コピーしました",
    .copied_selection_characters =
        [](size_t count) { return fmt::format("選択範囲をコピーしました({} 文字)", count); },
    .computing_diff = "差分を計算中…",
    .no_text_differences_in_this =
        "このファイルにはテキストの差分がありません(バイナリ、大きすぎる、または名前の変更)",
    .pick_file_on_left_to =
        "左でファイルを選ぶと差分が表示されます。比較対象を変えるには上をクリックしてください",
    .copy_selection_c = "選択範囲をコピー  Ctrl+C",
    .changes_only = "変更部分のみ",
    .full_file = "ファイル全体",
};

// One form serves each count here too: files_changed gives "改了 1 个文件" for 1 and "改了 5 个文件" for 5.
constexpr Diff kZH{
    .unchanged_lines = [](size_t count) { return fmt::format("⋯ {} 行未改动", count); },
    .click_to_choose = "(点击选择)",
    .custom_comparison = "自定义对比",
    .from = "从",
    .to = "到",
    .set_side = [](std::string_view text) { return fmt::format("设置「{}」一侧", text); },
    .step_1_of_2_choose = "第 1 步(共 2 步):选择 worktree",
    .step_2_of_2_choose = "第 2 步(共 2 步):选择分支",
    .choose_worktree_next_youll_pick = "选择一个 worktree,下一步再选要对比的分支:",
    .choose = "选择",
    .back = "‹ 返回",
    .worktree_current_branch =
        [](std::string_view text, std::string_view text2) {
          return fmt::format("worktree:{}  ·  当前分支 {}", text, text2);
        },
    .choose_branch = "选择分支",
    .matching_branches = "匹配的分支",
    .current = "当前",
    .computing = "正在计算…",
    .files = [](size_t count, size_t count2) { return fmt::format("{}/{} 个文件", count, count2); },
    .files_truncated = [](size_t count) { return fmt::format("{}+ 个文件(已截断)", count); },
    .files_changed = [](size_t count) { return fmt::format("改了 {} 个文件", count); },
    .tree = "树",
    .list = "列表",
    .copied = "已复制",
    .copied_selection_characters =
        [](size_t count) { return fmt::format("已复制选中内容({} 个字符)", count); },
    .computing_diff = "正在计算 diff…",
    .no_text_differences_in_this = "这个文件没有文本差异(二进制、太大或被重命名)",
    .pick_file_on_left_to = "在左侧选一个文件查看它的 diff,或点击上方更改对比的内容",
    .copy_selection_c = "复制选中内容  Ctrl+C",
    .changes_only = "只看改动",
    .full_file = "完整文件",
};

// A const object at namespace scope is private to its source file unless it was first declared
// extern, so the header has to declare these three for other files to link to them. They are
// copied from constexpr tables, so they are set before any dynamic initialisation runs.
const Diff EN = kEN;
const Diff JA = kJA;
const Diff ZH = kZH;

} // namespace kelmo::i18n::diff
