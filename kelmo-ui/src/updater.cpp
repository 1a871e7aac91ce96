/*
 * Decides whether a newer release than the running one is on offer, by fetching a JSON manifest
 * with curl. `check` drives it: `update_url` finds the address, `curl_args` turns it into a
 * command line, `parse_manifest` validates what curl printed, and then the versions and the build
 * for this machine are compared. An empty optional means there is nothing to offer, while an Error
 * means that the fetch or the manifest failed. `release_root` and `release_bundle` answer a
 * separate question, whether the executable sits in an installed release tree. The build itself is
 * not downloaded here.
 */
#include "kelmo/updater.h"

#include <sys/utsname.h>

#include <charconv>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "keel/json.h"
#include "keel/process.h"
#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/telemetry.h"
#include "kelmo_core/fsutil.h"

namespace kelmo::updater {
namespace {
namespace fs = std::filesystem;
using keel::Error;
using keel::Result;
using keel::json::Json;

constexpr std::string_view kReleaseId = "com.tarnwick.kelmo";
// A manifest is a few hundred bytes; anything near this is not one.
constexpr size_t kMaxManifest = 1 << 20;
// Used twice: as curl's own --max-time and, with ten seconds added, as the limit on the whole
// process in `check`.
constexpr int kCurlSeconds = 30;
// curl's exit status when the answer is larger than --max-filesize allows.
constexpr int kCurlTooLarge = 63;

// The release.json of `root` when it is a JSON object.
std::optional<Json> read_release(const fs::path& root) {
  // A missing file, broken JSON and JSON that is not an object all end as nullopt, so callers
  // cannot tell them apart.
  auto text = kelmo_core::fsutil::read_file(root / "release.json");
  if (!text)
    return std::nullopt;
  auto doc = keel::json::parse(*text);
  if (!doc || !doc->is_object())
    return std::nullopt;
  return std::move(*doc);
}

// A key of the wrong type counts as absent: {"version": 3} gives nullopt just as {} does.
std::optional<std::string> string_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return std::nullopt;
  return it->get<std::string>();
}

Error malformed() {
  return Error(std::string(i18n::messages().cards.update_manifest_is_malformed));
}

// Digits only, so signs, spaces and suffixes such as "3-rc1" are refused. Leading zeros pass
// ("007" is 7), and a number too large for 32 bits, such as 4294967296, fails in from_chars
// instead of wrapping.
std::optional<uint32_t> version_part(std::string_view digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return value;
}

std::string machine() {
  struct utsname names {};
  if (::uname(&names) != 0)
    return "unknown";
  return names.machine;
}

} // namespace

// Accepts only <root>/bin/kelmo with a release.json in <root> that carries our id, so
// /opt/x/bin/kelmo gives /opt/x. An executable of the same name in another tree gives nullopt,
// because an absent id compares unequal to kReleaseId too.
std::optional<fs::path> release_root(const fs::path& exe) {
  if (exe.filename() != "kelmo" || exe.parent_path().filename() != "bin")
    return std::nullopt;
  const fs::path root = exe.parent_path().parent_path();
  const auto release = read_release(root);
  if (!release || string_member(*release, "id") != kReleaseId)
    return std::nullopt;
  return root;
}

std::optional<fs::path> release_bundle() {
  std::error_code ec;
  // Linux appends " (deleted)" to this link's target once the running file has been removed or
  // replaced; the file name then no longer matches and `release_root` answers nullopt.
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec)
    return std::nullopt;
  return release_root(exe);
}

bool is_translocated() {
  return false;
}

std::string_view running_version() {
  return KELMO_VERSION;
}

std::optional<std::array<uint32_t, 3>> parse_version(std::string_view text) {
  if (text.starts_with('v'))
    text.remove_prefix(1);
  std::array<uint32_t, 3> parts{};
  for (size_t i = 0; i < parts.size(); ++i) {
    const size_t dot = i + 1 < parts.size() ? text.find('.') : text.size();
    if (dot == std::string_view::npos)
      return std::nullopt;
    const auto part = version_part(text.substr(0, dot));
    if (!part)
      return std::nullopt;
    parts[i] = *part;
    // For the last part `dot` is the length of the text, so skipping one more character would run
    // past its end; the minimum prevents that.
    text.remove_prefix(std::min(dot + 1, text.size()));
  }
  return parts;
}

std::string asset_key() {
  return "linux-" + machine();
}

// Strict about shape: a single asset without a string url or sha256 refuses the whole manifest.
// Notes that are missing or not a string become empty, and a manifest without "assets" passes with
// an empty map. The version is kept as written, "v" included, but only after `parse_version` has
// accepted it, which `check` depends on.
Result<Manifest> parse_manifest(std::string_view text) {
  auto doc = keel::json::parse(text);
  if (!doc || !doc->is_object())
    return malformed();
  Manifest m;
  auto version = string_member(*doc, "version");
  if (!version || !parse_version(*version))
    return malformed();
  m.version = std::move(*version);
  m.notes = string_member(*doc, "notes").value_or("");
  if (const auto assets = doc->find("assets"); assets != doc->end()) {
    if (!assets->is_object())
      return malformed();
    for (const auto& [key, value] : assets->items()) {
      if (!value.is_object())
        return malformed();
      auto url = string_member(value, "url");
      auto sha256 = string_member(value, "sha256");
      if (!url || !sha256)
        return malformed();
      m.assets[key] = {.url = std::move(*url), .sha256 = std::move(*sha256)};
    }
  }
  return m;
}

// The environment variable wins over release.json, and an empty one counts as unset. Without an
// address from either, `check` reports no update and not an error.
std::optional<std::string> update_url(const fs::path& install) {
  if (const char* url = std::getenv("KELMO_UPDATE_URL"); url && *url)
    return std::string(url);
  const auto release = read_release(install);
  if (!release)
    return std::nullopt;
  auto url = string_member(*release, "update_url");
  if (!url || url->empty())
    return std::nullopt;
  return url;
}

bool sends_usage() {
  return telemetry::enabled() && !telemetry::notice_pending();
}

Result<std::vector<std::string>> curl_args(const std::string& url) {
  // Only the schemes asked for, and redirects only to HTTPS.
  std::string proto;
  // The leading "=" makes curl allow this scheme alone instead of adding it to its defaults. Other
  // addresses are refused before curl is started.
  if (url.starts_with("https://"))
    proto = "=https";
  else if (url.starts_with("file://"))
    proto = "=file";
  else
    return Error(i18n::messages().cards.download_failed(
        fmt::format("not an https:// or file:// address: {}", url)));
  std::vector<std::string> args = {"--fail",         "--silent",
                                   "--show-error",   "--location",
                                   "--max-time",     std::to_string(kCurlSeconds),
                                   "--max-filesize", std::to_string(kMaxManifest),
                                   "--proto",        proto,
                                   "--proto-redir",  "=https"};
  // The device headers go out only when telemetry is on and its notice is no longer pending;
  // otherwise the request carries none of them.
  if (sends_usage()) {
    // Without a stable id nothing is sent: an id made anew for each check would count this
    // computer many times.
    if (const auto id = telemetry::device_id()) {
      for (const std::string& header :
           {"X-Kelmo-Device: " + *id, "X-Kelmo-Version: " + std::string(running_version()),
            "X-Kelmo-Arch: " + machine(), std::string("X-Kelmo-Os: linux")}) {
        args.emplace_back("--header");
        args.push_back(header);
      }
    }
  }
  args.emplace_back("--url");
  args.push_back(url);
  return args;
}

// No address, a version that is not newer and a release without a build for this machine all
// return an empty optional.
Result<std::optional<Manifest>> check(const fs::path& install) {
  const auto url = update_url(install);
  if (!url)
    return std::optional<Manifest>();
  auto args = curl_args(*url);
  if (!args)
    return std::move(args).error();
  const auto& texts = i18n::messages().cards;
  // The process gets 40 seconds against curl's own 30, so a slow transfer is normally ended by
  // curl, which then leaves an exit code and a message to report.
  auto ran = keel::process::run({.program = "curl",
                                 .args = std::move(*args),
                                 .timeout = std::chrono::seconds(kCurlSeconds + 10)});
  if (!ran)
    return Error(std::string(texts.couldnt_run_curl));
  // Has to come before the general failure test: this exit code is a failure as well and would be
  // reported there as a failed download instead of a malformed manifest.
  if (ran->exit_code == kCurlTooLarge) {
    spdlog::debug("update manifest at {} refused: over {} bytes", *url, kMaxManifest);
    return malformed();
  }
  if (!ran->success()) {
    // With --silent and --show-error curl writes just its error message to stderr, which makes the
    // best reason; the timeout or the exit code stands in when it is blank.
    std::string why(keel::text::trim(keel::text::utf8_lossy(ran->err)));
    if (why.empty())
      why = ran->timed_out ? "timed out" : fmt::format("curl exited with {}", ran->exit_code);
    return Error(texts.download_failed(why));
  }
  // A second limit, on the bytes that did arrive, for a run that curl ended with success. Exactly
  // 1048576 bytes still pass.
  if (ran->out.size() > kMaxManifest) {
    spdlog::debug("update manifest of {} bytes refused", ran->out.size());
    return malformed();
  }
  auto manifest = parse_manifest(ran->out);
  if (!manifest) {
    spdlog::debug("update manifest refused: {}", keel::text::utf8_lossy(ran->out.substr(0, 200)));
    return std::move(manifest).error();
  }
  // Arrays compare from the left as numbers, so {1, 10, 0} is newer than {1, 9, 3}, where text
  // would say otherwise. Both results are dereferenced untested: `parse_manifest` has refused
  // versions that do not parse, and KELMO_VERSION must itself keep the three-number form.
  if (*parse_version(manifest->version) <= *parse_version(running_version()))
    return std::optional<Manifest>();
  // The user is not told of a newer release that lacks this machine's key; only the debug log
  // shows it.
  if (!manifest->assets.contains(asset_key())) {
    spdlog::debug("release {} has no build for {}", manifest->version, asset_key());
    return std::optional<Manifest>();
  }
  return std::optional<Manifest>(std::move(*manifest));
}

} // namespace kelmo::updater
