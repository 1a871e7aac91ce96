// The captures of a highlights query over a tree, read in one walk of the tree for the patterns
// that name a node by its own symbol.
//
// The runtime's query cursor costs about three times a bare walk of the same tree, whatever the
// patterns: it weighs every pattern state against every node. Most highlights patterns are
// simple: one node by its symbol or token ("fn" @keyword, (identifier) @variable), or one node
// at the end of a chain of parents, each a child of the one above and optionally in a field
// ((call_expression function: (identifier) @function)), with text predicates on that node alone
// (#match?, #eq?, #any-of? and their negations). `CaptureTable` compiles those into a table by
// symbol; the captured node may also have to follow a sibling of a given symbol ("::" before a
// path's name). Such a pattern finishes on the node it captures and holds no capture while it waits,
// so a query cursor gives their captures node by node in document order and, on one node, by
// pattern; the walk gives them the same way.
//
// The other patterns (several captures, siblings, quantifiers, anchors) are left to the query:
// a node whose symbol one of them starts at is handed to the query cursor with its subtree, in
// place, and the walk goes on after it. A simple pattern whose chain passes through such a
// symbol is left to the query too, so that no pattern the walk applies reaches into a subtree the
// query took, nor captures its top node. The captures come out exactly as the query cursor gives
// them over the whole tree; a query with a pattern that may start at any node (a wildcard) or
// among siblings gets no table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <tree_sitter/api.h>

#include "plume_base/rope.h"
#include "plume_component/highlighter/query.h"

namespace plume_component::highlighter::capture_table {

enum class Walk {
  done,    // every capture given
  stopped, // `add` returned false
  unsure,  // the table cannot tell a node's field: what `add` was given is to be dropped and the
           // captures asked for without the table
};

using Sink = bool (*)(void* context, const TSQueryCapture& capture);

class CaptureTable;

// See for_each_capture.
Walk collect(const query::Query& query, const CaptureTable* table, TSNode node, uint32_t from,
             const plume_base::rope::Rope& text, query::QueryCursor& cursor, Sink add,
             void* context);

class CaptureTable {
public:
  // The table of `query`, compiled for `grammar` from `source`, the text it was compiled from.
  // Patterns starting before byte `first_byte` of the text are disabled in the query and left
  // out. None when a pattern outside the table could start at any node or among siblings.
  static std::optional<CaptureTable> build(const query::Query& query, std::string_view source,
                                           const TSLanguage* grammar, uint32_t first_byte = 0);

  // How many of the query's enabled patterns the table applies, and how many it leaves to the
  // query cursor.
  size_t table_patterns() const { return table_patterns_; }
  size_t query_patterns() const { return query_patterns_; }

  // One step of a pattern's chain: a node's symbol and its field in its parent (0: any).
  struct Step {
    TSSymbol symbol;
    TSFieldId field;
  };

private:
  friend Walk collect(const query::Query&, const CaptureTable*, TSNode, uint32_t,
                      const plume_base::rope::Rope&, query::QueryCursor&, Sink, void*);

  // One way a node matches a pattern of the table.
  struct Entry {
    uint32_t pattern;
    uint32_t first_step; // into `steps_`: the captured node's step, then its parents' upwards
    uint32_t step_count;
    uint32_t first_capture; // into `capture_ids_`, in the order the pattern gives them
    uint32_t capture_count;
    uint64_t earlier_sibling; // the bit of a node that must come before the captured one; 0: none
    bool predicates;          // the pattern has text predicates
  };

  std::vector<uint32_t> by_symbol_; // symbol -> its first entry; symbol + 1 -> past its last
  std::vector<Entry> entries_;      // by the captured node's symbol, then by pattern
  std::vector<Step> steps_;
  std::vector<uint32_t> capture_ids_;
  std::vector<uint8_t> to_query_;    // symbol -> such a node and its subtree go to the query
  std::vector<uint8_t> reads_field_; // symbol -> a step checks such a node's field
  std::vector<uint64_t> sibling_bit_; // symbol -> its bit as an earlier sibling; 0: none
  uint32_t sibling_symbols_ = 0;
  size_t table_patterns_ = 0;
  size_t query_patterns_ = 0;
};

// Gives `add` the captures of `query` over `node` and its subtree whose nodes end after byte
// `from`, in the order of the query cursor's captures (text predicates applied), until it
// returns false. With a table, from a walk of the tree and the query cursor over the subtrees it
// leaves to the query; without one, from the query cursor alone. `cursor` is used for the
// query's runs. The query, the tree and the text must stay unchanged during the call.
template <class F>
Walk for_each_capture(const query::Query& query, const CaptureTable* table, TSNode node,
                      uint32_t from, const plume_base::rope::Rope& text,
                      query::QueryCursor& cursor, F&& add) {
  using Fn = std::remove_reference_t<F>;
  return collect(
      query, table, node, from, text, cursor,
      [](void* context, const TSQueryCapture& capture) {
        return (*static_cast<Fn*>(context))(capture);
      },
      const_cast<void*>(static_cast<const void*>(&add)));
}

} // namespace plume_component::highlighter::capture_table
