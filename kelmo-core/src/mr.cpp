/*
 * Finds the pull or merge request of each given branch by running the host's command line tool, gh
 * or glab, in the user's login shell. lookup works out the host from the remote, lookup_script
 * writes one script for all branches, run_login_shell runs it once, and read_answers cuts the
 * output at its markers and hands the JSON elements to parse. The index after each marker ties an
 * answer to its branch, so writer and reader must get the same list in the same order. A failure
 * along the way shows only as a missing entry.
 */
#include "kelmo_core/mr.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo_core/git_ops.h"
#include "kelmo_core/json_strict.h"
#include "keel/process.h"
#include "keel/text.h"

namespace kelmo_core::mr {
namespace text = keel::text;
namespace process = keel::process;
namespace json = keel::json;

namespace {

// Starts each answer in the output; whatever the shell's startup files print before the first one
// is skipped.
constexpr std::string_view kMarker = "@@KELMO_MR@@";

bool usable_shell(const char* path) {
  return path && *path && ::access(path, X_OK) == 0;
}

// SHELL, else the account's login shell, else bash, else sh.
std::string login_shell() {
  if (const char* env = std::getenv("SHELL"); env && *env)
    return env;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && usable_shell(pw->pw_shell))
    return pw->pw_shell;
  return usable_shell("/bin/bash") ? "/bin/bash" : "/bin/sh";
}

} // namespace

std::string MrInfo::label() const {
  return fmt::format("{}{}", github ? '#' : '!', number);
}

// Single quotes keep a POSIX shell from reading anything inside them but the quote itself, so each
// quote closes the string, adds an escaped one and reopens it: it's becomes 'it'\''s'.
std::string sh_quote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string lookup_script(Host host, const std::vector<std::string>& branches) {
  const bool github = host == Host::GitHub;
  // Without the tool the script ends before the first marker, and read_answers then finds nothing.
  std::string script = github ? "command -v gh >/dev/null 2>&1 || exit 0\n"
                              : "command -v glab >/dev/null 2>&1 || exit 0\n";
  for (size_t i = 0; i < branches.size(); ++i) {
    if (github) {
      script += fmt::format("printf '\\n{} {}\\n'; gh pr list --head {} --state all --limit 10 "
                            "--json number,state,url,title 2>/dev/null\n",
                            kMarker, i, sh_quote(branches[i]));
    } else {
      // The name is encoded because it lands in a query string; sh_quote then keeps the shell from
      // acting on the & between parameters. glab fills in :id from the repository it runs in.
      const std::string api = fmt::format(
          "projects/:id/merge_requests?source_branch={}&state=all&per_page=10&order_by=updated_at",
          git_ops::url_encode(branches[i]));
      script +=
          fmt::format("printf '\\n{} {}\\n'; glab api {} 2>/dev/null\n", kMarker, i, sh_quote(api));
    }
  }
  return script;
}

std::optional<MrInfo> parse(Host host, const json::Json& element) {
  if (!element.is_object())
    return std::nullopt;
  const bool github = host == Host::GitHub;
  // GitLab's iid counts within the project; its id is a different number, unique across the whole
  // server.
  const auto number = element.find(github ? "number" : "iid");
  if (number == element.end() || !number->is_number_integer())
    return std::nullopt;
  // Converted to uint64_t, -1 would become 18446744073709551615.
  if (!number->is_number_unsigned() && number->get<int64_t>() < 0)
    return std::nullopt;
  MrInfo info;
  info.number = number->get<uint64_t>();
  // gh writes OPEN where GitLab writes opened, so lower-casing lets one chain serve both.
  const std::string state = text::ascii_lower(json_strict::string_or_empty(element, "state"));
  if (state == "open" || state == "opened" || state == "locked")
    info.state = MrState::Open;
  else if (state == "merged")
    info.state = MrState::Merged;
  else if (state == "closed")
    info.state = MrState::Closed;
  else
    return std::nullopt;
  info.url = json_strict::string_or_empty(element, github ? "url" : "web_url");
  if (info.url.empty())
    return std::nullopt;
  info.title = json_strict::string_or_empty(element, "title");
  info.github = github;
  return info;
}

std::map<std::string, MrInfo> read_answers(std::string_view output, Host host,
                                           const std::vector<std::string>& branches) {
  std::map<std::string, MrInfo> found;
  size_t pos = output.find(kMarker);
  while (pos != std::string_view::npos) {
    const size_t line_start = pos + kMarker.size();
    const size_t line_end = std::min(output.find('\n', line_start), output.size());
    const size_t next = output.find(kMarker, line_end);
    const auto index =
        git_ops::parse_count(text::trim(output.substr(line_start, line_end - line_start)));
    // Moved on before the checks, or a continue below would meet the same marker forever.
    pos = next;
    if (!index || *index >= branches.size())
      continue;
    const std::string_view body =
        text::trim(output.substr(line_end, std::min(next, output.size()) - line_end));
    auto answer = json::parse(body);
    if (!answer || !answer->is_array())
      continue;
    // The first element that parses wins, so the host's order decides between several requests of
    // one branch.
    for (const auto& element : *answer) {
      if (auto info = parse(host, element)) {
        found.insert_or_assign(branches[*index], std::move(*info));
        break;
      }
    }
  }
  return found;
}

std::optional<std::string> run_login_shell(const std::string& dir, const std::string& script,
                                           std::chrono::milliseconds limit) {
  // No terminal: an interactive shell in a background process group of the user's terminal
  // would be stopped when it reaches for the terminal. The shell leads its own group, so the
  // time limit also ends a tool that hangs while holding the output pipe.
  process::Command cmd{.program = login_shell(), .args = {"-lic", script}, .cwd = dir};
  cmd.timeout = limit;
  cmd.no_terminal = true;
  auto out = process::run(cmd);
  // The exit status is not consulted: it tells only of the script's last command, while earlier
  // branches may have good answers.
  if (!out || out->timed_out || !text::is_valid_utf8(out->out))
    return std::nullopt;
  return std::move(out->out);
}

std::map<std::string, MrInfo> lookup(const std::string& dir,
                                     const std::vector<std::string>& branches,
                                     std::chrono::milliseconds limit) {
  if (branches.empty())
    return {};
  const auto remote = git_ops::remote_url(dir);
  const auto web = remote ? git_ops::remote_web_url(*remote) : std::nullopt;
  if (!web)
    return {};
  const Host host = git_ops::host_of(*web);
  // lookup_script takes every host but GitHub for GitLab, so Bitbucket has to be turned away here.
  if (host == Host::Bitbucket)
    return {};
  const auto output = run_login_shell(dir, lookup_script(host, branches), limit);
  if (!output)
    return {};
  return read_answers(*output, host, branches);
}

} // namespace kelmo_core::mr
