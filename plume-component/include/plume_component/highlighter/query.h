// Tree-sitter queries together with the predicates their patterns carry, and a cursor that
// runs them over a document held in a rope.
//
// The runtime's query cursor matches the shape of the tree only. The text predicates are
// evaluated here against the document text, read from the rope chunk by chunk:
//   (#eq? @a "text") (#eq? @a @b) (#match? @a "regex") (#any-of? @a "x" "y" ...)
// and their negations #not-eq?, #not-match?, #not-any-of?. A predicate holds for every node
// its capture took in the match (and trivially when it took none). Regular expressions use
// RE2 syntax and match anywhere in the text unless anchored.
//   (#set! key) (#set! key "value") (#set! @capture key "value")
// give properties of the pattern ("injection.language", "injection.combined",
// "highlight.allow-overlap"). #is? and #is-not? are accepted and have no effect: patterns
// that carry them apply unconditionally. Any other predicate fails the compilation, so a
// typing error in a query text shows at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "keel/result.h"
#include "plume_base/rope.h"

namespace plume_component::highlighter::query {

// One #set! of a pattern.
struct Property {
  std::string key;
  std::optional<std::string> value;
  std::optional<uint32_t> capture;
};

class Query {
public:
  // Compiles a query text for a grammar. The error says what is wrong and where: "invalid
  // node type \"foo\" at line 3, column 2 (byte 40)", or for a predicate "invalid regular
  // expression in #match? at line 9, column 1 (byte 200): missing ]: [a".
  static keel::Result<Query> compile(const TSLanguage* grammar, std::string_view source);

  Query(Query&&) noexcept;
  Query& operator=(Query&&) noexcept;
  ~Query();

  const TSQuery* raw() const { return query_.get(); }
  uint32_t pattern_count() const;
  uint32_t capture_count() const;
  std::string_view capture_name(uint32_t index) const;
  std::optional<uint32_t> capture_index(std::string_view name) const;
  // Where the pattern starts in the query text.
  uint32_t start_byte_for_pattern(uint32_t pattern) const;
  // The pattern matches nothing from now on.
  void disable_pattern(uint32_t pattern);

  // The #set! properties of a pattern, in text order.
  std::span<const Property> properties(uint32_t pattern) const;
  // The first property of the pattern with that key, or null.
  const Property* property(uint32_t pattern, std::string_view key) const;

  // Whether the pattern has text predicates (#eq?, #match?, #any-of? or a negation).
  bool has_text_predicates(uint32_t pattern) const;

  // Whether every text predicate of the match's pattern holds for the text of its nodes.
  // Safe to call from several threads at once.
  bool satisfies_text_predicates(const TSQueryMatch& match,
                                 const plume_base::rope::Rope& text) const;
  // The same, reading a node that lies in the chunk of `hint` without searching the rope, and
  // leaving there the chunk it read last: a walk of the tree reads its nodes in document order,
  // most of them from the chunk of the one before. The hint is for this text while it is
  // unchanged (empty at first).
  using ChunkHint = plume_base::rope::Rope::ChunkAt;
  bool satisfies_text_predicates(const TSQueryMatch& match, const plume_base::rope::Rope& text,
                                 ChunkHint& hint) const;

private:
  struct Pattern;
  struct Deleter {
    void operator()(TSQuery* query) const;
  };
  Query(std::unique_ptr<TSQuery, Deleter> query, std::vector<Pattern> patterns);

  std::unique_ptr<TSQuery, Deleter> query_;
  std::vector<Pattern> patterns_;
};

// Runs a query over a node and yields only the matches whose text predicates hold.
class QueryCursor {
public:
  QueryCursor();
  QueryCursor(QueryCursor&&) noexcept = default;
  QueryCursor& operator=(QueryCursor&&) noexcept = default;

  // Limits later runs to the nodes that overlap [start, end).
  void set_byte_range(uint32_t start, uint32_t end);

  // Starts a run of `query` over `node`, whose tree was parsed from `text`. The query and the
  // text must stay alive and unchanged while the run is read.
  void exec(const Query& query, TSNode node, const plume_base::rope::Rope& text);

  // The next match, in the order the runtime finishes them. Its captures stay valid until the
  // next call.
  std::optional<TSQueryMatch> next_match();

  // The next capture in document order: its match and its index among the match's captures.
  std::optional<std::pair<TSQueryMatch, uint32_t>> next_capture();

private:
  struct Deleter {
    void operator()(TSQueryCursor* cursor) const;
  };
  std::unique_ptr<TSQueryCursor, Deleter> cursor_;
  const Query* query_ = nullptr;
  const plume_base::rope::Rope* text_ = nullptr;
  Query::ChunkHint hint_;
};

} // namespace plume_component::highlighter::query
