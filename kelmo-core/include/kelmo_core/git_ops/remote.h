// The remote "origin" as a web site: its web address, the link that opens a new merge
// request (a pull request on GitHub) there, and preparing that request by pushing the
// branch. Hosts are told apart by name only: a host containing "github" is GitHub, one
// containing "bitbucket" is Bitbucket, any other is taken for GitLab.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "keel/result.h"

namespace kelmo_core::git_ops {
using keel::Result;


enum class Host : uint8_t { GitLab, GitHub, Bitbucket };

// The kind of site at a web address ("https://host/..."), from its host name.
Host host_of(std::string_view web_url);

// A merge request ready to be opened in the browser.
struct MrRequest {
  std::string url;         // the hosting site's page for the new request
  std::string branch;      // source branch
  std::string target;      // target: the default branch
  std::string push_output; // the push's report; empty when nothing was pushed

  bool operator==(const MrRequest&) const = default;
};

// The address of origin; none when there is no origin.
std::optional<std::string> remote_url(const std::string& dir);

// The web address ("https://host/path") of an https, http, ssh:// or scp-form
// (user@host:path) remote address: credentials, a port and a trailing ".git" dropped.
// None for a local path or an address of no known form.
std::optional<std::string> remote_web_url(std::string_view address);

// Percent-encodes every byte but ASCII letters, digits and "-._~", for a query value.
std::string url_encode(std::string_view text);

// The page for a new request of `source` into `target` on the site at `web_url`.
std::string new_mr_url(std::string_view web_url, std::string_view source, std::string_view target);

// Pushes `branch` (blank: the current branch) to origin with upstream and gives the link of
// its new request into the default branch. Refuses the default branch itself, a detached
// HEAD, a missing origin or an origin without a web address, pushing nothing. A rejected
// push of a branch that origin already has still gives the link, with a note before the
// push's report.
Result<MrRequest> prepare_mr(const std::string& dir, const std::string& branch);

} // namespace kelmo_core::git_ops
