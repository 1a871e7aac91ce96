#include "kelmo_net/ask.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace kelmo_net::ask {
namespace {

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

} // namespace

std::optional<std::string> find_claude() {
  if (const char* bin = std::getenv("KELMO_CLAUDE_BIN"))
    return std::string(bin);
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (true) {
      const size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      // An empty entry is the current folder, as the shell reads PATH.
      const std::filesystem::path candidate =
          std::filesystem::path(folder.empty() ? "." : std::string(folder)) / "claude";
      if (is_file(candidate))
        return candidate.string();
      if (colon == std::string_view::npos)
        break;
      rest.remove_prefix(colon + 1);
    }
  }
  const char* home = std::getenv("HOME");
  if (!home)
    return std::nullopt;
  const std::filesystem::path base(home);
  for (const std::filesystem::path& candidate :
       {base / ".local/bin/claude", base / ".claude/local/claude",
        std::filesystem::path("/opt/homebrew/bin/claude"),
        std::filesystem::path("/usr/local/bin/claude")})
    if (is_file(candidate))
      return candidate.string();
  return std::nullopt;
}

bool inside_fork() {
  return std::getenv("KELMO_FORK") != nullptr;
}

} // namespace kelmo_net::ask
