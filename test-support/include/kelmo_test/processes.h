// What a test's children left running, read from /proc.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kelmo_test {

// Whether a process of process group `group` still runs (a zombie nobody reaped counts as
// ended: the container's first process may never reap it).
inline bool group_alive(pid_t group) {
  DIR* proc = ::opendir("/proc");
  if (!proc)
    return false;
  bool alive = false;
  while (dirent* e = ::readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line))
      continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
      continue;
    // After the name: state, parent, process group.
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    if (pgrp == group && state != 'Z') {
      alive = true;
      break;
    }
  }
  ::closedir(proc);
  return alive;
}

} // namespace kelmo_test
