// A file mapped read-only, and the big-endian numbers git's binary files are made of.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Where the object id `id` (20 bytes) is in one of git's sorted id tables, a pack index's or a
// commit-graph file's: `ids` holds the ids ascending, 20 bytes each, and `fanout` 256
// big-endian counts, the b-th of the ids whose first byte is at most b. None when absent.
inline std::optional<std::uint32_t> find_id(const unsigned char* fanout, const unsigned char* ids,
                                            const unsigned char* id) {
  constexpr std::size_t kIdSize = 20;
  const unsigned first = id[0];
  std::uint32_t lo = first == 0 ? 0 : be32(fanout + 4 * (first - 1));
  std::uint32_t hi = be32(fanout + 4 * first);
  if (lo >= hi)
    return std::nullopt;
  const std::uint64_t key = be64(id);
  // How the entry `i` compares with `id`.
  const auto compare = [&](std::uint32_t i) {
    const unsigned char* at = ids + std::size_t(i) * kIdSize;
    const std::uint64_t here = be64(at);
    return here != key ? (here < key ? -1 : 1) : std::memcmp(at + 8, id + 8, kIdSize - 8);
  };
  // Ids are spread evenly, so an id mostly lies a few entries from where the rest of its
  // first bytes points in its range: searching outwards from there reads a few nearby
  // entries where halving the range reads one far apart entry at each step.
  const auto rest = static_cast<unsigned __int128>(key & 0x00ffffffffffffffULL);
  const std::uint32_t guess = lo + std::uint32_t(rest * (hi - lo) >> 56);
  int c = compare(guess);
  if (c == 0)
    return guess;
  // The range [lo, hi) that holds the id when the table does.
  std::uint32_t step = 1;
  if (c < 0) {
    lo = guess + 1;
    while (step < hi - guess && (c = compare(guess + step)) < 0) {
      lo = guess + step + 1;
      step *= 2;
    }
    if (step < hi - guess) {
      if (c == 0)
        return guess + step;
      hi = guess + step;
    }
  } else {
    hi = guess;
    while (step <= guess - lo && (c = compare(guess - step)) > 0) {
      hi = guess - step;
      step *= 2;
    }
    if (step <= guess - lo) {
      if (c == 0)
        return guess - step;
      lo = guess - step + 1;
    }
  }
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    c = compare(mid);
    if (c == 0)
      return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return std::nullopt;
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
