/*
 * Answers a question from what a Claude Code session already knows, by starting a temporary fork
 * of that session and reading the JSON it prints. target_of finds the session and its folder,
 * fork_prompt wraps the question, and ask_fork starts the process, writes the prompt to its
 * standard input and waits for its exit and the end of its output. read_answer then turns that
 * output into an Answer or an Error. ask_fork sends the prompt exactly as given, so wrapping and
 * defanging have to happen before it.
 */
#include "kelmo_net/ask.h"

#include <array>
#include <cstdlib>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/claude_sessions/index.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/look.h"
#include "kelmo_net/team/text_clean.h"

namespace kelmo_net::ask {
namespace {

namespace fs = std::filesystem;
namespace process = keel::process;
namespace text = keel::text;
using clock = std::chrono::steady_clock;
using keel::Error;

// The variables by which a Claude Code process takes itself for part of a running session.
constexpr std::array<std::string_view, 11> kSessionVars = {
    "CLAUDECODE",
    "CLAUDE_PID",
    "CLAUDE_EFFORT",
    "CLAUDE_CODE_ENTRYPOINT",
    "CLAUDE_CODE_CHILD_SESSION",
    "CLAUDE_CODE_SESSION_ID",
    "CLAUDE_CODE_SESSION_ATTENDED",
    "CLAUDE_CODE_EXECPATH",
    "CLAUDE_CODE_MESSAGING_SOCKET",
    "CLAUDE_CODE_MESSAGING_TOKEN",
    "CLAUDE_CODE_BRIDGE_SESSION_ID",
};

// Longest pause between two looks at the fork, so a time-out is noticed about this much late at
// worst.
constexpr auto kPoll = std::chrono::milliseconds(100);
constexpr size_t kShownOutputChars = 300;

// Symbolic links are followed. An error, such as a folder that may not be searched, counts as "no
// file" instead of throwing.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// All or nothing: one bad byte empties the whole string. For the fork's standard output this leads
// read_answer to its "no valid answer" error.
std::string utf8_or_empty(std::string bytes) {
  return text::is_valid_utf8(bytes) ? std::move(bytes) : std::string();
}

// Whole seconds, cut and not rounded: a limit of 90.9 s is reported as 90.
Error timed_out(std::chrono::nanoseconds timeout) {
  return Error(fmt::format(fmt::runtime(tr("对方的分身 {} 秒没答完,已放弃",
                                           "The other agent's fork didn't finish answering in "
                                           "{} s; gave up")),
                           std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
}

// The question is not among the arguments; it follows on standard input. KELMO_FORK is what
// inside_fork looks for, and programs the fork starts inherit it too.
process::Command fork_command(const std::string& program, const Target& target,
                              const std::optional<std::string>& model) {
  process::Command cmd{.program = program,
                       .args = {"-p", "--resume", target.session_id, "--fork-session",
                                "--output-format", "json", "--disallowedTools",
                                "Edit Write MultiEdit NotebookEdit Bash"},
                       .cwd = target.cwd.string(),
                       .env_set = {{"KELMO_FORK", "1"}},
                       .env_remove = {kSessionVars.begin(), kSessionVars.end()}};
  // An empty name counts as no choice, so no "--model" is passed and the command picks its own
  // default.
  if (model && !model->empty()) {
    cmd.args.emplace_back("--model");
    cmd.args.push_back(*model);
  }
  return cmd;
}

// What the fork printed, read as its answer.
keel::Result<Answer> read_answer(const std::string& out, const process::Output& end,
                                 uint64_t duration_ms) {
  const std::string_view trimmed = text::trim(out);
  auto parsed = keel::json::parse(trimmed);
  if (!parsed) {
    // Exit status 1 is shown as "Some(1)"; a fork ended by a signal has no exit status and is
    // shown as "None".
    const std::string code =
        end.signal == 0 ? fmt::format("Some({})", end.exit_code) : std::string("None");
    const std::string err = utf8_or_empty(end.err);
    // Standard error explains a failure best, so it wins unless blank; then the unparsable output
    // itself is quoted. The view points into `err` or `out`, which both outlive it.
    const std::string_view shown = text::trim(err).empty() ? trimmed : text::trim(err);
    return Error(fmt::format(fmt::runtime(tr("分身没给出有效回答(退出码 {}):{}",
                                             "The fork gave no valid answer (exit code {}): {}")),
                             code, look::truncate(shown, kShownOutputChars)));
  }
  // Null when the key is absent or the document is no object. The pointer refers into `parsed`.
  const auto member = [&](const char* key) -> const keel::json::Json* {
    if (!parsed->is_object())
      return nullptr;
    const auto it = parsed->find(key);
    return it == parsed->end() ? nullptr : &*it;
  };
  // A value of another type is treated like a missing one, so `get` is never asked for a string
  // that isn't there.
  const auto string_of = [&](const char* key) -> std::optional<std::string> {
    const auto* value = member(key);
    return value && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
  };
  // Checked before the answer is built, because a failed run puts its error message in the same
  // "result" member. Once the output parses, this flag decides and the exit code is not consulted.
  if (const auto* flag = member("is_error"); flag && flag->is_boolean() && flag->get<bool>())
    return Error(
        fmt::format(fmt::runtime(tr("分身出错:{}", "The fork failed: {}")),
                    string_of("result").value_or(std::string(tr("未知错误", "unknown error")))));
  const auto* cost = member("total_cost_usd");
  return Answer{.text = string_of("result").value_or(""),
                .fork_session = string_of("session_id").value_or(""),
                .cost_usd = cost && cost->is_number() ? cost->get<double>() : 0.0,
                .duration_ms = duration_ms};
}

} // namespace

// KELMO_CLAUDE_BIN wins and is returned without a check that the file exists. After it come the
// folders of PATH in their order, then the fixed install places.
std::optional<std::string> find_claude() {
  if (const char* bin = std::getenv("KELMO_CLAUDE_BIN"))
    return std::string(bin);
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (true) {
      const size_t colon = rest.find(':');
      const fs::path dir(rest.substr(0, colon));
      // Empty and relative PATH entries are passed over, so the result does not depend on the
      // current folder: in ":bin:/usr/bin" only "/usr/bin" is searched.
      if (dir.is_absolute() && is_file(dir / "claude"))
        return (dir / "claude").string();
      if (colon == std::string_view::npos)
        break;
      rest.remove_prefix(colon + 1);
    }
  }
  const char* home = std::getenv("HOME");
  if (!home)
    return std::nullopt;
  const fs::path base(home);
  for (const fs::path& candidate :
       {base / ".local/bin/claude", base / ".claude/local/claude",
        fs::path("/opt/homebrew/bin/claude"), fs::path("/usr/local/bin/claude")})
    if (is_file(candidate))
      return candidate.string();
  return std::nullopt;
}

// Only the variable's presence counts; even an empty value means yes.
bool inside_fork() {
  return std::getenv("KELMO_FORK") != nullptr;
}

std::optional<Target> target_of(const fs::path& worktree) {
  using kelmo_core::claude_sessions::SessionIndex;
  // The index lives for this call only. Without a projects folder the overload below gets null and
  // can use only the saved agent state.
  const auto projects = SessionIndex::default_projects_dir();
  std::optional<SessionIndex> index;
  if (projects)
    index.emplace(*projects);
  return target_of(worktree, index ? &*index : nullptr);
}

std::optional<Target> target_of(const fs::path& worktree,
                                kelmo_core::claude_sessions::SessionIndex* sessions) {
  // Saved agent state takes precedence, and the index is then not even refreshed. A state with an
  // empty session id falls through to the index.
  if (const auto state = kelmo_core::agent::load_for(worktree); state && !state->session.empty())
    return Target{state->session, state->workdir};
  if (!sessions)
    return std::nullopt;
  sessions->refresh();
  const auto found = sessions->sessions_under({worktree});
  if (found.empty())
    return std::nullopt;
  // The first session listed is taken; if its last folder is unknown, the fork runs in the
  // worktree.
  return Target{found.front().session_id, found.front().last_cwd.value_or(worktree)};
}

Error no_session_error(const fs::path& folder) {
  return Error(fmt::format(fmt::runtime(tr("{} 上没有找到 claude 会话,没人可问",
                                           "No claude session found on {}, nobody to ask")),
                           folder.string()));
}

// A value that is not valid UTF-8 is treated as unset. An empty one is returned as it is and
// ignored later by fork_command.
std::optional<std::string> model_from_env() {
  const char* env = std::getenv("KELMO_ASK_MODEL");
  if (env && text::is_valid_utf8(env))
    return std::string(env);
  return std::nullopt;
}

// Defanging turns a "[kelmo]" inside the question into "[kelmo?]", so the question can't imitate
// the notice that introduces it. The template depends on the language at run time, hence
// fmt::runtime.
std::string fork_prompt(std::string_view asker, std::string_view question) {
  return fmt::format(
      fmt::runtime(
          tr("【kelmo】另一个 agent({})想问你一个问题。你是本会话的一个临时分身,只负责回答:"
             "不要修改任何文件、不要执行会改动东西的命令;根据你在这个会话里已经知道的内容,"
             "简洁、具体地回答(给出文件路径、函数名、结论),不知道就直说不知道。\n\n问题:{}",
             "[kelmo] Another agent ({}) wants to ask you a question. You are a temporary "
             "fork of this session and only answer: don't modify any files or run "
             "commands that change anything; based on what you already know in this "
             "session, answer concisely and concretely (file paths, function names, "
             "conclusions). If you don't know, say so.\n\nQuestion: {}")),
      asker, team::defang(question));
}

keel::Result<Answer> ask_fork(const Target& target, std::string_view prompt,
                              const std::optional<std::string>& model,
                              std::chrono::nanoseconds timeout) {
  const auto program = find_claude();
  if (!program)
    return Error(std::string(tr("找不到 claude 命令(可设 KELMO_CLAUDE_BIN)",
                                "Can't find the claude command (set KELMO_CLAUDE_BIN)")));
  // Taken before the process starts, so starting, writing and answering share one time budget.
  const auto start = clock::now();
  auto child = process::Stream::start_duplex(fork_command(*program, target, model));
  if (!child)
    return std::move(child).error().context(fmt::format("启动 {}", *program));

  // Standard output is drained from the start: a child that writes before it has read the
  // whole question would otherwise fill the pipe while we wait to write, and both would stall.
  // (Its standard error goes to a file, which never fills.)
  auto output = std::async(std::launch::async, [&stream = *child] {
    std::string out;
    std::array<char, 65536> buf;
    // Zero bytes mean the end of the output. A read error ends the loop as well, and what arrived
    // before it is returned.
    for (auto n = stream.read(buf.data(), buf.size()); n && *n > 0;
         n = stream.read(buf.data(), buf.size()))
      out.append(buf.data(), *n);
    return out;
  });
  // Ends the fork's whole process group, not just the fork: the programs it started (its
  // tool servers) hold the output pipe too, and would keep the reader and themselves alive.
  const auto abandon = [&](Error error) -> keel::Result<Answer> {
    // The order matters: the kill closes the pipe's writing end, which lets the reader finish, and
    // only then is the stream finished. Returning without the kill would hang, since the
    // destructor of a std::async future waits for its thread. The result of `finish` is dropped in
    // favour of the first error.
    child->kill();
    output.wait();
    (void)child->finish();
    return error;
  };

  const auto deadline = start + timeout;
  auto written = child->write(prompt, deadline);
  // The end of input tells the fork that the question is complete; it is closed after a failed
  // write too.
  child->close_input();
  // A write that failed past the deadline is reported as a time-out, an earlier one with its own
  // reason.
  if (!written)
    return abandon(clock::now() >= deadline ? timed_out(timeout)
                                            : std::move(written).error().context("把问题写给分身"));

  // Done once the fork has exited and its output has ended, both within the time-out.
  for (;;) {
    auto exited = child->exited();
    if (!exited)
      return abandon(std::move(exited).error());
    // A zero wait only asks whether the reader is done, without blocking.
    const bool read = output.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    if (*exited && read)
      break;
    // Tested after the success check, so a fork found finished on the last look still counts, even
    // slightly late.
    if (clock::now() - start > timeout)
      return abandon(timed_out(timeout));
    // Once the reader is done, `wait_for` would return at once and this loop would spin, so it
    // sleeps instead. Until then, waiting on the reader wakes as soon as the output ends.
    if (read)
      std::this_thread::sleep_for(kPoll);
    else
      output.wait_for(kPoll);
  }
  const std::string out = utf8_or_empty(output.get());
  const auto duration_ms = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count());
  // Supplies the exit code, signal and standard error that read_answer needs for its error text.
  auto end = child->finish();
  if (!end)
    return std::move(end).error();
  return read_answer(out, *end, duration_ms);
}

} // namespace kelmo_net::ask
