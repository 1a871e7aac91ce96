#include "kelmo/i18n.h"

#include <atomic>
#include <cstdlib>

#include <fmt/format.h>

#include "kelmo/prefs.h"
#include "kelmo_core/json.h"
#include "kelmo_core/text.h"
#include "kelmo_net/lang.h"

namespace kelmo {

std::optional<Lang> Lang::from_code(std::string_view code) {
  const std::string_view trimmed = kelmo_core::text::trim(code);
  if (trimmed.size() < 2)
    return std::nullopt;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const char a = lower(trimmed[0]), b = lower(trimmed[1]);
  if (a == 'e' && b == 'n')
    return Lang(En);
  if (a == 'j' && b == 'a')
    return Lang(Ja);
  if (a == 'z' && b == 'h')
    return Lang(Zh);
  return std::nullopt;
}

std::string_view Lang::code() const {
  switch (value) {
  case Ja:
    return "ja";
  case Zh:
    return "zh";
  default:
    return "en";
  }
}

namespace i18n {
namespace {

// Values 0 to 2 are a decided language; anything above means undecided.
std::atomic<uint8_t> g_current{255};

std::vector<std::function<void()>>& language_hooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

Lang decide() {
  if (const char* env = std::getenv("KELMO_LANG"); env && kelmo_core::text::is_valid_utf8(env))
    if (auto l = Lang::from_code(env))
      return *l;
  if (auto pref = prefs::get_str("language"))
    if (auto l = Lang::from_code(*pref))
      return *l;
  const auto system = system_language_codes();
  if (!system.empty())
    if (auto l = Lang::from_code(system.front()))
      return *l;
  return Lang::En;
}

} // namespace

const Messages EN{
    .common = common::EN,
    .menu = menu::EN,
    .sidebar = sidebar::EN,
    .settings = settings::EN,
    .claude = {
        .problem_other_kelmo =
            [](std::string_view p) {
              return fmt::format("The scripts point to another kelmo ({}).", p);
            },
        .problem_script_missing = "A hook script is missing.",
        .problem_other_version = "The hook scripts are from another kelmo version.",
        .problem_entries_removed = "Some hook entries were removed from settings.json.",
        .problem_newer_hook = "A new kelmo check isn't installed yet (before an AI edits a file, "
                              "see whether another session in the same worktree just changed it).",
        .problem_disabled_present = "A hook you turned off is still in settings.json.",
        .problem_previous_location =
            "settings.json still has entries from a previous install location.",
        .problem_settings_unreadable =
            [](std::string_view e) { return fmt::format("settings.json can't be read ({}).", e); },
        .step_scripts = [](std::string_view d) { return fmt::format("Hook scripts → {}", d); },
        .step_settings =
            [](std::string_view path, size_t written, size_t removed, std::string_view backup) {
              std::string out = fmt::format("{}: {} kelmo hook entries", path, written);
              if (removed)
                out += fmt::format(" ({} old removed)", removed);
              if (!backup.empty())
                out += fmt::format(", backup: {}", backup);
              return out;
            },
        .step_removed_scripts =
            [](std::string_view d) { return fmt::format("Removed kelmo's scripts from {}", d); },
        .step_removed_block =
            [](std::string_view f) {
              return fmt::format("Removed the old kelmo-snapshot block from {}", f);
            },
        .step_mcp_registered = "MCP server registered (user scope, name: kelmo)",
        .step_mcp_removed = "MCP server removed",
        .step_claude_not_found =
            [](std::string_view c) {
              return fmt::format("claude command not found — run it yourself: {}", c);
            },
        .step_mcp_failed =
            [](std::string_view r) {
              return fmt::format("Registering the MCP server failed: {}", r);
            },
        .unsupported_path =
            [](std::string_view p) {
              return fmt::format("Unsupported path (must be absolute, without \" $ ` \\): {}", p);
            },
        .create_failed =
            [](std::string_view p, std::string_view e) {
              return fmt::format("Couldn't create {}: {}", p, e);
            },
        .write_script_failed =
            [](std::string_view p, std::string_view e) {
              return fmt::format("Couldn't write {}: {}", p, e);
            },
        .invalid_json =
            [](std::string_view p, std::string_view e) {
              return fmt::format(
                  "{} isn't valid JSON ({}). Fix it first — kelmo won't overwrite it.", p, e);
            },
        .write_settings_failed =
            [](std::string_view p, std::string_view e) {
              return fmt::format("Couldn't write {}: {}", p, e);
            },
        .write_file_failed =
            [](std::string_view p, std::string_view e) {
              return fmt::format("Couldn't write {}: {}", p, e);
            },
        .codex_unreadable =
            [](std::string_view p) {
              return fmt::format(
                  "Can't read {}, so nothing was changed. Fix the file and try again.", p);
            },
        .cli_home_not_set = "HOME isn't set.",
        .cli_failed = [](std::string_view e) { return fmt::format("kelmo: failed — {}", e); },
        .cli_installed =
            [](std::string_view d) {
              return fmt::format("kelmo: Claude Code integration installed ({})", d);
            },
        .cli_removed = "kelmo: Claude Code integration removed",
        .cli_restart_hint =
            "Restart your Claude Code sessions: the sidebar then shows each worktree's agent live, "
            "and you get a notification when one needs permission.",
        .cli_usage_install = "Usage: kelmo install-claude [--dir <path>] [--no-mcp]",
        .cli_usage_uninstall = "Usage: kelmo uninstall-claude [--no-mcp]",
        .codex_connected = "Codex connected. Restart open Codex sessions to pick it up.",
        .codex_disconnected = "Codex disconnected.",
        .codex_failed =
            [](std::string_view e) { return fmt::format("Couldn't connect Codex: {}", e); },
        .codex_not_found =
            [](std::string_view c) {
              return fmt::format("Codex wasn't found, so its kelmo tools weren't added. Run this "
                                 "once Codex is installed: {}",
                                 c);
            },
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
    },
    .cards = cards::EN,
    .root = root::EN,
    .workspace = workspace::EN,
    .overview = overview::EN,
    .graph = graph::EN,
    .diff = diff::EN,
    .timeline = timeline::EN,
    .file = file::EN,
    .ai = ai::EN,
    .network = network::EN,
    .find = find::EN,
    .status = status::EN,
};

const Messages JA{
    .common = common::JA,
    .menu = menu::JA,
    .sidebar = sidebar::JA,
    .settings = settings::JA,
    .claude = {
        .problem_other_kelmo =
            [](std::string_view p) {
              return fmt::format("スクリプトが別の kelmo を指しています({})。", p);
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
            [](std::string_view e) {
              return fmt::format("settings.json を読み込めません({})。", e);
            },
        .step_scripts = [](std::string_view d) { return fmt::format("フックスクリプト → {}", d); },
        .step_settings =
            [](std::string_view path, size_t written, size_t removed, std::string_view backup) {
              std::string out = fmt::format("{}: kelmo のフック項目 {} 件", path, written);
              if (removed)
                out += fmt::format("(古い項目 {} 件を削除)", removed);
              if (!backup.empty())
                out += fmt::format("、バックアップ: {}", backup);
              return out;
            },
        .step_removed_scripts =
            [](std::string_view d) {
              return fmt::format("{} から kelmo のスクリプトを削除しました", d);
            },
        .step_removed_block =
            [](std::string_view f) {
              return fmt::format("{} から古い kelmo-snapshot ブロックを削除しました", f);
            },
        .step_mcp_registered = "MCP サーバーを登録しました(ユーザースコープ、名前: kelmo)",
        .step_mcp_removed = "MCP サーバーを削除しました",
        .step_claude_not_found =
            [](std::string_view c) {
              return fmt::format("claude コマンドが見つかりません — 自分で実行してください: {}", c);
            },
        .step_mcp_failed =
            [](std::string_view r) {
              return fmt::format("MCP サーバーの登録に失敗しました: {}", r);
            },
        .unsupported_path =
            [](std::string_view p) {
              return fmt::format(
                  "サポートされていないパスです(絶対パスで、\" $ ` \\ を含まないこと): {}", p);
            },
        .create_failed =
            [](std::string_view p, std::string_view e) {
              return fmt::format("{} を作成できませんでした: {}", p, e);
            },
        .write_script_failed =
            [](std::string_view p, std::string_view e) {
              return fmt::format("{} に書き込めませんでした: {}", p, e);
            },
        .invalid_json =
            [](std::string_view p, std::string_view e) {
              return fmt::format("{} は正しい JSON ではありません({})。先に修正してください — "
                                 "kelmo は上書きしません。",
                                 p, e);
            },
        .write_settings_failed =
            [](std::string_view p, std::string_view e) {
              return fmt::format("{} に書き込めませんでした: {}", p, e);
            },
        .write_file_failed =
            [](std::string_view p, std::string_view e) {
              return fmt::format("{} に書き込めませんでした: {}", p, e);
            },
        .codex_unreadable =
            [](std::string_view p) {
              return fmt::format("{} を読み取れないため、何も変更していません。"
                                 "ファイルを直してからもう一度お試しください。",
                                 p);
            },
        .cli_home_not_set = "HOME が設定されていません。",
        .cli_failed = [](std::string_view e) { return fmt::format("kelmo: 失敗しました — {}", e); },
        .cli_installed =
            [](std::string_view d) {
              return fmt::format("kelmo: Claude Code 連携をインストールしました ({})", d);
            },
        .cli_removed = "kelmo: Claude Code 連携を削除しました",
        .cli_restart_hint =
            "Claude Code のセッションを再起動してください。サイドバーに各 worktree "
            "のエージェントがリアルタイムで表示され、許可が必要になると通知が届きます。",
        .cli_usage_install = "使い方: kelmo install-claude [--dir <path>] [--no-mcp]",
        .cli_usage_uninstall = "使い方: kelmo uninstall-claude [--no-mcp]",
        .codex_connected =
            "Codex を接続しました。開いている Codex セッションを再起動すると反映されます。",
        .codex_disconnected = "Codex の接続を解除しました。",
        .codex_failed =
            [](std::string_view e) { return fmt::format("Codex を接続できませんでした: {}", e); },
        .codex_not_found =
            [](std::string_view c) {
              return fmt::format(
                  "Codex が見つからなかったため、kelmo のツールは追加されていません。Codex "
                  "をインストールしたら次を実行してください: {}",
                  c);
            },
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
    },
    .cards = cards::JA,
    .root = root::JA,
    .workspace = workspace::JA,
    .overview = overview::JA,
    .graph = graph::JA,
    .diff = diff::JA,
    .timeline = timeline::JA,
    .file = file::JA,
    .ai = ai::JA,
    .network = network::JA,
    .find = find::JA,
    .status = status::JA,
};

const Messages ZH{
    .common = common::ZH,
    .menu = menu::ZH,
    .sidebar = sidebar::ZH,
    .settings = settings::ZH,
    .claude = {
        .problem_other_kelmo =
            [](std::string_view p) { return fmt::format("脚本指向了另一个 kelmo({})。", p); },
        .problem_script_missing = "缺少一个 hook 脚本。",
        .problem_other_version = "hook 脚本来自另一个版本的 kelmo。",
        .problem_entries_removed = "settings.json 里有些 hook 条目被删掉了。",
        .problem_newer_hook = "有一项新的 kelmo 检查还没安装(AI 改文件之前,先看同一 worktree "
                              "里的另一个会话是不是刚改过它)。",
        .problem_disabled_present = "你关掉的 hook 还留在 settings.json 里。",
        .problem_previous_location = "settings.json 里还有指向之前安装位置的条目。",
        .problem_settings_unreadable =
            [](std::string_view e) { return fmt::format("settings.json 读不了({})。", e); },
        .step_scripts = [](std::string_view d) { return fmt::format("hook 脚本 → {}", d); },
        .step_settings =
            [](std::string_view path, size_t written, size_t removed, std::string_view backup) {
              std::string out = fmt::format("{}:{} 个 kelmo hook 条目", path, written);
              if (removed)
                out += fmt::format("(删除了 {} 个旧条目)", removed);
              if (!backup.empty())
                out += fmt::format(",备份:{}", backup);
              return out;
            },
        .step_removed_scripts =
            [](std::string_view d) { return fmt::format("已从 {} 删除 kelmo 的脚本", d); },
        .step_removed_block =
            [](std::string_view f) {
              return fmt::format("已从 {} 删除旧的 kelmo-snapshot 段落", f);
            },
        .step_mcp_registered = "MCP 服务已注册(用户范围,名称:kelmo)",
        .step_mcp_removed = "MCP 服务已移除",
        .step_claude_not_found =
            [](std::string_view c) {
              return fmt::format("找不到 claude 命令 —— 请自己运行:{}", c);
            },
        .step_mcp_failed =
            [](std::string_view r) { return fmt::format("注册 MCP 服务失败:{}", r); },
        .unsupported_path =
            [](std::string_view p) {
              return fmt::format("不支持的路径(必须是绝对路径,且不含 \" $ ` \\):{}", p);
            },
        .create_failed = [](std::string_view p,
                            std::string_view e) { return fmt::format("无法创建 {}:{}", p, e); },
        .write_script_failed =
            [](std::string_view p, std::string_view e) {
              return fmt::format("无法写入 {}:{}", p, e);
            },
        .invalid_json =
            [](std::string_view p, std::string_view e) {
              return fmt::format("{} 不是有效的 JSON({})。请先修好它 —— kelmo 不会覆盖它。", p, e);
            },
        .write_settings_failed =
            [](std::string_view p, std::string_view e) {
              return fmt::format("无法写入 {}:{}", p, e);
            },
        .write_file_failed = [](std::string_view p,
                                std::string_view e) { return fmt::format("无法写入 {}:{}", p, e); },
        .codex_unreadable =
            [](std::string_view p) {
              return fmt::format("读不了 {},所以什么都没改。请先修好这个文件再试一次。", p);
            },
        .cli_home_not_set = "HOME 没有设置。",
        .cli_failed = [](std::string_view e) { return fmt::format("kelmo: 失败 —— {}", e); },
        .cli_installed =
            [](std::string_view d) { return fmt::format("kelmo: Claude Code 集成已安装 ({})", d); },
        .cli_removed = "kelmo: Claude Code 集成已卸载",
        .cli_restart_hint = "请重启 Claude Code 会话:之后侧边栏会实时显示每个 worktree 的 "
                            "agent,需要授权时你会收到通知。",
        .cli_usage_install = "用法: kelmo install-claude [--dir <path>] [--no-mcp]",
        .cli_usage_uninstall = "用法: kelmo uninstall-claude [--no-mcp]",
        .codex_connected = "Codex 已连接。重启已打开的 Codex 会话后生效。",
        .codex_disconnected = "Codex 已断开。",
        .codex_failed = [](std::string_view e) { return fmt::format("无法连接 Codex:{}", e); },
        .codex_not_found =
            [](std::string_view c) {
              return fmt::format("没找到 Codex,所以没有添加 kelmo 的工具。装好 Codex 后运行:{}", c);
            },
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
    },
    .cards = cards::ZH,
    .root = root::ZH,
    .workspace = workspace::ZH,
    .overview = overview::ZH,
    .graph = graph::ZH,
    .diff = diff::ZH,
    .timeline = timeline::ZH,
    .file = file::ZH,
    .ai = ai::ZH,
    .network = network::ZH,
    .find = find::ZH,
    .status = status::ZH,
};

const Messages& table(Lang lang) {
  switch (lang) {
  case Lang::Ja:
    return JA;
  case Lang::Zh:
    return ZH;
  default:
    return EN;
  }
}

Lang lang() {
  const uint8_t current = g_current.load(std::memory_order_relaxed);
  if (current < 3)
    return Lang(static_cast<Lang::Value>(current));
  const Lang decided = decide();
  g_current.store(decided.value, std::memory_order_relaxed);
  return decided;
}

void set_language(Lang lang) {
  g_current.store(lang.value, std::memory_order_relaxed);
  kelmo_net::set_english(lang != Lang::Zh);
  // A failure to save leaves the switch in force for this process.
  (void)prefs::set("language", kelmo_core::json::Json(std::string(lang.code())));
  for (const auto& hook : language_hooks())
    hook();
}

void on_language_changed(std::function<void()> hook) {
  language_hooks().push_back(std::move(hook));
}

std::vector<std::string> system_language_codes() {
  std::vector<std::string> out;
  if (const char* language = std::getenv("LANGUAGE")) {
    std::string_view rest(language);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string_view item = rest.substr(0, colon);
      if (!item.empty())
        out.emplace_back(item);
      if (colon == std::string_view::npos)
        break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(name); value && *value)
      out.emplace_back(value);
  return out;
}

} // namespace i18n
} // namespace kelmo
