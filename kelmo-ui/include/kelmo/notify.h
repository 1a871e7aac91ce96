// Telling the user that an agent waits: desktop notifications whose click jumps to the agent's
// worktree, and the count of waiting items on the application's launcher entry. This part knows
// no GUI toolkit: the GUI installs a sink that posts through the desktop (`install_sink`);
// without one (the subcommands) a notification goes out through `notify-send` and the rest
// does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::notify {

// Whether notifications reach the user: 0 not known yet (or no notification server answers),
// 2 allowed. 1 (not asked yet) and 3 (refused) are the answers of desktops that ask the user per
// application; this one never does. Read from any thread.
inline std::atomic<uint8_t> PERM{0};

// A desktop notification: `tag` names it in the answers to it.
struct Notification {
  std::string tag;
  std::string title;
  std::string body;
};

// What the GUI lends this part, each called on the UI thread only.
struct Sink {
  // Posts the notification (a click on it answers with the action "default").
  std::function<void(const Notification&)> post;
  // Asks, without waiting, whether a notification server answers; the reply comes later.
  std::function<void(std::function<void(bool)>)> check;
  // Shows the count on the launcher entry; none removes it.
  std::function<void(std::optional<uint32_t>)> badge;
  // Whether the caller runs on the UI thread.
  std::function<bool()> on_ui_thread;
};

// Installs the GUI's sink; an empty one (all members empty) takes it back.
void install_sink(Sink sink);

// The longest body posted, in characters; a longer one is cut and ends with "…".
inline constexpr size_t kMaxBodyChars = 1000;

// Raises a desktop notification with the title and the message through `notify-send`
// found on PATH, started without waiting for it. Every failure is ignored and nothing is
// printed: a missing notification never fails the command that raised it.
void osascript(std::string_view title, std::string_view message);

// An agent in `worktree` waits for the user: a notification tagged "wait:<worktree>" when the
// desktop's notification server answers (a click makes the worktree the pending jump), else
// one through `notify-send`.
void waiting(std::string_view title, std::string_view body, const std::filesystem::path& worktree);

// Keeps `worktree` as the pending jump (a click on a waiting notification); replaces an older
// one. Any thread.
void store_pending_jump(std::filesystem::path worktree);
// The worktree of the last click on a waiting notification, once: taking it clears it. Any
// thread.
std::optional<std::filesystem::path> take_pending_jump();

// What the tag of every waiting notification begins with.
inline constexpr std::string_view kWaitTagPrefix = "wait:";

// The tag of a waiting notification for `worktree`, and the worktree a tag names (none for a
// tag of another kind).
std::string wait_tag(const std::filesystem::path& worktree);
std::optional<std::filesystem::path> wait_tag_worktree(std::string_view tag);

// Shows `count` waiting items on the launcher entry, nothing for 0. Only on the UI thread, and
// only when the count differs from the one shown: a skipped call leaves the shown count alone.
void set_dock_badge(uint32_t count);

// Asks without waiting whether notifications reach the user and sets PERM from the answer (2
// when a notification server answers, 0 otherwise). Nothing without a sink.
void refresh_permission();

namespace native {

// Whether the desktop's notification server answered the last check.
inline std::atomic<bool> CENTER{false};

// Asks for permission to post and then posts `then`, if given. The desktop asks no one: this
// checks that the server answers and posts when it does.
void request(std::optional<Notification> then);

// Posts a notification with the body cut to kMaxBodyChars; nothing without a notification
// server.
void post(std::string_view title, std::string_view body, std::string identifier);

} // namespace native
} // namespace kelmo::notify
