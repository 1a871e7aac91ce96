/*
 * Holds the wording for a timeline of AI turns and recorded rounds in English, Japanese and
 * Chinese, one Timeline object per language. Fixed texts are plain strings, while texts that carry
 * a number, a name or a file are lambdas that build a new string on each call. The tables keep no
 * state and nothing here chooses a language; they are copied at the end into EN, JA and ZH. The
 * three tables fill the same fields, so a new or reworded text needs an edit in each of them.
 */
#include "kelmo/i18n/timeline.h"

#include <fmt/format.h>

namespace kelmo::i18n::timeline {

// Designated initializers must follow the order in which Timeline declares its fields, and leaving
// a field out need not be a compile error, so a forgotten text can end up empty. The lambdas
// capture nothing, which lets them be part of a constexpr object. The limits of 5 rounds and 30
// days are written out as words here and again in kJA and kZH, so a change to either limit means
// editing all three tables.
constexpr Timeline kEN{
    .no_snapshots_yet =
        [](std::string_view text) { return fmt::format("{}: no snapshots yet", text); },
    .recorded_automatically_by_claude_hook =
        "Recorded automatically by the Claude hook when files change (up to 5 rounds)",
    .run_kelmo_install_claude_to = "Run `kelmo install-claude` to enable it everywhere",
    .no_description = "(no description)",
    .rounds = [](std::string_view text) { return fmt::format("{} · rounds:", text); },
    .current = "Current",
    .current_working_tree = "Current working tree",
    .live_working_tree_vs_round =
        [](size_t count) {
          // count is the number of the round compared against, not an amount of changes: 2 gives
          // "Live working tree vs. round 2 — …". It is printed as passed, with no shift from a
          // zero-based index, so the caller must supply the number the user should see.
          return fmt::format(
              "Live working tree vs. round {} — no changes means it matches that round", count);
        },
    .round = [](size_t count) { return fmt::format("Round {}", count); },
    .first_round_baseline_nothing_earlier = "First round (baseline, nothing earlier to compare)",
    .changes_since_round =
        [](size_t count) { return fmt::format("Changes since round {}", count); },
    .roll_back_to_this_round = "Roll back to this round",
    .back_to_agent_timeline = "Back to agent timeline",
    .back_to_session = "Back to the session",
    .legacy_snapshots_recorded_by_kelmo =
        "Legacy snapshots · recorded by `kelmo snapshot`, no longer added",
    .legacy_snapshots = "Legacy snapshots",
    .loading = "Loading…",
    .nothing_recorded_yet =
        [](std::string_view text) { return fmt::format("{}: nothing recorded yet", text); },
    .every_time_ai_finishes_turn = "Every time an AI finishes a turn in this worktree, kelmo "
                                   "records the prompt, the reply and which files changed",
    .each_turns_changes_are_saved = "Each turn's changes are saved for 30 days (your branches and "
                                    "index are untouched) so you can roll back",
    .connect_claude_code_and_every =
        "Connect Claude Code and every turn the AI finishes shows up here",
    .what_changed_and_what_was = "What changed and what was said are kept — if something breaks, "
                                 "roll back to any turn in one click",
    .no_prompt_text = "(no prompt text)",
    .no_files_changed = "· no files changed",
    .ai_turns = "AI turns",
    .turn_files =
        [](size_t count, std::string_view first) {
          // count is the total including the named file: 1 and "a.rs" give "1 file · a.rs", 3 and
          // "a.rs" give "3 files · a.rs and more". Zero would take the plural branch and still
          // print a name; no_files_changed is the text for a turn without files.
          return count == 1 ? fmt::format("1 file · {}", first)
                            : fmt::format("{} files · {} and more", count, first);
        },
    .show_quiet_turns =
        [](size_t count) {
          // Just 1 gets the singular. Zero isn't treated specially and gives "Show 0 turns without
          // file changes".
          return count == 1 ? std::string("Show 1 turn without file changes")
                            : fmt::format("Show {} turns without file changes", count);
        },
    .hide_turns_without_file_changes = "Hide turns without file changes",
    .claude_hasnt_changed_any_files = "Claude hasn't changed any files here yet",
    .background_task_finished =
        [](std::string_view task) {
          // An empty task drops the colon together with the name, so the text never ends in a
          // dangling ": ". A task "build" gives "Background task finished: build".
          return task.empty() ? std::string("Background task finished")
                              : fmt::format("Background task finished: {}", task);
        },
    .click_again_to_restore = "Click again to restore",
    .show_all = "Show all",
    .show_less = "Show less",
    .restore_to_this_turn = "Restore to this turn",
    .restore_turn_explained =
        [](size_t count) {
          // "file(s)" covers one and many, so this text needs no branch on count. The adjacent
          // literals are joined at compile time, and fmt sees one format string with a single {}.
          return fmt::format("Puts the {} file(s) this turn touched back to how they were when it "
                             "ended. Other files, the index and branches are untouched",
                             count);
        },
    .this_turn_didnt_change_any = "This turn didn't change any files",
    .files_changed =
        [](uint32_t count) {
          // Zero falls into the plural branch: 0 gives "0 files changed", 1 gives "1 file
          // changed". The count is uint32_t here and in labeled_files but size_t in the other
          // texts, and the kJA and kZH lambdas have to keep the same parameter types because they
          // fill the same fields.
          return count == 1 ? std::string("1 file changed")
                            : fmt::format("{} files changed", count);
        },
    .labeled_files =
        [](std::string_view label, uint32_t count) {
          // The dot has two spaces on each side, unlike the single spaces in turn_files, and the
          // other two languages keep that spacing: "src" and 2 give "src  ·  2 files".
          return count == 1 ? fmt::format("{}  ·  1 file", label)
                            : fmt::format("{}  ·  {} files", label, count);
        },
};

// Japanese nouns don't change for the plural, so show_quiet_turns, files_changed and labeled_files
// format the count directly where kEN branches on 1. Each lambda takes the same parameters as its
// kEN counterpart.
constexpr Timeline kJA{
    .no_snapshots_yet =
        [](std::string_view text) {
          // text is an argument and not part of the format string, so braces inside it are printed
          // as they are.
          return fmt::format("{}:スナップショットはまだありません", text);
        },
    .recorded_automatically_by_claude_hook =
        "ファイルが変わると Claude のフックが自動で記録します(最大 5 ラウンド)",
    .run_kelmo_install_claude_to = "`kelmo install-claude` を実行すると、どこでも有効になります",
    .no_description = "(説明なし)",
    .rounds = [](std::string_view text) { return fmt::format("{} · ラウンド:", text); },
    .current = "現在",
    .current_working_tree = "現在の作業ツリー",
    .live_working_tree_vs_round =
        [](size_t count) {
          // The number stands in the middle of the sentence here. Each language therefore stores
          // whole sentences; gluing translated pieces around a number would fix one word order for
          // all of them.
          return fmt::format(
              "現在の作業ツリーとラウンド {} の比較 —— 変更がなければそのラウンドと一致しています",
              count);
        },
    .round = [](size_t count) { return fmt::format("ラウンド {}", count); },
    .first_round_baseline_nothing_earlier = "最初のラウンド(基準。比べる前のものはありません)",
    .changes_since_round =
        [](size_t count) { return fmt::format("ラウンド {} からの変更", count); },
    .roll_back_to_this_round = "このラウンドに戻す",
    .back_to_agent_timeline = "エージェントのタイムラインに戻る",
    .back_to_session = "セッションに戻る",
    .legacy_snapshots_recorded_by_kelmo =
        "旧スナップショット · `kelmo snapshot` で記録されたもので、今は追加されません",
    .legacy_snapshots = "旧スナップショット",
    .loading = "読み込み中…",
    .nothing_recorded_yet =
        [](std::string_view text) { return fmt::format("{}:まだ何も記録されていません", text); },
    .every_time_ai_finishes_turn = "この worktree で AI がターンを終えるたびに、kelmo "
                                   "はプロンプト、返答、変わったファイルを記録します",
    .each_turns_changes_are_saved =
        "各ターンの変更は 30 "
        "日間保存されるので(ブランチとインデックスには手を付けません)、ロールバックできます",
    .connect_claude_code_and_every =
        "Claude Code を接続すると、AI が終えたターンがすべてここに表示されます",
    .what_changed_and_what_was = "何が変わり、何が話されたかが残ります。何かが壊れても、ワンクリッ"
                                 "クでどのターンにも戻せます",
    .no_prompt_text = "(プロンプトのテキストなし)",
    .no_files_changed = "· 変更されたファイルなし",
    .ai_turns = "AI のターン",
    .turn_files =
        [](size_t count, std::string_view first) {
          // The branch on 1 stays although there is no plural, because the second wording adds ほか
          // ("and others") after the name, which would be untrue for a single file.
          return count == 1 ? fmt::format("1 ファイル · {}", first)
                            : fmt::format("{} ファイル · {} ほか", count, first);
        },
    .show_quiet_turns =
        [](size_t count) { return fmt::format("ファイルの変更がないターンを表示({} 件)", count); },
    .hide_turns_without_file_changes = "ファイルの変更がないターンを隠す",
    .claude_hasnt_changed_any_files = "Claude はここでまだファイルを変更していません",
    .background_task_finished =
        [](std::string_view task) {
          // As in kEN, an empty task must lose the separator too, so it gets its own text.
          return task.empty() ? std::string("バックグラウンドタスク完了")
                              : fmt::format("バックグラウンドタスク完了:{}", task);
        },
    .click_again_to_restore = "もう一度クリックで復元",
    .show_all = "すべて表示",
    .show_less = "少なく表示",
    .restore_to_this_turn = "このターンの状態に戻す",
    .restore_turn_explained =
        [](size_t count) {
          // The literal is cut in the middle of a word and its pieces are joined with nothing
          // between them. The space after {} belongs to the text and must survive any rewrapping.
          return fmt::format("このターンが触った {} "
                             "件のファイルを、ターン終了時の状態に戻します。ほかのファイル、インデ"
                             "ックス、ブランチには手を付けません",
                             count);
        },
    .this_turn_didnt_change_any = "このターンではファイルは変更されていません",
    .files_changed = [](uint32_t count) { return fmt::format("{} ファイルを変更", count); },
    .labeled_files = [](std::string_view label,
                        uint32_t count) { return fmt::format("{}  ·  {} ファイル", label, count); },
};

// Chinese has no plural ending either, so turn_files and background_task_finished are the two
// texts here that choose between wordings; the other counts go straight into the sentence.
constexpr Timeline kZH{
    .no_snapshots_yet = [](std::string_view text) { return fmt::format("{}:还没有快照", text); },
    .recorded_automatically_by_claude_hook = "文件有改动时由 Claude hook 自动记录(最多 5 轮)",
    .run_kelmo_install_claude_to = "运行 `kelmo install-claude` 即可在所有地方启用",
    .no_description = "(没有描述)",
    .rounds = [](std::string_view text) { return fmt::format("{} · 各轮:", text); },
    .current = "当前",
    .current_working_tree = "当前工作区",
    .live_working_tree_vs_round =
        [](size_t count) {
          // 第 … 轮 turns the number into an ordinal, so 1 reads as the same round that
          // first_round_baseline_nothing_earlier calls 第一轮.
          return fmt::format("当前工作区对比第 {} 轮 —— 没有改动说明和那一轮一致", count);
        },
    .round = [](size_t count) { return fmt::format("第 {} 轮", count); },
    .first_round_baseline_nothing_earlier = "第一轮(基线,之前没有可对比的)",
    .changes_since_round = [](size_t count) { return fmt::format("第 {} 轮之后的改动", count); },
    .roll_back_to_this_round = "回退到这一轮",
    .back_to_agent_timeline = "返回 agent 时间线",
    .back_to_session = "返回会话",
    .legacy_snapshots_recorded_by_kelmo = "旧快照 · 由 `kelmo snapshot` 记录,已不再新增",
    .legacy_snapshots = "旧快照",
    .loading = "正在加载…",
    .nothing_recorded_yet =
        [](std::string_view text) { return fmt::format("{}:还没有任何记录", text); },
    .every_time_ai_finishes_turn =
        "AI 每在这个 worktree 里做完一轮,kelmo 都会记下提问、回复和改了哪些文件",
    .each_turns_changes_are_saved = "每一轮的改动保存 30 天(不动你的分支和暂存区),可以随时回退",
    .connect_claude_code_and_every = "连接 Claude Code 后,AI 做完的每一轮都会出现在这里",
    .what_changed_and_what_was = "改了什么、说了什么都留着 —— 出了问题,一键回退到任何一轮",
    .no_prompt_text = "(没有提问文字)",
    .no_files_changed = "· 没有文件改动",
    .ai_turns = "AI 轮次",
    .turn_files =
        [](size_t count, std::string_view first) {
          // 等 after the name means "and others", so it must not appear when the named file is the
          // whole list.
          return count == 1 ? fmt::format("1 个文件 · {}", first)
                            : fmt::format("{} 个文件 · {} 等", count, first);
        },
    .show_quiet_turns =
        [](size_t count) { return fmt::format("显示 {} 个没有文件改动的轮次", count); },
    .hide_turns_without_file_changes = "隐藏没有文件改动的轮次",
    .claude_hasnt_changed_any_files = "Claude 还没在这里改过文件",
    .background_task_finished =
        [](std::string_view task) {
          return task.empty() ? std::string("后台任务结束") : fmt::format("后台任务结束:{}", task);
        },
    .click_again_to_restore = "再点一次恢复",
    .show_all = "显示全部",
    .show_less = "收起",
    .restore_to_this_turn = "恢复到这一轮",
    .restore_turn_explained =
        [](size_t count) {
          return fmt::format(
              "把这一轮动过的 {} 个文件恢复到这一轮结束时的样子。其他文件、暂存区和分支都不动",
              count);
        },
    .this_turn_didnt_change_any = "这一轮没有改动文件",
    .files_changed = [](uint32_t count) { return fmt::format("{} 个文件有改动", count); },
    .labeled_files = [](std::string_view label,
                        uint32_t count) { return fmt::format("{}  ·  {} 个文件", label, count); },
};

// A const object at namespace scope has internal linkage unless an earlier declaration makes it
// extern, so other source files can link to these three names just when the included header
// declares them that way. They are copies: wording is changed in kEN, kJA and kZH above.
const Timeline EN = kEN;
const Timeline JA = kJA;
const Timeline ZH = kZH;

} // namespace kelmo::i18n::timeline
