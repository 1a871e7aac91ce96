// Helpers for tests: temporary folders, files, and real git repositories made on the spot.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "keel/process.h"

namespace kelmo_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  // A fresh folder under `base` instead, for fixtures that must not lie in a temporary folder.
  explicit TempDir(const std::filesystem::path& base) {
    std::string tmpl = (base / "kelmo-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
      throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::canonical(tmpl);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }
  std::string str() const { return path_.string(); }

private:
  std::filesystem::path path_;
};

// Sets (or, with none, removes) an environment variable and puts the old value back.
class ScopedEnv {
public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str()))
      old_ = old;
    apply(value);
  }
  ~ScopedEnv() { apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  void apply(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  std::string name_;
  std::optional<std::string> old_;
};

// Works in another folder until the end of the scope.
class ScopedCwd {
public:
  explicit ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
  std::filesystem::path old_;
};

// `secs` since the Unix epoch as an agent log writes a time: "2026-03-01T09:00:00Z".
inline std::string log_time(int64_t secs) {
  const auto t = static_cast<std::time_t>(secs);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return out;
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs git in `dir` with a fixed identity and dates; throws when it fails, so a broken
// fixture stops the test at the step that broke. Gives standard output.
inline std::string git(const std::filesystem::path& dir, std::vector<std::string> args) {
  keel::process::Command cmd;
  cmd.program = "git";
  cmd.args = {"-C", dir.string()};
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  cmd.env_set = {{"GIT_AUTHOR_NAME", "Test"},    {"GIT_AUTHOR_EMAIL", "test@example.com"},
                 {"GIT_COMMITTER_NAME", "Test"}, {"GIT_COMMITTER_EMAIL", "test@example.com"},
                 {"GIT_CONFIG_NOSYSTEM", "1"},   {"GIT_CONFIG_GLOBAL", "/dev/null"},
                 {"GIT_TERMINAL_PROMPT", "0"}};
  auto out = keel::process::run(cmd);
  if (!out || !out->success()) {
    std::string what = "git";
    for (const auto& a : args)
      what += " " + a;
    throw std::runtime_error(what + " failed: " + (out ? out->err : out.error().to_string()));
  }
  return out->out;
}

// A new repository on branch "main" with one commit of README.md.
inline void init_repo(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  git(dir, {"init", "-q", "-b", "main"});
  write_file(dir / "README.md", "hello\n");
  git(dir, {"add", "README.md"});
  git(dir, {"commit", "-q", "-m", "first"});
}

} // namespace kelmo_test
