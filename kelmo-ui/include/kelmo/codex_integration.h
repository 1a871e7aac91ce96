// kelmo's connection to Codex: ten hook entries in Codex's hooks.json that run three scripts
// in <codex home>/kelmo, the trust Codex needs before it runs them, the MCP server
// registration, and the trusted mark of each project folder a Codex tab starts in.
//
// Codex computes the trust hash of a hook itself, so kelmo never does: it asks Codex's app
// server for the hooks and their hashes and writes their trust back through it. The paths
// the scripts and entries name follow the Claude Code integration's rule (absolute, free of
// `"`, `$`, `` ` `` and `\`), and kelmo's entries are recognised by their command alone.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kelmo/claude_integration.h"
#include "keel/result.h"

namespace kelmo::codex_integration {

using claude_integration::Env;

// Codex's home: CODEX_HOME when set and not empty, else ~/.codex.
std::filesystem::path home(const Env& env);
// The folder of kelmo's hook scripts: "kelmo" in Codex's home.
std::filesystem::path scripts_dir(const Env& env);

// The hook entries kelmo keeps in hooks.json, in the order they are written. Matchers name
// the tools as Codex puts them in its payloads (apply_patch, Bash, mcp__kelmo__read_message).
extern const std::array<claude_integration::HookSpec, 10> kHooks;

// The Codex program: KELMO_CODEX_BIN as it stands, else the folders of PATH, else
// ~/.local/bin/codex, else /usr/local/bin/codex; none when there is none.
std::optional<std::string> find_codex();

struct Status {
  std::optional<std::string> read_error; // the path of a hooks.json that cannot be read
  bool present = false;                  // the program is found or Codex's home exists
  bool has_entries = false;              // hooks.json runs any of kelmo's scripts
  bool connected = false; // all ten entries, with current scripts, and trusted by Codex
};

// Reads hooks.json and the scripts, and asks Codex's app server for the hooks' trust.
Status status(const Env& env);

// What became of the MCP registration.
struct Mcp {
  enum Kind : uint8_t { Registered, Removed, NotFound, Skipped };
  Kind kind = Skipped;
  std::string command{}; // NotFound: the command to run by hand, shell-quoted
};

struct Report {
  std::optional<std::string> error; // the failure's text in the current language
  Mcp mcp;
};

// Writes the launcher, the scripts and the ten entries, has Codex trust them and, when
// asked, registers the MCP server with KELMO_AGENT=codex. A bad path or an unreadable
// hooks.json stops it before anything is written; without a `codex` program the entries
// stay untrusted and the report carries the command to register by hand. When a write or
// Codex's trust fails, every file the install wrote is put back as it was, and the error
// names the file that could not be set up: hooks.json when Codex would not list the entries,
// config.toml when it would not store their trust.
Report install_with(const Env& env, bool mcp);

// Removes kelmo's entries (and the groups left empty), the trust Codex stored for them in
// config.toml (when Codex is there to list them), the scripts and, when asked, the MCP
// registration. Every other byte of the user's files stays.
Report uninstall(const Env& env, bool remove_mcp);

// Marks `folder` trusted in Codex's config.toml unless it is: the file is edited as text so
// that the user's comments and layout stay, and only written when toml++ reads the result as
// the old document plus that one key.
keel::Result<void> trust_project(const Env& env, const std::filesystem::path& folder);

} // namespace kelmo::codex_integration
