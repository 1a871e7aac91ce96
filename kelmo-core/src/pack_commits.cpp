#include "pack_commits.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string_view>

#include "mapped_file.h"

namespace kelmo_core::pack_commits {
using mapped_file::be32;
using mapped_file::be64;
using mapped_file::Mapping;

namespace {

constexpr std::size_t kIdSize = GIT_OID_RAWSZ;
constexpr std::size_t kHexSize = 2 * kIdSize;
constexpr std::size_t kTrailer = 2 * kIdSize; // the pack's checksum and the index's own
constexpr std::size_t kFanoutEnd = 8 + 256 * 4;
constexpr std::size_t kPackHeader = 12;
constexpr unsigned kCommitType = 1;
constexpr std::uint32_t kLargeOffset = 0x80000000;
// Inflated first: most commits whole, so that zlib decodes them on its fast path; of a long
// message no more than its start.
constexpr std::size_t kFirstChunk = 4096;

// One pack and its index, checked to hold together.
struct Pack {
  Mapping index;
  Mapping data;
  std::uint32_t count = 0;
  const unsigned char* fanout = nullptr;
  const unsigned char* ids = nullptr;
  const unsigned char* offsets = nullptr;
  const unsigned char* large = nullptr; // 64-bit offsets
  std::size_t large_count = 0;

  // Where the object `id` begins in the pack; none when the pack does not hold it.
  std::optional<std::size_t> find(const git_oid& id) const {
    const auto i = mapped_file::find_id(fanout, ids, id.id);
    return i ? offset(*i) : std::nullopt;
  }

  std::optional<std::size_t> offset(std::uint32_t i) const {
    std::uint64_t off = be32(offsets + 4 * std::size_t(i));
    if (off & kLargeOffset) {
      const std::size_t j = off & ~kLargeOffset;
      if (j >= large_count)
        return std::nullopt;
      off = be64(large + 8 * j);
    }
    if (off < kPackHeader || off >= data.size() - kIdSize)
      return std::nullopt;
    return std::size_t(off);
  }
};

std::optional<Pack> open_pack(const std::filesystem::path& index_path) {
  auto index = Mapping::open(index_path);
  if (!index || index->size() < kFanoutEnd + kTrailer)
    return std::nullopt;
  const unsigned char* p = index->data();
  if (std::memcmp(p, "\377tOc", 4) != 0 || be32(p + 4) != 2)
    return std::nullopt;
  const unsigned char* fanout = p + 8;
  std::uint32_t previous = 0;
  for (int b = 0; b < 256; ++b) {
    const std::uint32_t n = be32(fanout + 4 * b);
    if (n < previous)
      return std::nullopt;
    previous = n;
  }
  const std::uint64_t count = previous;
  // Ids, checksums and offsets of every object, then the 64-bit offsets: a size that does
  // not come out so is an index of another hash, or damaged.
  const std::uint64_t fixed = kFanoutEnd + count * (kIdSize + 4 + 4) + kTrailer;
  if (index->size() < fixed || (index->size() - fixed) % 8 != 0)
    return std::nullopt;
  std::filesystem::path pack_path = index_path;
  pack_path.replace_extension(".pack");
  auto data = Mapping::open(pack_path);
  if (!data || data->size() < kPackHeader + kIdSize)
    return std::nullopt;
  const unsigned char* d = data->data();
  if (std::memcmp(d, "PACK", 4) != 0 || (be32(d + 4) != 2 && be32(d + 4) != 3) ||
      be32(d + 8) != count)
    return std::nullopt;
  Pack pack{std::move(*index), std::move(*data)};
  p = pack.index.data();
  pack.count = std::uint32_t(count);
  pack.fanout = p + 8;
  pack.ids = p + kFanoutEnd;
  pack.offsets = pack.ids + count * (kIdSize + 4);
  pack.large = pack.offsets + count * 4;
  pack.large_count = (pack.index.size() - fixed) / 8;
  return pack;
}

// The value of each byte as a lower-case hexadecimal digit; -1 for any other byte.
constexpr std::array<std::int8_t, 256> kHexValue = [] {
  std::array<std::int8_t, 256> v{};
  v.fill(-1);
  for (int i = 0; i < 10; ++i)
    v['0' + i] = std::int8_t(i);
  for (int i = 0; i < 6; ++i)
    v['a' + i] = std::int8_t(10 + i);
  return v;
}();

// The id written as 40 lower-case hexadecimal digits; none for any other text.
std::optional<git_oid> parse_id(std::string_view hex) {
  if (hex.size() != kHexSize)
    return std::nullopt;
  git_oid id;
  for (std::size_t i = 0; i < kIdSize; ++i) {
    const int hi = kHexValue[static_cast<unsigned char>(hex[2 * i])];
    const int lo = kHexValue[static_cast<unsigned char>(hex[2 * i + 1])];
    if (hi < 0 || lo < 0)
      return std::nullopt;
    id.id[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return id;
}

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The time of a signature line's rest after its "author " or "committer ": a name, an
// address in <>, and " <seconds> <+|-hhmm>" after the last ">"; none in any other shape.
std::optional<std::int64_t> signature_time(std::string_view line) {
  const std::size_t close = line.rfind('>');
  const std::size_t open = line.rfind('<');
  if (close == std::string_view::npos || open == std::string_view::npos || open > close)
    return std::nullopt;
  std::string_view rest = line.substr(close + 1);
  if (rest.size() < 8 || rest[0] != ' ')
    return std::nullopt;
  const std::string_view zone = rest.substr(rest.size() - 6);
  const std::string_view seconds = rest.substr(1, rest.size() - 7);
  if (zone[0] != ' ' || (zone[1] != '+' && zone[1] != '-') || !is_digits(zone.substr(2)) ||
      seconds.size() > 18 || !is_digits(seconds))
    return std::nullopt;
  std::int64_t time = 0;
  for (char c : seconds)
    time = time * 10 + (c - '0');
  return time;
}

enum class Parsed { Done, NeedMore, Unusual };

// Parses the header lines of a commit from the start of `text`, which holds all of the
// commit when `whole`: the tree, the parents, the author, the committer.
Parsed parse_header(std::string_view text, bool whole, std::vector<git_oid>& parents,
                    std::int64_t& time) {
  parents.clear();
  std::size_t pos = 0;
  // The next line without its line feed; false when it is not all there.
  const auto next_line = [&](std::string_view& line) {
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos)
      return false;
    line = text.substr(pos, nl - pos);
    pos = nl + 1;
    return true;
  };
  const Parsed short_text = whole ? Parsed::Unusual : Parsed::NeedMore;
  std::string_view line;
  if (!next_line(line))
    return short_text;
  if (!line.starts_with("tree ") || !parse_id(line.substr(5)))
    return Parsed::Unusual;
  for (;;) {
    if (!next_line(line))
      return short_text;
    if (!line.starts_with("parent "))
      break;
    const auto id = parse_id(line.substr(7));
    if (!id)
      return Parsed::Unusual;
    parents.push_back(*id);
  }
  if (!line.starts_with("author ") || !signature_time(line.substr(7)))
    return Parsed::Unusual;
  if (!next_line(line))
    return short_text;
  if (!line.starts_with("committer "))
    return Parsed::Unusual;
  const auto committed = signature_time(line.substr(10));
  if (!committed)
    return Parsed::Unusual;
  time = *committed;
  return Parsed::Done;
}

} // namespace

struct PackCommits::Impl {
  std::vector<Pack> packs;
  z_stream zs{};
  bool zs_ready = false;
  std::unique_ptr<char[]> out; // the inflated start of the commit being read
  std::size_t capacity = 0;

  ~Impl() {
    if (zs_ready)
      inflateEnd(&zs);
  }

  std::optional<std::int64_t> read(const Pack& pack, std::size_t at, std::vector<git_oid>& parents,
                                   std::string* whole_bytes) {
    const unsigned char* p = pack.data.data();
    const std::size_t end = pack.data.size() - kIdSize;
    unsigned char c = p[at++];
    const unsigned type = (c >> 4) & 7;
    std::uint64_t size = c & 15;
    for (unsigned shift = 4; c & 0x80; shift += 7) {
      if (at >= end || shift > 57)
        return std::nullopt;
      c = p[at++];
      size |= std::uint64_t(c & 0x7f) << shift;
    }
    if (type != kCommitType)
      return std::nullopt;
    if (!zs_ready) {
      if (inflateInit(&zs) != Z_OK)
        return std::nullopt;
      zs_ready = true;
    } else if (inflateReset(&zs) != Z_OK) {
      return std::nullopt;
    }
    zs.next_in = const_cast<unsigned char*>(p + at);
    zs.avail_in = unsigned(std::min<std::size_t>(end - at, UINT_MAX));
    std::size_t have = 0;
    for (std::size_t want = std::min<std::uint64_t>(size, kFirstChunk);;
         want = std::min<std::uint64_t>(size, 2 * want)) {
      if (want > capacity) {
        auto bigger = std::make_unique<char[]>(want);
        std::memcpy(bigger.get(), out.get(), have);
        out = std::move(bigger);
        capacity = want;
      }
      zs.next_out = reinterpret_cast<unsigned char*>(out.get() + have);
      zs.avail_out = unsigned(want - have);
      const int rc = inflate(&zs, Z_NO_FLUSH);
      have = want - zs.avail_out;
      // All of the object inflated, its stream's end read or not.
      const bool whole = have == size;
      if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && whole))
        return std::nullopt;
      if (rc == Z_STREAM_END && !whole)
        return std::nullopt;
      std::int64_t time = 0;
      const Parsed parsed = parse_header(std::string_view(out.get(), have), whole, parents, time);
      if (parsed == Parsed::Done) {
        if (whole_bytes) {
          if (whole)
            whole_bytes->assign(out.get(), have);
          else
            whole_bytes->clear();
        }
        return time;
      }
      if (parsed == Parsed::Unusual || whole || zs.avail_out != 0)
        return std::nullopt;
    }
  }
};

PackCommits::PackCommits(const std::filesystem::path& common) : impl_(std::make_unique<Impl>()) {
  std::error_code ec;
  if (std::filesystem::exists(common / "shallow", ec))
    return;
  std::vector<std::filesystem::path> indexes;
  for (std::filesystem::directory_iterator it(common / "objects" / "pack", ec), end;
       !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".idx")
      indexes.push_back(it->path());
  std::sort(indexes.begin(), indexes.end());
  for (const auto& path : indexes)
    if (auto pack = open_pack(path))
      impl_->packs.push_back(std::move(*pack));
}

PackCommits::PackCommits(PackCommits&&) noexcept = default;
PackCommits& PackCommits::operator=(PackCommits&&) noexcept = default;
PackCommits::~PackCommits() = default;

std::optional<std::int64_t> PackCommits::read(const git_oid& id, std::vector<git_oid>& parents,
                                              std::string* whole) {
  for (const Pack& pack : impl_->packs)
    if (auto at = pack.find(id))
      return impl_->read(pack, *at, parents, whole);
  return std::nullopt;
}

} // namespace kelmo_core::pack_commits
