/*
 * Provides three languages of wording for status lines, conflict actions, the files and changes
 * panel, agents running elsewhere, and the welcome tour. As with the other text tables, fixed
 * strings are literals and values are filled in by stateless lambdas around fmt::format. The
 * constexpr tables build on each other in one place: the Japanese and Chinese ones take their pid
 * formatter from kEN, so kEN has to be defined before them. EN, JA and ZH are the copies meant for
 * callers, who choose the language themselves.
 */
#include "kelmo/i18n/status.h"

#include "kelmo/i18n/common.h"

#include <fmt/format.h>

namespace kelmo::i18n::status {

// pid is given a process id, although its parameter is called count; 4321 becomes "PID 4321",
// without digit grouping. The field continue_ ends in an underscore because continue is a C++
// keyword. Ctrl+Alt+B and Ctrl+Y are written into the texts of each language and have to be edited
// there if the bindings change. The tour strings come as a heading followed by its explanation, so
// a change to one usually touches its neighbour.
constexpr Status kEN{
    .updated = [](std::string_view text) { return fmt::format("Updated {}", text); },
    .abort = "Abort",
    .resolved_continue = "Resolved, continue",
    .resolve_in_editor = "Resolve in editor",
    .continue_ = "Continue",
    .show_files_changes_b = "Show files & changes Ctrl+Alt+B",
    .hide_files_changes_b = "Hide files & changes Ctrl+Alt+B",
    .uncommitted_changes = "Uncommitted changes",
    .no_changes = "No changes",
    .agents_elsewhere =
        [](std::string_view place, size_t agents) {
          // English puts the number first while the parameters start with the place, so the
          // placeholders are numbered: "another terminal" and 2 give "2 AI open in another
          // terminal". "AI" is used for one and for several, so no plural branch is needed. The
          // entries that follow supply place names worded to fit after "in".
          return fmt::format("{1} AI open in {0}", place, agents);
        },
    .another_kelmo_window = "another kelmo window",
    .another_terminal = "another terminal",
    .no_question_yet = "(no question yet)",
    .pid = [](uint32_t count) { return fmt::format("PID {}", count); },
    .view_conversation = "View conversation",
    .welcome_to_kelmo = "Welcome to kelmo",
    .open_several_worktrees_of_one =
        "Open several worktrees of one repo and run a Claude Code in each — kelmo keeps them "
        "working side by side without stepping on each other.",
    .see_who_needs_you_at = "See who needs you, at a glance",
    .every_worktree_in_sidebar_shows =
        "Every worktree in the sidebar shows a live status: a spinner means working, a bell means "
        "it's waiting for your approval.",
    .no_more_collisions = "No more collisions",
    .when_two_agents_in_same =
        "When two agents in the same worktree are about to edit the same file, they check in and "
        "agree who goes first. If different worktrees touch the same file, the sidebar flags it.",
    .undo_any_turn = "Undo any turn",
    .ai_turns_in_changes_panel = "“AI turns” in the Changes panel records every turn — what was "
                                 "asked, which files changed. Put files back to how any earlier "
                                 "turn left them, and find past conversations with Ctrl+Y.",
    .every_project_on_one_map = "Every project on one map",
    .inbox_shows_who_needs_you = "The Inbox shows who needs you across all your projects, with a "
                                 "map of how they connect. One AI can ask another for help — it "
                                 "answers in the background, so its own work keeps going.",
    .last_step_connect_claude_code = "Last step: connect Claude Code",
    .connecting_lets_kelmo_see_what =
        "Connecting lets kelmo see what each session is doing and when it's waiting for you — "
        "that's what fills everything above — and notify you when an AI stops for you (you'll be "
        "asked once). It only adds a few entries of its own to Claude Code's settings; disconnect "
        "any time.",
    .skip = "Skip",
    .back = "Back",
    .next = "Next",
    .get_started = "Get started",
    .connect_and_start = "Connect and start",
    .later = "Later",
};

// Japanese table, parallel to kEN. Copying kEN.pid is allowed in this constant initializer because
// kEN is itself constexpr; the label "PID" stays the same across languages, so one formatter
// serves all three. In updated, the time text follows a colon instead of being built into the
// sentence, so any phrase fits there without a change in grammar.
constexpr Status kJA{
    .updated = [](std::string_view text) { return fmt::format("更新:{}", text); },
    .abort = "中止",
    .resolved_continue = "解決済み、続行",
    .resolve_in_editor = "エディタで解決",
    .continue_ = "続行",
    .show_files_changes_b = "ファイルと変更を表示 Ctrl+Alt+B",
    .hide_files_changes_b = "ファイルと変更を隠す Ctrl+Alt+B",
    .uncommitted_changes = "未コミットの変更",
    .no_changes = "変更なし",
    .agents_elsewhere =
        [](std::string_view place, size_t agents) {
          // The place comes before the count in Japanese, which matches the parameter order, so
          // plain placeholders do. The place touches "で" without a space and is therefore passed
          // through zh_name, which this table uses too, despite the prefix.
          return fmt::format("{}で AI が {} 件開いています", zh_name(place), agents);
        },
    .another_kelmo_window = "別の kelmo ウインドウ",
    .another_terminal = "別のターミナル",
    .no_question_yet = "(まだ質問はありません)",
    .pid = kEN.pid,
    .view_conversation = "会話を見る",
    .welcome_to_kelmo = "kelmo へようこそ",
    .open_several_worktrees_of_one =
        "1 つのリポジトリの worktree をいくつも開き、それぞれで Claude Code を動かせます。kelmo "
        "は互いの邪魔をせずに並んで作業できるようにします。",
    .see_who_needs_you_at = "誰があなたを待っているか、ひと目でわかる",
    .every_worktree_in_sidebar_shows =
        "サイドバーの各 worktree "
        "にはリアルタイムの状態が出ます。スピナーは作業中、ベルはあなたの承認待ちです。",
    .no_more_collisions = "もうぶつからない",
    .when_two_agents_in_same =
        "同じ worktree の 2 "
        "つのエージェントが同じファイルを編集しようとすると、互いに確認してどちらが先かを決めます。"
        "別々の worktree が同じファイルを触ると、サイドバーが知らせます。",
    .undo_any_turn = "どのターンでも元に戻せる",
    .ai_turns_in_changes_panel =
        "「変更」パネルの「AI "
        "のターン」はすべてのターンを記録します。何を頼んだか、どのファイルが変わったか。ファイルを"
        "以前のどのターンの後の状態にも戻せます。過去の会話は Ctrl+Y で探せます。",
    .every_project_on_one_map = "すべてのプロジェクトを 1 枚の地図に",
    .inbox_shows_who_needs_you =
        "受信箱には、すべてのプロジェクトで誰があなたを待っているかが、つながりの地図とともに表示さ"
        "れます。AI はほかの AI "
        "に助けを求められます。答えるのはバックグラウンドなので、相手の作業は止まりません。",
    .last_step_connect_claude_code = "最後のステップ:Claude Code と接続",
    .connecting_lets_kelmo_see_what =
        "接続すると、kelmo "
        "は各セッションが何をしていて、いつあなたを待っているかがわかります。ここまでの画面はすべて"
        "その情報で埋まります。AI があなたを待って止まったときには通知します(許可を 1 "
        "度だけ求められます)。Claude Code の設定に kelmo "
        "自身の項目を少し加えるだけで、いつでも接続を解除できます。",
    .skip = "スキップ",
    .back = "戻る",
    .next = "次へ",
    .get_started = "始める",
    .connect_and_start = "接続して始める",
    .later = "あとで",
};

// Chinese table, parallel to kEN, sharing its pid formatter. In updated the time phrase stands
// before the verb, the reverse of the English order, and runs straight into it, so it goes through
// zh_name first. The panel and turn names quoted in ai_turns_in_changes_panel refer to labels the
// user looks for on screen, so they need to match the wording used there.
constexpr Status kZH{
    .updated = [](std::string_view text) { return fmt::format("{}更新", zh_name(text)); },
    .abort = "中止",
    .resolved_continue = "已解决,继续",
    .resolve_in_editor = "在编辑器里解决",
    .continue_ = "继续",
    .show_files_changes_b = "显示文件和改动 Ctrl+Alt+B",
    .hide_files_changes_b = "隐藏文件和改动 Ctrl+Alt+B",
    .uncommitted_changes = "未提交的改动",
    .no_changes = "没有改动",
    .agents_elsewhere =
        [](std::string_view place, size_t agents) {
          // Place first and count second, as in Japanese. The number has literal spaces around it
          // in the format string, so only the place, which runs straight into "里", needs zh_name.
          return fmt::format("{}里开着 {} 个 AI", zh_name(place), agents);
        },
    .another_kelmo_window = "另一个 kelmo 窗口",
    .another_terminal = "另一个终端",
    .no_question_yet = "(还没有提问)",
    .pid = kEN.pid,
    .view_conversation = "查看对话",
    .welcome_to_kelmo = "欢迎使用 kelmo",
    .open_several_worktrees_of_one =
        "为一个仓库打开多个 worktree,每个里跑一个 Claude Code —— kelmo 让它们并排干活,互不踩脚。",
    .see_who_needs_you_at = "谁在等你,一眼就知道",
    .every_worktree_in_sidebar_shows =
        "侧边栏里的每个 worktree 都显示实时状态:转圈表示在干活,铃铛表示在等你批准。",
    .no_more_collisions = "不再撞车",
    .when_two_agents_in_same =
        "同一个 worktree 里的两个 agent 要改同一个文件时,会先互相确认、商量谁先改。不同的 worktree "
        "动了同一个文件时,侧边栏会标出来。",
    .undo_any_turn = "任何一轮都能撤回",
    .ai_turns_in_changes_panel =
        "「改动」面板里的「AI 轮次」记录每一轮 —— "
        "问了什么、改了哪些文件。可以把文件恢复到之前任何一轮结束时的样子,用 Ctrl+Y 找以前的对话。",
    .every_project_on_one_map = "所有项目,一张地图",
    .inbox_shows_who_needs_you = "收件箱显示所有项目里谁在等你,并附上它们之间关系的地图。一个 AI "
                                 "可以向另一个 AI 求助 —— 对方在后台回答,自己的活不会停。",
    .last_step_connect_claude_code = "最后一步:连接 Claude Code",
    .connecting_lets_kelmo_see_what =
        "连接后,kelmo 才能看到每个会话在做什么、什么时候在等你 —— 上面的一切都靠它 —— 并在 AI "
        "停下来等你时通知你(只会问你一次)。它只在 Claude Code "
        "的设置里加几条自己的条目,随时可以断开。",
    .skip = "跳过",
    .back = "上一步",
    .next = "下一步",
    .get_started = "开始使用",
    .connect_and_start = "连接并开始",
    .later = "以后再说",
};

// Callers get copies of the finished tables. Because they are const and the lambdas capture
// nothing, reading or calling them from several threads needs no lock.
const Status EN = kEN;
const Status JA = kJA;
const Status ZH = kZH;

} // namespace kelmo::i18n::status
