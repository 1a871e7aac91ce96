/*
 * Supplies English, Japanese and Chinese text for search prompts, opening and cloning
 * repositories, merge request results and reopening conversations. Most entries are fixed strings;
 * the few that depend on a name, path or error are captureless lambdas that return a formatted
 * std::string. Each language is one constexpr Root table, copied into EN, JA or ZH at the end. The
 * three tables must offer the same fields with the same parameter order, since a caller passes its
 * values without regard to the language.
 */
#include "kelmo/i18n/root.h"

#include <fmt/format.h>

namespace kelmo::i18n::root {

// Entries must stay in the declaration order of Root, as designated initializers require. The text
// given to clone_failed is inserted as data and not parsed as a format string, so an error message
// containing braces is shown unchanged. The long repository_url_https_ssh_uses text is two
// adjacent literals that the compiler joins; the space after "git" at the end of the first half
// keeps the words apart.
constexpr Root kEN{
    .question_to_ask_or_task = "A question to ask, or a task to hand off…",
    .type_part_of_file_name = "Type part of a file name…",
    .find_in_all_files = "Find in all files…",
    .search_branches = "Search branches…",
    .filter_files = "Filter files…",
    .search_conversations = "Search conversations…",
    .search_commits_authors_branches = "Search commits / authors / branches…",
    .author = "Author…",
    .commit_message = "Commit message…",
    .open_git_repository_folder = "Open Git Repository Folder",
    .choose_parent_folder_to_clone = "Choose a Parent Folder to Clone Into",
    .clone_complete = "Clone complete",
    .clone_failed = [](std::string_view text) { return fmt::format("Clone failed: {}", text); },
    .click_to_copy_full_error = "(Click to copy the full error)",
    .clone_repository = "Clone Repository",
    .repository_url_https_ssh_uses = "Repository URL (https / ssh, uses your system git "
                                     "credentials). Next you'll pick the parent folder.",
    .choose_folder_and_clone = "Choose Folder and Clone",
    .cloning = [](std::string_view text) { return fmt::format("Cloning {} …", text); },
    .not_git_repository = "Not a Git repository",
    .open_folder = "Open Folder…",
    .clone_repository_2 = "Clone Repository…",
    .recent = "Recent",
    .open_git_repository_to_get = "Open a Git repository to get started",
    .recently_opened = "Recently opened",
    .commit_hash_copied = "Commit hash copied",
    .done = "Done",
    .failed = "Failed",
    .opened_in_your_browser_click = "Opened in your browser (click to copy the link)",
    .create_mr =
        [](std::string_view text, std::string_view text2, std::string_view text3) {
          // All three parameters are string views, so swapped arguments compile without complaint.
          // The first fills the brackets and the other two stand left and right of the arrow:
          // "web", "fix", "main" gives "[web] Create MR: fix → main".
          return fmt::format("[{}] Create MR: {} → {}", text, text2, text3);
        },
    .couldnt_create_mr =
        [](std::string_view text) { return fmt::format("[{}] Couldn't create MR", text); },
    .this_conversation_hasnt_finished_loading = "This conversation hasn't finished loading",
    .unknown_which_folder_this_conversation = "Unknown which folder this conversation last ran in",
    .worktree_it_last_ran_in = "The worktree it last ran in no longer exists",
    .this_session_is_open_in = "This session is open in another terminal — continue it there",
    .opening_its_conversation = "Opening its conversation…",
    .show_remote_branches = "Show remote branches",
    .remote = "remote",
    .ok = "OK",
};

// The cloning text starts with the inserted value, unlike in English, where it follows the verb:
// "demo" gives "demo をクローン中…". The split repository_url_https_ssh_uses literal again relies on the
// trailing space after "git" in its first half. Fields that differ in English only by a final "…",
// such as clone_repository and clone_repository_2, keep that difference here.
constexpr Root kJA{
    .question_to_ask_or_task = "聞きたいこと、または任せたい作業…",
    .type_part_of_file_name = "ファイル名の一部を入力…",
    .find_in_all_files = "すべてのファイルから検索…",
    .search_branches = "ブランチを検索…",
    .filter_files = "ファイルを絞り込む…",
    .search_conversations = "会話を検索…",
    .search_commits_authors_branches = "コミット / 作者 / ブランチを検索…",
    .author = "作者…",
    .commit_message = "コミットメッセージ…",
    .open_git_repository_folder = "Git リポジトリのフォルダを開く",
    .choose_parent_folder_to_clone = "クローン先の親フォルダを選択",
    .clone_complete = "クローンが完了しました",
    .clone_failed =
        [](std::string_view text) { return fmt::format("クローンに失敗しました:{}", text); },
    .click_to_copy_full_error = "(クリックでエラー全文をコピー)",
    .clone_repository = "リポジトリをクローン",
    .repository_url_https_ssh_uses = "リポジトリの URL(https / ssh。システムの git "
                                     "の認証情報を使います)。次に親フォルダを選びます。",
    .choose_folder_and_clone = "フォルダを選んでクローン",
    .cloning = [](std::string_view text) { return fmt::format("{} をクローン中…", text); },
    .not_git_repository = "Git リポジトリではありません",
    .open_folder = "フォルダを開く…",
    .clone_repository_2 = "リポジトリをクローン…",
    .recent = "最近",
    .open_git_repository_to_get = "Git リポジトリを開いて始めましょう",
    .recently_opened = "最近開いたもの",
    .commit_hash_copied = "コミットハッシュをコピーしました",
    .done = "完了",
    .failed = "失敗",
    .opened_in_your_browser_click = "ブラウザで開きました(クリックでリンクをコピー)",
    .create_mr =
        [](std::string_view text, std::string_view text2, std::string_view text3) {
          // The order around the arrow matches English, so "web", "fix", "main" still ends in "fix
          // → main". If a translation ever needed another order, the arguments here would have to
          // be rearranged, not the parameters.
          return fmt::format("[{}] MR を作成:{} → {}", text, text2, text3);
        },
    .couldnt_create_mr =
        [](std::string_view text) { return fmt::format("[{}] MR を作成できませんでした", text); },
    .this_conversation_hasnt_finished_loading = "この会話はまだ読み込みが終わっていません",
    .unknown_which_folder_this_conversation = "この会話が最後に実行されたフォルダがわかりません",
    .worktree_it_last_ran_in = "最後に実行された worktree はもう存在しません",
    .this_session_is_open_in =
        "このセッションは別のターミナルで開いています。そちらで続けてください",
    .opening_its_conversation = "会話を開いています…",
    .show_remote_branches = "リモートブランチを表示",
    .remote = "リモート",
    .ok = "OK",
};

// As in the other tables, the brackets in couldnt_create_mr and create_mr hold the first argument,
// so success and failure messages for the same item begin alike. The repository_url_https_ssh_uses
// text fits in one literal here, so no joining space is involved.
constexpr Root kZH{
    .question_to_ask_or_task = "想问的问题,或要交出去的任务…",
    .type_part_of_file_name = "输入文件名的一部分…",
    .find_in_all_files = "在所有文件中查找…",
    .search_branches = "搜索分支…",
    .filter_files = "筛选文件…",
    .search_conversations = "搜索对话…",
    .search_commits_authors_branches = "搜索提交 / 作者 / 分支…",
    .author = "作者…",
    .commit_message = "提交信息…",
    .open_git_repository_folder = "打开 Git 仓库文件夹",
    .choose_parent_folder_to_clone = "选择克隆到的父文件夹",
    .clone_complete = "克隆完成",
    .clone_failed = [](std::string_view text) { return fmt::format("克隆失败:{}", text); },
    .click_to_copy_full_error = "(点击复制完整错误)",
    .clone_repository = "克隆仓库",
    .repository_url_https_ssh_uses =
        "仓库地址(https / ssh,使用系统 git 的凭据)。下一步选择父文件夹。",
    .choose_folder_and_clone = "选择文件夹并克隆",
    .cloning = [](std::string_view text) { return fmt::format("正在克隆 {} …", text); },
    .not_git_repository = "不是 Git 仓库",
    .open_folder = "打开文件夹…",
    .clone_repository_2 = "克隆仓库…",
    .recent = "最近",
    .open_git_repository_to_get = "打开一个 Git 仓库开始使用",
    .recently_opened = "最近打开",
    .commit_hash_copied = "已复制提交哈希",
    .done = "完成",
    .failed = "失败",
    .opened_in_your_browser_click = "已在浏览器中打开(点击复制链接)",
    .create_mr =
        [](std::string_view text, std::string_view text2, std::string_view text3) {
          // Brackets, arrow and argument order are the same as in the other two languages; only
          // the words between them are translated.
          return fmt::format("[{}] 创建 MR:{} → {}", text, text2, text3);
        },
    .couldnt_create_mr =
        [](std::string_view text) { return fmt::format("[{}] 创建 MR 失败", text); },
    .this_conversation_hasnt_finished_loading = "这个对话还没加载完",
    .unknown_which_folder_this_conversation = "不知道这个对话最后是在哪个文件夹里运行的",
    .worktree_it_last_ran_in = "它最后运行的 worktree 已经不存在了",
    .this_session_is_open_in = "这个会话在另一个终端里开着 —— 请到那里继续",
    .opening_its_conversation = "正在打开它的对话…",
    .show_remote_branches = "显示远程分支",
    .remote = "远程",
    .ok = "好",
};

// A const at namespace scope has internal linkage unless an earlier declaration makes it extern,
// so the declaration has to be visible here for other translation units to link to these three
// objects. The k-prefixed constexpr tables stay private to this translation unit.
const Root EN = kEN;
const Root JA = kJA;
const Root ZH = kZH;

} // namespace kelmo::i18n::root
