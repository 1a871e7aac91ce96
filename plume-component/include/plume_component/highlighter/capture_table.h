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
// A pattern over a node and one or two of its children ((pair key: (property_identifier) @f
// value: (arrow_function)), (line_comment (doc_comment)) @doc, (macro_invocation macro:
// (identifier) @m "!" @m)) is in the table too, whether the runtime holds its captures back
// until it matches or gives them at once: the walk looks at the node's children for it, and
// gives up (unsure) where holding back could reorder captures, where children compete for a
// step, where an extra node stands among them, or where a pattern of the second kind fails.
//
// The other patterns (several captures, siblings, quantifiers, anchors) are left to the query:
// a node whose symbol one of them starts at is handed to the query cursor with its subtree, in
// place, and the walk goes on after it. A simple pattern whose chain passes through such a
// symbol is left to the query too, so that no pattern the walk applies reaches into a subtree the
// query took, nor captures its top node. The captures come out exactly as the query cursor gives
// them over the whole tree; a query with a pattern that may start at any node (a wildcard) or
// among siblings gets no table.
//
// A table can also give a query's matches in the order of the cursor's matches (an injections
// query's): a match is reported when it finishes, so the simple patterns' come node by node and,
// on one node, from the pattern whose top node is highest first, then by pattern; nothing is held
// back for an unfinished match. So a node where a pattern left to the query starts goes to the
// query only when it has the children that pattern names (by symbol and field, down its shape):
// elsewhere that pattern cannot match, and the walk goes on inside the node. A call without a
// template string is walked, not queried, for the patterns that name a template string.
//
// When a table looks at named nodes only and the grammar makes no rule an anonymous node, the
// walk does not go into nodes without named children (markdown's inline nodes and their
// punctuation tokens, nine tenths of a document's nodes).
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
using MatchSink = bool (*)(void* context, const TSQueryMatch& match);

// Which order of the query cursor a table gives: its captures' or its matches'.
enum class Order { captures, matches };

class CaptureTable;

// See for_each_capture.
Walk collect(const query::Query& query, const CaptureTable* table, TSNode node, uint32_t from,
             const plume_base::rope::Rope& text, query::QueryCursor& cursor, Sink add,
             void* context);
// See for_each_match.
Walk collect_matches(const query::Query& query, const CaptureTable* table, TSNode node,
                     const plume_base::rope::Rope& text, query::QueryCursor& cursor,
                     MatchSink add, void* context);

class CaptureTable {
public:
  // The table of `query`, compiled for `grammar` from `source`, the text it was compiled from.
  // Patterns starting before byte `first_byte` of the text are disabled in the query and left
  // out. None when a pattern outside the table could start at any node or among siblings.
  static std::optional<CaptureTable> build(const query::Query& query, std::string_view source,
                                           const TSLanguage* grammar, uint32_t first_byte = 0,
                                           Order order = Order::captures);

  Order order() const { return order_; }

  // How many of the query's enabled patterns the table applies, and how many it leaves to the
  // query cursor.
  size_t table_patterns() const { return table_patterns_; }
  size_t query_patterns() const { return query_patterns_; }

  // Whether the top node of one of the query's patterns can be a node of `symbol`. A query with
  // a table has no pattern starting at any node or among siblings, so over a node no pattern
  // tops, the matches are those over each of its children on its own.
  bool tops(TSSymbol symbol) const { return symbol < tops_.size() && tops_[symbol] != 0; }

  // One step of a pattern's chain: a node's symbol and its field in its parent (0: any).
  struct Step {
    TSSymbol symbol;
    TSFieldId field;
  };

  // Which node of a pattern over a node and its children an entry captures: `chain` for the
  // other patterns.
  enum class Role : uint8_t { chain, top, first, second };

  // One child such a pattern asks for: one of `symbols`, in `field` (0: any).
  struct Want {
    std::vector<TSSymbol> symbols;
    TSFieldId field;
  };
  // The children such a pattern asks for, in order.
  struct Family {
    std::vector<Want> wants;
    // The runtime gives its captures as it takes them (see family_of), not when it matches.
    bool definite = false;
  };

  // One node a pattern left to the query names, as a necessary condition for a match: its
  // symbols (none: any node), its field (0: any) and the children it must have.
  struct Shape {
    std::vector<TSSymbol> symbols;
    TSFieldId field;
    std::vector<uint32_t> children; // into `shapes_`
  };

private:
  template <bool, class Emit>
  friend Walk walk_tree(const query::Query&, const CaptureTable&, TSNode, uint32_t,
                        const plume_base::rope::Rope&, Emit&&);

  // Whether `node` has the children `shape` names, each with its own.
  bool fits(const Shape& shape, TSNode node) const;
  // Whether a node of a symbol the query starts at goes to the query.
  bool to_query(TSSymbol symbol, TSNode node) const;

  // Where the families over the node of `children` (of `symbol`) find their children, appended
  // to `found`: (family, index of its first child, of its second, of the child where the
  // pattern finishes or fails (none: at the node's end), whether it matches). False when the
  // walk cannot tell. `kids` is room for the node's children.
  struct Found {
    uint32_t family;
    uint32_t first;
    uint32_t second;
    uint32_t closes;
    bool matched;
  };
  bool find_families(TSSymbol symbol, TSTreeCursor& children, std::vector<Step>& kids,
                     std::vector<Found>& found) const;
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
    uint32_t family;          // into `families_`, for a role other than `chain`
    Role role;
  };

  std::vector<uint32_t> by_symbol_; // symbol -> its first entry; symbol + 1 -> past its last
  std::vector<Entry> entries_;      // by the captured node's symbol, then by pattern
  std::vector<Step> steps_;
  std::vector<uint32_t> capture_ids_;
  std::vector<uint8_t> to_query_;    // symbol -> such a node and its subtree go to the query
  std::vector<uint8_t> tops_;        // symbol -> a pattern's top node may be of it
  std::vector<uint8_t> reads_field_; // symbol -> a step checks such a node's field
  std::vector<uint64_t> sibling_bit_; // symbol -> its bit as an earlier sibling; 0: none
  std::vector<Family> families_;
  std::vector<uint32_t> families_by_symbol_; // symbol -> its first family; symbol + 1 -> past
  std::vector<uint32_t> family_order_;       // families by their top node's symbol
  uint32_t sibling_symbols_ = 0;
  bool query_certain_ = false; // a pattern left to the query is one the runtime deems certain
  size_t table_patterns_ = 0;
  size_t query_patterns_ = 0;
  Order order_ = Order::captures;
  // No node the table looks at can lie below a node without named children (see build).
  bool skips_unnamed_ = false;
  uint64_t id_ = 0; // this table's number, for what a walk keeps across tables
  // In match order: symbol -> the shapes of the patterns left to the query that start there,
  // less those that fit only where another does (`shape_roots_` from by_symbol index to the
  // next); a symbol with a pattern of no known shape always goes to the query.
  std::vector<uint32_t> shapes_by_symbol_;
  std::vector<uint32_t> shape_roots_;
  std::vector<Shape> shapes_;
  std::vector<uint8_t> always_query_;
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

// Gives `add` the matches of `query` over `node` and its subtree that capture a node (text
// predicates applied) in the order of the query cursor's matches, until it returns false; with a
// table built in match order, from a walk of the tree and the query cursor over the nodes it
// leaves to the query. A match (its captures) is valid during the call of `add` only.
template <class F>
Walk for_each_match(const query::Query& query, const CaptureTable* table, TSNode node,
                    const plume_base::rope::Rope& text, query::QueryCursor& cursor, F&& add) {
  using Fn = std::remove_reference_t<F>;
  return collect_matches(
      query, table, node, text, cursor,
      [](void* context, const TSQueryMatch& match) {
        return (*static_cast<Fn*>(context))(match);
      },
      const_cast<void*>(static_cast<const void*>(&add)));
}

} // namespace plume_component::highlighter::capture_table
