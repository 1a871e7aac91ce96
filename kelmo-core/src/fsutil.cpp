/*
 * Reads whole files into memory and replaces files or symbolic links in one step. A write goes
 * through two stages: write_temp fills a hidden temporary file beside the destination, then
 * commit_temp renames it over the destination, so a reader sees the old content or the new, but no
 * half. The stages can also be called separately, which lets a caller act between them. Failures
 * come back as errors naming the path, and the temporary file is removed on the way out.
 */
#include "kelmo_core/fsutil.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/std.h>

namespace kelmo_core::fsutil {
using keel::Result;
using keel::Error;
using keel::ok;

namespace fs = std::filesystem;

// Returns 0 at end of file, otherwise the errno of the failed read. Bytes read before a failure
// stay in `out`.
int read_to_end(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0)
      out.append(buf, static_cast<size_t>(n));
    else if (n == 0)
      return 0;
    else if (errno != EINTR)
      return errno;
  }
}

Result<std::string> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Error(std::strerror(errno)).context(fmt::format("读取 {}", path.string()));
  std::string out;
  const int err = read_to_end(fd, out);
  ::close(fd);
  if (err)
    return Error(std::strerror(err)).context(fmt::format("读取 {}", path.string()));
  return out;
}

namespace {
Error write_error(int err, std::string_view step, const fs::path& path) {
  return Error(fmt::format("{}: {}", step, std::strerror(err)))
      .context(fmt::format("写入 {}", path.string()));
}
} // namespace

// On success the caller owns the returned file and must commit or delete it. It sits in the
// destination's own directory because rename cannot cross file systems.
Result<fs::path> write_temp(const fs::path& path, std::string_view bytes,
                            const WriteOptions& options) {
  const auto fail = [&](int err, std::string_view step) { return write_error(err, step, path); };
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (options.create_parents) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec)
      return Error(ec.message()).context(fmt::format("创建 {}", parent.string()));
  }

  std::string tmpl = (parent / ("." + path.filename().string() + ".XXXXXX.tmp")).string();
  // The 4 is the length of ".tmp"; mkstemps overwrites the XXXXXX in place, so `tmpl` then holds
  // the real name.
  const int fd = ::mkstemps(tmpl.data(), 4);
  if (fd < 0)
    return fail(errno, "create temporary file");
  // `err` is taken by value before close and unlink can change errno.
  const auto abandon = [&](int err, std::string_view step) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return fail(err, step);
  };

  mode_t mode;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, hence the second call. A mask of 022 gives a new
    // file 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0)
    return abandon(errno, "chmod");

  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return abandon(errno, "write");
    }
    done += static_cast<size_t>(n);
  }
  if (options.sync && ::fsync(fd) != 0)
    return abandon(errno, "fsync");
  // Does not go through `abandon`, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    return fail(err, "close");
  }
  return fs::path(std::move(tmpl));
}

Result<void> commit_temp(const fs::path& temp, const fs::path& path) {
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return write_error(err, "rename", path);
  }
  return ok();
}

Result<void> write_atomic(const fs::path& path, std::string_view bytes,
                          const WriteOptions& options) {
  auto temp = write_temp(path, bytes, options);
  if (!temp)
    return std::move(temp).error();
  return commit_temp(*temp, path);
}

Result<void> write_symlink_atomic(const fs::path& path, const std::string_view target) {
  static std::atomic<uint64_t> counter{0};
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string link_target(target);
  for (int attempt = 0;; ++attempt) {
    const fs::path temp = parent / fmt::format(".{}.{}.{}.link", path.filename().string(),
                                               ::getpid(), counter.fetch_add(1));
    if (::symlink(link_target.c_str(), temp.c_str()) == 0)
      return commit_temp(temp, path);
    // A taken name is retried with the next counter value, 101 tries at most.
    if (errno != EEXIST || attempt == 100)
      return write_error(errno, "symlink", path);
  }
}

fs::path home_dir() {
  const char* home = ::getenv("HOME");
  return home && *home ? fs::path(home) : fs::path();
}

} // namespace kelmo_core::fsutil
