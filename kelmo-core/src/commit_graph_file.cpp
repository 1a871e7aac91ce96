#include "commit_graph_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "keel/text.h"
#include "kelmo_core/fsutil.h"
#include "mapped_file.h"

namespace kelmo_core::commit_graph_file {
namespace text = keel::text;
using mapped_file::be32;
using mapped_file::be64;
using mapped_file::Mapping;

namespace {

constexpr std::size_t kHashSize = GIT_OID_RAWSZ; // SHA-1 only, as libgit2 reads objects
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kChunkEntrySize = 12;
constexpr std::size_t kDataSize = kHashSize + 16; // root tree, two parents, level and time
constexpr std::uint32_t kNoParent = 0x70000000;
constexpr std::uint32_t kExtraEdges = 0x80000000; // second parent field: an octopus merge
constexpr std::uint32_t kLastEdge = 0x80000000;   // in the extra edge list: the last parent
// Times from here on stand for dates before 1970 (or after 2242): the file keeps the
// committer date unsigned in 34 bits.
constexpr std::uint64_t kLargestTrustedTime = std::uint64_t{1} << 33;

constexpr std::uint32_t chunk_id(const char (&id)[5]) {
  return std::uint32_t(std::uint8_t(id[0])) << 24 | std::uint32_t(std::uint8_t(id[1])) << 16 |
         std::uint32_t(std::uint8_t(id[2])) << 8 | std::uint32_t(std::uint8_t(id[3]));
}

} // namespace

struct CommitGraph::Layer {
  Mapping file;
  const unsigned char* fanout = nullptr; // 256 counts
  const unsigned char* ids = nullptr;    // count ids, sorted
  const unsigned char* data = nullptr;   // count records of kDataSize bytes
  const unsigned char* edges = nullptr;  // extra parents of octopus merges
  std::size_t edge_count = 0;
  std::uint32_t count = 0;
  std::uint32_t first = 0; // number of its first commit across the chain
};

namespace {

// One layer, checked: the chunks it needs are there, inside the file and large enough, and
// it names `bases` base layers whose hashes are `base_hashes` (hexadecimal).
std::optional<CommitGraph::Layer> read_layer(const std::filesystem::path& path,
                                             const std::vector<std::string>& base_hashes) {
  auto file = Mapping::open(path);
  if (!file)
    return std::nullopt;
  const unsigned char* p = file->data();
  const std::size_t size = file->size();
  if (size < kHeaderSize + kChunkEntrySize + kHashSize || std::memcmp(p, "CGPH", 4) != 0 ||
      p[4] != 1 || p[5] != 1 || p[7] != base_hashes.size())
    return std::nullopt;
  const std::size_t chunks = p[6];
  const std::size_t table_end = kHeaderSize + (chunks + 1) * kChunkEntrySize;
  if (table_end + kHashSize > size)
    return std::nullopt;
  const std::size_t data_end = size - kHashSize;

  CommitGraph::Layer layer{std::move(*file)};
  const unsigned char* base = nullptr;
  std::size_t base_size = 0, ids_size = 0, data_size = 0, fanout_size = 0;
  for (std::size_t i = 0; i < chunks; ++i) {
    const unsigned char* entry = p + kHeaderSize + i * kChunkEntrySize;
    const std::uint64_t begin = be64(entry + 4);
    const std::uint64_t end = be64(entry + kChunkEntrySize + 4);
    if (begin < table_end || begin > end || end > data_end)
      return std::nullopt;
    const unsigned char* at = p + begin;
    const std::size_t length = std::size_t(end - begin);
    switch (be32(entry)) {
    case chunk_id("OIDF"):
      layer.fanout = at;
      fanout_size = length;
      break;
    case chunk_id("OIDL"):
      layer.ids = at;
      ids_size = length;
      break;
    case chunk_id("CDAT"):
      layer.data = at;
      data_size = length;
      break;
    case chunk_id("EDGE"):
      layer.edges = at;
      layer.edge_count = length / 4;
      break;
    case chunk_id("BASE"):
      base = at;
      base_size = length;
      break;
    default:
      break; // generation data, Bloom filters: not needed here
    }
  }
  if (!layer.fanout || fanout_size < 256 * 4 || !layer.ids || !layer.data)
    return std::nullopt;
  std::uint32_t previous = 0;
  for (int b = 0; b < 256; ++b) {
    const std::uint32_t n = be32(layer.fanout + 4 * b);
    if (n < previous)
      return std::nullopt;
    previous = n;
  }
  layer.count = previous;
  if (ids_size / kHashSize < layer.count || data_size / kDataSize < layer.count)
    return std::nullopt;
  if (base_size < base_hashes.size() * kHashSize)
    return std::nullopt;
  for (std::size_t i = 0; i < base_hashes.size(); ++i) {
    char hex[2 * kHashSize];
    git_oid id;
    std::memcpy(id.id, base + i * kHashSize, kHashSize);
    git_oid_fmt(hex, &id);
    if (base_hashes[i] != std::string_view(hex, sizeof hex))
      return std::nullopt;
  }
  return layer;
}

// The hashes listed in a chain file, base layer first; none when it is unreadable or lists
// anything but hashes.
std::optional<std::vector<std::string>> read_chain(const std::filesystem::path& path) {
  auto text = fsutil::read_file(path);
  if (!text)
    return std::nullopt;
  std::vector<std::string> hashes;
  for (std::string_view line : text::lines(*text)) {
    if (line.empty())
      continue;
    if (line.size() != 2 * kHashSize ||
        line.find_first_not_of("0123456789abcdef") != std::string_view::npos)
      return std::nullopt;
    hashes.emplace_back(line);
  }
  if (hashes.empty())
    return std::nullopt;
  return hashes;
}

} // namespace

std::optional<CommitGraph> CommitGraph::open(const std::filesystem::path& common) {
  std::error_code ec;
  // A shallow repository's cut-off commits keep their parents in the files, but not in the
  // object store; reading those commits tells the truth.
  if (std::filesystem::exists(common / "shallow", ec))
    return std::nullopt;
  const std::filesystem::path info = common / "objects" / "info";
  std::vector<Layer> layers;
  if (auto single = read_layer(info / "commit-graph", {})) {
    layers.push_back(std::move(*single));
  } else {
    const std::filesystem::path folder = info / "commit-graphs";
    auto chain = read_chain(folder / "commit-graph-chain");
    if (!chain)
      return std::nullopt;
    std::vector<std::string> bases;
    for (const std::string& hash : *chain) {
      auto layer = read_layer(folder / ("graph-" + hash + ".graph"), bases);
      if (!layer)
        return std::nullopt;
      layers.push_back(std::move(*layer));
      bases.push_back(hash);
    }
  }
  std::uint64_t total = 0;
  for (Layer& layer : layers) {
    layer.first = std::uint32_t(total);
    total += layer.count;
    if (total >= kNoParent) // numbers that the parent fields cannot hold
      return std::nullopt;
  }
  return CommitGraph(std::move(layers));
}

CommitGraph::CommitGraph(std::vector<Layer> layers) : layers_(std::move(layers)) {
  for (const Layer& layer : layers_)
    size_ += layer.count;
}
CommitGraph::CommitGraph(CommitGraph&&) noexcept = default;
CommitGraph& CommitGraph::operator=(CommitGraph&&) noexcept = default;
CommitGraph::~CommitGraph() = default;

std::uint32_t CommitGraph::size() const {
  return size_;
}

const CommitGraph::Layer& CommitGraph::layer_of(std::uint32_t& pos) const {
  std::size_t i = layers_.size() - 1;
  while (pos < layers_[i].first)
    --i;
  pos -= layers_[i].first;
  return layers_[i];
}

std::optional<std::uint32_t> CommitGraph::find(const git_oid& id) const {
  for (const Layer& layer : layers_)
    if (const auto i = mapped_file::find_id(layer.fanout, layer.ids, id.id))
      return layer.first + *i;
  return std::nullopt;
}

git_oid CommitGraph::id(std::uint32_t pos) const {
  const Layer& layer = layer_of(pos);
  git_oid out;
  std::memcpy(out.id, layer.ids + std::size_t(pos) * kHashSize, kHashSize);
  return out;
}

std::optional<std::int64_t> CommitGraph::time(std::uint32_t pos) const {
  const Layer& layer = layer_of(pos);
  const unsigned char* record = layer.data + std::size_t(pos) * kDataSize + kHashSize + 8;
  const std::uint64_t time = std::uint64_t(be32(record) & 3) << 32 | be32(record + 4);
  if (time == 0 || time >= kLargestTrustedTime)
    return std::nullopt;
  return std::int64_t(time);
}

bool CommitGraph::parents(std::uint32_t pos, std::vector<std::uint32_t>& out) const {
  out.clear();
  const Layer& layer = layer_of(pos);
  const unsigned char* record = layer.data + std::size_t(pos) * kDataSize + kHashSize;
  const std::uint32_t first = be32(record);
  const std::uint32_t second = be32(record + 4);
  if (first == kNoParent)
    return second == kNoParent;
  // A layer's parents lie in it or in the layers below it.
  const std::uint32_t end = layer.first + layer.count;
  if (first >= end)
    return false;
  out.push_back(first);
  if (second == kNoParent)
    return true;
  if (!(second & kExtraEdges)) {
    out.push_back(second);
    return second < end;
  }
  for (std::size_t e = second & ~kExtraEdges;; ++e) {
    if (e >= layer.edge_count)
      return false;
    const std::uint32_t edge = be32(layer.edges + 4 * e);
    const std::uint32_t parent = edge & ~kLastEdge;
    if (parent >= end)
      return false;
    out.push_back(parent);
    if (edge & kLastEdge)
      return true;
  }
}

} // namespace kelmo_core::commit_graph_file
