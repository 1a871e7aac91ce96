#include "kelmo/notify.h"

#include <mutex>
#include <string>
#include <utility>

#include "keel/process.h"
#include "keel/text.h"

namespace kelmo::notify {
namespace {

// The sink, the pending jump and the badge shown: process-wide, each behind its own lock.
struct Shared {
  std::mutex sink_mu;
  Sink sink;
  std::mutex jump_mu;
  std::optional<std::filesystem::path> jump;
  // Written only on the UI thread, and only once the badge was really shown.
  std::optional<uint32_t> shown_badge;
};

Shared& shared() {
  static Shared s;
  return s;
}

Sink current_sink() {
  std::lock_guard lock(shared().sink_mu);
  return shared().sink;
}

// Valid UTF-8 of at most kMaxBodyChars characters, a longer text cut to end with "…".
std::string clip_body(std::string_view body) {
  std::string text = keel::text::utf8_lossy(body);
  size_t chars = 0;
  size_t cut = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
      continue;
    if (chars == kMaxBodyChars - 1)
      cut = i;
    if (++chars > kMaxBodyChars) {
      text.resize(cut);
      text += "…";
      break;
    }
  }
  return text;
}

void check_server(const Sink& sink, std::function<void(bool)> then) {
  sink.check([then = std::move(then)](bool answers) {
    native::CENTER.store(answers);
    PERM.store(answers ? 2 : 0);
    if (then)
      then(answers);
  });
}

} // namespace

void install_sink(Sink sink) {
  std::lock_guard lock(shared().sink_mu);
  shared().sink = std::move(sink);
  if (!shared().sink.post) {
    native::CENTER.store(false);
    PERM.store(0);
  }
  shared().shown_badge.reset();
}

void osascript(std::string_view title, std::string_view message) {
  // "--" keeps a title or message that begins with "-" from being read as an option.
  const keel::process::Command cmd{.program = "notify-send",
                                   .args = {"--", std::string(title), std::string(message)}};
  (void)keel::process::spawn_detached(cmd);
}

void waiting(std::string_view title, std::string_view body, const std::filesystem::path& worktree) {
  if (native::CENTER.load() && current_sink().post)
    native::post(title, body, wait_tag(worktree));
  else
    osascript(title, body);
}

void store_pending_jump(std::filesystem::path worktree) {
  std::lock_guard lock(shared().jump_mu);
  shared().jump = std::move(worktree);
}

std::optional<std::filesystem::path> take_pending_jump() {
  std::lock_guard lock(shared().jump_mu);
  return std::exchange(shared().jump, std::nullopt);
}

std::string wait_tag(const std::filesystem::path& worktree) {
  // The tag never leaves the process: it keeps the path's bytes as they are.
  return std::string(kWaitTagPrefix) + worktree.native();
}

std::optional<std::filesystem::path> wait_tag_worktree(std::string_view tag) {
  if (!tag.starts_with(kWaitTagPrefix))
    return std::nullopt;
  return std::filesystem::path(std::string(tag.substr(kWaitTagPrefix.size())));
}

void set_dock_badge(uint32_t count) {
  const Sink sink = current_sink();
  if (!sink.badge || !sink.on_ui_thread())
    return;
  if (shared().shown_badge == count)
    return;
  sink.badge(count == 0 ? std::nullopt : std::optional<uint32_t>(count));
  shared().shown_badge = count;
}

void refresh_permission() {
  const Sink sink = current_sink();
  if (sink.check)
    check_server(sink, nullptr);
}

namespace native {

void request(std::optional<Notification> then) {
  const Sink sink = current_sink();
  if (!sink.check)
    return;
  check_server(sink, [post = sink.post, then = std::move(then)](bool answers) {
    if (answers && then)
      post(*then);
  });
}

void post(std::string_view title, std::string_view body, std::string identifier) {
  const Sink sink = current_sink();
  if (!sink.post || !CENTER.load())
    return;
  Notification n{std::move(identifier), keel::text::utf8_lossy(title), clip_body(body)};
  if (PERM.load() == 1)
    request(std::move(n));
  else
    sink.post(n);
}

} // namespace native
} // namespace kelmo::notify
