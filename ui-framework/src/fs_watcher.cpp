/*
 * Watches a folder tree with inotify and reports changed paths in batches. `watch_folder`
 * registers the tree and then starts a thread that polls for events, gathers their paths in a set
 * and sends them through a channel once the latency has passed. A task spawned on the app receives
 * from that channel and calls the callback. After the thread starts, the table of watched folders
 * belongs to it alone, so it has no lock. Destroying the shared implementation wakes the thread
 * through an eventfd and joins it before the descriptors are closed.
 */
#include "uifw/fs_watcher.h"

#include "uifw/channel.h"

#include "log.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <unordered_map>

namespace uifw {
namespace fs = std::filesystem;

namespace {

// IN_ONLYDIR makes the call fail if the path has meanwhile become something other than a folder.
// IN_EXCL_UNLINK stops events for files that were unlinked but are still open.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                           IN_EXCL_UNLINK;

} // namespace

// An exact match, applied to entries found inside the tree. The root itself is not tested, so a
// root named `target` is still watched.
bool is_ignored_folder_name(const std::string& name) {
  return name == ".git" || name == "node_modules" || name == "target";
}

struct FsWatcher::Impl {
  fs::path root;
  Duration latency{};
  int inotify = -1;
  int stop = -1;
  int root_wd = -1;
  std::unordered_map<int, fs::path> dirs; // watch descriptor -> folder
  bool warned_limit = false;
  Channel<FsEvent> channel;
  std::atomic<bool> running{false};
  std::thread thread;
  Task<void> task;

  ~Impl() {
    if (thread.joinable()) {
      // The join must precede the closes: the thread polls both descriptors, and a closed number
      // could be reused by another open.
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(stop, &one, sizeof one);
      thread.join();
    }
    channel.close();
    if (inotify >= 0)
      ::close(inotify);
    if (stop >= 0)
      ::close(stop);
  }

  int watch(const fs::path& dir) {
    int wd = inotify_add_watch(inotify, dir.c_str(), kMask);
    if (wd < 0) {
      if (errno == ENOSPC && !warned_limit) {
        warned_limit = true;
        spdlog::warn("[fs-watch] the system's limit of watched folders is reached; changes "
                     "below {} may go unnoticed",
                     dir.string());
      }
      return -1;
    }
    // inotify returns the same descriptor for a folder it already watches, so watching again just
    // refreshes the path.
    dirs[wd] = dir;
    return wd;
  }

  // Watches `dir` and the folders below it; with `found`, also notes every entry (they may have
  // been created before their folder was watched).
  void watch_tree(const fs::path& dir, std::set<fs::path>* found) {
    // The watch comes before the listing, so an entry made in between is seen by one or the other.
    // Seen by both, it still appears once in the set.
    if (watch(dir) < 0)
      return;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // `is_directory` follows symlinks, so links are excluded separately and their targets stay
      // unwatched.
      bool is_dir = it->is_directory(ec) && !it->is_symlink(ec);
      if (is_dir && is_ignored_folder_name(it->path().filename().string())) {
        it.disable_recursion_pending();
        continue;
      }
      if (found)
        found->insert(it->path());
      if (is_dir && watch(it->path()) < 0)
        it.disable_recursion_pending();
    }
  }

  void unwatch_below(const fs::path& dir) {
    for (auto it = dirs.begin(); it != dirs.end();) {
      // For `/a/b`, the folder itself gives `.` and `/a/b/c` gives `c`, so both go, while `/a/bc`
      // gives `../bc` and stays. A watch follows the moved folder, so keeping it would report
      // changes under the old path.
      auto rel = it->second.lexically_relative(dir);
      if (!rel.empty() && *rel.begin() != "..") {
        inotify_rm_watch(inotify, it->first);
        it = dirs.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Reads the queued events into `pending`; false once the root is gone.
  bool read_events(std::set<fs::path>& pending) {
    alignas(inotify_event) std::array<char, 16 * 1024> buffer;
    for (;;) {
      ssize_t n = ::read(inotify, buffer.data(), buffer.size());
      // The descriptor is non-blocking, so an emptied queue ends the loop here as a failed read.
      if (n <= 0)
        return true;
      for (char* p = buffer.data(); p < buffer.data() + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        // Records vary in length with the name. Stepping on before handling the event lets each
        // `continue` below move to the next one.
        p += sizeof(inotify_event) + ev->len;
        // Tested before the lookup, because an overflow event carries no valid watch descriptor.
        if (ev->mask & IN_Q_OVERFLOW) {
          // Events were lost: say everything changed and pick up folders made meanwhile.
          pending.insert(root);
          watch_tree(root, nullptr);
          continue;
        }
        if (ev->wd == root_wd && (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)))
          return false;
        auto dir = dirs.find(ev->wd);
        // Events still queued for folders dropped by `unwatch_below` end here.
        if (dir == dirs.end())
          continue;
        if (ev->mask & IN_IGNORED) {
          dirs.erase(dir);
          continue;
        }
        if (ev->len == 0)
          continue; // the folder's own events; its parent reports the same change
        std::string name(ev->name);
        bool is_dir = ev->mask & IN_ISDIR;
        // `.git` is skipped even as a plain file, whereas a plain file called `target` is
        // reported.
        if ((is_dir && is_ignored_folder_name(name)) || name == ".git")
          continue;
        fs::path path = dir->second / name;
        pending.insert(path);
        if (is_dir && (ev->mask & IN_MOVED_FROM))
          unwatch_below(path);
        if (is_dir && (ev->mask & (IN_CREATE | IN_MOVED_TO)))
          watch_tree(path, &pending);
      }
    }
  }

  void run() {
    std::set<fs::path> pending;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (;;) {
      int timeout = -1;
      if (deadline) {
        // Rounded up, as 0.4 ms left would otherwise become a timeout of 0 and spin until the
        // deadline. A late deadline is held at 0, since a negative timeout makes poll wait without
        // limit.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline -
                                                                 std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
      }
      std::array<pollfd, 2> fds{pollfd{inotify, POLLIN, 0}, pollfd{stop, POLLIN, 0}};
      int r = ::poll(fds.data(), fds.size(), timeout);
      // An interrupted wait is no failure: `revents` are still zero, so the pass goes straight to
      // the deadline check.
      if (r < 0 && errno != EINTR) {
        spdlog::error("[fs-watch] waiting for changes below {} failed: {}", root.string(),
                      std::strerror(errno));
        break;
      }
      if (fds[1].revents)
        break;
      if (r > 0 && fds[0].revents) {
        bool had = !pending.empty();
        if (!read_events(pending)) {
          spdlog::warn("[fs-watch] {} was removed or moved away; stopped watching it",
                       root.string());
          channel.send(FsEvent{FsEvent::Kind::RootLost, {root}});
          break;
        }
        // The first change of a batch sets the deadline and later ones do not move it, so steady
        // activity cannot hold back delivery. With a latency of 100 ms, changes at 0, 60 and 90 ms
        // go out together at about 100 ms.
        if (!had && !pending.empty())
          deadline = std::chrono::steady_clock::now() + latency;
      }
      if (deadline && std::chrono::steady_clock::now() >= *deadline) {
        channel.send(FsEvent{FsEvent::Kind::Changed, {pending.begin(), pending.end()}});
        pending.clear();
        deadline.reset();
      }
    }
    running = false;
  }
};

FsWatcher::FsWatcher() = default;
FsWatcher::FsWatcher(FsWatcher&&) noexcept = default;
FsWatcher& FsWatcher::operator=(FsWatcher&&) noexcept = default;
FsWatcher::~FsWatcher() = default;

bool FsWatcher::is_watching() const {
  return impl_ && impl_->running;
}

// On failure the returned watcher has no implementation, so `is_watching` is false; the reason
// goes to the log and, if given, to `error`.
FsWatcher watch_folder(App& cx, const fs::path& root, Duration latency,
                       std::function<void(const FsEvent&, App&)> f, std::string* error) {
  FsWatcher watcher;
  auto impl = std::make_shared<FsWatcher::Impl>();
  std::error_code ec;
  impl->root = fs::weakly_canonical(fs::absolute(root, ec), ec);
  impl->latency = latency;
  auto fail = [&](const std::string& why) {
    if (error)
      *error = why;
    spdlog::warn("[fs-watch] cannot watch {}: {}", root.string(), why);
  };
  if (!fs::is_directory(impl->root, ec)) {
    fail("not a folder");
    return watcher;
  }
  impl->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  impl->stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->inotify < 0 || impl->stop < 0) {
    fail(std::strerror(errno));
    return watcher;
  }
  impl->watch_tree(impl->root, nullptr);
  // `watch_tree` returns nothing, so the root's descriptor is looked up by path; its absence means
  // the root could not be watched.
  auto wd = std::find_if(impl->dirs.begin(), impl->dirs.end(),
                         [&](const auto& d) { return d.second == impl->root; });
  if (wd == impl->dirs.end()) {
    fail(std::strerror(errno));
    return watcher;
  }
  impl->root_wd = wd->first;
  // Set before the thread starts, or a thread that ended at once could have its false overwritten.
  impl->running = true;
  // Captures the channel, not the implementation, which owns this task and would otherwise be kept
  // alive by it.
  impl->task = cx.spawn([channel = impl->channel, f = std::move(f)](AsyncApp acx) -> Async<void> {
    while (std::optional<FsEvent> event = co_await channel.recv())
      f(*event, acx);
  });
  // A raw pointer suffices because the destructor joins the thread. An owning one would keep that
  // destructor from running while the thread waits.
  impl->thread = std::thread([raw = impl.get()] { raw->run(); });
  watcher.impl_ = std::move(impl);
  return watcher;
}

} // namespace uifw
