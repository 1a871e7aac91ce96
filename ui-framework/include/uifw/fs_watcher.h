// A recursive watcher of a repository folder. Changes anywhere below the folder are gathered for
// a short while after the first one and handed to the UI thread as one batch of paths, so a
// checkout or a build that touches a thousand files wakes the application once. Folders named
// ".git", "node_modules" and "target" are not watched: git's own bookkeeping and build output
// change all the time and say nothing about the user's files. A watcher whose folder is deleted
// or moved away reports that once, logs it and stops.
#pragma once

#include "uifw/app.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uifw {

struct FsEvent {
  enum class Kind : uint8_t {
    Changed,  // files or folders below the root were created, changed, removed or renamed
    RootLost, // the watched folder is gone; the watcher has stopped
  };
  Kind kind = Kind::Changed;
  // The changed paths, each once and sorted, under the root with its symbolic links resolved;
  // the root itself for RootLost. What a folder created or moved in holds is listed with it.
  std::vector<std::filesystem::path> paths;
};

// Stops watching when dropped (also when dropped from inside its own callback).
class FsWatcher {
public:
  FsWatcher();
  FsWatcher(FsWatcher&&) noexcept;
  FsWatcher& operator=(FsWatcher&&) noexcept;
  ~FsWatcher();

  bool is_watching() const;

private:
  struct Impl;
  friend FsWatcher watch_folder(App&, const std::filesystem::path&, Duration,
                                std::function<void(const FsEvent&, App&)>, std::string*);
  std::shared_ptr<Impl> impl_;
};

// Folder names below the root that are never watched.
bool is_ignored_folder_name(const std::string& name);

// Watches `root` and everything below it; f(event, App&) runs on the UI thread, `latency` after
// the first change of a burst. An unreadable root gives a watcher that is not watching, with
// `error` set.
FsWatcher watch_folder(App& cx, const std::filesystem::path& root, Duration latency,
                       std::function<void(const FsEvent&, App&)> f, std::string* error = nullptr);

} // namespace uifw
