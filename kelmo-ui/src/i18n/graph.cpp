/*
 * Supplies the texts of a commit graph in English, Japanese and Chinese: actions on commits,
 * branches, tags and stashes, the filters, and the details of a chosen commit. Most entries are
 * fixed labels, and the rest are small lambdas that insert a count or a name. Two kinds of branch
 * occur in them: English switches to the singular at 1, and stash_count in each language drops the
 * number at 0. Which entries are offered, and what they do to the repository, is decided by the
 * caller, so a change here alters words and not behaviour.
 */
#include "kelmo/i18n/graph.h"

#include <fmt/format.h>

namespace kelmo::i18n::graph {

// Several labels state facts that this code does not compute: the spans of 24 hours and 7, 30 and
// 90 days, the last 3 days of the AI overlay, and main as the target of a merge request. If the
// logic behind one of them changes, its text must be changed in the three tables as well. filter
// and filter_2 are a pair: the first is the bare word and the second adds a count, so 2 gives
// "Filter · 2". filter_2 has no case for 0, so the caller chooses between them.
constexpr Graph kEN{
    .copy_commit_hash = "Copy Commit Hash",
    .create_branch_here = "Create Branch Here…",
    .add_tag_here = "Add Tag Here…",
    .cherry_pick_onto_current_branch = "Cherry-pick onto Current Branch",
    .revert_this_commit = "Revert This Commit",
    .rebase_current_branch_onto_this = "Rebase Current Branch onto This",
    .reset_to_here = "Reset to Here…",
    .switch_to_this_branch = "Switch to This Branch",
    .push_this_branch = "Push This Branch",
    .create_merge_request_this_branch = "Create Merge Request (this branch → main)",
    .merge_into_current_branch = "Merge into Current Branch",
    .delete_local_branch = "Delete Local Branch",
    .delete_remote_branch = "Delete Remote Branch",
    .delete_local_remote = "Delete Local + Remote",
    .push_tag_to_remote = "Push Tag to Remote",
    .delete_tag = "Delete Tag",
    .delete_remote_tag = "Delete Remote Tag",
    .merged = "Merged",
    .apply = "Apply",
    .pop = "Pop",
    .drop = "Drop",
    .stashes_in = [](std::string_view text) { return fmt::format("Stashes in {}", text); },
    .stash_current_changes = "Stash current changes",
    .working_tree_clean_nothing_to = "Working tree clean, nothing to stash",
    .loading = "Loading…",
    .no_stashed_changes = "No stashed changes",
    .no_matches = "No matches",
    .filter = "Filter",
    .filter_2 = [](size_t count) { return fmt::format("Filter · {}", count); },
    .overlay_how_each_ai_turn = "Overlay how each AI turn ended on the commit graph (last 3 days). "
                                "To see only what the AI changed, use AI changes",
    .tags = "Tags",
    .show_tags_on_commit_graph = "Show tags on the commit graph",
    .ai_turns = "AI turns",
    .merged_branches = "Merged branches",
    .show_branches_already_merged_into =
        "Show branches already merged into the main branch (hide them for a cleaner graph)",
    .stash_count =
        [](size_t count) {
          // With nothing stashed the label is the bare word, not "Stash · 0". From 1 upwards the
          // number is added, and as it follows a dot and has no noun, 1 needs no singular: "Stash
          // · 1".
          return count == 0 ? std::string("Stash") : fmt::format("Stash · {}", count);
        },
    .changes_you_set_aside_without = "Changes you set aside without committing (git stash)",
    .uncommitted_changes_files =
        [](size_t count) {
          // Unlike stash_count this keeps the number at 0 and gives "Uncommitted changes · 0
          // files", so a caller that wants no row for a clean tree has to leave it out. 1 gets the
          // singular "1 file".
          return count == 1 ? std::string("Uncommitted changes · 1 file")
                            : fmt::format("Uncommitted changes · {} files", count);
        },
    .view_in_diff = "View in Diff →",
    .no_commits = "No commits",
    .all_branches = "All branches",
    .branches = [](size_t count) { return fmt::format("{} branches", count); },
    .author = "Author",
    .branch = "Branch",
    .time = "Time",
    .clear_filters = "Clear filters",
    .any_time = "Any time",
    .last_24_hours = "Last 24 hours",
    .last_7_days = "Last 7 days",
    .last_30_days = "Last 30 days",
    .last_90_days = "Last 90 days",
    .files =
        [](size_t count) {
          // The count carries its own noun here, so 1 and 4 give "1 file" and "4 files" with no
          // text needed around them.
          return count == 1 ? std::string("1 file") : fmt::format("{} files", count);
        },
    .tree = "Tree",
    .list = "List",
    .loading_changes = "Loading changes…",
    .no_file_changes_or_root = "No file changes (or root commit)",
};

// The overlay hint points to another view by its Japanese name, 「AI の変更」, so that name must follow
// if the view is renamed. The same goes for the names quoted in the English and Chinese hints.
// stashes_in takes the place first in Japanese, "{} のスタッシュ", where English puts it last; with one
// argument this needs no numbered placeholder.
constexpr Graph kJA{
    .copy_commit_hash = "コミットハッシュをコピー",
    .create_branch_here = "ここにブランチを作成…",
    .add_tag_here = "ここにタグを付ける…",
    .cherry_pick_onto_current_branch = "現在のブランチにチェリーピック",
    .revert_this_commit = "このコミットを取り消す (revert)",
    .rebase_current_branch_onto_this = "現在のブランチをここにリベース",
    .reset_to_here = "ここに reset…",
    .switch_to_this_branch = "このブランチに切り替え",
    .push_this_branch = "このブランチをプッシュ",
    .create_merge_request_this_branch = "マージリクエストを作成(このブランチ → main)",
    .merge_into_current_branch = "現在のブランチにマージ",
    .delete_local_branch = "ローカルブランチを削除",
    .delete_remote_branch = "リモートブランチを削除",
    .delete_local_remote = "ローカル+リモートを削除",
    .push_tag_to_remote = "タグをリモートにプッシュ",
    .delete_tag = "タグを削除",
    .delete_remote_tag = "リモートタグを削除",
    .merged = "マージ済み",
    .apply = "適用",
    .pop = "ポップ",
    .drop = "破棄",
    .stashes_in = [](std::string_view text) { return fmt::format("{} のスタッシュ", text); },
    .stash_current_changes = "現在の変更をスタッシュ",
    .working_tree_clean_nothing_to = "作業ツリーはクリーンです。スタッシュするものはありません",
    .loading = "読み込み中…",
    .no_stashed_changes = "スタッシュされた変更はありません",
    .no_matches = "一致なし",
    .filter = "フィルター",
    .filter_2 = [](size_t count) { return fmt::format("フィルター · {}", count); },
    .overlay_how_each_ai_turn = "各 AI ターンの終わりの状態をコミットグラフに重ねて表示します(直近 "
                                "3 日)。AI が変えたものだけを見るには「AI の変更」を使ってください",
    .tags = "タグ",
    .show_tags_on_commit_graph = "コミットグラフにタグを表示",
    .ai_turns = "AI のターン",
    .merged_branches = "マージ済みのブランチ",
    .show_branches_already_merged_into =
        "メインブランチにマージ済みのブランチを表示(隠すとグラフがすっきりします)",
    .stash_count =
        [](size_t count) {
          // The branch for 0 stays although Japanese has no plural, because it removes the number
          // and does not pick a word form. 0 gives "スタッシュ" and 3 gives "スタッシュ · 3".
          return count == 0 ? std::string("スタッシュ") : fmt::format("スタッシュ · {}", count);
        },
    .changes_you_set_aside_without = "コミットせずに退避した変更 (git stash)",
    .uncommitted_changes_files =
        [](size_t count) { return fmt::format("未コミットの変更 · {} ファイル", count); },
    .view_in_diff = "差分で見る →",
    .no_commits = "コミットなし",
    .all_branches = "すべてのブランチ",
    .branches = [](size_t count) { return fmt::format("{} ブランチ", count); },
    .author = "作者",
    .branch = "ブランチ",
    .time = "時間",
    .clear_filters = "フィルターをクリア",
    .any_time = "すべての期間",
    .last_24_hours = "過去 24 時間",
    .last_7_days = "過去 7 日",
    .last_30_days = "過去 30 日",
    .last_90_days = "過去 90 日",
    .files = [](size_t count) { return fmt::format("{} ファイル", count); },
    .tree = "ツリー",
    .list = "リスト",
    .loading_changes = "変更を読み込み中…",
    .no_file_changes_or_root = "ファイルの変更なし(またはルートコミット)",
};

// Git terms such as stash, tag, rebase and cherry-pick stand untranslated in many of these labels,
// so a new entry that mentions them should use the same spelling. The counting lambdas for files
// and branches put 个 between number and noun and need no singular: 1 gives "1 个文件" and 4 gives "4
// 个文件".
constexpr Graph kZH{
    .copy_commit_hash = "复制提交哈希",
    .create_branch_here = "在此创建分支…",
    .add_tag_here = "在此打 tag…",
    .cherry_pick_onto_current_branch = "cherry-pick 到当前分支",
    .revert_this_commit = "revert 这个提交",
    .rebase_current_branch_onto_this = "把当前分支 rebase 到这里",
    .reset_to_here = "reset 到这里…",
    .switch_to_this_branch = "切换到这个分支",
    .push_this_branch = "push 这个分支",
    .create_merge_request_this_branch = "创建 Merge Request(这个分支 → main)",
    .merge_into_current_branch = "merge 到当前分支",
    .delete_local_branch = "删除本地分支",
    .delete_remote_branch = "删除远程分支",
    .delete_local_remote = "删除本地+远程",
    .push_tag_to_remote = "push tag 到远程",
    .delete_tag = "删除 tag",
    .delete_remote_tag = "删除远程 tag",
    .merged = "已合并",
    .apply = "应用",
    .pop = "弹出",
    .drop = "丢弃",
    .stashes_in = [](std::string_view text) { return fmt::format("{} 的 stash", text); },
    .stash_current_changes = "stash 当前改动",
    .working_tree_clean_nothing_to = "工作区是干净的,没有可 stash 的",
    .loading = "正在加载…",
    .no_stashed_changes = "没有 stash 的改动",
    .no_matches = "没有匹配",
    .filter = "筛选",
    .filter_2 = [](size_t count) { return fmt::format("筛选 · {}", count); },
    .overlay_how_each_ai_turn =
        "在提交图上叠加显示每轮 AI 结束时的状态(最近 3 天)。只想看 AI 改了什么,请用「AI 改动」",
    .tags = "tag",
    .show_tags_on_commit_graph = "在提交图上显示 tag",
    .ai_turns = "AI 轮次",
    .merged_branches = "已合并的分支",
    .show_branches_already_merged_into = "显示已经合并进主分支的分支(隐藏后图更清爽)",
    .stash_count =
        [](size_t count) {
          // Follows the same rule for 0 as the other two tables; changing it in one language alone
          // would make an empty stash look different there.
          return count == 0 ? std::string("stash") : fmt::format("stash · {}", count);
        },
    .changes_you_set_aside_without = "先放到一边、没有提交的改动 (git stash)",
    .uncommitted_changes_files =
        [](size_t count) { return fmt::format("未提交的改动 · {} 个文件", count); },
    .view_in_diff = "在 Diff 中查看 →",
    .no_commits = "没有提交",
    .all_branches = "所有分支",
    .branches = [](size_t count) { return fmt::format("{} 个分支", count); },
    .author = "作者",
    .branch = "分支",
    .time = "时间",
    .clear_filters = "清除筛选",
    .any_time = "不限时间",
    .last_24_hours = "最近 24 小时",
    .last_7_days = "最近 7 天",
    .last_30_days = "最近 30 天",
    .last_90_days = "最近 90 天",
    .files = [](size_t count) { return fmt::format("{} 个文件", count); },
    .tree = "树",
    .list = "列表",
    .loading_changes = "正在加载改动…",
    .no_file_changes_or_root = "没有文件改动(或是根提交)",
};

// The tables are copied under short names so that a caller can hold a reference to one Graph and
// switch language by switching the reference, with no other code affected.
const Graph EN = kEN;
const Graph JA = kJA;
const Graph ZH = kZH;

} // namespace kelmo::i18n::graph
