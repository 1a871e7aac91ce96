/*
 * Supplies the wording for connecting kelmo to Claude Code and Codex, for both the settings screen
 * and the command line, along with the help text of the kelmo command. The texts follow the
 * connection through its life: what will be written, what each hook does and what is lost without
 * it, which problems call for a repair, and what an install or removal did. Three tables, one per
 * language, fill the same struct, and entries with values in them are lambdas returning a new
 * string. Only step_settings assembles its text in pieces, leaving out parts that don't apply.
 */
#include "kelmo/i18n/claude.h"

#include <fmt/format.h>

namespace kelmo::i18n::claude {

// Hook texts come in pairs: each hook_ entry says what the hook does and the off_ entry of the
// same name says what is lost without it, so a new hook needs both in all three tables. usage is a
// raw string: spaces and line breaks print as typed, backslashes have no special meaning, and only
// )TXT" ends it. The text starts right after the opening parenthesis, which avoids a blank first
// line, and finishes with a line break.
constexpr Claude kEN{
    .claude_code_connection = "Claude Code connection",
    .connected = "Connected",
    .not_connected = "Not connected",
    .needs_repair = "Needs repair",
    .connect_intro =
        "Once connected, kelmo sees whether each Claude Code session is working, waiting for you "
        "or idle; every turn is saved automatically so you can roll back; and AIs can ask each "
        "other for help. kelmo only adds a few entries of its own to Claude Code's settings — you "
        "can disconnect any time.",
    .advanced = "Advanced",
    .writes_scripts_into =
        [](std::string_view dir) {
          // Only the folder is inserted. The number of scripts and their names are typed into the
          // text, so adding, renaming or dropping a script means editing this sentence in each
          // language.
          return fmt::format("Writes three small scripts (agent-hook.sh, session-context.sh, "
                             "edit-guard.sh) into {}.",
                             dir);
        },
    .adds_hook_entries_to =
        [](std::string_view path) {
          // The backup name is fixed text and isn't derived from path: whatever file is passed,
          // the sentence still says settings.json.kelmo.bak. last_backup, by contrast, prints the
          // path it is given.
          return fmt::format("Adds kelmo's own hook entries to {}. The file is backed up first "
                             "(settings.json.kelmo.bak); only kelmo's entries are touched — yours "
                             "and other tools' stay as they are.",
                             path);
        },
    .registers_mcp_server =
        "Registers an MCP server named kelmo (user scope) through the claude command.",
    .last_backup = [](std::string_view path) { return fmt::format("Last backup: {}", path); },
    .scripts_call_kelmo =
        [](std::string_view program) {
          // Names the program the scripts start, which lets a user with several copies of kelmo
          // see which one is connected. The value ends the line, so a long path stays in one
          // piece.
          return fmt::format("The scripts call this kelmo: {}", program);
        },
    .old_snapshot_block_present = "An old kelmo-snapshot block is still in ~/.claude/CLAUDE.md; "
                                  "installing removes it (only that block).",
    .not_active_click_update = "Not active — click Update",
    .connect_claude_code = "Connect Claude Code",
    .repair = "Repair",
    .reconnect = "Reconnect",
    .disconnect = "Disconnect",
    .disconnect_warning = "After disconnecting, kelmo can't see Claude Code's status and stops "
                          "saving each turn. kelmo itself and your data stay.",
    .disconnect_confirm = "Disconnect",
    .install_location = "Install location",
    .install_location_help =
        "Where the hook scripts live. Changing it moves them and updates settings.json.",
    .default_location = "default",
    .change_location = "Change…",
    .show_in_finder = "Show in Finder",
    .choose_location = "Choose",
    .hooks = "Hooks",
    .hooks_help =
        "Turning one off removes its entry from settings.json; it stays off when you reinstall.",
    .all_hooks = "all",
    .hook_session_start = "A session starts — it shows up in the sidebar.",
    .hook_session_context = "A session starts — tells it who else is working elsewhere.",
    .hook_prompt = "You send a prompt — shows it as working and keeps the prompt for AI turns.",
    .hook_tool_use = "It edits files or runs commands — shows what it's changing.",
    .hook_edit_guard = "When the file it's about to edit was just changed by another session in "
                       "the same worktree, remind it to re-read first (a reminder, never a block).",
    .hook_read_message = "It opens a teammate's message — shows you a preview and asks you first.",
    .hook_bash_guard = "A command finishes — records the files it changed and points out a "
                       "failed build in files another session is still editing.",
    .hook_prompt_guard = "You send a prompt — hands it what other sessions told it, and points "
                         "out reusable worktrees when you mention worktrees.",
    .hook_permission = "It waits for your permission — sends a notification.",
    .hook_stop = "A turn ends — back to idle; records the turn and a checkpoint in AI turns.",
    .hook_stop_guard =
        "A turn ends — hands it messages that came in meanwhile, so it can answer them first.",
    .hook_session_end = "A session ends — clears its card.",
    .off_session_start = "Off: a session only shows up after its first prompt.",
    .off_session_context = "Off: new sessions won't know what other agents are doing.",
    .off_prompt = "Off: the sidebar won't show it working, and AI turns lose your prompts.",
    .off_tool_use = "Off: cards won't show which file is being edited or which command runs.",
    .off_edit_guard = "When off: two sessions in the same worktree can silently overwrite each "
                      "other's edits to the same file.",
    .off_read_message = "Off: agents can't open teammates' messages; you handle them in kelmo's "
                        "inbox.",
    .off_bash_guard = "Off: files changed by shell commands aren't tracked, so other sessions "
                      "aren't warned about them.",
    .off_prompt_guard = "Off: messages from other sessions wait for its next edit, and the "
                        "worktree note is left out.",
    .off_permission =
        "Off: no notification and no \"waiting for you\" state when Claude needs permission.",
    .off_stop = "Off: turns aren't recorded in AI turns, and the sidebar stays busy after a turn "
                "ends.",
    .off_stop_guard = "Off: messages that arrive at the end of a turn wait for your next prompt.",
    .off_session_end = "Off: cards of closed sessions linger until they expire.",
    .mcp_server = "MCP server",
    .mcp_server_help = "Lets agents look at and ask each other (who_is_working, ask …).",
    .checking = "Checking…",
    .mcp_registered = "Registered",
    .mcp_not_registered = "Not registered",
    .mcp_other_kelmo = "Registered with another kelmo",
    .claude_command_not_found = "claude command not found",
    .problem_other_kelmo =
        [](std::string_view program) {
          // Takes the program found in the scripts, not the one now running, because the user
          // needs that path to recognise the other copy. "/opt/kelmo" gives "The scripts point to
          // another kelmo (/opt/kelmo)."
          return fmt::format("The scripts point to another kelmo ({}).", program);
        },
    .problem_script_missing = "A hook script is missing.",
    .problem_other_version = "The hook scripts are from another kelmo version.",
    .problem_entries_removed = "Some hook entries were removed from settings.json.",
    .problem_newer_hook = "A new kelmo check isn't installed yet (before an AI edits a file, see "
                          "whether another session in the same worktree just changed it).",
    .problem_disabled_present = "A hook you turned off is still in settings.json.",
    .problem_previous_location =
        "settings.json still has entries from a previous install location.",
    .problem_settings_unreadable =
        [](std::string_view error) {
          // The error lands inside brackets before the closing full stop, so it reads best as a
          // short phrase without a full stop of its own. The file name is fixed here, whereas
          // invalid_json takes the path as a value.
          return fmt::format("settings.json can't be read ({}).", error);
        },
    .notice_connected = "Claude Code connected",
    .notice_disconnected = "Claude Code disconnected",
    .notice_location_changed = "Install location changed",
    .notice_failed = "Claude Code connection: something went wrong",
    .restart_sessions_hint = "Restart running Claude Code sessions once and they'll show up.",
    .hint_not_connected =
        "Claude Code isn't connected — connect it to see whether each session is working, "
        "waiting for you or idle, and to save every turn automatically.",
    .hint_needs_repair = "The Claude Code connection needs repair — session status may have "
                         "stopped updating.",
    .open_settings = "Settings",
    .step_scripts = [](std::string_view dir) { return fmt::format("Hook scripts → {}", dir); },
    .step_settings =
        [](std::string_view path, size_t written, size_t removed, std::string_view backup) {
          // Builds one line from a fixed part and up to two optional ones. With
          // "/u/settings.json", 9 written, 2 removed and backup "/u/s.bak" the result is
          // "/u/settings.json: 9 kelmo hook entries (2 old removed), backup: /u/s.bak". The path
          // and the written count appear in every case, even when that count is 0.
          std::string out = fmt::format("{}: {} kelmo hook entries", path, written);
          // The count is unsigned, so 0 is the one value that skips this part. The line then says
          // nothing about old entries instead of reporting "(0 old removed)".
          if (removed)
            out += fmt::format(" ({} old removed)", removed);
          // An empty view means there is no backup to name; without the test the line would end in
          // ", backup: " with nothing behind it. The comma fits after the count as well as after
          // the bracket, so this part works whether or not the previous one was added.
          if (!backup.empty())
            out += fmt::format(", backup: {}", backup);
          // The result owns its characters. The path and backup views therefore only have to stay
          // valid until the call returns, and the caller may free the strings behind them
          // afterwards.
          return out;
        },
    .step_removed_scripts =
        [](std::string_view dir) { return fmt::format("Removed kelmo's scripts from {}", dir); },
    .step_removed_block =
        [](std::string_view file) {
          // Reports the removal that old_snapshot_block_present announces beforehand. That text
          // promises that only this block goes, so the two have to keep describing the same
          // action.
          return fmt::format("Removed the old kelmo-snapshot block from {}", file);
        },
    .step_mcp_registered = "MCP server registered (user scope, name: kelmo)",
    .step_mcp_removed = "MCP server removed",
    .step_claude_not_found =
        [](std::string_view command) {
          // Nothing follows the command, not even a full stop, so the user can copy it from the
          // colon to the end of the line. The caller passes the complete command with its
          // arguments; none are added here.
          return fmt::format("claude command not found — run it yourself: {}", command);
        },
    .step_mcp_failed =
        [](std::string_view reason) {
          // Meant for a registration that was attempted and went wrong, in contrast to
          // step_claude_not_found, where the claude command is missing and the user gets something
          // to run instead.
          return fmt::format("Registering the MCP server failed: {}", reason);
        },
    .cli_home_not_set = "HOME isn't set.",
    .unsupported_path =
        [](std::string_view path) {
          // The lambda only words the refusal and doesn't examine the path. In the output the
          // escapes appear as a plain double quote and a single backslash. Together with $ and the
          // backtick these are the characters that keep a special meaning inside double quotes in
          // a POSIX shell, which matters for a path that ends up in a script.
          return fmt::format("Unsupported path (must be absolute, without \" $ ` \\): {}", path);
        },
    .create_failed =
        [](std::string_view path, std::string_view error) {
          // The path comes first and the cause second: "/x/hooks" and "Permission denied" give
          // "Couldn't create /x/hooks: Permission denied". Both parameters have the same type, so
          // exchanged arguments compile and print a misleading line.
          return fmt::format("Couldn't create {}: {}", path, error);
        },
    .write_script_failed =
        [](std::string_view path, std::string_view error) {
          // Worded the same as write_settings_failed and write_file_failed. The three stay
          // separate members, so one can be reworded or given more detail without changing what
          // the others say.
          return fmt::format("Couldn't write {}: {}", path, error);
        },
    .invalid_json =
        [](std::string_view path, std::string_view error) {
          // Tells the user that kelmo leaves the broken file alone, so it fits only on a path that
          // stops before writing. "/u/settings.json" and "unexpected end" give "/u/settings.json
          // isn't valid JSON (unexpected end). Fix it first…".
          return fmt::format("{} isn't valid JSON ({}). Fix it first — kelmo won't overwrite it.",
                             path, error);
        },
    .write_settings_failed =
        [](std::string_view path, std::string_view error) {
          return fmt::format("Couldn't write {}: {}", path, error);
        },
    .write_file_failed =
        [](std::string_view path, std::string_view error) {
          return fmt::format("Couldn't write {}: {}", path, error);
        },
    .cli_installed =
        [](std::string_view summary) {
          // The summary goes into the brackets as one finished piece, so joining several steps is
          // up to the caller. The "kelmo: " prefix is the same in all three languages, here and in
          // cli_removed and cli_failed, which keeps these lines recognisable among other terminal
          // output.
          return fmt::format("kelmo: Claude Code integration installed ({})", summary);
        },
    .cli_removed = "kelmo: Claude Code integration removed",
    .cli_restart_hint =
        "Restart your Claude Code sessions: the sidebar then shows each worktree's agent live, "
        "and you get a notification when one needs permission.",
    .cli_failed = [](std::string_view error) { return fmt::format("kelmo: failed — {}", error); },
    .cli_usage_install = "Usage: kelmo install-claude [--dir <path>] [--no-mcp]",
    .cli_usage_uninstall = "Usage: kelmo uninstall-claude [--no-mcp]",
    .usage = R"TXT(kelmo — a worktree-native Git GUI

Usage:
  kelmo [--repo <path>] [--tab <view>]       Open the app; views: overview graph diff timeline file ai network
  kelmo worktrees [--repo <path>]            Print worktree and branch status (JSON)
  kelmo snapshot [--repo <p>] [--label <t>]  (legacy) Record a working-tree snapshot; replaced by AI turn checkpoints
  kelmo claude-sessions [--repo <path>] [--search <q>]  Claude Code sessions of this repo / search them (JSON)
  kelmo agent-event                          Read an agent hook event from stdin (called by the hook)
  kelmo install-claude [--dir <p>] [--no-mcp]  Install the Claude Code integration (hooks + MCP);
                                             easier from Settings → Claude Code integration
  kelmo uninstall-claude [--no-mcp]          Remove the Claude Code integration
  kelmo deps [--json]                        Dependencies between projects (detected + declared)
  kelmo deps add|rm <project> <depends-on> [note]  Declare / remove a dependency
  kelmo mcp                                  MCP server for agents (look at / ask other agents)
  kelmo session-context                      For the SessionStart hook: inject other agents' activity
  kelmo --help                               Show this help
)TXT",
    .codex = "Codex",
    .codex_intro = "Connect Codex too and kelmo sees its sessions the same way: what each one is "
                   "doing, when it needs you, and the agents warn each other before editing the "
                   "same file.",
    .connect_codex = "Connect Codex",
    .codex_disconnect = "Disconnect",
    .codex_reconnect = "Reconnect",
    .codex_state_connected = "Connected",
    .codex_state_not_connected = "Not connected",
    .codex_needs_reconnecting = "Needs reconnecting",
    .codex_unreadable =
        [](std::string_view path) {
          // Says that nothing was changed, which is true only if connecting or disconnecting was
          // given up before the first write. The comma after the path belongs to the sentence, so
          // the path should be passed bare.
          return fmt::format("Can't read {}, so nothing was changed. Fix the file and try again.",
                             path);
        },
    .codex_adds_entries =
        "Adds kelmo's own entries to ~/.codex/hooks.json and marks them as trusted, so you don't "
        "have to approve them in /hooks. Restart open Codex sessions to pick it up.",
    .codex_connected = "Codex connected. Restart open Codex sessions to pick it up.",
    .codex_disconnected = "Codex disconnected.",
    .codex_failed =
        [](std::string_view error) { return fmt::format("Couldn't connect Codex: {}", error); },
    .codex_not_found =
        [](std::string_view command) {
          // Speaks only of the kelmo tools that weren't added; it doesn't say that connecting
          // failed as a whole, which is the job of codex_failed. The command comes last, so it can
          // be copied without trimming.
          return fmt::format("Codex wasn't found, so its kelmo tools weren't added. Run this once "
                             "Codex is installed: {}",
                             command);
        },
};

// File names, subcommands, options and tool names stay untranslated because the user has to type
// or find them exactly so. In usage, only descriptions and value placeholders are Japanese. Its
// columns are aligned with spaces, and a Japanese character normally fills two terminal columns:
// <ビュー> has three characters taking 6 columns and is followed by 5 spaces, while <view> takes 4
// and is followed by 7, which makes 11 both times.
constexpr Claude kJA{
    .claude_code_connection = "Claude Code との接続",
    .connected = "接続済み",
    .not_connected = "未接続",
    .needs_repair = "修復が必要",
    .connect_intro =
        "接続すると、kelmo は Claude Code の各セッションが作業中か、あなたを待っているか、"
        "待機中かがわかります。各ターンは自動で保存されるので巻き戻せます。AI "
        "同士で助けを求め合うこともできます。kelmo が Claude Code の設定に加えるのは自分の項目を"
        "いくつかだけです —— いつでも接続を解除できます。",
    .advanced = "詳細設定",
    .writes_scripts_into =
        [](std::string_view dir) {
          // The folder opens the sentence and the script list follows in brackets. The literal is
          // split inside that list, right after a separator, so the pieces join into one unbroken
          // list of names.
          return fmt::format("{} に 3 つの小さなスクリプト(agent-hook.sh、session-context.sh、"
                             "edit-guard.sh)を書き込みます。",
                             dir);
        },
    .adds_hook_entries_to =
        [](std::string_view path) {
          // The break after the opening bracket adds no space, so the backup name follows it
          // directly. The last two sentences tell users that entries from other tools stay
          // untouched, which makes them as much a statement about the installer as a translation.
          return fmt::format(
              "{} に kelmo 自身のフック項目を追加します。ファイルは先にバックアップされます("
              "settings.json.kelmo.bak)。触れるのは kelmo の項目だけです —— "
              "あなたの項目やほかのツールの項目はそのまま残ります。",
              path);
        },
    .registers_mcp_server =
        "claude コマンドで kelmo という名前の MCP サーバーを登録します(ユーザースコープ)。",
    .last_backup = [](std::string_view path) { return fmt::format("最新のバックアップ:{}", path); },
    .scripts_call_kelmo =
        [](std::string_view program) {
          // Written as a label, a colon and the value instead of a full sentence, so the path
          // needs no particle after it and nothing is attached to its end.
          return fmt::format("スクリプトが呼び出す kelmo:{}", program);
        },
    .old_snapshot_block_present =
        "~/.claude/CLAUDE.md に古い kelmo-snapshot "
        "ブロックが残っています。インストールすると削除されます(そのブロックだけです)。",
    .not_active_click_update = "有効になっていません —— 「更新」をクリックしてください",
    .connect_claude_code = "Claude Code を接続",
    .repair = "修復",
    .reconnect = "再接続",
    .disconnect = "接続を解除",
    .disconnect_warning = "接続を解除すると、kelmo は Claude Code "
                          "の状態がわからなくなり、各ターンの保存も止まります。kelmo "
                          "本体とあなたのデータはそのまま残ります。",
    .disconnect_confirm = "接続を解除",
    .install_location = "インストール場所",
    .install_location_help =
        "フックスクリプトの置き場所です。変更するとスクリプトを移動し、settings.json "
        "を更新します。",
    .default_location = "デフォルト",
    .change_location = "変更…",
    .show_in_finder = "Finder で表示",
    .choose_location = "選択",
    .hooks = "フック",
    .hooks_help = "オフにするとその項目が settings.json "
                  "から削除されます。再インストールしてもオフのままです。",
    .all_hooks = "すべて",
    .hook_session_start = "セッション開始時 —— サイドバーに表示します。",
    .hook_session_context = "セッション開始時 —— ほかの場所で誰が作業中かを伝えます。",
    .hook_prompt =
        "プロンプト送信時 —— 作業中と表示し、プロンプトを「AI のターン」用に保存します。",
    .hook_tool_use = "ファイル編集やコマンド実行時 —— 何を変更しているかを表示します。",
    .hook_edit_guard = "編集しようとしているファイルを同じ worktree "
                       "の別のセッションが変更したばかりなら、先に読み直すよう促します("
                       "注意するだけで、止めることはありません)。",
    .hook_read_message =
        "チームメイトのメッセージを開くとき —— プレビューを見せて、先にあなたに確認します。",
    .hook_bash_guard = "コマンド終了時 —— 変更されたファイルを記録し、別のセッションが編集中の"
                       "ファイルでビルドが失敗したら知らせます。",
    .hook_prompt_guard = "プロンプト送信時 —— ほかのセッションからの伝言を渡し、worktree "
                         "の話が出たら再利用できる worktree を伝えます。",
    .hook_permission = "あなたの許可を待つとき —— 通知を送ります。",
    .hook_stop =
        "ターン終了時 —— 待機中に戻し、ターンとチェックポイントを「AI のターン」に記録します。",
    .hook_stop_guard =
        "ターン終了時 —— その間に届いたメッセージを渡し、先に返事できるようにします。",
    .hook_session_end = "セッション終了時 —— そのカードを消します。",
    .off_session_start = "オフ:セッションは最初のプロンプトの後にしか表示されません。",
    .off_session_context =
        "オフ:新しいセッションはほかのエージェントが何をしているかわかりません。",
    .off_prompt = "オフ:サイドバーに作業中と表示されず、「AI のターン」にあなたのプロンプトが"
                  "残りません。",
    .off_tool_use = "オフ:どのファイルを編集中か、どのコマンドを実行中かがカードに表示されません。",
    .off_edit_guard = "オフのとき:同じ worktree の 2 "
                      "つのセッションが、同じファイルへの互いの編集を黙って上書きすることがありま"
                      "す。",
    .off_read_message = "オフ:エージェントはチームメイトのメッセージを開けません。kelmo "
                        "の受信箱で扱ってください。",
    .off_bash_guard = "オフ:シェルコマンドで変わったファイルが記録されず、ほかのセッションに"
                      "知らされません。",
    .off_prompt_guard = "オフ:ほかのセッションからの伝言は次の編集まで届かず、worktree "
                        "の案内も出ません。",
    .off_permission =
        "オフ:Claude が許可を必要としても、通知も「あなたを待っています」の状態も出ません。",
    .off_stop = "オフ:ターンが「AI "
                "のターン」に記録されず、ターンが終わってもサイドバーは作業中のままになります。",
    .off_stop_guard = "オフ:ターンの終わりに届いたメッセージは次のプロンプトまで待ちます。",
    .off_session_end = "オフ:終了したセッションのカードが期限切れまで残ります。",
    .mcp_server = "MCP サーバー",
    .mcp_server_help = "エージェント同士が互いの様子を見たり、質問したりできるようにします("
                       "who_is_working、ask …)。",
    .checking = "確認中…",
    .mcp_registered = "登録済み",
    .mcp_not_registered = "未登録",
    .mcp_other_kelmo = "別の kelmo で登録済み",
    .claude_command_not_found = "claude コマンドが見つかりません",
    .problem_other_kelmo =
        [](std::string_view program) {
          // The foreign path sits in brackets after the finished statement. An empty value would
          // leave a bare pair of brackets, so the caller should have a path to show.
          return fmt::format("スクリプトが別の kelmo を指しています({})。", program);
        },
    .problem_script_missing = "フックスクリプトが見つかりません。",
    .problem_other_version = "フックスクリプトが別のバージョンの kelmo のものです。",
    .problem_entries_removed = "settings.json から一部のフック項目が削除されています。",
    .problem_newer_hook = "新しい kelmo のチェックがまだインストールされていません(AI "
                          "がファイルを編集する前に、同じ worktree "
                          "の別のセッションがそのファイルを変更したばかりかを確認します)。",
    .problem_disabled_present = "オフにしたフックがまだ settings.json に残っています。",
    .problem_previous_location = "settings.json に以前のインストール場所の項目が残っています。",
    .problem_settings_unreadable =
        [](std::string_view error) {
          // Only the surrounding sentence is Japanese. The error is inserted in whatever language
          // it arrives, so a message from a JSON parser or the system may well appear in English.
          return fmt::format("settings.json を読み込めません({})。", error);
        },
    .notice_connected = "Claude Code を接続しました",
    .notice_disconnected = "Claude Code の接続を解除しました",
    .notice_location_changed = "インストール場所を変更しました",
    .notice_failed = "Claude Code との接続:問題が発生しました",
    .restart_sessions_hint = "実行中の Claude Code セッションを一度再起動すると表示されます。",
    .hint_not_connected =
        "Claude Code が接続されていません —— "
        "接続すると、各セッションが作業中か、あなたを待っているか、待機中かがわかり、"
        "各ターンも自動で保存されます。",
    .hint_needs_repair = "Claude Code との接続に修復が必要です —— "
                         "セッションの状態が更新されなくなっている可能性があります。",
    .open_settings = "設定",
    .step_scripts = [](std::string_view dir) { return fmt::format("フックスクリプト → {}", dir); },
    .step_settings =
        [](std::string_view path, size_t written, size_t removed, std::string_view backup) {
          // Japanese puts the number after the noun, yet path and written still appear in the same
          // order, so the arguments need no swap. With "/u/settings.json", 9, 2 and "/u/s.bak" the
          // parts join to the path, "kelmo のフック項目 9 件", the note about 2 old entries, and the
          // backup path.
          std::string out = fmt::format("{}:kelmo のフック項目 {} 件", path, written);
          // This part has no leading space, unlike the English one, because the bracket follows 件
          // directly in Japanese. Adding one would leave a visible gap in the line.
          if (removed)
            out += fmt::format("(古い項目 {} 件を削除)", removed);
          // The separator 、 belongs to the optional part and not to the text before it, so a line
          // without a backup doesn't end in a stray mark.
          if (!backup.empty())
            out += fmt::format("、バックアップ:{}", backup);
          return out;
        },
    .step_removed_scripts =
        [](std::string_view dir) {
          // The folder comes before から ("from") and therefore starts the line, where English has
          // it at the end. With one value only the fixed text is rearranged.
          return fmt::format("{} から kelmo のスクリプトを削除しました", dir);
        },
    .step_removed_block =
        [](std::string_view file) {
          // kelmo-snapshot stays in Latin letters so that it matches the name used in
          // old_snapshot_block_present and can be looked up in the file.
          return fmt::format("{} から古い kelmo-snapshot ブロックを削除しました", file);
        },
    .step_mcp_registered = "MCP サーバーを登録しました(ユーザースコープ、名前:kelmo)",
    .step_mcp_removed = "MCP サーバーを削除しました",
    .step_claude_not_found =
        [](std::string_view command) {
          // The command follows the colon after a complete sentence instead of standing inside it,
          // so no particle or 。 gets copied along with it.
          return fmt::format("claude コマンドが見つかりません —— 自分で実行してください:{}",
                             command);
        },
    .step_mcp_failed =
        [](std::string_view reason) {
          // The reason is free text from the failed attempt and stands after the colon, where its
          // length and language don't disturb the grammar of the fixed part.
          return fmt::format("MCP サーバーの登録に失敗しました:{}", reason);
        },
    .cli_home_not_set = "HOME が設定されていません。",
    .unsupported_path =
        [](std::string_view path) {
          // The list of refused characters is inside the brackets and the path comes after them,
          // so a path that contains one of these characters can't be mistaken for part of the
          // list.
          return fmt::format(
              "サポートされていないパスです(絶対パスで、\" $ ` \\ を含まないこと):{}", path);
        },
    .create_failed =
        [](std::string_view path, std::string_view error) {
          // The path precedes を and the cause follows the colon, so the order of the arguments is
          // the same as in English: "/x/hooks" gives "/x/hooks を作成できませんでした:" followed by the
          // error.
          return fmt::format("{} を作成できませんでした:{}", path, error);
        },
    .write_script_failed =
        [](std::string_view path, std::string_view error) {
          return fmt::format("{} に書き込めませんでした:{}", path, error);
        },
    .invalid_json =
        [](std::string_view path, std::string_view error) {
          // The space before the closing quote of the first literal is part of the text: it
          // separates the dash from "kelmo" once the two pieces are joined.
          return fmt::format("{} は正しい JSON ではありません({})。先に修正してください —— "
                             "kelmo は上書きしません。",
                             path, error);
        },
    .write_settings_failed =
        [](std::string_view path, std::string_view error) {
          return fmt::format("{} に書き込めませんでした:{}", path, error);
        },
    .write_file_failed =
        [](std::string_view path, std::string_view error) {
          // Word for word the same as write_script_failed and write_settings_failed. To keep the
          // three alike, a rewording has to be made in each of them.
          return fmt::format("{} に書き込めませんでした:{}", path, error);
        },
    .cli_installed =
        [](std::string_view summary) {
          // A summary made from step_ texts should come from this same table; the brackets take
          // any text, so one built from another table would mix two languages in a line.
          return fmt::format("kelmo: Claude Code 連携をインストールしました({})", summary);
        },
    .cli_removed = "kelmo: Claude Code 連携を削除しました",
    .cli_restart_hint =
        "Claude Code のセッションを再起動してください。サイドバーに各 worktree "
        "のエージェントがリアルタイムで表示され、許可が必要になると通知が届きます。",
    .cli_failed =
        [](std::string_view error) { return fmt::format("kelmo: 失敗しました —— {}", error); },
    .cli_usage_install = "使い方:kelmo install-claude [--dir <path>] [--no-mcp]",
    .cli_usage_uninstall = "使い方:kelmo uninstall-claude [--no-mcp]",
    .usage = R"TXT(kelmo — worktree ネイティブな Git GUI

使い方:
  kelmo [--repo <path>] [--tab <ビュー>]     アプリを開く。ビュー:overview graph diff timeline file ai network
  kelmo worktrees [--repo <path>]            worktree とブランチの状態を出力(JSON)
  kelmo snapshot [--repo <p>] [--label <t>]  (旧)作業ツリーのスナップショットを記録。「AI の各ターン」のチェックポイントに置き換え済み
  kelmo claude-sessions [--repo <path>] [--search <q>]  このリポジトリの Claude Code セッション一覧 / 検索(JSON)
  kelmo agent-event                          stdin からエージェントのフックイベントを読む(フックから呼ばれる)
  kelmo install-claude [--dir <p>] [--no-mcp]  Claude Code 連携をインストール(フック + MCP)。
                                             設定 → Claude Code 連携 からの方が簡単です
  kelmo uninstall-claude [--no-mcp]          Claude Code 連携を削除
  kelmo deps [--json]                        プロジェクト間の依存(自動検出 + 手動宣言)
  kelmo deps add|rm <プロジェクト> <依存先> [メモ]  依存を宣言 / 削除
  kelmo mcp                                  エージェント向け MCP サーバー(他のエージェントを見る / 聞く)
  kelmo session-context                      SessionStart フック用:他のエージェントの近況を注入
  kelmo --help                               このヘルプを表示
)TXT",
    .codex = "Codex",
    .codex_intro = "Codex も接続すると、kelmo はそのセッションも同じように把握できます:"
                   "それぞれが何をしているか、いつあなたを必要としているか。さらにエージェント"
                   "同士が、同じファイルを編集する前に互いに知らせ合います。",
    .connect_codex = "Codex を接続",
    .codex_disconnect = "接続を解除",
    .codex_reconnect = "再接続",
    .codex_state_connected = "接続済み",
    .codex_state_not_connected = "未接続",
    .codex_needs_reconnecting = "再接続が必要",
    .codex_unreadable =
        [](std::string_view path) {
          // No space is needed where the literals meet, because a Japanese sentence can follow 。
          // directly. The English text has to carry that space inside its quotes.
          return fmt::format("{} を読み取れないため、何も変更していません。"
                             "ファイルを直してからもう一度お試しください。",
                             path);
        },
    .codex_adds_entries =
        "~/.codex/hooks.json に kelmo 自身の項目を追加して信頼済みにするので、/hooks "
        "で承認する必要はありません。開いている Codex セッションを再起動すると反映されます。",
    .codex_connected =
        "Codex を接続しました。開いている Codex セッションを再起動すると反映されます。",
    .codex_disconnected = "Codex の接続を解除しました。",
    .codex_failed =
        [](std::string_view error) {
          // Covers a failed connection in general, with the cause after the colon. An unreadable
          // hook file has its own text in codex_unreadable, which also tells the user what to do
          // about it.
          return fmt::format("Codex を接続できませんでした:{}", error);
        },
    .codex_not_found =
        [](std::string_view command) {
          // 次を実行 ("run the following") points at whatever stands after the colon, so the command
          // has to stay the last thing in the text.
          return fmt::format("Codex が見つからなかったため、kelmo のツールは追加されていません。"
                             "Codex をインストールしたら次を実行してください:{}",
                             command);
        },
};

// The words hook, agent and worktree are kept in English throughout. 「AI 轮次」 is quoted as a name
// in several hook_ and off_ texts, among them hook_prompt and off_stop, so renaming it means going
// through all of them. In usage, <视图> fills 4 terminal columns just as <view> does, so the 7
// spaces after it can stay as in English.
constexpr Claude kZH{
    .claude_code_connection = "Claude Code 连接",
    .connected = "已连接",
    .not_connected = "未连接",
    .needs_repair = "需要修复",
    .connect_intro = "连接后,kelmo 能看到每个 Claude Code "
                     "会话是在干活、在等你还是空闲;每一轮都会自动保存,可以回滚;AI "
                     "之间还能互相求助。kelmo 只在 Claude Code 的设置里加几条自己的条目 —— "
                     "随时可以断开。",
    .advanced = "高级",
    .writes_scripts_into =
        [](std::string_view dir) {
          // 三个 ("three") has to agree with the names listed behind it. The count is a word in the
          // text and isn't computed from anything.
          return fmt::format(
              "往 {} 写入三个小脚本(agent-hook.sh、session-context.sh、edit-guard.sh)。", dir);
        },
    .adds_hook_entries_to =
        [](std::string_view path) {
          // The file is named once at the start, and the later 这个文件 ("this file") refers back to
          // it, so the path has to stay ahead of the sentence about the backup.
          return fmt::format("往 {} 添加 kelmo 自己的 hook 条目。会先备份这个文件("
                             "settings.json.kelmo.bak);只动 kelmo 的条目 —— "
                             "你的和其他工具的都保持原样。",
                             path);
        },
    .registers_mcp_server = "通过 claude 命令注册一个名为 kelmo 的 MCP 服务(用户范围)。",
    .last_backup = [](std::string_view path) { return fmt::format("最近的备份:{}", path); },
    .scripts_call_kelmo =
        [](std::string_view program) { return fmt::format("脚本调用的 kelmo:{}", program); },
    .old_snapshot_block_present =
        "~/.claude/CLAUDE.md 里还留着旧的 kelmo-snapshot 段落;安装时会删掉它(只删这一段)。",
    .not_active_click_update = "未生效 —— 请点「更新」",
    .connect_claude_code = "连接 Claude Code",
    .repair = "修复",
    .reconnect = "重新连接",
    .disconnect = "断开",
    .disconnect_warning = "断开后,kelmo 看不到 Claude Code 的状态,也不再保存每一轮。kelmo "
                          "本身和你的数据都会保留。",
    .disconnect_confirm = "断开",
    .install_location = "安装位置",
    .install_location_help = "hook 脚本存放的位置。修改后会移动脚本并更新 settings.json。",
    .default_location = "默认",
    .change_location = "修改…",
    .show_in_finder = "在 Finder 中显示",
    .choose_location = "选择",
    .hooks = "hook",
    .hooks_help = "关掉一个 hook 会把它的条目从 settings.json 删掉;重新安装后它仍然是关的。",
    .all_hooks = "全部",
    .hook_session_start = "会话开始 —— 在侧边栏显示出来。",
    .hook_session_context = "会话开始 —— 告诉它别处还有谁在干活。",
    .hook_prompt = "你发出提示词 —— 显示为工作中,并把提示词留给「AI 轮次」。",
    .hook_tool_use = "它改文件或运行命令 —— 显示它正在改什么。",
    .hook_edit_guard = "要改的文件刚被同一 worktree "
                       "里的另一个会话改过时,提醒它先重新读一遍(只是提醒,从不拦截)。",
    .hook_read_message = "它要打开队友的留言 —— 先给你看预览,问过你再说。",
    .hook_bash_guard =
        "命令结束 —— 记下它改了哪些文件;构建失败且涉及别的会话正在改的文件时指出来。",
    .hook_prompt_guard =
        "你发出提示词 —— 把别的会话留给它的话交给它;提到 worktree 时告诉它有哪些可以复用。",
    .hook_permission = "它在等你授权 —— 发送通知。",
    .hook_stop = "一轮结束 —— 回到空闲;把这一轮和检查点记到「AI 轮次」里。",
    .hook_stop_guard = "一轮结束 —— 把这期间收到的留言交给它,让它先回复。",
    .hook_session_end = "会话结束 —— 清掉它的卡片。",
    .off_session_start = "关闭后:会话要等第一条提示词之后才显示。",
    .off_session_context = "关闭后:新会话不知道其他 agent 在做什么。",
    .off_prompt = "关闭后:侧边栏不会显示它在工作,「AI 轮次」也会丢掉你的提示词。",
    .off_tool_use = "关闭后:卡片不会显示正在改哪个文件、在跑哪条命令。",
    .off_edit_guard = "关闭时:同一 worktree 里的两个会话可能悄悄覆盖彼此对同一文件的修改。",
    .off_read_message = "关闭后:agent 打不开队友的留言,只能在 kelmo 的收件箱里处理。",
    .off_bash_guard = "关闭后:shell 命令改的文件不会被记下,别的会话也就收不到提醒。",
    .off_prompt_guard = "关闭后:别的会话的留言要等它下次改文件时才送到,worktree 提示也没有了。",
    .off_permission = "关闭后:Claude 需要授权时既没有通知,也不会显示「在等你」状态。",
    .off_stop = "关闭后:各轮不会记到「AI 轮次」里,一轮结束后侧边栏也一直显示忙碌。",
    .off_stop_guard = "关闭后:一轮结束时才到的留言要等你下一条提示词。",
    .off_session_end = "关闭后:已结束会话的卡片会一直留着,直到过期。",
    .mcp_server = "MCP 服务",
    .mcp_server_help = "让 agent 之间能互相查看、互相提问(who_is_working、ask …)。",
    .checking = "检查中…",
    .mcp_registered = "已注册",
    .mcp_not_registered = "未注册",
    .mcp_other_kelmo = "已用另一个 kelmo 注册",
    .claude_command_not_found = "找不到 claude 命令",
    .problem_other_kelmo =
        [](std::string_view program) {
          // The path goes between the brackets and 。 closes the sentence after them, so the value
          // should come without punctuation.
          return fmt::format("脚本指向了另一个 kelmo({})。", program);
        },
    .problem_script_missing = "缺少一个 hook 脚本。",
    .problem_other_version = "hook 脚本来自另一个版本的 kelmo。",
    .problem_entries_removed = "settings.json 里有些 hook 条目被删掉了。",
    .problem_newer_hook = "有一项新的 kelmo 检查还没安装(AI 改文件之前,先看同一 worktree "
                          "里的另一个会话是不是刚改过它)。",
    .problem_disabled_present = "你关掉的 hook 还留在 settings.json 里。",
    .problem_previous_location = "settings.json 里还有指向之前安装位置的条目。",
    .problem_settings_unreadable =
        [](std::string_view error) { return fmt::format("settings.json 读不了({})。", error); },
    .notice_connected = "Claude Code 已连接",
    .notice_disconnected = "Claude Code 已断开",
    .notice_location_changed = "安装位置已更改",
    .notice_failed = "Claude Code 连接:出了点问题",
    .restart_sessions_hint = "把正在运行的 Claude Code 会话重启一次,它们就会显示出来。",
    .hint_not_connected = "Claude Code 还没连接 —— "
                          "连接后就能看到每个会话是在干活、在等你还是空闲,并自动保存每一轮。",
    .hint_needs_repair = "Claude Code 连接需要修复 —— 会话状态可能已经不再更新。",
    .open_settings = "设置",
    .step_scripts = [](std::string_view dir) { return fmt::format("hook 脚本 → {}", dir); },
    .step_settings =
        [](std::string_view path, size_t written, size_t removed, std::string_view backup) {
          // With "/u/settings.json", 9, 0 and an empty backup the line stops after "9 个 kelmo hook
          // 条目". With 2 removed and "/u/s.bak" it goes on with the note about 2 old entries and
          // then the backup path.
          std::string out = fmt::format("{}:{} 个 kelmo hook 条目", path, written);
          // The condition is repeated in each language's lambda. The copies have to test the same
          // thing, or the same install would be reported with different facts depending on the
          // language chosen.
          if (removed)
            out += fmt::format("(删除了 {} 个旧条目)", removed);
          // Appended last, so the facts come in the same order in every language: entries written,
          // old ones removed, backup.
          if (!backup.empty())
            out += fmt::format(",备份:{}", backup);
          return out;
        },
    .step_removed_scripts =
        [](std::string_view dir) { return fmt::format("已从 {} 删除 kelmo 的脚本", dir); },
    .step_removed_block =
        [](std::string_view file) {
          // The Chinese text calls the block 段落 ("section"), the same word as in
          // old_snapshot_block_present, so the user can tell that both speak of the same thing.
          return fmt::format("已从 {} 删除旧的 kelmo-snapshot 段落", file);
        },
    .step_mcp_registered = "MCP 服务已注册(用户范围,名称:kelmo)",
    .step_mcp_removed = "MCP 服务已移除",
    .step_claude_not_found =
        [](std::string_view command) {
          // Phrased as a request to run the command by hand, with the command after the final
          // colon; it is inserted exactly as passed, including any quoting it needs.
          return fmt::format("找不到 claude 命令 —— 请自己运行:{}", command);
        },
    .step_mcp_failed =
        [](std::string_view reason) { return fmt::format("注册 MCP 服务失败:{}", reason); },
    .cli_home_not_set = "HOME 没有设置。",
    .unsupported_path =
        [](std::string_view path) {
          // The rule in the brackets is fixed text. If the set of accepted paths changes, this
          // sentence has to follow in all three tables, since nothing ties it to the check.
          return fmt::format("不支持的路径(必须是绝对路径,且不含 \" $ ` \\):{}", path);
        },
    .create_failed =
        [](std::string_view path, std::string_view error) {
          // The verb comes first in Chinese, directly followed by the path and then the cause, so
          // the arguments keep their order: "/x/hooks" gives "无法创建 /x/hooks:" followed by the
          // error.
          return fmt::format("无法创建 {}:{}", path, error);
        },
    .write_script_failed =
        [](std::string_view path, std::string_view error) {
          return fmt::format("无法写入 {}:{}", path, error);
        },
    .invalid_json =
        [](std::string_view path, std::string_view error) {
          // The path starts the sentence and the parser's message follows in brackets. The user is
          // asked to repair the file first, so the same action can be tried again afterwards.
          return fmt::format("{} 不是有效的 JSON({})。请先修好它 —— kelmo 不会覆盖它。", path,
                             error);
        },
    .write_settings_failed =
        [](std::string_view path, std::string_view error) {
          return fmt::format("无法写入 {}:{}", path, error);
        },
    .write_file_failed =
        [](std::string_view path, std::string_view error) {
          return fmt::format("无法写入 {}:{}", path, error);
        },
    .cli_installed =
        [](std::string_view summary) {
          // 集成 ("integration") is the word that cli_removed and the usage text use as well;
          // keeping it the same lets the user connect the install and removal messages.
          return fmt::format("kelmo: Claude Code 集成已安装({})", summary);
        },
    .cli_removed = "kelmo: Claude Code 集成已卸载",
    .cli_restart_hint = "请重启 Claude Code 会话:之后侧边栏会实时显示每个 worktree 的 "
                        "agent,需要授权时你会收到通知。",
    .cli_failed = [](std::string_view error) { return fmt::format("kelmo: 失败 —— {}", error); },
    .cli_usage_install = "用法:kelmo install-claude [--dir <path>] [--no-mcp]",
    .cli_usage_uninstall = "用法:kelmo uninstall-claude [--no-mcp]",
    .usage = R"TXT(kelmo —— worktree 原生的 Git 图形工具

用法:
  kelmo [--repo <path>] [--tab <视图>]       打开界面;视图:overview graph diff timeline file ai network
  kelmo worktrees [--repo <path>]            输出 worktree 与分支状态(JSON)
  kelmo snapshot [--repo <p>] [--label <t>]  (旧版)记录一轮工作区快照,已由「AI 每一轮」的检查点取代
  kelmo claude-sessions [--repo <path>] [--search <q>]  本仓库的 Claude Code 历史会话 / 搜索对话(JSON)
  kelmo agent-event                          从 stdin 读 agent hook 事件(供 hook 调用)
  kelmo install-claude [--dir <p>] [--no-mcp]  安装 Claude Code 集成(hook + MCP);
                                             更方便的是在 设置 → Claude Code 集成 里装
  kelmo uninstall-claude [--no-mcp]          卸载 Claude Code 集成
  kelmo deps [--json]                        项目之间的依赖(自动识别 + 手动声明)
  kelmo deps add|rm <项目> <被依赖项目> [说明]  手动声明 / 删除依赖
  kelmo mcp                                  给 agent 的 MCP 服务(看 / 问别的 agent)
  kelmo session-context                      SessionStart hook 用:注入其他 agent 的近况
  kelmo --help                               显示本帮助
)TXT",
    .codex = "Codex",
    .codex_intro = "把 Codex 也连上,kelmo 就能同样看到它的会话:每个会话在做什么、什么时候需要你;"
                   "agent 之间在改同一个文件之前也会互相提醒。",
    .connect_codex = "连接 Codex",
    .codex_disconnect = "断开",
    .codex_reconnect = "重新连接",
    .codex_state_connected = "已连接",
    .codex_state_not_connected = "未连接",
    .codex_needs_reconnecting = "需要重新连接",
    .codex_unreadable =
        [](std::string_view path) {
          // The claim that nothing was changed covers the whole attempt, not just the file named,
          // so the text suits a check made before any other step has written something.
          return fmt::format("读不了 {},所以什么都没改。请先修好这个文件再试一次。", path);
        },
    .codex_adds_entries = "往 ~/.codex/hooks.json 添加 kelmo 自己的条目并标记为受信任,你就不用在 "
                          "/hooks 里批准它们。重启已打开的 Codex 会话后生效。",
    .codex_connected = "Codex 已连接。重启已打开的 Codex 会话后生效。",
    .codex_disconnected = "Codex 已断开。",
    .codex_failed = [](std::string_view error) { return fmt::format("无法连接 Codex:{}", error); },
    .codex_not_found =
        [](std::string_view command) {
          // The command is the last thing on the line here too. The text ties it to Codex being
          // installed first, because running it earlier would find no Codex to work with.
          return fmt::format("没找到 Codex,所以没有添加 kelmo 的工具。装好 Codex 后运行:{}",
                             command);
        },
};

// Each copy is made at compile time from a constexpr table, so reading a text during program
// start-up doesn't depend on the order in which other files are initialized. The objects are const
// and the lambdas keep no state, so several threads can read and call them at once without
// locking.
const Claude EN = kEN;
const Claude JA = kJA;
// The copy carries over pointers to literals and functions, not the characters themselves, so the
// long usage text isn't duplicated by having both kZH and ZH.
const Claude ZH = kZH;

} // namespace kelmo::i18n::claude
