// What the desktop offers the application: the clipboard, opening URLs and paths, the
// appearance and motion settings, system notifications, cursors, and the host that shows
// windows. The desktop platform (Qt) and the test platform each install one `Platform` as a
// global of the application; the kit reaches the services through the free functions below.
#pragma once

#include "uifw/app.h"
#include "uifw/style.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uifw {

class Renderer;
class WindowHandle;
struct WindowOptions;
enum class WindowId : uint64_t;

// Text on the clipboard, with the JSON metadata the kit attaches (selections, cursors).
struct ClipboardItem {
  std::string text;
  std::optional<std::string> metadata;
  bool operator==(const ClipboardItem&) const = default;
};

enum class WindowAppearance : uint8_t { Light, Dark };

// The desktop's settings the kit follows.
struct DesktopSettings {
  WindowAppearance appearance = WindowAppearance::Light;
  bool enable_animations = true;
  // Scrollbars shown only while scrolling (overlay scrolling).
  bool overlay_scrolling = false;
  bool operator==(const DesktopSettings&) const = default;
};

struct NotificationAction {
  std::string key; // "default" is the click on the notification itself
  std::string label;
  bool operator==(const NotificationAction&) const = default;
};

// A system notification. `tag` names it for withdrawal and in responses.
struct SystemNotification {
  std::string tag;
  std::string title;
  std::string body;
  std::vector<NotificationAction> actions;
  bool operator==(const SystemNotification&) const = default;
};

// What a file or folder picker offers: files, folders or both, one or several.
struct PathPromptOptions {
  bool files = true;
  bool directories = false;
  bool multiple = false;
  std::string prompt;          // the picker's title
  std::string confirm_label{}; // the confirm button's label; empty: the desktop's own
  bool operator==(const PathPromptOptions&) const = default;
};

using PathsReply = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;
using NewPathReply = std::function<void(std::optional<std::filesystem::path>)>;
using ClipboardReply = std::function<void(std::optional<ClipboardItem>)>;

// f(tag, action key) when the user answers a notification.
using NotificationResponseHandler = std::function<void(const std::string&, const std::string&)>;

class Platform {
public:
  virtual ~Platform() = default;

  virtual void write_to_clipboard(const ClipboardItem& item) = 0;
  virtual std::optional<ClipboardItem> read_from_clipboard() = 0;
  // Hands a checked URL (see open_url) to the desktop.
  virtual void open_checked_url(const std::string& url) = 0;
  virtual DesktopSettings desktop_settings() = 0;
  // f(settings) whenever the desktop's settings change (on the UI thread).
  virtual void on_settings_changed(std::function<void(const DesktopSettings&)> f) = 0;
  virtual void post_notification(const SystemNotification& notification) = 0;
  virtual void withdraw_notification(const std::string& tag) = 0;
  // The one handler of notification responses; a later call replaces it.
  virtual void set_notification_response_handler(NotificationResponseHandler f) = 0;
  // Answers on the UI thread, at once or later, whether the desktop shows notifications
  // (a notification server answers).
  virtual void check_notifications(std::function<void(bool)> reply) = 0;
  // Shows `count` on the application's launcher entry, for docks and task bars that show one;
  // nullopt removes it.
  virtual void set_badge_count(std::optional<uint32_t> count) = 0;
  virtual void set_cursor_style(CursorStyle style) = 0;
  // Brings the window forward and gives it the keyboard, as far as the desktop lets an
  // application take the focus (some refuse to let it be taken from another application).
  virtual void activate_window(WindowHandle window) = 0;
  // Brings the application forward: its window that was active last, the same way.
  virtual void activate_application() = 0;
  // Makes the PNG or SVG image in `image` the application's icon: every window's icon, which
  // the desktop shows in its task switcher. False, the icon left as it was, when the bytes are
  // no image.
  virtual bool set_app_icon(std::string_view image) = 0;
  // Ends the application's event loop (see quit(App&), which runs the quit hooks first).
  virtual void quit() = 0;
  // Reads the clipboard and answers on the UI thread, at once or once the owner of the
  // selection has sent it.
  virtual void read_from_clipboard_later(ClipboardReply reply) { reply(read_from_clipboard()); }
  // Shows the desktop's picker; answers the chosen paths on the UI thread, or nullopt when the
  // user cancelled or no picker could be shown.
  virtual void prompt_for_paths(const PathPromptOptions& options, PathsReply reply);
  // Asks where to save a new file, starting in `directory`.
  virtual void prompt_for_new_path(const std::filesystem::path& directory, NewPathReply reply);
  // Shows the absolute `path` in the desktop's file manager, selected in its folder where the
  // file manager can do that; by default the folder holding it is opened with `xdg-open`.
  virtual void reveal_path(const std::filesystem::path& path);
};

// The application's platform; stops when none is installed.
Platform& platform(App& cx);
// The application's platform, or null when none is installed (an application under test that
// never needed the desktop).
Platform* try_platform(App& cx);
void install_platform(App& cx, std::shared_ptr<Platform> platform);

// The clipboard, read as a task (the desktop may answer late).
Task<std::optional<ClipboardItem>> read_clipboard(App& cx);
// The desktop's file and folder picker, as a task: the chosen paths, or nullopt when cancelled.
Task<std::optional<std::vector<std::filesystem::path>>> prompt_for_paths(App& cx,
                                                                         PathPromptOptions options);
// The desktop's save picker, as a task: the new path, or nullopt when cancelled.
Task<std::optional<std::filesystem::path>> prompt_for_new_path(App& cx,
                                                               std::filesystem::path directory);

// Opens `url` (http, https, mailto or file) or an absolute path with the desktop's handler.
// Another scheme is refused with a logged error; false then.
bool open_url(App& cx, std::string_view url);
// Whether open_url takes `url`.
bool is_openable_url(std::string_view url);

// Shows `path` (a file or a folder) in the desktop's file manager. A relative path is refused
// with a logged error; false then.
bool reveal_path(App& cx, const std::filesystem::path& path);

// Runs `argv` detached (no shell; standard streams closed); false with a logged error when it
// cannot be started.
bool spawn_detached(const std::vector<std::string>& argv);

// A platform that remembers instead of acting: clipboard in memory, opened URLs, posted and
// withdrawn notifications, launcher badges, settings set by the test, the cursor last set, the
// activations asked for, the application icon set, the quits asked for, the paths revealed.
class RecordingPlatform final : public Platform {
public:
  void write_to_clipboard(const ClipboardItem& item) override { clipboard = item; }
  std::optional<ClipboardItem> read_from_clipboard() override { return clipboard; }
  void open_checked_url(const std::string& url) override { opened.push_back(url); }
  DesktopSettings desktop_settings() override { return settings; }
  void on_settings_changed(std::function<void(const DesktopSettings&)> f) override {
    settings_observers.push_back(std::move(f));
  }
  void post_notification(const SystemNotification& n) override { posted.push_back(n); }
  void withdraw_notification(const std::string& tag) override { withdrawn.push_back(tag); }
  void set_notification_response_handler(NotificationResponseHandler f) override {
    response_handler = std::move(f);
  }
  void check_notifications(std::function<void(bool)> reply) override { reply(shows_notifications); }
  void set_badge_count(std::optional<uint32_t> count) override { badges.push_back(count); }
  void set_cursor_style(CursorStyle style) override { cursor = style; }
  void activate_window(WindowHandle window) override;
  void activate_application() override { ++application_activations; }
  bool set_app_icon(std::string_view image) override {
    app_icon = std::string(image);
    return true;
  }
  void quit() override { ++quits; }
  // Answers at once unless `hold_clipboard_reads`: then the read waits for
  // answer_clipboard_reads().
  void read_from_clipboard_later(ClipboardReply reply) override {
    if (hold_clipboard_reads)
      held_clipboard_reads.push_back(std::move(reply));
    else
      reply(clipboard);
  }
  void answer_clipboard_reads() {
    auto held = std::move(held_clipboard_reads);
    held_clipboard_reads.clear();
    for (auto& reply : held)
      reply(clipboard);
  }
  // Pickers answer from the scripted answers, in order (cancelled when none is left).
  void prompt_for_paths(const PathPromptOptions& options, PathsReply reply) override {
    path_prompts.push_back(options);
    std::optional<std::vector<std::filesystem::path>> answer;
    if (!path_answers.empty()) {
      answer = std::move(path_answers.front());
      path_answers.pop_front();
    }
    reply(std::move(answer));
  }
  void prompt_for_new_path(const std::filesystem::path& directory, NewPathReply reply) override {
    new_path_prompts.push_back(directory);
    std::optional<std::filesystem::path> answer;
    if (!new_path_answers.empty()) {
      answer = std::move(new_path_answers.front());
      new_path_answers.pop_front();
    }
    reply(std::move(answer));
  }
  void reveal_path(const std::filesystem::path& path) override { revealed.push_back(path); }

  // Changes the settings as the desktop would, telling the observers.
  void change_settings(const DesktopSettings& s) {
    settings = s;
    for (auto& f : settings_observers)
      f(settings);
  }
  // Answers a notification as the user would.
  void respond(const std::string& tag, const std::string& action) {
    if (response_handler)
      response_handler(tag, action);
  }

  std::optional<ClipboardItem> clipboard;
  std::vector<std::string> opened;
  DesktopSettings settings;
  std::vector<SystemNotification> posted;
  std::vector<std::string> withdrawn;
  bool shows_notifications = true; // what check_notifications answers
  std::vector<std::optional<uint32_t>> badges;
  std::optional<CursorStyle> cursor;
  std::vector<WindowId> activated_windows;
  int application_activations = 0;
  std::optional<std::string> app_icon;
  int quits = 0;
  bool hold_clipboard_reads = false;
  std::vector<ClipboardReply> held_clipboard_reads;
  std::vector<PathPromptOptions> path_prompts;
  std::deque<std::optional<std::vector<std::filesystem::path>>> path_answers;
  std::vector<std::filesystem::path> new_path_prompts;
  std::deque<std::optional<std::filesystem::path>> new_path_answers;
  std::vector<std::filesystem::path> revealed;

private:
  std::vector<std::function<void(const DesktopSettings&)>> settings_observers;
  NotificationResponseHandler response_handler;
};

namespace detail {
// The platform's hooks on windows: `opened` right after App::open_window made one, `closed`
// once a removed window is gone.
void set_window_hooks(App& cx, std::function<void(WindowHandle, const WindowOptions&)> opened,
                      std::function<void(WindowId)> closed);
// The renderer the application's windows share.
Renderer& app_renderer(App& cx);
} // namespace detail

} // namespace uifw
