/*
 * Holds shared interface text in English, Japanese and Chinese as three tables of one type: fixed
 * phrases are plain strings, and phrases with values in them are lambdas that build a std::string.
 * Plural forms and word order live inside the tables, so callers pass raw counts and names and
 * need no language checks. relative_time runs on whichever table it is called on and picks one of
 * that table's phrases by age. zh_name stands apart from the tables and handles the space between
 * a name and the Chinese text after it.
 */
#include "kelmo/i18n/common.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

namespace kelmo::i18n::common {

// Designated initialisers must follow the order in which Common declares its fields, so a new
// phrase goes at the same position in all three tables. A field left out of one table can still
// compile and just takes its default value, so check each language by hand. Shortcuts such as
// Ctrl+Shift+G are written into the text of every table and have to be changed in each.
constexpr Common kEN{
    .cancel = "Cancel",
    .just_now = "just now",
    .minutes_ago = [](int64_t minutes) { return fmt::format("{}m ago", minutes); },
    .hours_ago = [](int64_t hours) { return fmt::format("{}h ago", hours); },
    .days_ago = [](int64_t days) { return fmt::format("{}d ago", days); },
    .workbench = "Workbench",
    .history = "History",
    .compare = "Compare",
    .ai_changes = "AI changes",
    .ai = "AI",
    .current_worktree = "Current Worktree",
    .workbench_moved_notice =
        "The Workbench now lives in the sidebar and each worktree's start page. Uncommitted "
        "changes and AI edits are under Changes on the right (Ctrl+Shift+G).",
    .inbox = "Inbox",
    .history_menu = "History",
    .changes_view = [](std::string_view view) { return fmt::format("Changes › {}", view); },
    .back_to = [](std::string_view place) { return fmt::format("← Back to {}", place); },
    .simpler_navigation = "Simpler navigation",
    .navigation_notice = "Graph, Diff and Timeline now live under Changes; Network is now Inbox. "
                         "Ctrl+1–Ctrl+4 follow the sidebar order.",
    .ai_thinking = "AI · thinking",
    .ai_running_tool = "AI · running a tool",
    .ai_waiting_for_you = "AI · waiting for you",
    .ai_last_turn_failed = "AI · last turn failed",
    .ai_open_idle = "AI · open, idle",
    .terminal_open_claude_not_running = "Terminal open (Claude not running)",
    .not_merged = "Not merged",
    .merged = "Merged",
    .closed = "Closed",
    .click_to_open_in_browser = "Click to open in the browser",
    .uncommitted_summary =
        [](size_t files, size_t added, std::string_view lines) {
          // Only the noun depends on the count, and 0 takes the plural. With files 3, added 1 and
          // lines "+10 -2" the result is "3 uncommitted files (1 new) · +10 -2 lines".
          std::string out = files == 1 ? std::string("1 uncommitted file")
                                       : fmt::format("{} uncommitted files", files);
          // A zero count drops the whole bracket instead of showing "(0 new)".
          if (added)
            out += fmt::format(" ({} new)", added);
          // lines arrives as finished text and is inserted unchanged; an empty view means there is
          // no line part to show.
          if (!lines.empty())
            out += fmt::format(" · {} lines", lines);
          return out;
        },
    .file_count =
        [](size_t count) {
          return count == 1 ? std::string("1 file") : fmt::format("{} files", count);
        },
    .conflict_summary =
        [](std::string_view op, size_t count) {
          // The singular text has the 1 written in and takes op alone, while the plural takes op
          // and then count. The closing words also switch between "it" and "them", so the two
          // sentences can't share one format string.
          return count == 1 ? fmt::format("{} conflict: 1 file — resolve it in your editor", op)
                            : fmt::format("{} conflict: {} files — resolve them in your editor", op,
                                          count);
        },
    .conflicts_resolved =
        [](std::string_view op) {
          return fmt::format("{} in progress: conflicts resolved, ready to continue", op);
        },
};

// Reads kEN.ai while being built at compile time, so kEN has to be defined above it. Counted
// phrases here have no singular branch, because the Japanese counters stay the same for 1 and for
// many.
constexpr Common kJA{
    .cancel = "キャンセル",
    .just_now = "たった今",
    .minutes_ago = [](int64_t minutes) { return fmt::format("{} 分前", minutes); },
    .hours_ago = [](int64_t hours) { return fmt::format("{} 時間前", hours); },
    .days_ago = [](int64_t days) { return fmt::format("{} 日前", days); },
    .workbench = "ワークベンチ",
    .history = "履歴",
    .compare = "比較",
    .ai_changes = "AI の変更",
    .ai = kEN.ai,
    .current_worktree = "現在の worktree",
    .workbench_moved_notice =
        "ワークベンチはサイドバーと各 worktree のスタートページに移りました。未コミットの変更と AI "
        "の編集は右側の「変更」にあります(Ctrl+Shift+G)。",
    .inbox = "受信箱",
    .history_menu = "履歴",
    .changes_view = [](std::string_view view) { return fmt::format("変更 › {}", view); },
    .back_to = [](std::string_view place) { return fmt::format("← {} に戻る", place); },
    .simpler_navigation = "ナビゲーションをシンプルに",
    .navigation_notice = "グラフ、差分、タイムラインは「変更」の下に移り、ネットワークは「受信箱」"
                         "になりました。Ctrl+1–Ctrl+4 はサイドバーの順に並んでいます。",
    .ai_thinking = "AI · 考え中",
    .ai_running_tool = "AI · ツールを実行中",
    .ai_waiting_for_you = "AI · あなたを待っています",
    .ai_last_turn_failed = "AI · 前回のターンは失敗",
    .ai_open_idle = "AI · 起動中、待機中",
    .terminal_open_claude_not_running = "ターミナルは開いています(Claude は動いていません)",
    .not_merged = "未マージ",
    .merged = "マージ済み",
    .closed = "クローズ済み",
    .click_to_open_in_browser = "クリックでブラウザで開く",
    .uncommitted_summary =
        [](size_t files, size_t added, std::string_view lines) {
          // Follows the same steps as the English version without a plural choice: the file count
          // is always present, and the other two parts are added only when they have something to
          // show.
          std::string out = fmt::format("未コミットのファイル {} 件", files);
          if (added)
            out += fmt::format("(新規 {} 件)", added);
          if (!lines.empty())
            out += fmt::format(" · {} 行", lines);
          return out;
        },
    .file_count = [](size_t count) { return fmt::format("{} ファイル", count); },
    .conflict_summary =
        [](std::string_view op, size_t count) {
          return fmt::format("{} のコンフリクト:{} ファイル —— エディタで解決してください", op,
                             count);
        },
    .conflicts_resolved =
        [](std::string_view op) {
          return fmt::format("{} の途中:コンフリクトは解決済みで、続行できます", op);
        },
};

// Shares the AI label with kEN too, so it depends on the same definition order. Chinese nouns
// don't change with number, so one format string serves every count.
constexpr Common kZH{
    .cancel = "取消",
    .just_now = "刚刚",
    .minutes_ago = [](int64_t minutes) { return fmt::format("{} 分钟前", minutes); },
    .hours_ago = [](int64_t hours) { return fmt::format("{} 小时前", hours); },
    .days_ago = [](int64_t days) { return fmt::format("{} 天前", days); },
    .workbench = "工作台",
    .history = "历史",
    .compare = "对比",
    .ai_changes = "AI 改动",
    .ai = kEN.ai,
    .current_worktree = "当前 worktree",
    .workbench_moved_notice = "工作台现在在侧边栏和每个 worktree 的起始页里。未提交的改动和 AI "
                              "的编辑在右侧的「改动」下(Ctrl+Shift+G)。",
    .inbox = "收件箱",
    .history_menu = "历史",
    .changes_view = [](std::string_view view) { return fmt::format("改动 › {}", view); },
    .back_to = [](std::string_view place) { return fmt::format("← 返回 {}", place); },
    .simpler_navigation = "导航更简单了",
    .navigation_notice = "图、差异和时间线现在都在「改动」下,网络现在叫「收件箱」。Ctrl+1–Ctrl+4 "
                         "按侧边栏的顺序排列。",
    .ai_thinking = "AI · 思考中",
    .ai_running_tool = "AI · 正在执行工具",
    .ai_waiting_for_you = "AI · 在等你",
    .ai_last_turn_failed = "AI · 上一轮失败了",
    .ai_open_idle = "AI · 已打开,空闲",
    .terminal_open_claude_not_running = "终端已打开(Claude 没在运行)",
    .not_merged = "未合并",
    .merged = "已合并",
    .closed = "已关闭",
    .click_to_open_in_browser = "点击在浏览器中打开",
    .uncommitted_summary =
        [](size_t files, size_t added, std::string_view lines) {
          std::string out = fmt::format("{} 个未提交文件", files);
          // The wording here says that the new files are among those already counted, so added is
          // a subset of files and not an extra amount.
          if (added)
            out += fmt::format("(其中 {} 个新文件)", added);
          if (!lines.empty())
            out += fmt::format(" · {} 行", lines);
          return out;
        },
    .file_count = [](size_t count) { return fmt::format("{} 个文件", count); },
    .conflict_summary =
        [](std::string_view op, size_t count) {
          // The format string already has a space after op. A name that went through zh_name first
          // could therefore end up with two.
          return fmt::format("{} 冲突:{} 个文件 —— 请在编辑器里解决", op, count);
        },
    .conflicts_resolved =
        [](std::string_view op) { return fmt::format("{} 进行中:冲突已解决,可以继续", op); },
};

// Takes then as Unix seconds. A value in milliseconds would look like a time far in the future and
// come out as "just now". Zero is not treated as unset: it gives the number of days since 1970.
std::string Common::relative_time(int64_t then) const {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const int64_t age = std::max<int64_t>(0, since_epoch.count()) - then;
  // A then later than the current time makes age negative, which also lands here, so small clock
  // differences never show a negative number.
  if (age < 60)
    return std::string(just_now);
  // Integer division rounds down, and each limit equals one whole unit of the next size, so no
  // phrase shows a 0. Ages 60 to 3599 give 1 to 59 minutes, and 3600 to 86399 give 1 to 23 hours;
  // 7260 seconds reads as "2h ago" in English.
  if (age < 3600)
    return minutes_ago(age / 60);
  if (age < 86400)
    return hours_ago(age / 3600);
  // There is no larger unit, so old times keep counting in days: 400 days stays "400d ago".
  return days_ago(age / 86400);
}

// Copies of the compile-time tables under the names without the k prefix. Their initialisers are
// constants, so they are filled before any dynamic initialisation runs.
const Common EN = kEN;
const Common JA = kJA;
const Common ZH = kZH;

} // namespace kelmo::i18n::common

namespace kelmo::i18n {

// Adds one trailing space when name ends in an ASCII letter or digit, for use directly before
// Chinese text: "main" becomes "main ", while "工作台" comes back unchanged.
std::string zh_name(std::string_view name) {
  std::string out(name);
  // back() is undefined on an empty view, so an empty name skips the test and returns empty.
  if (!name.empty()) {
    // Looks at one byte, not a whole character. In UTF-8 a Chinese character ends in a byte
    // outside ASCII, which matches none of the ranges whether char is signed or not. ASCII
    // punctuation and an existing trailing space don't match either, so calling this twice adds no
    // second space.
    const char last = name.back();
    if ((last >= '0' && last <= '9') || (last >= 'a' && last <= 'z') ||
        (last >= 'A' && last <= 'Z'))
      out += ' ';
  }
  return out;
}

} // namespace kelmo::i18n
