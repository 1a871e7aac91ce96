// Where this kelmo was installed from, and whether a newer release is out.
//
// On Linux a release install is a folder holding bin/kelmo and a release.json whose `id` is
// the release identifier; its `update_url` names the update manifest. Whoever installed kelmo
// replaces it: kelmo tells about a new release but never replaces itself.
//
// The manifest is JSON {version, notes, assets: {key: {url, sha256}}}, fetched by the `curl`
// program over HTTPS (or from a file:// address). A release is offered when its version is
// newer than the running one and it has a build for this machine ("linux-" + `uname -m`).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keel/result.h"

namespace kelmo::updater {

// The release install that `exe` belongs to: <root> when `exe` is <root>/bin/kelmo and
// <root>/release.json carries the release identifier; none otherwise.
std::optional<std::filesystem::path> release_root(const std::filesystem::path& exe);

// The release install of the running executable, if it is one.
std::optional<std::filesystem::path> release_bundle();

// Whether the running copy is a temporary read-only copy made by the system; never on Linux.
bool is_translocated();

// One downloadable build of a release.
struct Asset {
  std::string url{};
  std::string sha256{};
  bool operator==(const Asset&) const = default;
};

// The update manifest.
struct Manifest {
  std::string version{}; // as the manifest writes it ("v1.2.3" or "1.2.3")
  std::string notes{};   // empty when absent
  std::map<std::string, Asset> assets{};
  bool operator==(const Manifest&) const = default;
};

// The version of this build.
std::string_view running_version();

// "a.b.c" with an optional leading "v", each part a decimal number; none for anything else
// ("1.2", "1.2.3-rc1", "1.02x").
std::optional<std::array<uint32_t, 3>> parse_version(std::string_view text);

// The manifest's key of this machine's build: "linux-" and the machine name `uname` gives.
std::string asset_key();

// Reads a manifest; fails with "The update manifest is malformed" (current language) when the
// text is not a JSON object with a valid version, or an asset lacks its url or sha256.
keel::Result<Manifest> parse_manifest(std::string_view text);

// The manifest's address for the release install at `install`: KELMO_UPDATE_URL when set and
// not empty, else the `update_url` of its release.json; none when neither names one.
std::optional<std::string> update_url(const std::filesystem::path& install);

// Whether the usage headers go with a check: statistics on and their notice already shown.
bool sends_usage();

// The request a check makes, as `curl` arguments: the address (https, or file), limits and,
// with `sends_usage`, the headers X-Kelmo-Device, -Version, -Arch and -Os. An address of
// another scheme is refused with "Download failed: …".
keel::Result<std::vector<std::string>> curl_args(const std::string& url);

// Asks whether a release newer than this build is out for the release install at `install`
// (blocking: runs `curl`). None when no address is known, the offered version is not newer,
// or it has no build for this machine. Errors (current language): "Couldn't run curl",
// "Download failed: {}", "The update manifest is malformed".
keel::Result<std::optional<Manifest>> check(const std::filesystem::path& install);

} // namespace kelmo::updater
