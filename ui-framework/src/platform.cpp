/*
 * Gives the application one installed platform, kept as an app global, and builds the desktop
 * requests on top of it. Clipboard reads and path prompts turn the platform's reply callbacks into
 * tasks on the foreground executor. URLs and paths are checked in the free functions before they
 * reach the platform's virtual methods, so an implementation gets input that has passed those
 * checks. A platform has to be installed before these calls; try_platform is the lookup that
 * tolerates its absence.
 */
#include "uifw/platform.h"

#include "uifw/channel.h"
#include "uifw/check.h"
#include "uifw/window.h"

#include "log.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; it is passed on so the child inherits the
// environment.
extern char** environ;

namespace uifw {
namespace {

struct InstalledPlatform {
  std::shared_ptr<Platform> platform;
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 0x7F can be.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

} // namespace

Platform& platform(App& cx) {
  const InstalledPlatform* installed = cx.try_global<InstalledPlatform>();
  check(installed && installed->platform, "no platform is installed");
  return *installed->platform;
}

// Null both when nothing was installed and when a null pointer was, the two cases platform()
// rejects.
Platform* try_platform(App& cx) {
  const InstalledPlatform* installed = cx.try_global<InstalledPlatform>();
  return installed ? installed->platform.get() : nullptr;
}

void install_platform(App& cx, std::shared_ptr<Platform> platform) {
  cx.set_global(InstalledPlatform{std::move(platform)});
}

void RecordingPlatform::activate_window(WindowHandle window) {
  activated_windows.push_back(window.window_id());
}

// Replies before returning, so a task waiting on the prompt still gets an answer: nullopt.
void Platform::prompt_for_paths(const PathPromptOptions&, PathsReply reply) {
  spdlog::warn("this platform has no file picker");
  reply(std::nullopt);
}

void Platform::prompt_for_new_path(const std::filesystem::path&, NewPathReply reply) {
  spdlog::warn("this platform has no save picker");
  reply(std::nullopt);
}

namespace {

// A task that completes with the value `ask` hands to its reply, whenever that comes.
template <class T>
Task<T> answer_as_task(App& cx, const std::function<void(std::function<void(T)>)>& ask) {
  Channel<T> answer;
  // The request goes out before the task exists, so a reply may arrive before recv is awaited.
  // Both lambdas hold their own copy of the channel, which outlives this call.
  ask([answer](T value) { answer.send(std::move(value)); });
  return cx.foreground_executor().spawn([answer]() -> Async<T> {
    std::optional<T> value = co_await answer.recv();
    // The outer optional belongs to recv; T is itself optional here, so a nullopt reply is a real
    // answer inside it.
    co_return std::move(*value);
  });
}

} // namespace

Task<std::optional<ClipboardItem>> read_clipboard(App& cx) {
  Platform& p = platform(cx);
  return answer_as_task<std::optional<ClipboardItem>>(
      cx, [&](ClipboardReply reply) { p.read_from_clipboard_later(std::move(reply)); });
}

Task<std::optional<std::vector<std::filesystem::path>>>
prompt_for_paths(App& cx, PathPromptOptions options) {
  Platform& p = platform(cx);
  // Capturing by reference works because ask runs before answer_as_task returns. A platform that
  // answers later must copy the options it still needs.
  return answer_as_task<std::optional<std::vector<std::filesystem::path>>>(
      cx, [&](PathsReply reply) { p.prompt_for_paths(options, std::move(reply)); });
}

Task<std::optional<std::filesystem::path>> prompt_for_new_path(App& cx,
                                                               std::filesystem::path directory) {
  Platform& p = platform(cx);
  return answer_as_task<std::optional<std::filesystem::path>>(
      cx, [&](NewPathReply reply) { p.prompt_for_new_path(directory, std::move(reply)); });
}

bool is_openable_url(std::string_view url) {
  // Compared as unsigned char, so UTF-8 bytes from 0x80 up pass instead of counting as negative
  // control characters.
  if (url.empty() ||
      std::any_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
    return false;
  if (url.front() == '/')
    return true;
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos)
    return false;
  static constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "file"};
  std::string scheme = lower(url.substr(0, colon));
  return std::find(kSchemes.begin(), kSchemes.end(), scheme) != kSchemes.end();
}

bool open_url(App& cx, std::string_view url) {
  if (!is_openable_url(url)) {
    spdlog::error(
        "refused to open \"{}\": only http, https, mailto and file URLs and absolute paths "
        "are opened",
        std::string(url));
    return false;
  }
  platform(cx).open_checked_url(std::string(url));
  return true;
}

void Platform::reveal_path(const std::filesystem::path& path) {
  // The folder itself when the path names the root.
  const std::filesystem::path folder = path.has_relative_path() ? path.parent_path() : path;
  spawn_detached({"xdg-open", folder.string()});
}

bool reveal_path(App& cx, const std::filesystem::path& path) {
  if (!path.is_absolute()) {
    spdlog::error("refused to reveal \"{}\": only absolute paths are shown", path.string());
    return false;
  }
  std::filesystem::path shown = path.lexically_normal();
  // The root "/" has no relative path and stays as it is.
  if (!shown.has_filename() && shown.has_relative_path()) // "/a/b/" is the folder "/a/b"
    shown = shown.parent_path();
  platform(cx).reveal_path(shown);
  return true;
}

bool spawn_detached(const std::vector<std::string>& argv) {
  check(!argv.empty(), "spawn_detached needs a program");
  // Points into argv's strings, which must stay unchanged until the spawn returns.
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = 0;
  // Searches PATH for a bare program name and returns the error number itself, hence strerror(rc)
  // below. Success means only that the child started.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    spdlog::error("could not start {}: {}", argv[0], std::strerror(rc));
    return false;
  }
  // Reap it in the background so it leaves no zombie; the handler itself runs on.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

} // namespace uifw
