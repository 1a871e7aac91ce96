/*
 * Turns the address of a repository's origin into web links and prepares a merge request for a
 * branch. The request path settles on a branch name, reads the address through git, rewrites it as
 * an https page, pushes the branch if it exists locally, and then builds the link to the creation
 * form. A page that cannot be derived comes back as an empty optional, which stops the request
 * before anything is pushed.
 */
#include "kelmo_core/git_ops/remote.h"

#include <fmt/format.h>

#include "kelmo_core/git_ops.h"
#include "kelmo_core/git_ops/relations.h"
#include "keel/text.h"

namespace kelmo_core::git_ops {
using keel::Result;
using keel::Error;
namespace text = keel::text;

namespace {

// Drops one trailing ".git" from a path longer than three bytes.
std::string_view without_git_suffix(std::string_view path) {
  // A path that is just ".git" passes the length test and becomes empty, which the empty check in
  // `web` then refuses.
  if (path.size() > 3 && path.ends_with(".git"))
    path.remove_suffix(4);
  return path;
}

// The text after the last "@" (user and password of an address); all of it without one.
std::string_view after_credentials(std::string_view s) {
  // Searching from the end cuts a password that itself holds an "@": "me:p@ss@host" gives "host".
  const size_t at = s.rfind('@');
  return at == std::string_view::npos ? s : s.substr(at + 1);
}

} // namespace

// Picks the kind from a substring of the host name alone, so "github" in the path does not count.
// A host that matches neither name is taken as GitLab.
Host host_of(std::string_view web_url) {
  if (web_url.starts_with("https://"))
    web_url.remove_prefix(8);
  const std::string_view host = web_url.substr(0, web_url.find('/'));
  if (host.find("github") != std::string_view::npos)
    return Host::GitHub;
  if (host.find("bitbucket") != std::string_view::npos)
    return Host::Bitbucket;
  return Host::GitLab;
}

std::optional<std::string> remote_url(const std::string& dir) {
  const OpResult r = run_env(dir, {"remote", "get-url", "origin"});
  const std::string_view url = text::trim(r.output);
  if (!r.ok || url.empty())
    return std::nullopt;
  return std::string(url);
}

std::optional<std::string> remote_web_url(std::string_view address) {
  std::string_view a = text::trim(address);
  // Trailing slashes go first; otherwise "app.git/" would not end in ".git" and would keep its
  // suffix.
  while (!a.empty() && a.back() == '/')
    a.remove_suffix(1);

  // The answer for a host and a path; none when either is empty, as no page exists there.
  const auto web = [](std::string_view host, std::string_view path) -> std::optional<std::string> {
    path = without_git_suffix(path);
    if (host.empty() || path.empty())
      return std::nullopt;
    return fmt::format("https://{}/{}", host, path);
  };
  // Credentials end at the last "@" before the path; an "@" inside the path stays.
  const auto split = [](std::string_view rest) {
    const size_t slash = rest.find('/');
    const std::string_view authority = after_credentials(rest.substr(0, slash));
    return std::pair{authority,
                     slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1)};
  };

  for (std::string_view scheme : {"http://", "https://"}) {
    if (a.starts_with(scheme)) {
      const auto [host, path] = split(a.substr(scheme.size()));
      return web(host, path);
    }
  }
  if (a.starts_with("ssh://")) {
    const auto [host_port, path] = split(a.substr(6));
    return web(host_port.substr(0, host_port.find(':')), path);
  }
  // Any other scheme (file://, git://, …) and a remote helper's "transport::address" name no
  // page of a hosting site.
  if (a.find("://") != std::string_view::npos || a.find("::") != std::string_view::npos)
    return std::nullopt;
  // user@host:path
  const size_t colon = a.find(':');
  if (colon == std::string_view::npos)
    return std::nullopt;
  const std::string_view before = a.substr(0, colon);
  // A slash before the first colon means a local path such as "./a:b", not a host and a path.
  if (before.find('/') != std::string_view::npos)
    return std::nullopt;
  return web(after_credentials(before), a.substr(colon + 1));
}

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, a byte above 0x7F would be negative and its shifted value would index
    // outside kHex.
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      // High half first: "/" is 0x2F, so "feat/x" becomes "feat%2Fx". Multi-byte UTF-8 characters
      // are escaped byte by byte.
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string new_mr_url(std::string_view web_url, std::string_view source, std::string_view target) {
  switch (host_of(web_url)) {
  case Host::GitHub:
    // The compare page takes the base first, so the target precedes the source, unlike in the
    // other two forms.
    return fmt::format("{}/compare/{}...{}?expand=1", web_url, target, source);
  case Host::Bitbucket:
    return fmt::format("{}/pull-requests/new?source={}&dest={}", web_url, url_encode(source),
                       url_encode(target));
  case Host::GitLab:
    break;
  }
  return fmt::format("{}/-/merge_requests/new?merge_request%5Bsource_branch%5D={}"
                     "&merge_request%5Btarget_branch%5D={}",
                     web_url, url_encode(source), url_encode(target));
}

Result<MrRequest> prepare_mr(const std::string& dir, const std::string& branch_text) {
  std::string branch(text::trim(branch_text));
  if (branch.empty()) {
    auto current = current_branch(dir);
    if (!current)
      return Error("当前处于 detached HEAD,请先切换到分支");
    branch = std::move(*current);
  }
  if (looks_like_option(branch))
    return Error(option_refused(branch));
  const std::string target = default_branch(dir);
  if (branch == target)
    return Error::format("「{}」就是主分支,请在特性分支上创建 MR", branch);
  const auto remote = remote_url(dir);
  if (!remote)
    return Error("没有 origin 远程,无法创建 MR");
  const auto web = remote_web_url(*remote);
  if (!web)
    return Error::format("无法从 remote 推导 web 地址: {}", *remote);

  std::string push_output;
  // Without a local branch the push is skipped, its output stays empty and the link is still
  // built. A failed push ends the request only when has_remote_branch does not report the branch
  // either.
  if (run_env(dir, {"show-ref", "--verify", "--quiet", "refs/heads/" + branch}).ok) {
    const OpResult pushed = run_env(dir, {"push", "-u", "origin", branch});
    if (pushed.ok)
      push_output = pushed.output;
    else if (has_remote_branch(dir, branch))
      push_output = "(push 失败,远程分支已存在,仍打开链接)\n" + pushed.output;
    else
      return Error::format("push 分支「{}」失败:\n{}", branch, pushed.output);
  }
  return MrRequest{new_mr_url(*web, branch, target), branch, target, std::move(push_output)};
}

} // namespace kelmo_core::git_ops
