/*
 * Compiles tree-sitter query text and runs it over a rope, applying the text predicates that
 * tree-sitter parses but leaves to its caller. Query::compile turns the predicate steps of each
 * pattern into checks and properties, stored under the pattern's index, or returns the first
 * problem with its position. QueryCursor::exec then binds a query, a node and a rope, and
 * next_match and next_capture pull raw results and pass on those whose predicates hold. A chunk
 * hint carried from check to check saves repeated rope lookups.
 */
#include "plume_component/highlighter/query.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <re2/re2.h>

#include "quoted.h"

namespace plume_component::highlighter::query {

using keel::Error;
using plume_base::rope::Rope;

namespace {

enum class Op { Eq, Match, AnyOf };

// One check on the nodes that a match holds for a capture; op and other_capture decide which of
// the remaining fields is read.
struct TextPredicate {
  Op op = Op::Eq;
  // Flips the test for each node separately: #not-any-of? with "a" and "b" fails as soon as one
  // captured node reads "a" or "b".
  bool negated = false;
  // The id tree-sitter gives the capture name, compared with captures[i].index in holds().
  uint32_t capture = 0;
  std::optional<uint32_t> other_capture; // #eq? between two captures
  std::string value;                     // #eq? with a text
  std::shared_ptr<const RE2> regex;      // #match?
  std::vector<std::string> values;       // #any-of?
};

// "line 3, column 2 (byte 40)" for a byte offset into the query text; both counted from 1.
std::string position(std::string_view source, uint32_t offset) {
  // Clamping lets an offset past the end report the end of the text. For "ab\ncd" and offset 4,
  // one newline lies before it at index 2, so the line is 2 and the column 4 - 3 + 1 = 2. Columns
  // count bytes, not characters.
  offset = std::min<uint32_t>(offset, static_cast<uint32_t>(source.size()));
  const std::string_view before = source.substr(0, offset);
  const size_t line = static_cast<size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const size_t line_start = before.rfind('\n');
  const size_t column = offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return fmt::format("line {}, column {} (byte {})", line, column, offset);
}

// The name tree-sitter points at for node type, field and capture errors.
std::string_view name_at(std::string_view source, uint32_t offset) {
  if (offset >= source.size())
    return {};
  size_t end = offset;
  while (end < source.size()) {
    const char c = source[end];
    // The cast is needed because isalnum is undefined for a negative char, which a non-ASCII byte
    // can be.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-'))
      break;
    ++end;
  }
  return source.substr(offset, end - offset);
}

Error compile_error(std::string_view source, uint32_t offset, TSQueryError error) {
  const std::string where = position(source, offset);
  const std::string name = quoted(name_at(source, offset));
  switch (error) {
  case TSQueryErrorNodeType:
    return Error::format("invalid node type {} at {}", name, where);
  case TSQueryErrorField:
    return Error::format("invalid field {} at {}", name, where);
  case TSQueryErrorCapture:
    return Error::format("invalid capture {} at {}", name, where);
  case TSQueryErrorStructure:
    return Error::format("impossible pattern structure at {}", where);
  case TSQueryErrorLanguage:
    return Error::format("grammar version not supported by the runtime at {}", where);
  default:
    return Error::format("invalid syntax at {}", where);
  }
}

// The text of [start, end) piece by piece (one piece per rope chunk), while `f` returns true.
// Returns false when `f` stopped early.
template <class F> bool for_each_piece(const Rope& text, size_t start, size_t end, F&& f) {
  // A node can end beyond the rope, so the range is clamped first; an empty range counts as
  // success without a call to f.
  end = std::min(end, text.len());
  if (start >= end)
    return true;
  size_t at = start;
  // The first chunk has to begin at start, because at counts from there. For [3, 10) and pieces of
  // 5 and 6 bytes, the first is passed whole and moves at to 8, and the second is cut to 2.
  for (std::string_view piece : text.chunks(start)) {
    if (at >= end)
      break;
    piece = piece.substr(0, end - at);
    if (!f(piece))
      return false;
    at += piece.size();
  }
  return true;
}

size_t node_start(TSNode node) {
  return ts_node_start_byte(node);
}
size_t node_end(TSNode node) {
  return ts_node_end_byte(node);
}

// The node's length within the rope. In a text of 100 bytes a node [90, 120) counts 10, and a node
// [110, 120) counts 0 instead of wrapping below zero.
size_t clipped_len(const Rope& text, TSNode node) {
  const size_t end = std::min(node_end(node), text.len());
  return end > node_start(node) ? end - node_start(node) : 0;
}

using ChunkHint = Query::ChunkHint;

// The chunk that holds the offset: the hint's when it does, else the rope's (then the hint).
const ChunkHint& chunk_of(const Rope& text, size_t offset, ChunkHint& hint) {
  // The test against hint.start comes before the subtraction, which would wrap for an earlier
  // offset. The hint must come from this same text, and the returned reference is the hint itself,
  // so the next lookup may overwrite it.
  if (hint.text.empty() || offset < hint.start || offset - hint.start >= hint.text.size())
    hint = text.chunk_at(offset);
  return hint;
}

bool node_equals(const Rope& text, TSNode node, std::string_view value, ChunkHint& hint) {
  const size_t len = clipped_len(text, node);
  // Unequal lengths settle the answer without reading any text, and the piecewise comparison below
  // relies on equal ones.
  if (len != value.size())
    return false;
  if (len == 0)
    return true;
  const size_t start = node_start(node);
  const ChunkHint& chunk = chunk_of(text, start, hint);
  // Both ends are checked because a node can run on into the next chunk; only a node wholly inside
  // this one can be compared as a single view.
  if (start >= chunk.start && start - chunk.start + len <= chunk.text.size())
    return chunk.text.substr(start - chunk.start, len) == value;
  // Each piece is matched against the front of value, which is then cut off. "return" split as
  // "ret" and "urn" compares "ret", leaves "urn" in value and compares that with the second piece.
  return for_each_piece(text, node_start(node), node_end(node), [&](std::string_view piece) {
    if (value.substr(0, piece.size()) != piece)
      return false;
    value.remove_prefix(piece.size());
    return true;
  });
}

bool nodes_equal(const Rope& text, TSNode a, TSNode b) {
  if (clipped_len(text, a) != clipped_len(text, b))
    return false;
  // Walk b's pieces against a's, both straight from the rope.
  size_t b_at = node_start(b);
  // The two nodes may be split at different places. If a comes as 4 + 2 bytes and b as 3 + 3, the
  // first piece of a is compared with 3 bytes of b and then 1, and the second with the remaining
  // 2. b_at carries the place in b from one outer piece to the next.
  return for_each_piece(text, node_start(a), node_end(a), [&](std::string_view piece) {
    return for_each_piece(text, b_at, b_at + piece.size(), [&](std::string_view other) {
      const bool same = piece.substr(0, other.size()) == other;
      piece.remove_prefix(other.size());
      b_at += other.size();
      return same;
    });
  });
}

// The node's text as one view: straight into the rope when it lies in one chunk, otherwise
// joined into `scratch`.
std::string_view node_text(const Rope& text, TSNode node, std::string& scratch,
                           ChunkHint& hint) {
  // The result may point into the rope or into scratch, so it must be used before either changes
  // or goes away; another call with the same scratch may overwrite it.
  const size_t start = node_start(node);
  const size_t len = clipped_len(text, node);
  if (len == 0)
    return {};
  const ChunkHint& chunk = chunk_of(text, start, hint);
  if (start >= chunk.start && start - chunk.start + len <= chunk.text.size())
    return chunk.text.substr(start - chunk.start, len);
  scratch.clear();
  for_each_piece(text, start, start + len, [&](std::string_view piece) {
    scratch.append(piece);
    return true;
  });
  return scratch;
}

// True when no node of the match fails the check. A match with no node for p.capture, as an
// optional capture can leave it, therefore passes, whether negated or not.
bool holds(const TextPredicate& p, const TSQueryMatch& match, const Rope& text,
           ChunkHint& hint) {
  std::string scratch;
  if (p.op == Op::Eq && p.other_capture) {
    // Nodes of the two captures are compared pairwise, in match order.
    std::vector<TSNode> others;
    for (uint16_t i = 0; i < match.capture_count; ++i)
      if (match.captures[i].index == *p.other_capture)
        others.push_back(match.captures[i].node);
    size_t k = 0;
    // The loop ends when either side runs out, so with two nodes for one capture and one for the
    // other, just the first pair is compared.
    for (uint16_t i = 0; i < match.capture_count && k < others.size(); ++i) {
      if (match.captures[i].index != p.capture)
        continue;
      // A comparison result equal to negated means failure: equal texts fail #not-eq?, and
      // different texts fail #eq?.
      if (nodes_equal(text, match.captures[i].node, others[k++]) == p.negated)
        return false;
    }
    return true;
  }
  for (uint16_t i = 0; i < match.capture_count; ++i) {
    if (match.captures[i].index != p.capture)
      continue;
    const TSNode node = match.captures[i].node;
    bool result = false;
    switch (p.op) {
    case Op::Eq:
      result = node_equals(text, node, p.value, hint);
      break;
    case Op::Match:
      // PartialMatch accepts a hit anywhere in the node's text, so a pattern meant for the whole
      // text needs its own ^ and $.
      result = RE2::PartialMatch(node_text(text, node, scratch, hint), *p.regex);
      break;
    case Op::AnyOf:
      result = std::any_of(p.values.begin(), p.values.end(),
                           [&](const std::string& v) { return node_equals(text, node, v, hint); });
      break;
    }
    if (result == p.negated)
      return false;
  }
  return true;
}

} // namespace

// The element at index i of patterns_ belongs to tree-sitter's pattern i, so match.pattern_index
// finds it directly.
struct Query::Pattern {
  std::vector<TextPredicate> predicates;
  std::vector<Property> properties;
};

void Query::Deleter::operator()(TSQuery* query) const {
  ts_query_delete(query);
}

Query::Query(std::unique_ptr<TSQuery, Deleter> query, std::vector<Pattern> patterns)
    : query_(std::move(query)), patterns_(std::move(patterns)) {}
// Moving or destroying the vector of Pattern needs the complete type, so these members are
// defaulted here, after its definition, and not in the class.
Query::Query(Query&&) noexcept = default;
Query& Query::operator=(Query&&) noexcept = default;
Query::~Query() = default;

// Any bad predicate fails the whole compilation, so a Query that exists has had all its predicates
// parsed. The unique_ptr frees the tree-sitter query on each early return.
keel::Result<Query> Query::compile(const TSLanguage* grammar, std::string_view source) {
  if (!grammar)
    return Error("a query needs a grammar");
  uint32_t error_offset = 0;
  TSQueryError error = TSQueryErrorNone;
  std::unique_ptr<TSQuery, Deleter> query(ts_query_new(
      grammar, source.data(), static_cast<uint32_t>(source.size()), &error_offset, &error));
  if (!query)
    return compile_error(source, error_offset, error);

  const TSQuery* q = query.get();
  auto string_value = [q](uint32_t id) {
    uint32_t len = 0;
    const char* s = ts_query_string_value_for_id(q, id, &len);
    return std::string(s, len);
  };

  // One slot is made for every pattern, even those without predicates, to keep the indices aligned
  // with tree-sitter's.
  std::vector<Pattern> patterns(ts_query_pattern_count(q));
  for (uint32_t pattern = 0; pattern < patterns.size(); ++pattern) {
    uint32_t step_count = 0;
    const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(q, pattern, &step_count);
    const std::string where = position(source, ts_query_start_byte_for_pattern(q, pattern));
    size_t i = 0;
    while (i < step_count) {
      // One predicate: an operator name, its arguments, then a Done step.
      size_t end = i;
      while (end < step_count && steps[end].type != TSQueryPredicateStepTypeDone)
        ++end;
      // For #eq? @a "x" the steps are the name, a capture, a text and Done. With i at 0, end is 3,
      // args covers steps 1 and 2, and i moves on to 4, the start of the next predicate.
      const std::span<const TSQueryPredicateStep> args(steps + i + 1, end - i - 1);
      const std::string op = string_value(steps[i].value_id);
      i = end + 1;
      auto bad = [&](std::string_view expected) {
        return Error::format("invalid predicate #{} in the pattern at {}: expected {}", op, where,
                             expected);
      };
      auto is_capture = [&](size_t k) {
        return k < args.size() && args[k].type == TSQueryPredicateStepTypeCapture;
      };
      auto is_string = [&](size_t k) {
        return k < args.size() && args[k].type == TSQueryPredicateStepTypeString;
      };

      if (op == "eq?" || op == "not-eq?") {
        if (args.size() != 2 || !is_capture(0))
          return bad("a capture, then a capture or a text");
        TextPredicate p{.op = Op::Eq, .negated = op == "not-eq?", .capture = args[0].value_id};
        // Done steps are excluded from args, so an argument that is not a capture is a text.
        if (is_capture(1))
          p.other_capture = args[1].value_id;
        else
          p.value = string_value(args[1].value_id);
        patterns[pattern].predicates.push_back(std::move(p));
      } else if (op == "match?" || op == "not-match?") {
        if (args.size() != 2 || !is_capture(0) || !is_string(1))
          return bad("a capture and a regular expression");
        const std::string pattern_text = string_value(args[1].value_id);
        // The regex is compiled once here and reused for every match. Quiet stops RE2 from logging
        // a bad pattern, which is returned as an error instead.
        auto regex = std::make_shared<RE2>(pattern_text, RE2::Quiet);
        if (!regex->ok())
          return Error::format("invalid regular expression in #{} in the pattern at {}: {}: {}", op,
                               where, regex->error(), pattern_text);
        patterns[pattern].predicates.push_back(TextPredicate{.op = Op::Match,
                                                             .negated = op == "not-match?",
                                                             .capture = args[0].value_id,
                                                             .regex = std::move(regex)});
      } else if (op == "any-of?" || op == "not-any-of?") {
        if (args.size() < 2 || !is_capture(0))
          return bad("a capture and one or more texts");
        TextPredicate p{
            .op = Op::AnyOf, .negated = op == "not-any-of?", .capture = args[0].value_id};
        for (size_t k = 1; k < args.size(); ++k) {
          if (!is_string(k))
            return bad("a capture and one or more texts");
          p.values.push_back(string_value(args[k].value_id));
        }
        patterns[pattern].predicates.push_back(std::move(p));
      } else if (op == "set!") {
        Property property;
        size_t k = 0;
        // k moves past the optional capture, so the key and value checks below work the same with
        // or without one.
        if (is_capture(0))
          property.capture = args[k++].value_id;
        // is_string(k) comes first because it also proves that k is below args.size(), so the
        // subtractions after it cannot wrap. A lone capture with no key fails here with k at 1.
        if (!is_string(k) || args.size() - k > 2 || (args.size() - k == 2 && !is_string(k + 1)))
          return bad("an optional capture, a key and an optional value");
        property.key = string_value(args[k].value_id);
        if (args.size() - k == 2)
          property.value = string_value(args[k + 1].value_id);
        patterns[pattern].properties.push_back(std::move(property));
      } else if (op == "is?" || op == "is-not?") {
        // Property tests (such as "local") ask for scope resolution, which the highlighter
        // does not do: the pattern applies as if they held.
      } else {
        // Skipping an unknown operator would drop its condition and let the pattern match more
        // than its text asks for.
        return Error::format("unknown predicate #{} in the pattern at {}", op, where);
      }
    }
  }
  return Query(std::move(query), std::move(patterns));
}

uint32_t Query::pattern_count() const {
  return ts_query_pattern_count(query_.get());
}

uint32_t Query::capture_count() const {
  return ts_query_capture_count(query_.get());
}

// An index out of range gives an empty name. The view points into the tree-sitter query and is
// valid as long as that lives.
std::string_view Query::capture_name(uint32_t index) const {
  if (index >= capture_count())
    return {};
  uint32_t len = 0;
  const char* name = ts_query_capture_name_for_id(query_.get(), index, &len);
  return {name, len};
}

// Scans all names on each call, so a caller that needs the index often does better to keep it. The
// result can be compared with the index field of a match's captures.
std::optional<uint32_t> Query::capture_index(std::string_view name) const {
  for (uint32_t i = 0; i < capture_count(); ++i)
    if (capture_name(i) == name)
      return i;
  return std::nullopt;
}

uint32_t Query::start_byte_for_pattern(uint32_t pattern) const {
  return ts_query_start_byte_for_pattern(query_.get(), pattern);
}

// The pattern's entry in patterns_ stays, so the indices of the other patterns do not shift.
void Query::disable_pattern(uint32_t pattern) {
  ts_query_disable_pattern(query_.get(), pattern);
}

std::span<const Property> Query::properties(uint32_t pattern) const {
  if (pattern >= patterns_.size())
    return {};
  return patterns_[pattern].properties;
}

// When a pattern sets a key twice, the first wins. The pointer refers to an element owned by the
// query, so it must not outlive it; a missing key or an unknown pattern gives null.
const Property* Query::property(uint32_t pattern, std::string_view key) const {
  for (const Property& p : properties(pattern))
    if (p.key == key)
      return &p;
  return nullptr;
}

// Properties from #set! do not count, nor do #is? and #is-not?, which compile leaves unrecorded.
bool Query::has_text_predicates(uint32_t pattern) const {
  return pattern < patterns_.size() && !patterns_[pattern].predicates.empty();
}

// Starts with an empty hint on each call, so a caller checking many matches against one text gains
// by passing its own to the other overload.
bool Query::satisfies_text_predicates(const TSQueryMatch& match, const Rope& text) const {
  ChunkHint hint;
  return satisfies_text_predicates(match, text, hint);
}

bool Query::satisfies_text_predicates(const TSQueryMatch& match, const Rope& text,
                                      ChunkHint& hint) const {
  if (match.pattern_index >= patterns_.size())
    return true;
  // All predicates of the pattern must hold, and the first that fails ends the check.
  for (const TextPredicate& p : patterns_[match.pattern_index].predicates)
    if (!holds(p, match, text, hint))
      return false;
  return true;
}

void QueryCursor::Deleter::operator()(TSQueryCursor* cursor) const {
  ts_query_cursor_delete(cursor);
}

QueryCursor::QueryCursor() : cursor_(ts_query_cursor_new()) {}

void QueryCursor::set_byte_range(uint32_t start, uint32_t end) {
  ts_query_cursor_set_byte_range(cursor_.get(), start, end);
}

void QueryCursor::exec(const Query& query, TSNode node, const Rope& text) {
  // Just the addresses are kept, so the query and the rope must stay alive and in place while
  // results are pulled. The hint is cleared because it may still view a chunk of the text used
  // before.
  query_ = &query;
  text_ = &text;
  hint_ = {};
  ts_query_cursor_exec(cursor_.get(), query.raw(), node);
}

// Before the first exec there is no query, and the answer is nullopt. The captures pointer in a
// returned match belongs to the cursor, so read it before advancing again.
std::optional<TSQueryMatch> QueryCursor::next_match() {
  if (!query_)
    return std::nullopt;
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor_.get(), &match))
    if (query_->satisfies_text_predicates(match, *text_, hint_))
      return match;
  return std::nullopt;
}

// The number returned is a position in match.captures, not a capture id; the id is
// match.captures[index].index. A match with several captures can come back once for each, and its
// predicates are checked every time.
std::optional<std::pair<TSQueryMatch, uint32_t>> QueryCursor::next_capture() {
  if (!query_)
    return std::nullopt;
  TSQueryMatch match;
  uint32_t index = 0;
  while (ts_query_cursor_next_capture(cursor_.get(), &match, &index)) {
    if (query_->satisfies_text_predicates(match, *text_, hint_))
      return std::pair{match, index};
    // Drop the rest of a failed match so none of its later captures come back.
    ts_query_cursor_remove_match(cursor_.get(), match.id);
  }
  return std::nullopt;
}

} // namespace plume_component::highlighter::query
