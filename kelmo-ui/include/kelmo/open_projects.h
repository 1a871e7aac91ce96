// The projects open in the main window, kept under the preference "open_projects" so that
// the next start reopens them: {"active": n, "projects": [{"root": …, "worktree": …}]}.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace kelmo::open_projects {

struct Entry {
  std::filesystem::path root;     // the repository's main folder
  std::filesystem::path worktree; // the worktree that was current
};

struct OpenProjects {
  std::vector<Entry> projects;
  size_t active = 0; // index into `projects`
};

// The stored projects whose root is still a folder, in stored order. A missing worktree is
// the root. `active` follows its entry onto the kept list; it is 0 when absent, out of
// range, or when its own entry was dropped. A value of another shape (also a string that
// does not hold such an object) gives the empty list.
OpenProjects load();

// Stores the list and the active index; does nothing while the process takes a window
// snapshot. Failures are logged by the preferences, never reported.
void save(const std::vector<Entry>& projects, size_t active);

// Set by the GUI start-up when started with --snapshot: a snapshot run must not change
// what the next normal start reopens.
void set_snapshot_run(bool snapshot);

} // namespace kelmo::open_projects
