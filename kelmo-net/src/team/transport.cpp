/*
 * Runs git for the team features and turns its output into handles, remotes, sizes and sharing
 * state. Commands go through git_untrimmed, directly or by way of git, which trims the output.
 * What is shared lives in the repository's configuration and references, not in this process:
 * fetch mirrors remote references into local ones, and the withdraw functions use the local
 * records under the user's handle to tell what is still published. Failures travel as Result,
 * though several lookups turn them into an empty or negative answer.
 */
#include "kelmo_net/team/transport.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_core/git_ops.h"

namespace kelmo_net::team {

using keel::Error;
namespace text = keel::text;

namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// How often a running git's cancel flag is looked at.
constexpr auto kCancelCheck = std::chrono::milliseconds(20);

// Runs `cmd` like process::run, and also ends its whole process group as soon as `cancel` is
// set, noting that in `cancelled`: a caller who gave up never waits for the network.
Result<keel::process::Output> run_cancellable(const keel::process::Command& cmd,
                                              const std::atomic<bool>& cancel, bool& cancelled) {
  using Clock = std::chrono::steady_clock;
  auto stream = keel::process::Stream::start(cmd);
  if (!stream)
    return std::move(stream).error();
  const auto deadline = Clock::now() + cmd.timeout.value_or(kGitTimeLimit);
  std::string out;
  bool timed_out = false;
  char buf[65536];
  for (;;) {
    cancelled = cancel.load();
    timed_out = Clock::now() >= deadline;
    if (cancelled || timed_out)
      break;
    // Waits at most kCancelCheck, and less near the deadline; a wait that brings no data goes back
    // to the two checks above.
    if (!stream->wait_readable(std::min(deadline, Clock::now() + kCancelCheck)))
      continue;
    auto n = stream->read(buf, sizeof buf);
    // End of output and a read error both leave the loop; finish then tells how the process ended.
    if (!n || *n == 0)
      break;
    out.append(buf, *n);
  }
  // Must precede finish, which could otherwise be left waiting for a git that is still running.
  if (cancelled || timed_out)
    stream->kill();
  auto done = stream->finish();
  if (!done)
    return std::move(done).error();
  // The output was drained here and the deadline kept here, so both are put into the result for
  // git_untrimmed to read as it would one from process::run.
  done->out = std::move(out);
  done->timed_out = timed_out;
  return done;
}

} // namespace

std::string hide_credentials(std::string_view s) {
  std::string out;
  size_t copied = 0;
  for (size_t sep = s.find("://"); sep != std::string_view::npos; sep = s.find("://", sep + 3)) {
    if (sep == 0 || !is_scheme_char(s[sep - 1]))
      continue;
    const size_t host = sep + 3;
    size_t end = s.find_first_of("/ \t\r\n'\"<>?#", host);
    if (end == std::string_view::npos)
      end = s.size();
    // The last '@' counts, so a password that itself holds one is hidden whole.
    const size_t at = s.substr(host, end - host).rfind('@');
    if (at == std::string_view::npos || at == 0)
      continue;
    out.append(s.substr(copied, host - copied));
    out += "***";
    copied = host + at;
  }
  out.append(s.substr(copied));
  return out;
}

Result<std::string> git_untrimmed(const fs::path& dir, const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit,
                                  const std::atomic<bool>* cancel) {
  keel::process::Command cmd;
  cmd.program = "git";
  cmd.args = kelmo_core::git_ops::plumbing_args(dir.string(), args);
  // Without a terminal prompt git fails instead of waiting for a password nobody can type. Literal
  // pathspecs make a file name such as "a*.c" match only itself.
  cmd.env_set = {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_LITERAL_PATHSPECS", "1"}};
  cmd.no_terminal = true;
  cmd.timeout = limit;
  const std::string shown = fmt::format("{}", fmt::join(args, " "));
  bool cancelled = false;
  auto out = cancel ? run_cancellable(cmd, *cancel, cancelled) : keel::process::run(cmd);
  if (!out)
    return std::move(out).error().context(hide_credentials(fmt::format("git {}", shown)));
  if (!out->success()) {
    std::string err(text::trim(text::utf8_lossy(out->err)));
    if (out->timed_out) {
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
      err += fmt::format("{}{} 秒内没有结束", err.empty() ? "" : "\n", secs);
    }
    if (cancelled)
      err += fmt::format("{}已取消", err.empty() ? "" : "\n");
    // Both the arguments and git's own error output may contain a remote's URL, so the finished
    // message is masked as a whole.
    return Error(hide_credentials(fmt::format("git {} 失败: {}", shown, err)));
  }
  return text::utf8_lossy(out->out);
}

// Callers that need the exact bytes at either end, such as separators, use git_untrimmed instead.
Result<std::string> git(const fs::path& dir, const std::vector<std::string>& args,
                        std::chrono::milliseconds limit, const std::atomic<bool>* cancel) {
  auto out = git_untrimmed(dir, args, limit, cancel);
  if (!out)
    return out;
  return std::string(text::trim(*out));
}

std::optional<uint64_t> object_size(const fs::path& dir, const std::string& object,
                                    uint64_t limit) {
  auto size = git(dir, {"cat-file", "-s", object});
  if (!size)
    return std::nullopt;
  std::string_view digits = *size;
  if (digits.starts_with('+'))
    digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  uint64_t n = 0;
  // Clamping at limit + 1 keeps a long number from wrapping round and still tells the caller it is
  // too big. With limit 100, "2500" goes 2, 25, 101, 101.
  for (const char c : digits)
    n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(c - '0'), limit + 1);
  return n;
}

std::string slug(std::string_view raw) {
  const std::string lower = text::to_lower(text::trim(text::utf8_lossy(raw)));
  std::string out;
  out.reserve(lower.size());
  for (size_t i = 0; i < lower.size();) {
    size_t len = 1;
    const char32_t c = text::decode_at(lower, i, &len);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    // One hyphen per code point, not per byte, since `i` moves on by the decoded length.
    out += keep ? static_cast<char>(c) : '-';
    i += len;
  }
  const size_t first = out.find_first_not_of('-');
  if (first == std::string::npos)
    return {};
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

std::optional<std::string> me(const fs::path& dir) {
  auto email = git(dir, {"config", "user.email"});
  if (!email)
    return std::nullopt;
  std::string handle = slug(*email);
  if (handle.empty())
    return std::nullopt;
  return handle;
}

std::string current_branch(const fs::path& dir) {
  // On a detached HEAD git fails quietly and the result is empty; remote_for then finds no
  // configured remote and tries origin.
  return git(dir, {"symbolic-ref", "--short", "-q", "HEAD"}).value_or("");
}

std::string repo_id(const fs::path& dir) {
  for (const char* ref : {"refs/remotes/origin/HEAD", "refs/remotes/origin/main",
                          "refs/remotes/origin/master", "HEAD"}) {
    // Following first parents only leads to a single root commit, even where merges brought in
    // histories with roots of their own. Clones share that commit wherever they lie on disk.
    auto out = git(dir, {"rev-list", "--first-parent", "--max-parents=0", ref});
    if (!out)
      continue;
    for (std::string_view line : text::lines(*out))
      if (!text::trim(line).empty())
        return std::string(line);
  }
  return {};
}

std::optional<std::string> remote_for(const fs::path& dir, std::string_view branch) {
  auto configured = git(dir, {"config", fmt::format("branch.{}.remote", branch)});
  // "." is git's way of saying that the upstream branch is in this same repository, so there is no
  // remote to talk to.
  if (configured && !configured->empty() && *configured != ".")
    return *configured;
  auto remotes = git(dir, {"remote"});
  if (!remotes)
    return std::nullopt;
  for (std::string_view line : text::lines(*remotes))
    if (line == "origin")
      return std::string(line);
  return std::nullopt;
}

Result<void> fetch(const fs::path& dir) {
  const auto remote = remote_for(dir, current_branch(dir));
  if (!remote)
    return keel::ok();
  // The '+' lets a mirror follow a reference that was rewritten, and --prune drops mirrors whose
  // remote reference is gone, so a withdrawn record disappears here too.
  std::vector<std::string> args = {"fetch",   "--quiet",
                                   "--prune", "--no-tags",
                                   *remote,   fmt::format("+{}*:{}*", kKeysNs, kPeerKeysNs)};
  // Keys are fetched regardless; live records and messages only while sharing is on, and messages
  // only from the folder of the user's own handle.
  if (sharing_enabled(dir)) {
    args.push_back(fmt::format("+{}*:{}*", kLiveNs, kTeamNs));
    if (const auto handle = me(dir))
      args.push_back(fmt::format("+{}{}/*:{}*", kMsgNs, *handle, kInboxNs));
  }
  auto done = git(dir, args);
  if (!done)
    return std::move(done).error();
  return keel::ok();
}

bool sharing_enabled(const fs::path& dir) {
  // --bool makes git print "true" for yes, on or 1 as well. An unset or invalid value counts as
  // off.
  auto value = git(dir, {"config", "--bool", "kelmo.shareLive"});
  return value && *value == "true";
}

Result<void> set_sharing(const fs::path& dir, bool on) {
  if (on) {
    auto set = git(dir, {"config", "--local", "kelmo.shareLive", "true"});
    if (!set)
      return std::move(set).error();
    return keel::ok();
  }
  // Unsetting a key that was never set fails; that is the state wanted. Any other failure (a
  // configuration git cannot write) leaves sharing on, and what was published stays published.
  if (auto unset = git(dir, {"config", "--local", "--unset", "kelmo.shareLive"});
      !unset && sharing_enabled(dir))
    return std::move(unset).error();
  // Sharing has been switched off by now, so an error here concerns only records still published;
  // withdraw_pending can report those later.
  if (!withdraw_all(dir))
    return Error("撤回没有全部成功");
  return keel::ok();
}

namespace {
std::string my_records_prefix(std::string_view handle) {
  // The closing slash keeps the handle "bob" from also matching "bob-2".
  return fmt::format("{}{}/", kTeamNs, handle);
}
} // namespace

bool withdraw_all(const fs::path& dir) {
  const auto handle = me(dir);
  if (!handle)
    return true;
  const std::string prefix = my_records_prefix(*handle);
  const std::string listed = git(dir, {"for-each-ref", "--format=%(refname)", prefix}).value_or("");
  bool all = true;
  for (std::string_view line : text::lines(listed)) {
    if (line.size() <= prefix.size() || !line.starts_with(prefix))
      continue;
    const std::string_view branch = line.substr(prefix.size());
    const auto remote = remote_for(dir, branch);
    if (!remote) {
      all = false;
      continue;
    }
    // The remote copy goes first. The local reference is what shows that a branch is still
    // published, so it is kept when the push fails, and a later call tries again.
    auto deleted = git(dir, {"push", "--no-verify", "--quiet", *remote, "--delete",
                             fmt::format("{}{}/{}", kLiveNs, *handle, branch)});
    if (!deleted) {
      all = false;
      continue;
    }
    (void)git(dir, {"update-ref", "-d", std::string(line)});
  }
  return all;
}

// True when sharing is off but a local record under the user's handle remains, as after a
// withdrawal that failed in part. One reference is enough to know, hence --count=1.
bool withdraw_pending(const fs::path& dir) {
  if (sharing_enabled(dir))
    return false;
  const auto handle = me(dir);
  if (!handle)
    return false;
  auto listed =
      git(dir, {"for-each-ref", "--count=1", "--format=%(refname)", my_records_prefix(*handle)});
  return listed && !listed->empty();
}

} // namespace kelmo_net::team
