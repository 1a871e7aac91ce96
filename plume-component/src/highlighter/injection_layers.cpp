// The injection layers of a document: the injections query run over the main tree, each match
// turned into ranges of an injected language, each region (or each combined language) parsed
// over its ranges alone.
#include <algorithm>
#include <map>

#include <spdlog/spdlog.h>

#include "keel/text.h"
#include "plume_component/highlighter/highlighter.h"
#include "quoted.h"
#include "text_input.h"

namespace plume_component::highlighter::highlighter {

using plume_base::rope::Direction;
using registry::LanguageRegistry;

namespace {

constexpr size_t kMaxSeparateLayers = 512;
constexpr size_t kMaxRanges = 4096;
constexpr size_t kMaxBytes = 0x80000;
constexpr std::chrono::milliseconds kLayerParse{20};
constexpr size_t kMaxLanguageNameBytes = 64;
constexpr std::string_view kMarkdownInline = "markdown_inline";

size_t saturating_add(size_t a, size_t b) {
  return a > static_cast<size_t>(-1) - b ? static_cast<size_t>(-1) : a + b;
}

bool range_less(const TSRange& a, const TSRange& b) {
  return a.start_byte != b.start_byte ? a.start_byte < b.start_byte : a.end_byte < b.end_byte;
}

using ByteSpans = std::vector<std::pair<uint32_t, uint32_t>>;

ByteSpans spans_of(const std::vector<TSRange>& ranges) {
  ByteSpans out;
  out.reserve(ranges.size());
  for (const TSRange& r : ranges)
    out.emplace_back(r.start_byte, r.end_byte);
  return out;
}

struct CombinedRanges {
  std::vector<TSRange> ranges;
  size_t total = 0;
};

struct Resolved {
  SharedString language;
  SharedQuery query;
};

// The injected language named in the document, resolved once per computation (failures too).
class Resolver {
public:
  explicit Resolver(std::map<std::string, SharedQuery, std::less<>>& queries, InjectionReuse* reuse)
      : queries_(queries), reuse_(reuse) {}

  const std::optional<Resolved>& resolve(std::string_view name) {
    if (const auto it = cache_.find(name); it != cache_.end())
      return it->second;
    return cache_.emplace(std::string(name), lookup(name)).first->second;
  }

private:
  std::optional<Resolved> lookup(std::string_view name) {
    LanguageRegistry& registry = LanguageRegistry::singleton();
    const auto config = registry.language(name);
    if (!config)
      return std::nullopt;
    if (const auto it = queries_.find(*config->name); it != queries_.end())
      return Resolved{config->name, it->second};
    if (!config->grammar)
      return std::nullopt;
    auto query = query::Query::compile(config->grammar, *config->highlights);
    if (!query) {
      spdlog::error("failed to build injection query for {}: {}", quoted(*config->name),
                    quoted(query.error().to_string()));
      return std::nullopt;
    }
    if (reuse_)
      ++reuse_->queries_built;
    SharedQuery shared = std::make_shared<const query::Query>(std::move(*query));
    queries_.emplace(*config->name, shared);
    return Resolved{config->name, std::move(shared)};
  }

  std::map<std::string, SharedQuery, std::less<>>& queries_;
  InjectionReuse* reuse_;
  std::map<std::string, std::optional<Resolved>, std::less<>> cache_;
};

// The language a match names through its language capture: the node's text, 1 to 64 bytes on
// character boundaries, trimmed; none when blank or out of bounds.
std::optional<std::string> captured_name(const TSQueryMatch& match, uint32_t language_capture,
                                         const Rope& text) {
  for (uint16_t i = 0; i < match.capture_count; ++i) {
    const TSQueryCapture& c = match.captures[i];
    if (c.index != language_capture)
      continue;
    const size_t start = ts_node_start_byte(c.node), end = ts_node_end_byte(c.node);
    if (end <= start || end - start > kMaxLanguageNameBytes || end > text.len() ||
        !text.is_char_boundary(start) || !text.is_char_boundary(end))
      return std::nullopt;
    const std::string raw = text.text_in({start, end});
    const std::string_view trimmed = keel::text::trim(raw);
    if (trimmed.empty())
      return std::nullopt;
    return std::string(trimmed);
  }
  return std::nullopt;
}

TSRange range_of(TSNode node) {
  return TSRange{ts_node_start_point(node), ts_node_end_point(node), ts_node_start_byte(node),
                 ts_node_end_byte(node)};
}

// The inline ranges of markdown joined by the gaps between them into one span, within the
// limits of a layer; empty when the first range alone is too long.
std::vector<TSRange> fill_gaps(const std::vector<TSRange>& sorted) {
  std::vector<TSRange> out;
  const TSRange& first = sorted.front();
  size_t total = first.end_byte - first.start_byte;
  if (total > kMaxBytes)
    return out;
  out.push_back(first);
  for (size_t i = 1; i < sorted.size(); ++i) {
    const TSRange& previous = sorted[i - 1];
    const TSRange& r = sorted[i];
    std::optional<TSRange> gap;
    if (previous.end_byte < r.start_byte)
      gap = TSRange{previous.end_point, r.start_point, previous.end_byte, r.start_byte};
    const size_t added = (gap ? gap->end_byte - gap->start_byte : 0) + (r.end_byte - r.start_byte);
    if (out.size() + (gap ? 2 : 1) > kMaxRanges || saturating_add(total, added) > kMaxBytes)
      break;
    if (gap)
      out.push_back(*gap);
    out.push_back(r);
    total += added;
  }
  return out;
}

InjectionLayer layer_of(const SharedString& language, const SharedQuery& query,
                        std::vector<TSRange> ranges, SyntaxTree tree, bool combined) {
  InjectionLayer layer;
  layer.language = language;
  layer.query = query;
  layer.start_byte = ranges.front().start_byte;
  layer.end_byte = ranges.front().end_byte;
  for (const TSRange& r : ranges) {
    layer.start_byte = std::min<size_t>(layer.start_byte, r.start_byte);
    layer.end_byte = std::max<size_t>(layer.end_byte, r.end_byte);
  }
  layer.ranges = std::move(ranges);
  layer.tree = std::move(tree);
  layer.combined = combined;
  return layer;
}

// An old layer's tree, and whether an edit reached its ranges since it was parsed.
struct OldTree {
  ByteSpans spans;
  SyntaxTree tree;
  bool edited = false;
};

} // namespace

ReusableInjectionLayer ReusableInjectionLayer::from(InjectionLayer&& layer) {
  return {std::move(layer.language), std::move(layer.query), std::move(layer.ranges),
          std::move(layer.tree),     layer.combined,         layer.edited};
}

ReusableInjectionLayer ReusableInjectionLayer::copy_of(const InjectionLayer& layer) {
  return {layer.language, layer.query, layer.ranges, layer.tree, layer.combined, layer.edited};
}

bool should_include_injection_range(std::string_view language, const TSRange& range,
                                    const Rope& text) {
  if (language != kMarkdownInline)
    return true;
  const size_t start = text.clip(range.start_byte, Direction::Backward);
  const size_t end = std::max(start, text.clip(range.end_byte, Direction::Forward));
  size_t offset = start;
  for (std::string_view piece : text.chunks(start)) {
    if (offset >= end)
      break;
    piece = piece.substr(0, std::min(piece.size(), end - offset));
    if (piece.find_first_of("!$()*<>[]_`~") != std::string_view::npos)
      return true;
    offset += piece.size();
  }
  return false;
}

std::optional<InjectionLayer>
SyntaxHighlighter::parse_injection_layer(const SharedString& language, const SharedQuery& query,
                                         std::vector<TSRange> ranges, const SyntaxTree* old_tree,
                                         bool combined, const Rope& text) {
  if (ranges.empty())
    return std::nullopt;
  auto parser = LanguageRegistry::singleton().parser(*language);
  if (!parser || !ts_parser_set_language(parser->parser.get(), parser->grammar))
    return std::nullopt;
  if (!ts_parser_set_included_ranges(parser->parser.get(), ranges.data(),
                                     static_cast<uint32_t>(ranges.size())))
    return std::nullopt;
  text_input::RopeInput input(text, text_input::RopeInput::Clock::now() + kLayerParse);
  SyntaxTree tree(ts_parser_parse(
      parser->parser.get(), old_tree && *old_tree ? old_tree->raw() : nullptr, input.input()));
  if (!tree || input.ran_out())
    return std::nullopt;
  return layer_of(language, query, std::move(ranges), std::move(tree), combined);
}

std::vector<InjectionLayer> SyntaxHighlighter::compute_injection_layers(InjectionParseData data,
                                                                        const SyntaxTree& tree,
                                                                        const Rope& text,
                                                                        InjectionReuse* reuse) {
  std::vector<InjectionLayer> layers;
  if (!data.injection_query || !tree)
    return layers;

  // What the previous layers offer: trees by (language, ranges) or by combined language, and
  // every language's query.
  std::map<std::pair<std::string, ByteSpans>, OldTree> separate_trees;
  std::map<std::string, OldTree, std::less<>> combined_trees;
  std::map<std::string, SharedQuery, std::less<>> queries;
  for (ReusableInjectionLayer& old : data.reusable_layers) {
    const std::string language(plume_base::text::view(old.language));
    queries.emplace(language, old.query);
    OldTree tree{spans_of(old.ranges), std::move(old.tree), old.edited};
    if (old.combined)
      combined_trees.emplace(language, std::move(tree));
    else
      separate_trees.emplace(std::pair{language, tree.spans}, std::move(tree));
  }
  // A layer over the same ranges as an old one that no edit reached is that old layer: its tree
  // is taken over (an incremental parse would give it back, but only after parsing again every
  // node with an error, as most macro bodies have). Otherwise the old tree, if any, is re-parsed.
  const auto parse = [&](const Resolved& resolved, std::vector<TSRange> ranges, OldTree* old,
                         bool combined) {
    const bool reused = old && old->tree;
    if (reused && !old->edited && old->spans == spans_of(ranges)) {
      if (reuse) {
        ++reuse->trees;
        ++reuse->kept;
      }
      layers.push_back(layer_of(resolved.language, resolved.query, std::move(ranges),
                                std::move(old->tree), combined));
      return;
    }
    if (auto layer = parse_injection_layer(resolved.language, resolved.query, std::move(ranges),
                                           old ? &old->tree : nullptr, combined, text)) {
      if (reuse && reused)
        ++reuse->trees;
      layers.push_back(std::move(*layer));
    }
  };

  Resolver resolver(queries, reuse);
  std::vector<std::pair<Resolved, CombinedRanges>> combined_ranges; // in first-seen order
  size_t attempted = 0;

  const query::Query& q = *data.injection_query;
  query::QueryCursor cursor;
  cursor.exec(q, tree.root(), text);
  while (auto match = cursor.next_match()) {
    const query::Property* named = q.property(match->pattern_index, "injection.language");
    const bool combined = q.property(match->pattern_index, "injection.combined") != nullptr;
    if (!combined && attempted >= kMaxSeparateLayers)
      continue;
    std::optional<std::string> name;
    if (named && named->value)
      name = *named->value;
    else if (data.language_capture_index)
      name = captured_name(*match, *data.language_capture_index, text);
    if (!name)
      continue;
    const std::optional<Resolved>& resolved = resolver.resolve(*name);
    if (!resolved)
      continue;

    std::vector<TSRange> ranges;
    if (data.content_capture_index)
      for (uint16_t i = 0; i < match->capture_count; ++i) {
        const TSQueryCapture& c = match->captures[i];
        if (c.index != *data.content_capture_index)
          continue;
        const TSRange r = range_of(c.node);
        if (should_include_injection_range(*resolved->language, r, text))
          ranges.push_back(r);
      }
    if (ranges.empty())
      continue;
    std::sort(ranges.begin(), ranges.end(), range_less);

    if (combined) {
      auto it = std::find_if(combined_ranges.begin(), combined_ranges.end(), [&](const auto& c) {
        return *c.first.language == *resolved->language;
      });
      if (it == combined_ranges.end())
        it = combined_ranges.insert(combined_ranges.end(), {*resolved, {}});
      CombinedRanges& into = it->second;
      for (const TSRange& r : ranges) {
        const size_t total = saturating_add(into.total, r.end_byte - r.start_byte);
        if (into.ranges.size() >= kMaxRanges || total > kMaxBytes)
          break;
        into.ranges.push_back(r);
        into.total = total;
      }
      continue;
    }

    size_t total = 0;
    for (const TSRange& r : ranges)
      total = saturating_add(total, r.end_byte - r.start_byte);
    if (ranges.size() > kMaxRanges || total > kMaxBytes)
      continue;
    const auto old = separate_trees.find(std::pair{*resolved->language, spans_of(ranges)});
    parse(*resolved, std::move(ranges), old == separate_trees.end() ? nullptr : &old->second,
          false);
    ++attempted;
  }

  for (auto& [resolved, collected] : combined_ranges) {
    std::vector<TSRange> ranges = std::move(collected.ranges);
    std::sort(ranges.begin(), ranges.end(), range_less);
    if (*resolved.language == kMarkdownInline && ranges.size() > 1)
      ranges = fill_gaps(ranges);
    const auto old = combined_trees.find(*resolved.language);
    parse(resolved, std::move(ranges), old == combined_trees.end() ? nullptr : &old->second, true);
  }

  std::stable_sort(
      layers.begin(), layers.end(),
      [](const InjectionLayer& a, const InjectionLayer& b) { return a.start_byte < b.start_byte; });
  return layers;
}

} // namespace plume_component::highlighter::highlighter
