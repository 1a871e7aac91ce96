#include "plume_component/highlighter/highlighter.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <queue>
#include <tuple>
#include <unordered_map>

#include <spdlog/spdlog.h>

#include "plume_base/utf8.h"
#include "plume_component/highlighter/capture_table.h"
#include "plume_component/highlighter/diff_lines.h"
#include "plume_component/highlighter/languages.h"
#include "quoted.h"
#include "text_input.h"

namespace plume_component::highlighter::highlighter {

using keel::Error;
using plume_base::rope::Direction;
using registry::LanguageRegistry;

// ---- Trees

void SyntaxTree::Deleter::operator()(TSTree* tree) const {
  ts_tree_delete(tree);
}

SyntaxTree::SyntaxTree(const SyntaxTree& other)
    : tree_(other.tree_ ? ts_tree_copy(other.tree_.get()) : nullptr) {}

SyntaxTree& SyntaxTree::operator=(const SyntaxTree& other) {
  if (this != &other)
    tree_.reset(other.tree_ ? ts_tree_copy(other.tree_.get()) : nullptr);
  return *this;
}

TSNode SyntaxTree::root() const {
  return ts_tree_root_node(tree_.get());
}

void SyntaxTree::edit(const TSInputEdit& edit) {
  if (tree_)
    ts_tree_edit(tree_.get(), &edit);
}

std::string SyntaxTree::sexp() const {
  if (!tree_)
    return {};
  char* s = ts_node_string(root());
  std::string out = s;
  free(s);
  return out;
}

namespace {

struct Position {
  uint32_t byte;
  TSPoint point;
};

Position edit_position(Position p, const TSInputEdit& e) {
  if (p.byte >= e.old_end_byte) {
    p.byte = e.new_end_byte + (p.byte - e.old_end_byte);
    if (p.point.row > e.old_end_point.row) {
      p.point.row = e.new_end_point.row + (p.point.row - e.old_end_point.row);
    } else {
      p.point.row = e.new_end_point.row;
      p.point.column = e.new_end_point.column + (p.point.column - e.old_end_point.column);
    }
  } else if (p.byte > e.start_byte) {
    p.byte = e.new_end_byte;
    p.point = e.new_end_point;
  }
  return p;
}

} // namespace

TSRange edit_range(TSRange range, const TSInputEdit& edit) {
  const Position start = edit_position({range.start_byte, range.start_point}, edit);
  const Position end = edit_position({range.end_byte, range.end_point}, edit);
  return TSRange{start.point, end.point, start.byte, end.byte};
}

// ---- Building

keel::Result<SyntaxHighlighter> SyntaxHighlighter::build_for_language(std::string_view language) {
  LanguageRegistry& registry = LanguageRegistry::singleton();
  const auto config = registry.language(language);
  if (!config)
    return Error::format("language {} is not registered in `LanguageRegistry`", quoted(language));
  SyntaxHighlighter h;
  h.language_ = config->name;
  h.parser_ = registry::Parser(ts_parser_new());
  if (!registry.has_parser(language))
    return h; // plain text
  if (!config->grammar) {
    h.diff_ = true; // classified line by line
    return h;
  }
  return build_for_config(*config);
}

namespace {

// A language's compiled queries, shared by every highlighter of it.
struct CompiledQueries {
  SharedQuery query;
  std::shared_ptr<const capture_table::CaptureTable> table; // none: the query alone
  SharedQuery injection_query; // none without injections
  std::shared_ptr<const capture_table::CaptureTable> injection_table;
  std::optional<uint32_t> content_capture;
  std::optional<uint32_t> language_capture;
  std::optional<std::string> injection_error; // why the injections text did not compile
};

keel::Result<CompiledQueries> compile_queries(const registry::LanguageConfig& config) {
  CompiledQueries out;
  // An injections text that does not compile leaves the language without injections, and out
  // of the query below, which would not compile either.
  std::string_view injections = *config.injections;
  if (!injections.empty()) {
    if (auto injection = query::Query::compile(config.grammar, injections)) {
      out.content_capture = injection->capture_index("injection.content");
      out.language_capture = injection->capture_index("injection.language");
      if (auto table = capture_table::CaptureTable::build(*injection, injections, config.grammar,
                                                          0, capture_table::Order::matches))
        out.injection_table =
            std::make_shared<const capture_table::CaptureTable>(std::move(*table));
      out.injection_query = std::make_shared<const query::Query>(std::move(*injection));
    } else {
      out.injection_error = injection.error().to_string();
      injections = {};
    }
  }
  // Injections first, so that their patterns (disabled below) come before the locals and
  // highlights patterns and every other capture keeps its pattern order.
  const std::string combined = std::string(injections) + *config.locals + *config.highlights;
  auto query = query::Query::compile(config.grammar, combined);
  if (!query)
    return std::move(query).error().context("new query");
  for (uint32_t p = 0; p < query->pattern_count(); ++p)
    if (query->start_byte_for_pattern(p) < injections.size())
      query->disable_pattern(p);
  if (auto table = capture_table::CaptureTable::build(*query, combined, config.grammar,
                                                      static_cast<uint32_t>(injections.size())))
    out.table = std::make_shared<const capture_table::CaptureTable>(std::move(*table));
  out.query = std::make_shared<const query::Query>(std::move(*query));
  return out;
}

// Compiling a language's queries takes 40 to 140 ms (typescript's the most), which every file
// opened paid again: they are compiled once per grammar and query texts and then shared, as
// compiled queries are never changed. Texts that fail are compiled again each time.
using QueryTexts = std::tuple<const TSLanguage*, std::string, std::string, std::string>;

template <class Compiled, class Compile>
keel::Result<Compiled> compiled_once(QueryTexts texts, Compile&& compile) {
  static std::mutex mutex;
  static std::map<QueryTexts, Compiled> compiled;
  {
    std::lock_guard lock(mutex);
    if (const auto it = compiled.find(texts); it != compiled.end())
      return it->second;
  }
  keel::Result<Compiled> built = compile();
  if (!built)
    return built;
  std::lock_guard lock(mutex);
  return compiled.try_emplace(std::move(texts), std::move(*built)).first->second;
}

keel::Result<CompiledQueries> shared_queries(const registry::LanguageConfig& config) {
  return compiled_once<CompiledQueries>(
      QueryTexts{config.grammar, *config.injections, *config.locals, *config.highlights},
      [&] { return compile_queries(config); });
}

} // namespace

keel::Result<MainQuery> main_query(const registry::LanguageConfig& config) {
  if (!config.grammar)
    return Error::format("language {} has no grammar", quoted(*config.name));
  auto queries = shared_queries(config);
  if (!queries)
    return std::move(queries).error();
  return MainQuery{std::move(queries->query), std::move(queries->table)};
}

keel::Result<SharedQuery> shared_highlights_query(const TSLanguage* grammar,
                                                  std::string_view highlights) {
  return compiled_once<SharedQuery>(
      QueryTexts{grammar, {}, {}, std::string(highlights)}, [&]() -> keel::Result<SharedQuery> {
        auto query = query::Query::compile(grammar, highlights);
        if (!query)
          return std::move(query).error();
        return SharedQuery(std::make_shared<const query::Query>(std::move(*query)));
      });
}

keel::Result<SyntaxHighlighter>
SyntaxHighlighter::build_for_config(const registry::LanguageConfig& config) {
  if (!config.grammar)
    return Error::format("language {} has no grammar", quoted(*config.name));
  SyntaxHighlighter h;
  h.language_ = config.name;
  h.parser_ = registry::Parser(ts_parser_new());
  if (!ts_parser_set_language(h.parser_.get(), config.grammar))
    return Error::format("grammar version {} not supported by the runtime",
                         ts_language_version(config.grammar))
        .context("parse set_language");
  h.grammar_ = config.grammar;
  auto queries = shared_queries(config);
  if (!queries)
    return std::move(queries).error();
  if (queries->injection_error)
    spdlog::warn("the injections query of {} does not compile, no injections: {}",
                 quoted(*config.name), *queries->injection_error);
  h.query_ = std::move(queries->query);
  h.table_ = std::move(queries->table);
  h.injection_query_ = std::move(queries->injection_query);
  h.injection_table_ = std::move(queries->injection_table);
  h.content_capture_ = queries->content_capture;
  h.language_capture_ = queries->language_capture;
  return h;
}

SyntaxHighlighter SyntaxHighlighter::make(std::string_view language) {
  auto built = build_for_language(language);
  if (built)
    return std::move(*built);
  spdlog::warn("SyntaxHighlighter init failed, fallback to use `text`, {}",
               built.error().to_string());
  return std::move(*build_for_language("text"));
}

// ---- Edits and parsing

namespace {

// The most edits the last tree's top-level nodes are kept across. Each node is moved through
// every edit when the trees are compared; past this many that costs more than the runtime's
// comparison of the two whole trees, which the next computation then makes instead.
constexpr size_t kMaxEditsForTopLevel = 64;

} // namespace

void SyntaxHighlighter::shift_layers(const TSInputEdit& edit) {
  if (top_nodes_ && !whole_ && edits_.size() < kMaxEditsForTopLevel) {
    edits_.push_back(edit);
  } else {
    top_nodes_.reset();
    edits_.clear();
  }
  // The bytes the edits wrote, as one span of the new text.
  const auto shifted = [&](uint32_t at) {
    return edit_range(TSRange{{}, {}, at, at}, edit).start_byte;
  };
  if (edited_)
    edited_ = std::pair(std::min(shifted(edited_->first), edit.start_byte),
                        std::max(shifted(edited_->second), edit.new_end_byte));
  else
    edited_ = std::pair(edit.start_byte, edit.new_end_byte);
  if (capped_at_)
    capped_at_ = shifted(*capped_at_);
  const auto shift_pieces = [&](InjectionLayer& layer) {
    for (std::vector<InjectionPiece>* pieces : {&layer.pieces, &layer.left_out})
      for (InjectionPiece& piece : *pieces) {
        piece.range = edit_range(piece.range, edit);
        piece.match = edit_range(piece.match, edit);
      }
  };
  for (InjectionLayer& layer : unparsed_)
    shift_pieces(layer);
  for (InjectionLayer& layer : layers_) {
    // A layer whose match ends before the edit stays as it is (most layers, for typing past
    // them in a large file).
    const auto before = [&](const InjectionPiece& p) { return p.match.end_byte < edit.start_byte; };
    if (layer.end_byte < edit.start_byte &&
        std::all_of(layer.pieces.begin(), layer.pieces.end(), before) &&
        std::all_of(layer.left_out.begin(), layer.left_out.end(), before))
      continue;
    layer.tree.edit(edit);
    shift_pieces(layer);
    for (TSRange& r : layer.ranges) {
      // Touching counts: text typed at a range's end joins it.
      if (edit.start_byte <= r.end_byte && edit.old_end_byte >= r.start_byte)
        layer.edited = true;
      r = edit_range(r, edit);
    }
    if (!layer.ranges.empty()) {
      layer.start_byte = layer.ranges.front().start_byte;
      layer.end_byte = layer.ranges.front().end_byte;
      for (const TSRange& r : layer.ranges) {
        layer.start_byte = std::min<size_t>(layer.start_byte, r.start_byte);
        layer.end_byte = std::max<size_t>(layer.end_byte, r.end_byte);
      }
    }
  }
}

bool SyntaxHighlighter::update_edits(std::span<const TSInputEdit> edits, const Rope& text,
                                     std::optional<std::chrono::microseconds> budget) {
  const bool same_text = text == text_;
  // The same text is done with, unless its parse did not finish: then it is parsed again.
  if (same_text && !stale_)
    return true;
  if (!grammar_) {
    text_ = text;
    return true;
  }
  const TSInputEdit whole{0, 0, static_cast<uint32_t>(text.len()), {0, 0}, {0, 0}, {0, 0}};
  std::vector<TSInputEdit> applied;
  if (!same_text && edits.empty()) {
    layers_.clear();
    unparsed_.clear();
    whole_ = true;
    applied.push_back(whole);
  } else if (!same_text) {
    applied.assign(edits.begin(), edits.end());
    for (const TSInputEdit& e : applied)
      shift_layers(e);
  }

  // The parse is always incremental: from the old tree, or from a tree of the empty text.
  SyntaxTree old = std::move(tree_);
  if (!old) {
    whole_ = true;
    const Rope nothing;
    text_input::RopeInput empty(nothing);
    old = SyntaxTree(ts_parser_parse(parser_.get(), nullptr, empty.input()));
    if (same_text) // the text was stored without a parse
      applied.assign(1, whole);
  }
  for (const TSInputEdit& e : applied)
    old.edit(e);

  // A parse that reads past the deadline is given up (see text_input.h); the parser itself
  // never halts, so no halted parse is left for the next call to resume over another text.
  std::optional<text_input::RopeInput::Clock::time_point> deadline;
  if (budget)
    deadline = text_input::RopeInput::Clock::now() + *budget;
  text_input::RopeInput input(text, deadline);
  SyntaxTree parsed(ts_parser_parse(parser_.get(), old.raw(), input.input()));
  if (!parsed || input.ran_out()) {
    tree_ = std::move(old);
    text_ = text;
    stale_ = true;
    return false;
  }
  tree_ = std::move(parsed);
  text_ = text;
  stale_ = false;
  if (injection_query_) {
    InjectionParseData data{injection_query_, {}, content_capture_, language_capture_, {}, {},
                            0, {}, {}, injection_table_, {}, {}};
    data.reusable_layers.reserve(layers_.size());
    for (InjectionLayer& layer : layers_)
      data.reusable_layers.push_back(ReusableInjectionLayer::from(std::move(layer)));
    if (!whole_) {
      data.previous_tree = std::move(old);
      data.previous_nodes = std::move(top_nodes_);
      data.edits = std::move(edits_);
      data.edited = edited_;
      data.failed_attempts = failed_attempts_;
      data.capped_at = capped_at_;
      for (InjectionLayer& layer : unparsed_)
        data.unparsed.push_back(ReusableInjectionLayer::from(std::move(layer)));
    }
    unparsed_.clear();
    InjectionReuse reuse;
    layers_ = compute_injection_layers(std::move(data), tree_, text_, &reuse);
    top_nodes_ = std::move(reuse.nodes);
    failed_attempts_ = reuse.failed_attempts;
    capped_at_ = reuse.capped_at;
    unparsed_ = std::move(reuse.unparsed);
  } else {
    layers_.clear();
    unparsed_.clear();
  }
  edits_.clear();
  edited_.reset();
  whole_ = false;
  return true;
}

void SyntaxHighlighter::edit_tree(const std::optional<TSInputEdit>& edit, const Rope& text) {
  if (edit) {
    tree_.edit(*edit);
    shift_layers(*edit);
  } else {
    layers_.clear();
    unparsed_.clear();
    whole_ = true;
  }
  text_ = text;
  stale_ = grammar_ != nullptr;
}

void SyntaxHighlighter::install_parse(SyntaxTree tree, std::vector<InjectionLayer> layers,
                                      const InjectionReuse& report) {
  tree_ = std::move(tree);
  layers_ = std::move(layers);
  stale_ = false;
  top_nodes_ = report.nodes;
  edits_.clear();
  edited_.reset();
  whole_ = false;
  failed_attempts_ = report.failed_attempts;
  capped_at_ = report.capped_at;
  unparsed_ = report.unparsed;
}

std::optional<InjectionParseData> SyntaxHighlighter::injection_parse_data() const {
  if (!injection_query_)
    return std::nullopt;
  InjectionParseData data{injection_query_, {}, content_capture_, language_capture_, {}, {},
                          0, {}, {}, injection_table_, {}, {}};
  data.reusable_layers.reserve(layers_.size());
  for (const InjectionLayer& layer : layers_)
    data.reusable_layers.push_back(ReusableInjectionLayer::copy_of(layer));
  if (!whole_) {
    data.previous_tree = tree_;
    data.previous_nodes = top_nodes_;
    data.edits = edits_;
    data.edited = edited_;
    data.failed_attempts = failed_attempts_;
    data.capped_at = capped_at_;
    for (const InjectionLayer& layer : unparsed_)
      data.unparsed.push_back(ReusableInjectionLayer::copy_of(layer));
  }
  return data;
}

// ---- Styles

namespace {

// One collected capture.
struct HighlightItem {
  std::string_view name;
  size_t start = 0;
  size_t end = 0;
};

// The captures of one layer's tree: a capture nested in one taken before it in the layer is left
// out unless its pattern allows overlap.
void collect_layer(const InjectionLayer& layer, ByteRange range, const Rope& text,
                   std::vector<HighlightItem>& items) {
  const query::Query& q = *layer.query;
  query::QueryCursor cursor;
  cursor.set_byte_range(static_cast<uint32_t>(range.start), static_cast<uint32_t>(range.end));
  cursor.exec(q, layer.tree.root(), text);
  size_t mark = 0;
  while (auto match = cursor.next_match()) {
    const bool overlap = q.property(match->pattern_index, "highlight.allow-overlap") != nullptr;
    for (uint16_t i = 0; i < match->capture_count; ++i) {
      const TSQueryCapture& c = match->captures[i];
      if (c.index >= q.capture_count())
        continue;
      const size_t start = ts_node_start_byte(c.node), end = ts_node_end_byte(c.node);
      if (!overlap) {
        if (start < mark)
          continue;
        mark = end;
      }
      items.push_back({q.capture_name(c.index), start, end});
    }
  }
}

} // namespace

// The captures of the root's children that the last `styles` call queried, each relative to its
// child's start, by the child's subtree. Edits and incremental parses keep the subtrees they did
// not reach, so after a keystroke only the children around it are queried again. The tree is a
// copy of the one the children came from: it keeps them alive, so that no other subtree can
// take one's address.
struct SyntaxHighlighter::CaptureCache {
  SyntaxTree tree;
  std::unordered_map<const void*, std::vector<HighlightItem>> children;
};

SyntaxHighlighter::SyntaxHighlighter() = default;
SyntaxHighlighter::SyntaxHighlighter(SyntaxHighlighter&&) noexcept = default;
SyntaxHighlighter& SyntaxHighlighter::operator=(SyntaxHighlighter&&) noexcept = default;
SyntaxHighlighter::~SyntaxHighlighter() = default;

namespace {

// The captures of the main tree in document order; a node captured by several patterns keeps
// the name of the first capture.
//
// A query cursor steps through every node after the range to the end of the tree before it
// reports that nothing is left, and through every child of the root before the range: the runs
// of a screenful of a large file cost as much as the whole file. So the cursor is limited at the
// range's start only and left at the first capture past its end, and a root with many children
// (the items of a large file) is queried child by child, from the first child the range reaches.
// The highlights queries have no pattern over the root itself or over several of its children,
// so a child's captures depend on its subtree and its text alone: the children that lie inside
// the range keep theirs from one call to the next. A child the range cuts is queried over the
// range only, as each call does anew.
constexpr uint32_t kChildByChild = 64;

using CaptureCache = SyntaxHighlighter::CaptureCache;

// Appends the capture, or, for the node the last one captured, that capture's name again.
void add_capture(std::vector<HighlightItem>& items, std::string_view name, size_t start,
                 size_t end) {
  if (!items.empty() && items.back().start == start && items.back().end == end)
    items.push_back({items.back().name, start, end});
  else
    items.push_back({name, start, end});
}

void collect_main(const query::Query& q, const capture_table::CaptureTable* table,
                  const SyntaxTree& tree, ByteRange range, const Rope& text,
                  std::vector<HighlightItem>& items, CaptureCache& cache) {
  query::QueryCursor cursor;
  // The node's captures from byte `from` on that start before `until`, each relative to `base`.
  // Returns false when one started at `until` or after.
  const auto captures = [&](TSNode node, uint32_t from, size_t until, size_t base,
                            std::vector<HighlightItem>& into) {
    const size_t mark = into.size();
    const auto add = [&](const TSQueryCapture& c) {
      const size_t start = ts_node_start_byte(c.node), end = ts_node_end_byte(c.node);
      if (start >= until)
        return false; // captures come by start, so none of the rest is wanted
      if (c.index < q.capture_count())
        add_capture(into, q.capture_name(c.index), start - base, end - base);
      return true;
    };
    auto walk = capture_table::for_each_capture(q, table, node, from, text, cursor, add);
    if (walk == capture_table::Walk::unsure) {
      into.resize(mark);
      walk = capture_table::for_each_capture(q, nullptr, node, from, text, cursor, add);
    }
    return walk != capture_table::Walk::stopped;
  };
  const auto start = static_cast<uint32_t>(range.start);
  const TSNode root = tree.root();
  if (ts_node_child_count(root) < kChildByChild) {
    captures(root, start, range.end, 0, items);
    return;
  }
  CaptureCache next;
  // The child's captures, relative to its start, from the cache or collected now.
  const auto captures_of = [&](TSNode child,
                               size_t child_start) -> const std::vector<HighlightItem>& {
    auto& kept = next.children[child.id];
    if (const auto old = cache.children.find(child.id); old != cache.children.end()) {
      kept = std::move(old->second);
      return kept;
    }
    captures(child, 0, SIZE_MAX, child_start, kept);
    return kept;
  };
  const auto collect_child = [&](TSNode child) {
    const size_t child_start = ts_node_start_byte(child);
    if (child_start < range.start || ts_node_end_byte(child) > range.end)
      return captures(child, start, range.end, 0, items);
    for (const HighlightItem& c : captures_of(child, child_start))
      add_capture(items, c.name, child_start + c.start, child_start + c.end);
    return true;
  };
  TSTreeCursor walk = ts_tree_cursor_new(root);
  if (ts_tree_cursor_goto_first_child_for_byte(&walk, start) >= 0) {
    do {
      const TSNode child = ts_tree_cursor_current_node(&walk);
      if (ts_node_start_byte(child) >= range.end || !collect_child(child))
        break;
    } while (ts_tree_cursor_goto_next_sibling(&walk));
  }
  ts_tree_cursor_delete(&walk);
  next.tree = tree;
  cache = std::move(next);
}

// The lines of a unified diff within the range, each one capture (context lines none).
void collect_diff(const Rope& text, ByteRange range, std::vector<HighlightItem>& items) {
  const size_t first = text.offset_to_point(range.start).row;
  const size_t last = text.offset_to_point(range.end).row;
  for (size_t row = first; row <= last; ++row) {
    const size_t start = text.line_start(row), end = text.line_end(row);
    if (const auto name = diff_lines::capture_name(text.text_in({start, end})))
      items.push_back({*name, start, end});
  }
}

void merge_into(uifw::HighlightStyle& into, const uifw::HighlightStyle& top) {
  if (top.color)
    into.color = top.color;
  if (top.font_weight)
    into.font_weight = top.font_weight;
  if (top.font_style)
    into.font_style = top.font_style;
  if (top.background_color)
    into.background_color = top.background_color;
  if (top.underline)
    into.underline = top.underline;
  if (top.strikethrough)
    into.strikethrough = top.strikethrough;
  if (top.fade_out)
    into.fade_out = top.fade_out;
}

// A range with one of the call's resolved styles (an index: a whole file has a few dozen styles
// over hundreds of thousands of ranges).
struct Styled {
  size_t start;
  size_t end;
  uint32_t style;
};

// Flattens possibly nested styled ranges into runs over `range`: where ranges overlap, the one
// opened later wins property by property. Adjacent runs of one style are joined unless the
// boundary between them is the end of a styled range.
std::vector<StyleRun> sweep(ByteRange range, const std::vector<Styled>& styled,
                            const std::vector<uifw::HighlightStyle>& styles) {
  // Where ranges open, in position order and, at one position, in list order (main-tree ranges
  // come by start, so the openings are mostly in order already); where the open ranges close,
  // nearest first and, at one position, in list order. The walk takes the closings at a position
  // before the openings there. A range closes after it opens, so its closing waits in a heap of
  // the open ones, a few deep: sorting every closing up front took 7 % of a whole file's styles.
  struct Edge {
    size_t position;
    size_t index; // into `styled`
    bool operator>(const Edge& other) const {
      return position != other.position ? position > other.position : index > other.index;
    }
  };
  std::vector<Edge> opens;
  opens.reserve(styled.size());
  for (size_t k = 0; k < styled.size(); ++k)
    opens.push_back({styled[k].start, k});
  // The layers' ranges follow the main tree's: only they are sorted, then merged in (a merge
  // keeps the earlier of equal positions first, so this is a stable sort of them all).
  const auto by_position = [](const Edge& a, const Edge& b) { return a.position < b.position; };
  const auto unsorted = std::is_sorted_until(opens.begin(), opens.end(), by_position);
  if (unsorted != opens.end()) {
    std::stable_sort(unsorted, opens.end(), by_position);
    std::inplace_merge(opens.begin(), unsorted, opens.end(), by_position);
  }
  std::priority_queue<Edge, std::vector<Edge>, std::greater<>> closes;

  std::vector<StyleRun> runs;
  runs.reserve(2 * styled.size() + 1);
  std::vector<size_t> active;
  size_t cursor = range.start;
  // The last position a styled range closed at: a run starting there is not joined to the one
  // before it (all closings at a position come before the run that starts there).
  std::optional<size_t> closed_at;
  const auto run_to = [&](size_t position) {
    if (position <= cursor)
      return;
    // Merging into the empty style gives the first one itself.
    uifw::HighlightStyle style =
        active.empty() ? uifw::HighlightStyle{} : styles[styled[active[0]].style];
    for (size_t a = 1; a < active.size(); ++a)
      merge_into(style, styles[styled[active[a]].style]);
    const bool joins = !runs.empty() && runs.back().first.end == cursor &&
                       runs.back().second == style && closed_at != cursor;
    if (joins)
      runs.back().first.end = position;
    else
      runs.push_back({ByteRange{cursor, position}, std::move(style)});
    cursor = position;
  };
  size_t o = 0;
  while (o < opens.size() || !closes.empty()) {
    const bool closing =
        !closes.empty() && (o == opens.size() || closes.top().position <= opens[o].position);
    const Edge e = closing ? closes.top() : opens[o++];
    if (closing)
      closes.pop();
    run_to(e.position);
    if (!closing) {
      active.push_back(e.index);
      closes.push({styled[e.index].end, e.index});
      continue;
    }
    closed_at = e.position;
    if (const auto it = std::find(active.begin(), active.end(), e.index); it != active.end())
      active.erase(it);
  }
  run_to(range.end);
  return runs;
}

} // namespace

std::vector<StyleRun> SyntaxHighlighter::styles(ByteRange range,
                                                const HighlightStyleResolver& resolver) const {
  const size_t len = text_.len();
  // A range end inside a character grows to the character's bounds, so no run splits one.
  const auto boundary = [&](size_t offset, Direction direction) {
    return offset < len ? text_.clip(offset, direction) : offset;
  };
  range.start = boundary(range.start, Direction::Backward);
  range.end = std::max(range.start, boundary(range.end, Direction::Forward));
  std::vector<HighlightItem> items;
  if (diff_) {
    collect_diff(text_, ByteRange{std::min(range.start, len), std::min(range.end, len)}, items);
  } else if (tree_ && query_) {
    if (!captures_)
      captures_ = std::make_unique<CaptureCache>();
    collect_main(*query_, table_.get(), tree_, range, text_, items, *captures_);
    for (const InjectionLayer& layer : layers_) {
      if (layer.end_byte <= range.start)
        continue;
      if (layer.start_byte >= range.end)
        break;
      collect_layer(layer, range, text_, items);
    }
  }

  // Item ends are clamped to the range, whose ends are character boundaries, and moved to
  // boundaries within it: the range's bytes are read once rather than the rope searched for
  // each end.
  const size_t window_start = std::min(range.start, len);
  const std::string window = text_.text_in({window_start, std::min(range.end, len)});
  const auto inside_character = [&](size_t offset) {
    return offset > window_start && offset - window_start < window.size() &&
           plume_base::utf8::is_continuation(window[offset - window_start]);
  };
  // Most captures share a few names: each is resolved once per call.
  std::vector<std::string_view> names;
  std::vector<uifw::HighlightStyle> resolved;
  const auto style_of = [&](std::string_view name) {
    for (size_t k = 0; k < names.size(); ++k)
      if (names[k].data() == name.data() && names[k].size() == name.size())
        return static_cast<uint32_t>(k);
    names.push_back(name);
    resolved.push_back(resolver.style(name).value_or(uifw::HighlightStyle{}));
    return static_cast<uint32_t>(names.size() - 1);
  };
  std::vector<Styled> styled;
  styled.reserve(items.size());
  for (const HighlightItem& item : items) {
    size_t start = std::min(std::max(item.start, range.start), len);
    size_t end = std::min(std::max(std::min(item.end, range.end), item.start), len);
    while (inside_character(start))
      --start;
    while (inside_character(end))
      ++end;
    if (start >= end)
      continue;
    styled.push_back({start, end, style_of(item.name)});
  }
  if (styled.empty())
    return {StyleRun{range, uifw::HighlightStyle{}}};
  return sweep(range, styled, resolved);
}

} // namespace plume_component::highlighter::highlighter
