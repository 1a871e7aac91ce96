#include "kelmo/uninstall.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "keel/process.h"
#include "keel/text.h"
#include "kelmo/claude_integration.h"
#include "kelmo/codex_integration.h"
#include "kelmo/data_dir.h"
#include "kelmo/recent.h"
#include "kelmo/updater.h"
#include "kelmo_core/git_ops.h"
#include "kelmo_core/paths.h"
#include "kelmo_core/repo.h"
#include "kelmo_net/ledger.h"

namespace kelmo::uninstall {
namespace {
namespace fs = std::filesystem;
using keel::Error;
using keel::Result;

// $1 the pid to outlive, $2 the data folder, $3 "1" to delete it whole (else only its
// settings.json and bin), $4 the install folder or "", $5 the Trash folder, $6 the install's
// path as the .trashinfo writes it. The info file is claimed first under noclobber, so two
// removals never share a name; the move happens only into a name nobody holds.
constexpr const char* kScript = R"SH(
pid=$1 data=$2 wipe=$3 install=$4 trash=$5 where=$6
while kill -0 "$pid" 2>/dev/null; do sleep 0.2; done
if [ "$wipe" = 1 ]; then
  rm -rf -- "$data"
else
  rm -f -- "$data/settings.json"
  rm -rf -- "$data/bin"
fi
if [ -z "$install" ] || [ ! -e "$install" ]; then exit 0; fi
stamp=$(date +%Y%m%d-%H%M%S)
name=kelmo-$stamp
n=0
if mkdir -p -- "$trash/files" "$trash/info"; then
  set -C
  until printf '[Trash Info]\nPath=%s\nDeletionDate=%s\n' "$where" "$(date +%Y-%m-%dT%H:%M:%S)" \
      2>/dev/null > "$trash/info/$name.trashinfo"; do
    n=$((n + 1))
    name=kelmo-$stamp-$n
    if [ "$n" -gt 99 ]; then name=; break; fi
  done
  set +C
else
  name=
fi
if [ -n "$name" ] && [ ! -e "$trash/files/$name" ] && mv -- "$install" "$trash/files/$name"; then
  exit 0
fi
if [ -n "$name" ]; then rm -f -- "$trash/info/$name.trashinfo"; fi
rm -rf -- "$install"
)SH";

// A path as a .trashinfo's Path key takes it: bytes outside the unreserved set and "/"
// percent-encoded.
std::string trash_info_path(const fs::path& path) {
  std::string out;
  for (const unsigned char c : path.native()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (plain)
      out.push_back(static_cast<char>(c));
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

fs::path trash_dir(const fs::path& home) {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return fs::path(xdg) / "Trash";
  return home / ".local" / "share" / "Trash";
}

// The known repositories: the recent list, then the ledger's projects, each once.
std::vector<fs::path> known_roots() {
  std::vector<fs::path> roots = recent::load();
  if (auto ledger = kelmo_net::ledger::Ledger::open_default()) {
    if (auto projects = ledger->projects())
      for (auto& p : *projects)
        roots.push_back(std::move(p.root));
  }
  std::vector<fs::path> out;
  for (fs::path& root : roots) {
    bool seen = false;
    for (const fs::path& kept : out)
      seen = seen || kelmo_core::paths::equal(kept, root);
    if (!seen)
      out.push_back(std::move(root));
  }
  return out;
}

// Deletes kelmo's folder and references of the repository whose worktree top folder is
// exactly `root`; false when it is none, or when something could not be deleted.
bool clean(const fs::path& root) {
  const auto workdir = kelmo_core::repo::workdir_of(root);
  if (!workdir || !kelmo_core::paths::equal(*workdir, root)) {
    spdlog::info("uninstall: {} is not a repository's top folder, left alone", root.string());
    return false;
  }
  const auto common = kelmo_core::repo::common_dir_of(root);
  if (!common)
    return false;
  bool complete = true;
  std::error_code ec;
  fs::remove_all(*common / "kelmo", ec);
  if (ec) {
    spdlog::warn("uninstall: could not delete {}: {}", (*common / "kelmo").string(), ec.message());
    complete = false;
  }
  const std::string dir = root.string();
  auto listed = keel::process::run(kelmo_core::git_ops::git_command(
      dir, {"for-each-ref", "--format=%(refname)", "refs/kelmo/"}));
  if (!listed || !listed->success()) {
    spdlog::warn("uninstall: could not list the references of {}", dir);
    return false;
  }
  for (std::string_view ref : keel::text::lines(listed->out)) {
    if (ref.empty())
      continue;
    auto deleted = keel::process::run(
        kelmo_core::git_ops::git_command(dir, {"update-ref", "-d", std::string(ref)}));
    if (!deleted || !deleted->success()) {
      spdlog::warn("uninstall: could not delete {} in {}", ref, dir);
      complete = false;
    }
  }
  return complete;
}

// The home folder the data folder lives in, when deleting below it is safe.
Result<fs::path> checked_home() {
  const char* home = std::getenv("HOME");
  if (!home || *home != '/')
    return Error("HOME");
  const fs::path normal = fs::path(home).lexically_normal();
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(normal, ec);
  if (normal == "/" || (!ec && resolved == "/"))
    return Error(fmt::format("refusing to remove data under HOME {}", home));
  const auto data = data_dir::path();
  if (!data || *data != fs::path(home) / ".kelmo")
    return Error("HOME");
  return fs::path(home);
}

} // namespace

Plan plan() {
  return {.bundle = updater::release_bundle(), .translocated = updater::is_translocated()};
}

Result<size_t> run(bool keep_records) {
  // A home the removal could not finish under stops it before anything has gone.
  if (auto home = checked_home(); !home)
    return std::move(home).error();
  const auto env = claude_integration::Env::current();
  if (!env)
    return Error("HOME");
  const auto claude = claude_integration::uninstall(*env, true);
  if (claude.failure)
    return Error(claude_integration::describe_failure(*claude.failure));
  if (const auto codex = codex_integration::uninstall(*env, true); codex.error)
    spdlog::warn("卸载 Codex 集成没完成:{}", *codex.error);
  if (keep_records)
    return size_t{0};
  size_t cleaned = 0;
  for (const fs::path& root : known_roots())
    if (clean(root))
      ++cleaned;
  return cleaned;
}

Result<void> finish_after_exit(bool keep_records, const Plan& plan) {
  auto home = checked_home();
  if (!home)
    return std::move(home).error();
  std::string install;
  if (plan.bundle) {
    // Only a folder that says it is a kelmo release is ever moved away or deleted.
    const auto root = updater::release_root(*plan.bundle / "bin" / "kelmo");
    if (!root || *root != *plan.bundle)
      return Error(fmt::format("{} is not a kelmo release install", plan.bundle->string()));
    install = plan.bundle->string();
  }
  const fs::path data = *home / ".kelmo";
  keel::process::Command cmd{
      .program = "/bin/sh",
      .args = {"-c", kScript, "sh", std::to_string(::getpid()), data.string(),
               keep_records ? "0" : "1", install, trash_dir(*home).string(),
               install.empty() ? std::string() : trash_info_path(*plan.bundle)}};
  if (auto started = keel::process::spawn_detached(cmd); !started)
    return std::move(started).error().context("could not start the removal after exit");
  return {};
}

} // namespace kelmo::uninstall
