// A file mapped read-only, and the big-endian numbers git's binary files are made of.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "keel/unique_fd.h"

namespace kelmo_core::mapped_file {

inline std::uint32_t be32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
         std::uint32_t(p[3]);
}
inline std::uint64_t be64(const unsigned char* p) {
  return std::uint64_t(be32(p)) << 32 | be32(p + 4);
}

// A file mapped read-only for the life of the object.
class Mapping {
public:
  // None when the file cannot be opened or mapped, or is empty.
  static std::optional<Mapping> open(const std::filesystem::path& path) {
    keel::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_size <= 0)
      return std::nullopt;
    void* p = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (p == MAP_FAILED)
      return std::nullopt;
    return Mapping(static_cast<const unsigned char*>(p), std::size_t(st.st_size));
  }
  Mapping(Mapping&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(o.size_) {}
  Mapping& operator=(Mapping&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    return *this;
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (data_)
      ::munmap(const_cast<unsigned char*>(data_), size_);
  }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

private:
  Mapping(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  const unsigned char* data_;
  std::size_t size_;
};

} // namespace kelmo_core::mapped_file
