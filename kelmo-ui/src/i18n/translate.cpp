/*
 * Translates texts that reach the UI already worded, mostly in Chinese, into the language that
 * lang() reports. core_message handles error and status messages and agent_detail handles short
 * descriptions of what an agent is doing. Both look for an exact match first, then for a known
 * start and end around a variable part, and return the input unchanged when nothing fits. The
 * tables match byte for byte, so rewording a text at its source silently leaves it untranslated
 * until its entry here is changed too.
 */
#include "kelmo/i18n/translate.h"

#include <array>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "kelmo/i18n.h"

namespace kelmo::i18n {

namespace {

// A known text and its English and Japanese wording.
struct Known {
  std::string_view text;
  std::string_view en;
  std::string_view ja;
};

// A text known by its start and end; {} in the wording stands for what lies between.
struct Pattern {
  // An empty suffix matches any ending, so the variable part then runs to the end of the text.
  std::string_view prefix;
  std::string_view suffix;
  std::string_view en;
  std::string_view ja;
};

constexpr std::array<Known, 10> kCoreMessages{{
    {"工作区", "working tree", "ワーキングツリー"},
    {"文件不存在", "File not found", "ファイルが存在しません"},
    {"读文件失败", "Couldn't read the file", "ファイルを読み込めませんでした"},
    {"写文件失败", "Couldn't write the file", "ファイルに書き込めませんでした"},
    {"无工作区(bare 仓库)", "No working tree (bare repository)",
     "ワーキングツリーがありません(bare リポジトリ)"},
    {"没有 origin 远程,无法创建 MR", "No origin remote — can't create an MR",
     "origin リモートがないため MR を作成できません"},
    {"二进制文件,无法以文本查看", "Binary file — can't be shown as text",
     "バイナリファイルのためテキストでは表示できません"},
    {"当前处于 detached HEAD,请先切换到分支", "HEAD is detached — switch to a branch first",
     "HEAD が detached 状態です。先にブランチに切り替えてください"},
    {"找不到 HOME,无法确定账本位置", "HOME isn't set, so the ledger can't be found",
     "HOME が設定されていないため、台帳の場所がわかりません"},
    {"git fetch 超过 120 秒未完成,已停止", "git fetch took longer than 120 s and was stopped",
     "git fetch が 120 秒を超えたため停止しました"},
}};

// The array size must equal the number of entries. A spare element would be an empty Pattern,
// which matches every message and replaces it with an empty string. Entries are tried in order and
// the first match wins.
constexpr std::array<Pattern, 8> kCorePatterns{{
    {"文件过大(", " KB),不在此处查看", "File too large ({} KB) to view here",
     "ファイルが大きすぎるため({} KB)ここでは表示しません"},
    {"「", "」就是主分支,请在特性分支上创建 MR",
     "\"{}\" is the main branch — create the MR from a feature branch",
     "「{}」はメインブランチです。フィーチャーブランチで MR を作成してください"},
    {"无法从 remote 推导 web 地址: ", "", "Can't derive a web URL from the remote: {}",
     "リモートから Web の URL を導けません:{}"},
    {"该文件在第 ", " 轮为二进制/过大,未保存内容,无法回滚",
     "This file was binary / too large in round {}, so its content wasn't saved and can't be "
     "rolled back",
     "このファイルは第 {} ラウンドでバイナリ / 大きすぎたため内容が保存されておらず、戻せません"},
    {"git grep 失败: ", "", "git grep failed: {}", "git grep に失敗しました:{}"},
    {"参数不能以 \"-\" 开头: ", "", "An argument can't begin with \"-\": {}",
     "引数を「-」で始めることはできません:{}"},
    {"路径不在工作区内: ", "", "The path is outside the working tree: {}",
     "パスがワーキングツリーの外にあります:{}"},
    {"打开账本 ", "", "Couldn't open the ledger {}", "台帳を開けませんでした:{}"},
}};

constexpr std::array<Known, 8> kAgentDetails{{
    {"编辑文件", "Edit file", "ファイルを編集"},
    {"读文件", "Read file", "ファイルを読む"},
    {"执行命令", "Run command", "コマンドを実行"},
    {"搜索", "Search", "検索"},
    {"子任务", "Subtask", "サブタスク"},
    {"执行工具", "Run tool", "ツールを実行"},
    {"等待授权", "Waiting for permission", "承認待ち"},
    {"在问你", "Asking you a question", "質問しています"},
}};

// agent_detail tests just the prefix of these, so a suffix added here would have no effect. The
// trailing space keeps "读 " apart from the exact text "读文件" in kAgentDetails.
constexpr std::array<Pattern, 4> kAgentPrefixes{{
    {"编辑 ", "", "Edit {}", "{} を編集"},
    {"读 ", "", "Read {}", "{} を読む"},
    {"搜索 ", "", "Search {}", "{} を検索"},
    {"子任务:", "", "Subtask: {}", "サブタスク:{}"},
}};

constexpr std::string_view kPermissionPrefix = "Claude needs your permission to use ";
constexpr std::string_view kWaitingForInput = "Claude is waiting for your input";

// The wording of `lang` with `part` in place of {}; the part is never read as a format.
std::string fill(std::string_view wording, std::string_view part) {
  // The wording is chosen at run time, so fmt can't check it while compiling; a stray brace in a
  // table would throw fmt::format_error when that message is shown.
  return fmt::format(fmt::runtime(wording), part);
}

// Whatever isn't Japanese gets English, so callers must deal with Chinese before they come here.
std::string_view pick(const Known& k, Lang lang) {
  return lang == Lang::Ja ? k.ja : k.en;
}

std::string_view pick(const Pattern& p, Lang lang) {
  return lang == Lang::Ja ? p.ja : p.en;
}

// "编辑 a.rs 等 3 个文件" in English: the file and how many more there are.
std::optional<std::string> several_files_edit(std::string_view detail) {
  constexpr std::string_view kPrefix = "编辑 ", kAnd = " 等 ", kFiles = " 个文件";
  if (!detail.starts_with(kPrefix))
    return std::nullopt;
  const std::string_view rest = detail.substr(kPrefix.size());
  const size_t and_at = rest.find(kAnd);
  if (and_at == std::string_view::npos)
    return std::nullopt;
  const std::string_view file = rest.substr(0, and_at);
  std::string_view count_text = rest.substr(and_at + kAnd.size());
  if (count_text.ends_with(kFiles))
    count_text.remove_suffix(kFiles.size());
  // The count stays 0 if the number can't be read. from_chars must also consume the whole text, so
  // "3x" counts as unreadable.
  uint64_t count = 0;
  const auto [end, ec] =
      std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
  if (ec != std::errc() || end != count_text.data() + count_text.size())
    count = 0;
  // The number in the source text includes the named file: 3 gives "Edit a.rs and 2 more files".
  // The test for 0 keeps the unsigned subtraction from wrapping around.
  return fmt::format("Edit {} and {} more files", file, count == 0 ? 0 : count - 1);
}

} // namespace

std::string core_message(std::string_view message) {
  const Lang current = lang();
  if (current == Lang::Zh)
    return std::string(message);
  for (const Known& k : kCoreMessages)
    if (message == k.text)
      return std::string(pick(k, current));
  // The size check keeps prefix and suffix from overlapping, so the length given to substr can't
  // wrap. With 2048 between them, the first pattern gives "File too large (2048 KB) to view here".
  for (const Pattern& p : kCorePatterns)
    if (message.starts_with(p.prefix) && message.size() >= p.prefix.size() + p.suffix.size() &&
        message.ends_with(p.suffix))
      return fill(
          pick(p, current),
          message.substr(p.prefix.size(), message.size() - p.prefix.size() - p.suffix.size()));
  // This message has two variable parts, branch and output, which a Pattern can't hold. Without
  // the failure marker it falls through and is returned as it came.
  constexpr std::string_view kPush = "push 分支「", kFailed = "」失败:\n";
  if (message.starts_with(kPush)) {
    const std::string_view rest = message.substr(kPush.size());
    if (const size_t at = rest.find(kFailed); at != std::string_view::npos) {
      const std::string_view branch = rest.substr(0, at), output = rest.substr(at + kFailed.size());
      return current == Lang::Ja
                 ? fmt::format("ブランチ「{}」のプッシュに失敗しました:\n{}", branch, output)
                 : fmt::format("Pushing branch \"{}\" failed:\n{}", branch, output);
    }
  }
  return std::string(message);
}

std::string agent_detail(std::string_view detail) {
  // The command itself is dropped in favour of the general text, in Chinese as well, because this
  // runs before any language test.
  if (detail.starts_with("$ "))
    detail = "执行命令";
  const Lang current = lang();
  // This text and kWaitingForInput arrive in English, so they must be handled before the early
  // return for Chinese.
  if (detail.starts_with(kPermissionPrefix)) {
    const std::string_view tool = detail.substr(kPermissionPrefix.size());
    switch (current) {
    case Lang::Ja:
      return fmt::format("{} の使用許可を待っています", tool);
    case Lang::Zh:
      return fmt::format("要用 {},等你授权", tool);
    default:
      return fmt::format("Needs your permission to use {}", tool);
    }
  }
  if (detail == kWaitingForInput)
    return std::string(current == Lang::Ja   ? "返信を待っています"
                       : current == Lang::Zh ? "答完了,等你回复"
                                             : "Waiting for your reply");
  if (current == Lang::Zh)
    return std::string(detail);
  for (const Known& k : kAgentDetails)
    if (detail == k.text)
      return std::string(pick(k, current));
  // This has to come before kAgentPrefixes, whose "编辑 " entry would also match and leave the
  // Chinese count in the English text.
  if (current == Lang::En)
    if (auto edit = several_files_edit(detail))
      return *edit;
  for (const Pattern& p : kAgentPrefixes)
    if (detail.starts_with(p.prefix))
      return fill(pick(p, current), detail.substr(p.prefix.size()));
  return std::string(detail);
}

} // namespace kelmo::i18n
