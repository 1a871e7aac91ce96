// The injection layers of a document: the injections query run over the main tree, each match
// turned into ranges of an injected language, each region (or each combined language) parsed
// over its ranges alone.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <set>

#include <spdlog/spdlog.h>

#include "keel/text.h"
#include "plume_component/highlighter/capture_table.h"
#include "plume_component/highlighter/highlighter.h"
#include "plume_component/highlighter/top_level.h"
#include "quoted.h"
#include "text_input.h"

namespace plume_component::highlighter::highlighter {

using plume_base::rope::Direction;
using registry::LanguageRegistry;

namespace {

constexpr size_t kMaxSeparateLayers = 512;
constexpr size_t kMaxRanges = 4096;
constexpr size_t kMaxBytes = 0x80000;
std::atomic<int64_t> g_layer_parse_us{20'000};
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
    auto query = shared_highlights_query(config->grammar, *config->highlights);
    if (!query) {
      spdlog::error("failed to build injection query for {}: {}", quoted(*config->name),
                    quoted(query.error().to_string()));
      return std::nullopt;
    }
    if (reuse_)
      ++reuse_->queries_built;
    queries_.emplace(*config->name, *query);
    return Resolved{config->name, std::move(*query)};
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
  return {std::move(layer.language),
          std::move(layer.query),
          std::move(layer.ranges),
          std::move(layer.tree),
          layer.combined,
          layer.edited,
          std::move(layer.pieces),
          std::move(layer.left_out)};
}

ReusableInjectionLayer ReusableInjectionLayer::copy_of(const InjectionLayer& layer) {
  return {layer.language, layer.query,  layer.ranges, layer.tree,
          layer.combined, layer.edited, layer.pieces, layer.left_out};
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

std::chrono::microseconds layer_parse_limit() {
  return std::chrono::microseconds(g_layer_parse_us.load(std::memory_order_relaxed));
}

void set_layer_parse_limit(std::chrono::microseconds limit) {
  g_layer_parse_us.store(limit.count(), std::memory_order_relaxed);
}

namespace {

// The ranges with each run of touching ones (one ends where the next starts) made one. The parser
// reads the same bytes either way, but the runtime finds the range of each position it goes back
// to by walking the list from its start: over the 4,000 touching ranges of an inline markdown
// layer whose gaps are filled, that walk is a fifth of the parse.
std::vector<TSRange> joined(const std::vector<TSRange>& ranges) {
  std::vector<TSRange> out;
  out.reserve(ranges.size());
  for (const TSRange& r : ranges) {
    if (!out.empty() && out.back().end_byte == r.start_byte) {
      out.back().end_byte = r.end_byte;
      out.back().end_point = r.end_point;
    } else {
      out.push_back(r);
    }
  }
  return out;
}

} // namespace

std::optional<InjectionLayer>
SyntaxHighlighter::parse_injection_layer(const SharedString& language, const SharedQuery& query,
                                         std::vector<TSRange> ranges, const SyntaxTree* old_tree,
                                         bool combined, const Rope& text) {
  if (ranges.empty())
    return std::nullopt;
  auto parser = LanguageRegistry::singleton().parser(*language);
  if (!parser || !ts_parser_set_language(parser->parser.get(), parser->grammar))
    return std::nullopt;
  const std::vector<TSRange> read = joined(ranges);
  if (!ts_parser_set_included_ranges(parser->parser.get(), read.data(),
                                     static_cast<uint32_t>(read.size())))
    return std::nullopt;
  text_input::RopeInput input(text, text_input::RopeInput::Clock::now() + layer_parse_limit());
  SyntaxTree tree(ts_parser_parse(
      parser->parser.get(), old_tree && *old_tree ? old_tree->raw() : nullptr, input.input()));
  if (!tree || input.ran_out())
    return std::nullopt;
  return layer_of(language, query, std::move(ranges), std::move(tree), combined);
}

namespace {

using Span = std::pair<uint32_t, uint32_t>;

// Whether a match lies in the bytes (an empty one also at either end of them).
bool reaches(const TSRange& r, const Span& span) {
  if (r.start_byte == r.end_byte)
    return r.start_byte >= span.first && r.start_byte <= span.second;
  return r.start_byte < span.second && r.end_byte > span.first;
}

// The bytes all captures of a match span.
TSRange match_range(const TSQueryMatch& match) {
  TSRange out = range_of(match.captures[0].node);
  for (uint16_t i = 1; i < match.capture_count; ++i) {
    const TSRange r = range_of(match.captures[i].node);
    if (r.start_byte < out.start_byte) {
      out.start_byte = r.start_byte;
      out.start_point = r.start_point;
    }
    if (r.end_byte > out.end_byte) {
      out.end_byte = r.end_byte;
      out.end_point = r.end_point;
    }
  }
  return out;
}

// A separate layer to parse: its language and the ranges of one match.
struct Attempt {
  Resolved resolved;
  std::vector<TSRange> ranges;
  TSRange match;
};

// A combined language's ranges: the ones its layer takes and the ones its limits turn away.
struct Combined {
  Resolved resolved;
  std::vector<InjectionPiece> pieces;
  std::vector<InjectionPiece> left_out;
};

// Applies a combined language's limits to all of its ranges, in document order (the order its
// single-node matches come in): each range is taken while the layer stays within 4096 ranges and
// 512 KiB; one that does not fit is left out with the rest of its match's ranges, and later
// matches may still fit.
void limit(Combined& c) {
  std::vector<InjectionPiece> all = std::move(c.pieces);
  all.insert(all.end(), c.left_out.begin(), c.left_out.end());
  std::stable_sort(all.begin(), all.end(), [](const InjectionPiece& a, const InjectionPiece& b) {
    return range_less(a.range, b.range);
  });
  c.pieces.clear();
  c.left_out.clear();
  std::set<std::pair<uint32_t, uint32_t>> stopped; // matches by the bytes they span
  size_t total = 0;
  for (const InjectionPiece& piece : all) {
    const std::pair span{piece.match.start_byte, piece.match.end_byte};
    bool fits = !stopped.contains(span);
    if (fits) {
      const size_t grown = saturating_add(total, piece.range.end_byte - piece.range.start_byte);
      fits = c.pieces.size() < kMaxRanges && grown <= kMaxBytes;
      if (fits)
        total = grown;
      else
        stopped.insert(span);
    }
    (fits ? c.pieces : c.left_out).push_back(piece);
  }
}

// What the injections query gives over the whole tree or over some bytes of it: the separate
// layers to attempt and every combined language's ranges, none of them limited yet. Over the
// whole tree the limit of separate layers applies as the matches come; over some bytes nothing
// is turned away, and the caller checks the limits.
struct Collected {
  std::vector<Attempt> separate;
  std::vector<Combined> combined; // in first-seen order
  // The first byte of the separate matches left past the limit; none: none was left.
  std::optional<uint32_t> capped_at;
};

Collected collect(const InjectionParseData& data, const SyntaxTree& tree, const Rope& text,
                  const std::optional<Span>& only, Resolver& resolver) {
  Collected out;
  const bool limited = !only;
  const query::Query& q = *data.injection_query;
  bool any_combined = false;
  for (uint32_t p = 0; p < q.pattern_count(); ++p)
    any_combined = any_combined || q.property(p, "injection.combined") != nullptr;
  query::QueryCursor cursor;
  // Each match in the cursor's order; false: the rest is not wanted.
  const auto take = [&](const TSQueryMatch& match) {
    if (match.capture_count == 0)
      return true;
    const query::Property* named = q.property(match.pattern_index, "injection.language");
    const bool combined = q.property(match.pattern_index, "injection.combined") != nullptr;
    if (limited && !combined && out.separate.size() >= kMaxSeparateLayers) {
      uint32_t at = match_range(match).start_byte;
      if (!any_combined) {
        // Every later match is turned away too, so the rest of the tree is not walked (in a
        // large file most of it). A match the cursor still has open lies within the node of
        // its pattern around the cursor, and no injections pattern is over the root, so the
        // top-level node holding the cursor bounds where the turned-away matches start.
        TSTreeCursor top = ts_tree_cursor_new(tree.root());
        const TSNode last = match.captures[match.capture_count - 1].node;
        if (ts_tree_cursor_goto_first_child_for_byte(&top, ts_node_start_byte(last)) >= 0)
          at = std::min(at, ts_node_start_byte(ts_tree_cursor_current_node(&top)));
        ts_tree_cursor_delete(&top);
        out.capped_at = std::min(out.capped_at.value_or(at), at);
        return false;
      }
      out.capped_at = std::min(out.capped_at.value_or(at), at);
      return true;
    }
    std::optional<std::string> name;
    if (named && named->value)
      name = *named->value;
    else if (data.language_capture_index)
      name = captured_name(match, *data.language_capture_index, text);
    if (!name)
      return true;
    const std::optional<Resolved>& resolved = resolver.resolve(*name);
    if (!resolved)
      return true;

    std::vector<TSRange> ranges;
    if (data.content_capture_index)
      for (uint16_t i = 0; i < match.capture_count; ++i) {
        const TSQueryCapture& c = match.captures[i];
        if (c.index != *data.content_capture_index)
          continue;
        const TSRange r = range_of(c.node);
        if (should_include_injection_range(*resolved->language, r, text))
          ranges.push_back(r);
      }
    if (ranges.empty())
      return true;
    std::sort(ranges.begin(), ranges.end(), range_less);
    const TSRange whole = match_range(match);

    if (combined) {
      auto it = std::find_if(out.combined.begin(), out.combined.end(), [&](const Combined& c) {
        return *c.resolved.language == *resolved->language;
      });
      if (it == out.combined.end())
        it = out.combined.insert(out.combined.end(), Combined{*resolved, {}, {}});
      for (const TSRange& r : ranges)
        it->pieces.push_back({r, whole});
      return true;
    }

    size_t total = 0;
    for (const TSRange& r : ranges)
      total = saturating_add(total, r.end_byte - r.start_byte);
    if (ranges.size() > kMaxRanges || total > kMaxBytes)
      return true;
    out.separate.push_back({*resolved, std::move(ranges), whole});
    return true;
  };
  // Over the whole tree, a walk gives the simple patterns' matches at a third of the cursor's
  // cost; over some bytes the cursor skips the rest of the tree itself.
  if (only) {
    cursor.set_byte_range(only->first, only->second);
    const auto run = [&](TSNode node) {
      cursor.exec(q, node, text);
      while (auto match = cursor.next_match())
        if (match->capture_count > 0 && !take(*match))
          return false;
      return true;
    };
    const TSNode root = tree.root();
    if (!data.injection_table || data.injection_table->tops(ts_node_symbol(root))) {
      run(root);
    } else {
      // No pattern tops the root, so its matches are its children's, one child after another.
      // From the root the cursor would step over every child before the bytes (a large file's
      // top level holds thousands); the top-level nodes at the bytes are found by descending.
      // Those touching them are run too: the cursor applies the byte range itself.
      TSTreeCursor top = ts_tree_cursor_new(root);
      if (ts_tree_cursor_goto_first_child_for_byte(&top, only->first > 0 ? only->first - 1 : 0) >=
          0) {
        do {
          const TSNode child = ts_tree_cursor_current_node(&top);
          if (ts_node_start_byte(child) > only->second || !run(child))
            break;
        } while (ts_tree_cursor_goto_next_sibling(&top));
      }
      ts_tree_cursor_delete(&top);
    }
  } else if (capture_table::for_each_match(q, data.injection_table.get(), tree.root(), text,
                                           cursor, take) == capture_table::Walk::unsure) {
    out = Collected{};
    capture_table::for_each_match(q, nullptr, tree.root(), text, cursor, take);
  }
  return out;
}

// The bytes of the new tree to query again: where it differs from the previous tree, and what
// the edits wrote, one byte wider on each side so that matches touching them are found too.
// With the previous tree's top-level nodes only the new tree's top level is walked (and the new
// tree's nodes are kept in `nodes`); without them the runtime walks both trees.
std::optional<Span> changed_bytes(const InjectionParseData& data, const SyntaxTree& tree,
                                  size_t len,
                                  std::shared_ptr<const top_level::TopLevelNodes>& nodes) {
  std::optional<Span> out = data.edited;
  const auto add = [&](const Span& r) {
    out = out ? Span(std::min(out->first, r.first), std::max(out->second, r.second)) : r;
  };
  if (data.previous_nodes) {
    auto comparison =
        top_level::Comparison::of(*data.previous_nodes, data.edits, data.previous_tree, tree);
    for (const Span& r : comparison.changed)
      add(r);
    nodes = std::move(comparison.nodes);
  } else {
    uint32_t count = 0;
    TSRange* changed = ts_tree_get_changed_ranges(data.previous_tree.raw(), tree.raw(), &count);
    for (uint32_t i = 0; i < count; ++i)
      add({changed[i].start_byte, changed[i].end_byte});
    free(changed);
  }
  if (out)
    out = Span(out->first > 0 ? out->first - 1 : 0,
               static_cast<uint32_t>(std::min<size_t>(saturating_add(out->second, 1), len)));
  return out;
}

} // namespace

std::vector<InjectionLayer> SyntaxHighlighter::compute_injection_layers(InjectionParseData data,
                                                                        const SyntaxTree& tree,
                                                                        const Rope& text,
                                                                        InjectionReuse* reuse) {
  std::vector<InjectionLayer> layers;
  if (!data.injection_query || !tree)
    return layers;

  std::map<std::string, SharedQuery, std::less<>> queries;
  for (const auto* olds : {&data.reusable_layers, &data.unparsed})
    for (const ReusableInjectionLayer& old : *olds)
      if (const std::string_view name = plume_base::text::view(old.language);
          !queries.contains(name))
        queries.emplace(std::string(name), old.query);
  Resolver resolver(queries, reuse);

  // Given the previous tree, the query runs over the changed bytes only: a match elsewhere lies
  // in a part of the tree and text that is as it was, so its layer is the old one. That holds
  // while no limit turned a match away, before or now; else the whole tree is queried.
  std::optional<Span> queried;
  Collected found;
  bool partial = false;
  // The old layers a new match gives again (the match reaches the changed bytes, its captures
  // do not): the new layer replaces them.
  std::set<std::pair<std::string, ByteSpans>> again;
  std::map<std::string, std::set<Span>, std::less<>> again_pieces;
  const auto outside_of = [&](const ReusableInjectionLayer& old) {
    return !queried || !reaches(old.pieces.front().match, *queried);
  };
  const auto given_again = [&](const ReusableInjectionLayer& old) {
    return !again.empty() &&
           again.contains(std::pair{std::string(*old.language), spans_of(old.ranges)});
  };
  // Layers without their pieces need the whole tree.
  const bool complete =
      std::all_of(data.reusable_layers.begin(), data.reusable_layers.end(),
                  [](const ReusableInjectionLayer& old) { return !old.pieces.empty(); });
  std::shared_ptr<const top_level::TopLevelNodes> nodes;
  if (data.previous_tree && complete) {
    queried = changed_bytes(data, tree, text.len(), nodes);
    if (queried)
      found = collect(data, tree, text, queried, resolver);
    partial = true;
    for (const Attempt& a : found.separate)
      again.emplace(std::string(*a.resolved.language), spans_of(a.ranges));
    for (const Combined& c : found.combined)
      for (const InjectionPiece& piece : c.pieces)
        again_pieces[*c.resolved.language].emplace(piece.range.start_byte, piece.range.end_byte);
    size_t outside = 0, inside = 0;
    for (const ReusableInjectionLayer& old : data.reusable_layers)
      if (!old.combined) {
        const bool kept = outside_of(old) && !given_again(old);
        ++(kept ? outside : inside);
      }
    if (data.capped_at) {
      // The previous computation stopped at the limit: its separate layers are the matches up
      // to `capped_at`. Changed bytes before it that give as many layers as they had leave that
      // so; any failed attempt would make the count uncertain.
      const bool before = data.failed_attempts == 0 &&
                          (!queried || queried->second <= *data.capped_at) &&
                          found.separate.size() == inside;
      // Changed bytes that reach none of the layers and give no match before it leave the
      // layers as they are: the matches up to it are the same, and every one after it is past
      // the limit as before (also when the edits removed the one at `capped_at`: the next one
      // left out starts later, so `capped_at` stays a bound below it).
      const bool past =
          queried && inside == 0 &&
          std::all_of(found.separate.begin(), found.separate.end(),
                      [&](const Attempt& a) { return a.match.start_byte >= *data.capped_at; }) &&
          std::all_of(data.reusable_layers.begin(), data.reusable_layers.end(),
                      [&](const ReusableInjectionLayer& old) {
                        return old.combined || old.pieces.front().match.start_byte < *data.capped_at;
                      });
      partial = before || past;
      if (past && !before)
        found.separate.clear();
    } else {
      partial = saturating_add(saturating_add(outside, data.failed_attempts),
                               found.separate.size()) <= kMaxSeparateLayers;
    }
    // A combined language keeps its old ranges outside the changed bytes beside the new ones, the
    // ones its limits turned away too (and those of a language whose layer was not parsed): the
    // limits then apply to them all as over the whole tree.
    const auto keep_old = [&](const ReusableInjectionLayer& old) {
      if (!partial || !old.combined)
        return;
      auto it = std::find_if(found.combined.begin(), found.combined.end(), [&](const Combined& c) {
        return *c.resolved.language == *old.language;
      });
      if (it == found.combined.end()) {
        const std::optional<Resolved>& resolved = resolver.resolve(*old.language);
        if (!resolved)
          return;
        it = found.combined.insert(found.combined.end(), Combined{*resolved, {}, {}});
      }
      const auto renewed = again_pieces.find(*old.language);
      for (const std::vector<InjectionPiece>* pieces : {&old.pieces, &old.left_out})
        for (const InjectionPiece& piece : *pieces)
          if ((!queried || !reaches(piece.match, *queried)) &&
              (renewed == again_pieces.end() ||
               !renewed->second.contains({piece.range.start_byte, piece.range.end_byte})))
            it->pieces.push_back(piece);
    };
    for (const ReusableInjectionLayer& old : data.reusable_layers)
      keep_old(old);
    for (const ReusableInjectionLayer& old : data.unparsed)
      keep_old(old);
  }
  if (!partial) {
    queried.reset();
    found = collect(data, tree, text, std::nullopt, resolver);
  }
  for (Combined& c : found.combined)
    limit(c);
  if (reuse) {
    reuse->partial = partial;
    reuse->queried = queried;
  }

  // What the previous layers offer: trees by (language, ranges) or by combined language.
  std::map<std::pair<std::string, ByteSpans>, OldTree> separate_trees;
  std::map<std::string, OldTree, std::less<>> combined_trees;
  std::vector<ReusableInjectionLayer*> outside; // kept as they are
  for (ReusableInjectionLayer& old : data.reusable_layers) {
    if (partial && !old.combined && outside_of(old) && !given_again(old)) {
      outside.push_back(&old);
      continue;
    }
    const std::string language(plume_base::text::view(old.language));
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
                         bool combined) -> InjectionLayer* {
    const bool reused = old && old->tree;
    if (reused && !old->edited && old->spans == spans_of(ranges)) {
      if (reuse) {
        ++reuse->trees;
        ++reuse->kept;
      }
      layers.push_back(layer_of(resolved.language, resolved.query, std::move(ranges),
                                std::move(old->tree), combined));
      return &layers.back();
    }
    if (auto layer = parse_injection_layer(resolved.language, resolved.query, std::move(ranges),
                                           old ? &old->tree : nullptr, combined, text)) {
      if (reuse && reused)
        ++reuse->trees;
      layers.push_back(std::move(*layer));
      return &layers.back();
    }
    return nullptr;
  };

  size_t failed = partial ? data.failed_attempts : 0;
  for (Attempt& a : found.separate) {
    const auto old = separate_trees.find(std::pair{*a.resolved.language, spans_of(a.ranges)});
    std::vector<InjectionPiece> pieces;
    pieces.reserve(a.ranges.size());
    for (const TSRange& r : a.ranges)
      pieces.push_back({r, a.match});
    if (InjectionLayer* layer = parse(a.resolved, std::move(a.ranges),
                                      old == separate_trees.end() ? nullptr : &old->second, false))
      layer->pieces = std::move(pieces);
    else
      ++failed;
  }
  for (ReusableInjectionLayer* old : outside) {
    if (reuse) {
      ++reuse->trees;
      ++reuse->kept;
    }
    InjectionLayer layer =
        layer_of(old->language, old->query, std::move(old->ranges), std::move(old->tree), false);
    layer.pieces = std::move(old->pieces);
    layers.push_back(std::move(layer));
  }
  // A combined language without a layer keeps its ranges for the next computation.
  std::vector<InjectionLayer> unparsed;
  const auto keep_unparsed = [&](Combined& c) {
    InjectionLayer kept;
    kept.language = c.resolved.language;
    kept.query = c.resolved.query;
    kept.combined = true;
    kept.pieces = std::move(c.pieces);
    kept.left_out = std::move(c.left_out);
    unparsed.push_back(std::move(kept));
  };
  for (Combined& c : found.combined) {
    if (c.pieces.empty()) {
      if (!c.left_out.empty())
        keep_unparsed(c);
      continue;
    }
    std::vector<TSRange> ranges;
    ranges.reserve(c.pieces.size());
    for (const InjectionPiece& piece : c.pieces)
      ranges.push_back(piece.range);
    std::sort(ranges.begin(), ranges.end(), range_less);
    if (*c.resolved.language == kMarkdownInline && ranges.size() > 1)
      ranges = fill_gaps(ranges);
    const auto old = combined_trees.find(*c.resolved.language);
    if (InjectionLayer* layer = parse(c.resolved, std::move(ranges),
                                      old == combined_trees.end() ? nullptr : &old->second, true)) {
      layer->pieces = std::move(c.pieces);
      layer->left_out = std::move(c.left_out);
    } else {
      keep_unparsed(c);
    }
  }
  if (reuse) {
    reuse->nodes = nodes ? std::move(nodes) : top_level::TopLevelNodes::of(tree);
    reuse->unparsed = std::move(unparsed);
    reuse->failed_attempts = failed;
    reuse->capped_at = partial ? data.capped_at : found.capped_at;
  }

  // After an edit most layers are the old ones, kept in order.
  const auto by_start = [](const InjectionLayer& a, const InjectionLayer& b) {
    return a.start_byte < b.start_byte;
  };
  if (!std::is_sorted(layers.begin(), layers.end(), by_start))
    std::stable_sort(layers.begin(), layers.end(), by_start);
  return layers;
}

} // namespace plume_component::highlighter::highlighter
