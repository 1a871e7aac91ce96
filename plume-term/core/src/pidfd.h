// Process file descriptors: a descriptor that names one process for good, so a signal sent
// through it can never reach another process that later got the same id. glibc 2.36 has no
// usable wrappers, hence the raw system calls.
#pragma once

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace plume_term::detail {

// A close-on-exec pidfd of `pid`, or -1 with errno set (ESRCH: no such process; ENOSYS: the
// kernel has no pidfds).
inline int pidfd_open(pid_t pid) {
  return int(::syscall(SYS_pidfd_open, pid, 0));
}

// 0, or -1 with errno set (ESRCH once the process has ended and was collected).
inline int pidfd_send_signal(int pidfd, int signal) {
  return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

} // namespace plume_term::detail
