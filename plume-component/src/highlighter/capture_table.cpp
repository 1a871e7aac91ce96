#include "plume_component/highlighter/capture_table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <tuple>

// The grammar's alias sequences, which the runtime's API does not read out. The header's macros
// serve generated parsers only; they go at once, so that no source built after this one in the
// same unit meets them.
#include <tree_sitter/parser.h>
#undef START_LEXER
#undef ADVANCE
#undef SKIP
#undef ACCEPT_TOKEN
#undef END_STATE
#undef SMALL_STATE
#undef STATE
#undef ACTIONS
#undef SHIFT
#undef SHIFT_REPEAT
#undef SHIFT_EXTRA
#undef REDUCE
#undef RECOVER
#undef ACCEPT_INPUT

namespace plume_component::highlighter::capture_table {

namespace {

// ---- Reading a pattern's text

// A predicate as written: its operator and the captures its arguments name.
struct Predicate {
  std::string op;
  std::vector<std::string> captures;
  bool compares_captures = false; // a capture in a later argument, as in (#eq? @a @b)
};

// One expression of a pattern.
struct Expr {
  enum class Kind { node, token, alternation, group, wildcard };
  Kind kind = Kind::node;
  std::string name;  // node: its name; token: its text
  std::string field; // as a child: its field, if written
  std::vector<Expr> items; // node: its children; alternation: the choices; group: the members
  std::vector<std::string> captures;
  bool quantified = false;
  bool supertype = false; // a node named "supertype/symbol"
  bool anchored = false;  // an anchor or a negated field among its children
  uint32_t offset = 0;    // where it starts in the pattern's text
};

// Reads one pattern in the query syntax; anything it does not know makes it fail, and the
// pattern is then left to the query.
class Reader {
public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<Expr> pattern() { return expr(); }
  const std::vector<Predicate>& predicates() const { return predicates_; }

private:
  void skip() {
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (c == ';') {
        while (i_ < text_.size() && text_[i_] != '\n')
          ++i_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++i_;
      } else {
        break;
      }
    }
  }
  bool at(char c) {
    skip();
    return i_ < text_.size() && text_[i_] == c;
  }
  bool at_predicate() {
    if (!at('('))
      return false;
    size_t j = i_ + 1;
    while (j < text_.size() && std::isspace(static_cast<unsigned char>(text_[j])))
      ++j;
    return j < text_.size() && text_[j] == '#';
  }
  static bool ident_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
           c == '?' || c == '!' || c == '/';
  }
  std::string ident() {
    skip();
    const size_t start = i_;
    while (i_ < text_.size() && ident_char(text_[i_]))
      ++i_;
    return std::string(text_.substr(start, i_ - start));
  }
  // A string literal, unescaped as the query compiler does.
  std::optional<std::string> string() {
    if (!at('"'))
      return std::nullopt;
    ++i_;
    std::string out;
    while (i_ < text_.size()) {
      const char c = text_[i_++];
      if (c == '"')
        return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= text_.size())
        return std::nullopt;
      const char e = text_[i_++];
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == '0' ? '\0' : e;
    }
    return std::nullopt;
  }
  // After "(" and at "#".
  bool predicate() {
    ++i_; // '#'
    Predicate p;
    p.op = ident();
    for (size_t arg = 0;; ++arg) {
      if (at(')')) {
        ++i_;
        predicates_.push_back(std::move(p));
        return true;
      }
      if (at('@')) {
        ++i_;
        p.captures.push_back(ident());
        if (arg > 0)
          p.compares_captures = true;
      } else if (at('"')) {
        if (!string())
          return false;
      } else if (ident().empty()) {
        return false;
      }
    }
  }
  bool suffixes(Expr& e) {
    for (;;) {
      if (at('?') || at('*') || at('+')) {
        ++i_;
        e.quantified = true;
      } else if (at('@')) {
        ++i_;
        std::string name = ident();
        if (name.empty())
          return false;
        e.captures.push_back(std::move(name));
      } else {
        return true;
      }
    }
  }
  std::optional<Expr> expr() {
    skip();
    if (i_ >= text_.size())
      return std::nullopt;
    Expr e;
    e.offset = static_cast<uint32_t>(i_);
    const char c = text_[i_];
    if (c == '"') {
      auto s = string();
      if (!s)
        return std::nullopt;
      e.kind = Expr::Kind::token;
      e.name = std::move(*s);
    } else if (c == '[') {
      ++i_;
      e.kind = Expr::Kind::alternation;
      while (!at(']')) {
        auto item = child();
        if (!item)
          return std::nullopt;
        e.items.push_back(std::move(*item));
      }
      ++i_;
    } else if (c == '(') {
      ++i_;
      if (at('(') || at('[') || at('"')) {
        e.kind = Expr::Kind::group;
        while (!at(')')) {
          if (at_predicate()) {
            ++i_;
            skip();
            if (!predicate())
              return std::nullopt;
            continue;
          }
          auto item = expr();
          if (!item)
            return std::nullopt;
          e.items.push_back(std::move(*item));
        }
        ++i_;
      } else if (!node(e)) {
        return std::nullopt;
      }
    } else if (c == '_') {
      e.kind = Expr::Kind::wildcard;
      ident();
    } else {
      return std::nullopt;
    }
    if (!suffixes(e))
      return std::nullopt;
    return e;
  }
  // A node's name and children, after "(".
  bool node(Expr& e) {
    e.name = ident();
    if (e.name.empty())
      return false;
    if (e.name == "_")
      e.kind = Expr::Kind::wildcard;
    e.supertype = e.name.find('/') != std::string::npos;
    for (;;) {
      if (at(')')) {
        ++i_;
        return true;
      }
      if (at('.')) {
        ++i_;
        e.anchored = true;
        continue;
      }
      if (at('!')) {
        ++i_;
        ident();
        e.anchored = true;
        continue;
      }
      if (at_predicate()) {
        ++i_;
        skip();
        if (!predicate())
          return false;
        continue;
      }
      auto item = child();
      if (!item)
        return false;
      e.items.push_back(std::move(*item));
    }
  }
  // An expression, after its field name if it has one.
  std::optional<Expr> child() {
    const size_t back = i_;
    std::string field = ident();
    if (field.empty() || !at(':')) {
      i_ = back;
      field.clear();
    } else {
      ++i_;
    }
    auto item = expr();
    if (item)
      item->field = std::move(field);
    return item;
  }

  std::string_view text_;
  size_t i_ = 0;
  std::vector<Predicate> predicates_;
};

// ---- Sorting patterns

// A node's symbol as the query compiler resolves its name: visible named nodes and tokens only.
std::optional<TSSymbol> symbol_of(const TSLanguage* grammar, const Expr& e) {
  if ((e.kind != Expr::Kind::node && e.kind != Expr::Kind::token) || e.supertype ||
      e.name.empty() || (e.kind == Expr::Kind::node && (e.name == "ERROR" || e.name == "MISSING")))
    return std::nullopt;
  const bool named = e.kind == Expr::Kind::node;
  const TSSymbol symbol = ts_language_symbol_for_name(
      grammar, e.name.data(), static_cast<uint32_t>(e.name.size()), named);
  if (symbol == 0 || symbol >= ts_language_symbol_count(grammar))
    return std::nullopt;
  const TSSymbolType type = ts_language_symbol_type(grammar, symbol);
  if (type != (named ? TSSymbolTypeRegular : TSSymbolTypeAnonymous))
    return std::nullopt;
  return symbol;
}

// One way a pattern of the table matches: its steps (the captured node first) and captures.
struct Chain {
  std::vector<CaptureTable::Step> steps;
  std::vector<std::string> captures;
  TSSymbol earlier_sibling = 0; // a node that must come before the captured one; 0: none
  // In a pattern over a node and its children (a family): which node the captures are on.
  CaptureTable::Role role = CaptureTable::Role::chain;
};

struct Sorted {
  enum class Kind {
    table,   // `chains`
    family,  // `chains` on the nodes of `family`
    query,   // left to the query; starts only at nodes of `roots`
    nothing, // captures nothing
    any,     // left to the query, and may start at any node or among siblings
  };
  Kind kind = Kind::any;
  std::vector<Chain> chains;
  std::vector<TSSymbol> roots;
  CaptureTable::Family family;
  bool certain = false; // the runtime deems the rest of the pattern certain at one of its steps
  // The children its top node must have for a match; none when it is not known.
  struct Shape {
    std::vector<TSSymbol> symbols;
    TSFieldId field = 0;
    std::vector<Shape> children;
  };
  std::optional<Shape> shape;
};

// What a child of a pattern's node asks of the node's children, added to `into`: nothing when
// it may be absent (quantified), may be any node (a wildcard) or names what the walk cannot tell
// (a supertype, ERROR, MISSING): a necessary condition may leave out what it cannot check.
void shape_children(const TSLanguage* grammar, const Expr& e, std::vector<Sorted::Shape>& into) {
  if (e.quantified)
    return;
  if (e.kind == Expr::Kind::group) {
    for (const Expr& member : e.items)
      shape_children(grammar, member, into);
    return;
  }
  Sorted::Shape shape;
  if (!e.field.empty()) {
    shape.field = ts_language_field_id_for_name(grammar, e.field.data(),
                                                static_cast<uint32_t>(e.field.size()));
    if (!shape.field)
      return;
  }
  if (e.kind == Expr::Kind::alternation) {
    for (const Expr& choice : e.items) {
      const auto symbol = symbol_of(grammar, choice);
      if (!symbol || choice.quantified)
        return;
      shape.symbols.push_back(*symbol);
    }
  } else if (const auto symbol = symbol_of(grammar, e)) {
    shape.symbols.push_back(*symbol);
    for (const Expr& child : e.items)
      shape_children(grammar, child, shape.children);
  } else {
    return;
  }
  into.push_back(std::move(shape));
}

// Whether every node that has the children `a` names also has those `b` names: each child `b`
// asks for is asked for by `a` at least as narrowly (among fewer symbols, in the same field or
// `b` naming none), down the children.
bool implies(const Sorted::Shape& a, const Sorted::Shape& b) {
  return std::all_of(b.children.begin(), b.children.end(), [&](const Sorted::Shape& want) {
    return std::any_of(a.children.begin(), a.children.end(), [&](const Sorted::Shape& have) {
      return (!want.field || have.field == want.field) &&
             std::all_of(have.symbols.begin(), have.symbols.end(),
                         [&](TSSymbol symbol) {
                           return std::find(want.symbols.begin(), want.symbols.end(), symbol) !=
                                  want.symbols.end();
                         }) &&
             implies(have, want);
    });
  });
}

// The member of a group holding one node and predicates, or the expression itself.
const Expr* single_member(const Expr& e) {
  if (e.kind != Expr::Kind::group)
    return &e;
  if (e.items.size() != 1 || !e.captures.empty() || e.quantified)
    return nullptr;
  return &e.items[0];
}

bool plain(const Expr& e) {
  return !e.quantified && !e.supertype && !e.anchored;
}

// The chains of a simple pattern: none when it is not one.
std::optional<std::vector<Chain>> chains_of(const TSLanguage* grammar, const Expr& top,
                                            const std::vector<Predicate>& predicates) {
  std::vector<Chain> chains;
  if (top.kind == Expr::Kind::alternation) {
    if (!plain(top))
      return std::nullopt;
    for (const Expr& choice : top.items) {
      const auto symbol = symbol_of(grammar, choice);
      if (!symbol || !plain(choice) || !choice.items.empty() || !choice.field.empty())
        return std::nullopt;
      Chain chain{{{*symbol, 0}}, choice.captures};
      chain.captures.insert(chain.captures.end(), top.captures.begin(), top.captures.end());
      chains.push_back(std::move(chain));
    }
  } else {
    // Down the chain of single children, the captures on the last one only. The last one may
    // follow a sibling that has no children, field nor capture ("::" before a path's name), and
    // may be a choice of nodes without children (["do" "end"] @keyword).
    std::vector<const Expr*> path{&top};
    TSSymbol earlier_sibling = 0;
    while (path.back()->kind != Expr::Kind::alternation && !path.back()->items.empty()) {
      const Expr& e = *path.back();
      if (!e.captures.empty())
        return std::nullopt;
      if (e.items.size() == 2 && e.items[1].items.empty()) {
        const Expr& sibling = e.items[0];
        const auto symbol = symbol_of(grammar, sibling);
        if (!symbol || !plain(sibling) || !sibling.items.empty() || !sibling.field.empty() ||
            !sibling.captures.empty())
          return std::nullopt;
        earlier_sibling = *symbol;
      } else if (e.items.size() != 1) {
        return std::nullopt;
      }
      path.push_back(&e.items.back());
    }
    const auto field_of = [&](const Expr& e) -> std::optional<TSFieldId> {
      if (e.field.empty())
        return TSFieldId{0};
      const TSFieldId field = ts_language_field_id_for_name(
          grammar, e.field.data(), static_cast<uint32_t>(e.field.size()));
      return field ? std::optional(field) : std::nullopt;
    };
    std::vector<CaptureTable::Step> parents;
    for (auto it = path.rbegin() + 1; it != path.rend(); ++it) {
      const auto symbol = symbol_of(grammar, **it);
      const auto field = field_of(**it);
      if (!symbol || !field || !plain(**it))
        return std::nullopt;
      parents.push_back({*symbol, *field});
    }
    const Expr& last = *path.back();
    const auto field = field_of(last);
    if (!field || !plain(last))
      return std::nullopt;
    std::vector<const Expr*> choices;
    if (last.kind == Expr::Kind::alternation) {
      for (const Expr& choice : last.items) {
        if (!plain(choice) || !choice.items.empty() || !choice.field.empty())
          return std::nullopt;
        choices.push_back(&choice);
      }
    } else {
      choices.push_back(&last);
    }
    for (const Expr* choice : choices) {
      const auto symbol = symbol_of(grammar, *choice);
      if (!symbol)
        return std::nullopt;
      Chain chain{{{*symbol, *field}}, choice->captures, earlier_sibling};
      if (choice != &last)
        chain.captures.insert(chain.captures.end(), last.captures.begin(), last.captures.end());
      chain.steps.insert(chain.steps.end(), parents.begin(), parents.end());
      chains.push_back(std::move(chain));
    }
  }
  for (const Chain& chain : chains) {
    // The runtime keeps three captures of one node per pattern.
    if (chain.captures.size() > 3)
      return std::nullopt;
    for (const Predicate& p : predicates) {
      if (p.compares_captures)
        return std::nullopt;
      for (const std::string& name : p.captures)
        if (std::find(chain.captures.begin(), chain.captures.end(), name) == chain.captures.end())
          return std::nullopt;
    }
  }
  return chains;
}

// Every expression of a pattern, the pattern's own first.
void all_exprs(const Expr& e, std::vector<const Expr*>& out) {
  out.push_back(&e);
  for (const Expr& item : e.items)
    all_exprs(item, out);
}

// A pattern over a node and one or two of its children, in that order, each child a node or a
// choice of nodes without children; the first child may instead head a chain of single children
// down to the captured node when neither the top node nor the second child is captured:
//   (pair key: (property_identifier) @function.method value: [(function_expression) ...])
//   (line_comment (doc_comment)) @comment.doc
//   (assignment_expression left: (member_expression property: (property_identifier) @f) right: ...)
// The query cursor holds a capture of such a pattern back until the pattern finishes or fails
// (the walk checks the order, see walk_tree), unless the runtime deems the rest of the pattern
// certain at the step after the capture: then it gives the capture at once, also when the
// pattern then fails (a definite family). A pattern that is certain after one capture and not
// after another, and one with text predicates, is left to the query.
std::optional<Sorted> family_of(const query::Query& query, const TSLanguage* grammar,
                                uint32_t pattern, const Expr& top) {
  if (top.kind != Expr::Kind::node || !plain(top) || top.items.empty() || top.items.size() > 2 ||
      top.captures.size() > 3 || query.has_text_predicates(pattern))
    return std::nullopt;
  const auto symbol = symbol_of(grammar, top);
  if (!symbol)
    return std::nullopt;
  const uint32_t start = query.start_byte_for_pattern(pattern);
  // Whether the pattern is certain at the step of an item: at the item, at each of its choices
  // (each a step of its own), all alike; none when they differ.
  const auto certain_at = [&](const Expr& item) -> std::optional<bool> {
    std::vector<const Expr*> exprs{&item};
    if (item.kind == Expr::Kind::alternation)
      for (const Expr& choice : item.items)
        exprs.push_back(&choice);
    const auto certain = [&](const Expr* e) {
      return ts_query_is_pattern_guaranteed_at_step(query.raw(), start + e->offset);
    };
    const bool first = certain(exprs.front());
    if (!std::all_of(exprs.begin(), exprs.end(), [&](const Expr* e) { return certain(e) == first; }))
      return std::nullopt;
    return first;
  };
  // After each capture but the last item's, the step of the next item.
  std::vector<bool> after;
  const auto captured_below = [](const Expr& e) {
    std::vector<const Expr*> exprs;
    all_exprs(e, exprs);
    return std::any_of(exprs.begin(), exprs.end(),
                       [](const Expr* x) { return !x->captures.empty(); });
  };
  for (size_t k = 0; k < top.items.size(); ++k) {
    const bool captured = k == 0 ? !top.captures.empty() : captured_below(top.items[k - 1]);
    if (!captured)
      continue;
    const auto certain = certain_at(top.items[k]);
    if (!certain)
      return std::nullopt;
    after.push_back(*certain);
  }
  if (!after.empty() && !std::all_of(after.begin(), after.end(),
                                     [&](bool c) { return c == after.front(); }))
    return std::nullopt;
  const auto field_of = [&](const Expr& e) -> std::optional<TSFieldId> {
    if (e.field.empty())
      return TSFieldId{0};
    const TSFieldId field = ts_language_field_id_for_name(grammar, e.field.data(),
                                                          static_cast<uint32_t>(e.field.size()));
    return field ? std::optional(field) : std::nullopt;
  };
  // A node or a choice of nodes without children: its symbols.
  const auto leaf = [&](const Expr& e) -> std::optional<std::vector<TSSymbol>> {
    if (!plain(e) || (e.kind != Expr::Kind::alternation && !e.items.empty()) ||
        e.captures.size() > 3)
      return std::nullopt;
    std::vector<TSSymbol> symbols;
    if (e.kind == Expr::Kind::alternation) {
      for (const Expr& choice : e.items) {
        const auto s = symbol_of(grammar, choice);
        if (!s || !plain(choice) || !choice.items.empty() || !choice.field.empty() ||
            !choice.captures.empty())
          return std::nullopt;
        symbols.push_back(*s);
      }
    } else if (const auto s = symbol_of(grammar, e)) {
      symbols.push_back(*s);
    }
    if (symbols.empty())
      return std::nullopt;
    return symbols;
  };
  Sorted out;
  out.kind = Sorted::Kind::family;
  out.family.definite = !after.empty() && after.front();
  if (!top.captures.empty())
    out.chains.push_back({{{*symbol, 0}}, top.captures, 0, CaptureTable::Role::top});
  for (size_t k = 0; k < top.items.size(); ++k) {
    const Expr& item = top.items[k];
    const auto field = field_of(item);
    if (!field)
      return std::nullopt;
    const auto role = k == 0 ? CaptureTable::Role::first : CaptureTable::Role::second;
    if (const auto symbols = leaf(item)) {
      out.family.wants.push_back({*symbols, *field});
      for (TSSymbol s : *symbols)
        if (!item.captures.empty())
          out.chains.push_back({{{s, *field}, {*symbol, 0}}, item.captures, 0, role});
      continue;
    }
    // A chain of single children from the first child down.
    const bool others_captured =
        !top.captures.empty() || (top.items.size() == 2 && !top.items[1].captures.empty());
    if (k != 0 || others_captured || item.kind != Expr::Kind::node || !item.captures.empty() ||
        !plain(item))
      return std::nullopt;
    const auto head = symbol_of(grammar, item);
    if (!head)
      return std::nullopt;
    out.family.wants.push_back({{*head}, *field});
    std::vector<CaptureTable::Step> up{{*head, *field}, {*symbol, 0}};
    const Expr* at = &item;
    while (at->items.size() == 1 && at->items[0].kind == Expr::Kind::node &&
           !at->items[0].items.empty()) {
      at = &at->items[0];
      const auto s = symbol_of(grammar, *at);
      const auto f = field_of(*at);
      if (!s || !f || !plain(*at) || !at->captures.empty())
        return std::nullopt;
      up.insert(up.begin(), {*s, *f});
    }
    if (at->items.size() != 1)
      return std::nullopt;
    const Expr& last = at->items[0];
    const auto f = field_of(last);
    const auto symbols = leaf(last);
    if (!f || !symbols || last.captures.empty())
      return std::nullopt;
    for (TSSymbol s : *symbols) {
      std::vector<CaptureTable::Step> steps{{s, *f}};
      steps.insert(steps.end(), up.begin(), up.end());
      out.chains.push_back({std::move(steps), last.captures, 0, role});
    }
  }
  if (out.chains.empty())
    return std::nullopt;
  return out;
}

// Lists by symbol as one array, `by_symbol[s]` to `by_symbol[s + 1]` symbol s's part of `flat`.
void flatten(const std::vector<std::vector<uint32_t>>& lists, std::vector<uint32_t>& by_symbol,
             std::vector<uint32_t>& flat) {
  by_symbol.assign(lists.size() + 1, 0);
  for (size_t s = 0; s < lists.size(); ++s) {
    by_symbol[s + 1] = by_symbol[s] + static_cast<uint32_t>(lists[s].size());
    flat.insert(flat.end(), lists[s].begin(), lists[s].end());
  }
}

Sorted sort_pattern(const query::Query& query, const TSLanguage* grammar, uint32_t pattern,
                    std::string_view text, Order order) {
  Reader reader(text);
  const auto parsed = reader.pattern();
  if (!parsed)
    return {};
  const Expr* top = single_member(*parsed);
  if (!top)
    return {};
  Sorted out;
  {
    std::vector<const Expr*> exprs;
    all_exprs(*parsed, exprs);
    const uint32_t start = query.start_byte_for_pattern(pattern);
    out.certain = std::any_of(exprs.begin(), exprs.end(), [&](const Expr* e) {
      return ts_query_is_pattern_guaranteed_at_step(query.raw(), start + e->offset);
    });
  }
  if (top->kind == Expr::Kind::node && !top->quantified && symbol_of(grammar, *top)) {
    out.shape.emplace();
    for (const Expr& child : top->items)
      shape_children(grammar, child, out.shape->children);
  }
  if (auto chains = chains_of(grammar, *top, reader.predicates())) {
    const bool captures = std::any_of(chains->begin(), chains->end(),
                                      [](const Chain& c) { return !c.captures.empty(); });
    out.kind = captures ? Sorted::Kind::table : Sorted::Kind::nothing;
    out.chains = std::move(*chains);
    return out;
  }
  if (order == Order::captures)
    if (auto family = family_of(query, grammar, pattern, *top)) {
      family->shape = std::move(out.shape);
      family->certain = out.certain;
      return std::move(*family);
    }
  // Left to the query: where can it start?
  if (!ts_query_is_pattern_rooted(query.raw(), pattern) || top->quantified)
    return {};
  if (top->kind == Expr::Kind::alternation) {
    for (const Expr& choice : top->items) {
      const auto symbol = symbol_of(grammar, choice);
      if (!symbol || choice.quantified)
        return {};
      out.roots.push_back(*symbol);
    }
  } else if (const auto symbol = symbol_of(grammar, *top)) {
    out.roots.push_back(*symbol);
  } else {
    return {};
  }
  out.kind = Sorted::Kind::query;
  return out;
}

} // namespace

std::optional<CaptureTable> CaptureTable::build(const query::Query& query,
                                                std::string_view source,
                                                const TSLanguage* grammar, uint32_t first_byte,
                                                Order order) {
  if (!grammar)
    return std::nullopt;
  const uint32_t symbols = ts_language_symbol_count(grammar);
  const uint32_t patterns = query.pattern_count();
  std::vector<Sorted> sorted(patterns);
  std::vector<uint8_t> to_query(symbols, 0);
  for (uint32_t p = 0; p < patterns; ++p) {
    const uint32_t start = query.start_byte_for_pattern(p);
    if (start < first_byte) {
      sorted[p].kind = Sorted::Kind::nothing;
      continue;
    }
    const uint32_t end = p + 1 < patterns ? query.start_byte_for_pattern(p + 1)
                                          : static_cast<uint32_t>(source.size());
    if (start > end || end > source.size())
      return std::nullopt;
    sorted[p] = sort_pattern(query, grammar, p, source.substr(start, end - start), order);
    if (sorted[p].kind == Sorted::Kind::any)
      return std::nullopt;
    for (TSSymbol root : sorted[p].roots)
      to_query[root] = 1;
  }
  // Families of both kinds over one symbol go to the query: the copies of a definite one's
  // state, which the cursor makes where a later child might match again, could outlive a
  // capture another holds back at the same node.
  {
    std::vector<uint8_t> kinds(symbols, 0); // bit 1: definite, bit 2: not
    for (const Sorted& s : sorted)
      if (s.kind == Sorted::Kind::family)
        kinds[s.chains.front().steps.back().symbol] |= s.family.definite ? 1 : 2;
    for (Sorted& s : sorted) {
      if (s.kind != Sorted::Kind::family)
        continue;
      const TSSymbol top = s.chains.front().steps.back().symbol;
      if (kinds[top] == 3) {
        s.kind = Sorted::Kind::query;
        s.roots = {top};
        to_query[top] = 1;
      }
    }
  }
  // A chain through a symbol the query starts at would reach into a subtree the query takes,
  // or capture its top node: such a pattern goes to the query too, starting at its root. So does
  // a family over such a symbol, whose children the query would take.
  for (bool changed = true; changed;) {
    changed = false;
    for (Sorted& s : sorted) {
      if (s.kind != Sorted::Kind::table && s.kind != Sorted::Kind::family)
        continue;
      const size_t top = s.kind == Sorted::Kind::family ? 0 : 1;
      const bool through = std::any_of(s.chains.begin(), s.chains.end(), [&](const Chain& c) {
        return std::any_of(c.steps.begin(), c.steps.end() - top,
                           [&](const Step& step) { return to_query[step.symbol] != 0; });
      });
      if (!through)
        continue;
      s.kind = Sorted::Kind::query;
      for (const Chain& c : s.chains)
        to_query[c.steps.back().symbol] = 1;
      changed = true;
    }
  }

  CaptureTable table;
  static std::atomic<uint64_t> tables{0};
  table.id_ = ++tables;
  table.order_ = order;
  table.query_certain_ = std::any_of(sorted.begin(), sorted.end(), [](const Sorted& s) {
    return s.kind == Sorted::Kind::query && s.certain;
  });
  table.tops_.assign(symbols, 0);
  for (const Sorted& s : sorted) {
    for (const Chain& c : s.chains)
      table.tops_[c.steps.back().symbol] = 1;
    for (TSSymbol root : s.roots)
      table.tops_[root] = 1;
  }
  if (order == Order::matches) {
    // The shapes of the patterns left to the query, by the symbol they start at.
    table.always_query_.assign(symbols, 0);
    std::vector<std::vector<uint32_t>> roots(symbols);
    const auto add_shape = [&](const auto& self, const Sorted::Shape& shape) -> uint32_t {
      const auto at = static_cast<uint32_t>(table.shapes_.size());
      table.shapes_.push_back({shape.symbols, shape.field, {}});
      std::vector<uint32_t> children;
      for (const Sorted::Shape& child : shape.children)
        children.push_back(self(self, child));
      table.shapes_[at].children = std::move(children);
      return at;
    };
    // A node goes to the query when any shape of its symbol fits, so a shape that fits wherever
    // another one of the symbol does adds nothing: of javascript's eight calls of a named
    // function with a template string, one shape is left to check at each call.
    std::vector<std::vector<const Sorted::Shape*>> kept(symbols);
    for (const Sorted& s : sorted) {
      if (s.kind != Sorted::Kind::query)
        continue;
      // Its top node: a symbol or a choice of them, or a simple chain's (one passing through a
      // symbol the query starts at).
      std::set<TSSymbol> starts(s.roots.begin(), s.roots.end());
      for (const Chain& c : s.chains)
        starts.insert(c.steps.back().symbol);
      for (TSSymbol root : starts) {
        if (!s.shape || starts.size() != 1) {
          table.always_query_[root] = 1;
          continue;
        }
        auto& of_root = kept[root];
        if (std::any_of(of_root.begin(), of_root.end(),
                        [&](const Sorted::Shape* k) { return implies(*s.shape, *k); }))
          continue;
        std::erase_if(of_root, [&](const Sorted::Shape* k) { return implies(*k, *s.shape); });
        of_root.push_back(&*s.shape);
      }
    }
    for (uint32_t symbol = 0; symbol < symbols; ++symbol)
      for (const Sorted::Shape* shape : kept[symbol])
        roots[symbol].push_back(add_shape(add_shape, *shape));
    flatten(roots, table.shapes_by_symbol_, table.shape_roots_);
  }
  table.to_query_ = std::move(to_query);
  table.reads_field_.assign(symbols, 0);
  table.sibling_bit_.assign(symbols, 0);
  struct Pending {
    TSSymbol symbol;
    uint32_t pattern;
    const Chain* chain;
  };
  std::vector<Pending> pending;
  std::vector<uint32_t> family_of_pattern(patterns, 0);
  std::vector<std::vector<uint32_t>> families_at(symbols);
  for (uint32_t p = 0; p < patterns; ++p) {
    if (sorted[p].kind == Sorted::Kind::family) {
      family_of_pattern[p] = static_cast<uint32_t>(table.families_.size());
      families_at[sorted[p].chains.front().steps.back().symbol].push_back(
          static_cast<uint32_t>(table.families_.size()));
      table.families_.push_back(std::move(sorted[p].family));
    }
    if (sorted[p].kind == Sorted::Kind::table || sorted[p].kind == Sorted::Kind::family) {
      ++table.table_patterns_;
      // A choice written twice matches once.
      for (size_t k = 0; k < sorted[p].chains.size(); ++k) {
        const Chain& c = sorted[p].chains[k];
        const auto same = [&](const Chain& other) {
          return other.captures == c.captures && other.earlier_sibling == c.earlier_sibling &&
                 other.role == c.role &&
                 std::equal(other.steps.begin(), other.steps.end(), c.steps.begin(),
                            c.steps.end(), [](const Step& a, const Step& b) {
                              return a.symbol == b.symbol && a.field == b.field;
                            });
        };
        if (std::none_of(sorted[p].chains.begin(), sorted[p].chains.begin() + k, same))
          pending.push_back({c.steps.front().symbol, p, &c});
      }
    } else if (sorted[p].kind == Sorted::Kind::query) {
      ++table.query_patterns_;
    }
  }
  // On one node the cursor gives captures by pattern, and matches in the order their states
  // began: from the highest top node down, then by pattern.
  std::stable_sort(pending.begin(), pending.end(), [&](const Pending& a, const Pending& b) {
    const size_t a_up = order == Order::matches ? a.chain->steps.size() : 0;
    const size_t b_up = order == Order::matches ? b.chain->steps.size() : 0;
    return std::tie(a.symbol, b_up, a.pattern) < std::tie(b.symbol, a_up, b.pattern);
  });
  table.by_symbol_.assign(symbols + 1, 0);
  for (const Pending& p : pending) {
    Entry e{p.pattern,
            static_cast<uint32_t>(table.steps_.size()),
            static_cast<uint32_t>(p.chain->steps.size()),
            static_cast<uint32_t>(table.capture_ids_.size()),
            static_cast<uint32_t>(p.chain->captures.size()),
            0,
            false,
            family_of_pattern[p.pattern],
            p.chain->role};
    if (const TSSymbol sibling = p.chain->earlier_sibling) {
      if (!table.sibling_bit_[sibling]) {
        // The earlier siblings a walk notes are bits of a word.
        if (table.sibling_symbols_ == 64)
          return std::nullopt;
        table.sibling_bit_[sibling] = uint64_t{1} << table.sibling_symbols_++;
      }
      e.earlier_sibling = table.sibling_bit_[sibling];
    }
    for (const Step& step : p.chain->steps) {
      table.steps_.push_back(step);
      if (step.field)
        table.reads_field_[step.symbol] = 1;
    }
    for (const std::string& name : p.chain->captures) {
      const auto id = query.capture_index(name);
      if (!id)
        return std::nullopt;
      table.capture_ids_.push_back(*id);
    }
    e.predicates = query.has_text_predicates(p.pattern);
    table.entries_.push_back(e);
    ++table.by_symbol_[p.symbol + 1];
  }
  for (uint32_t s = 0; s < symbols; ++s)
    table.by_symbol_[s + 1] += table.by_symbol_[s];
  flatten(families_at, table.families_by_symbol_, table.family_order_);
  // Below a node without named children lie only anonymous nodes, and those are tokens, without
  // children, unless the grammar makes a rule an anonymous node by an alias. So when the table
  // neither captures, nor looks for, nor hands to the query an anonymous node, and the grammar
  // has no anonymous alias, the walk need not go into such a node: markdown's inline nodes hold
  // nine tenths of the document's nodes, every one a punctuation token.
  const auto anonymous = [&](TSSymbol symbol) {
    return ts_language_symbol_type(grammar, symbol) == TSSymbolTypeAnonymous;
  };
  // A family looks at every child of its node, named or not.
  bool skips = table.families_.empty();
  for (uint32_t symbol = 0; symbol < symbols && skips; ++symbol)
    skips = !anonymous(static_cast<TSSymbol>(symbol)) ||
            (table.by_symbol_[symbol] == table.by_symbol_[symbol + 1] &&
             !table.to_query_[symbol] && !table.sibling_bit_[symbol]);
  const uint32_t aliases = grammar->production_id_count * grammar->max_alias_sequence_length;
  for (uint32_t k = 0; k < aliases && skips; ++k)
    skips = grammar->alias_sequences[k] == 0 || !anonymous(grammar->alias_sequences[k]);
  table.skips_unnamed_ = skips;
  return table;
}

// ---- The walk

bool CaptureTable::fits(const Shape& shape, TSNode node) const {
  if (shape.children.empty())
    return true;
  TSTreeCursor children = ts_tree_cursor_new(node);
  bool all = true;
  for (uint32_t c : shape.children) {
    const Shape& child = shapes_[c];
    bool found = false;
    if (ts_tree_cursor_goto_first_child(&children)) {
      do {
        const TSNode n = ts_tree_cursor_current_node(&children);
        // The runtime gives an extra node the field of the child after it: any field may do.
        found = std::find(child.symbols.begin(), child.symbols.end(), ts_node_symbol(n)) !=
                    child.symbols.end() &&
                (!child.field || ts_node_is_extra(n) ||
                 ts_tree_cursor_current_field_id(&children) == child.field) &&
                fits(child, n);
      } while (!found && ts_tree_cursor_goto_next_sibling(&children));
      ts_tree_cursor_reset(&children, node);
    }
    if (!found) {
      all = false;
      break;
    }
  }
  ts_tree_cursor_delete(&children);
  return all;
}

bool CaptureTable::to_query(TSSymbol symbol, TSNode node) const {
  if (!to_query_[symbol])
    return false;
  if (order_ == Order::captures || always_query_[symbol])
    return true;
  for (uint32_t k = shapes_by_symbol_[symbol]; k < shapes_by_symbol_[symbol + 1]; ++k)
    if (fits(shapes_[shape_roots_[k]], node))
      return true;
  return false;
}

bool CaptureTable::find_families(TSSymbol symbol, TSTreeCursor& children,
                                 std::vector<Step>& kids, std::vector<Found>& found) const {
  kids.clear();
  if (ts_tree_cursor_goto_first_child(&children)) {
    do {
      const TSNode n = ts_tree_cursor_current_node(&children);
      // The runtime gives an extra node the field of the child after it; the cursor gives none.
      if (ts_node_is_extra(n))
        return false;
      kids.push_back({ts_node_symbol(n), ts_tree_cursor_current_field_id(&children)});
    } while (ts_tree_cursor_goto_next_sibling(&children));
  }
  constexpr uint32_t kNone = UINT32_MAX;
  // The child from `from` on that `want` takes, or kNone; false when two might: the runtime
  // then tries each, and may match twice.
  const auto find = [&](const Want& want, uint32_t from, uint32_t& at) {
    at = kNone;
    uint32_t competing = 0;
    for (uint32_t k = from; k < kids.size(); ++k) {
      const bool of_symbol = std::find(want.symbols.begin(), want.symbols.end(),
                                       kids[k].symbol) != want.symbols.end();
      if (want.field ? kids[k].field != want.field : !of_symbol)
        continue;
      if (++competing > 1)
        return false;
      if (of_symbol)
        at = k;
    }
    return true;
  };
  for (uint32_t k = families_by_symbol_[symbol]; k < families_by_symbol_[symbol + 1]; ++k) {
    const Family& family = families_[family_order_[k]];
    uint32_t first = kNone, second = kNone, closes = kNone;
    if (!find(family.wants[0], 0, first))
      return false;
    if (first != kNone && family.wants.size() > 1 && !find(family.wants[1], first + 1, second))
      return false;
    const bool matched = first != kNone && (family.wants.size() == 1 || second != kNone);
    // A pattern that matches finishes as the walk enters its last child; one that fails ends at
    // the latest as the walk leaves the node.
    if (matched)
      closes = family.wants.size() == 1 ? first : second;
    found.push_back({family_order_[k], first, second, closes, matched});
  }
  return true;
}

namespace {

// Whether an entry's text predicates hold, by the text of its node: a file's names recur (its
// identifiers are a few hundred words), and a regular expression costs several times a lookup.
// The outcome depends on the entry and the text alone, so it is kept by their values (short
// texts only, copied), for every table and text a thread walks; a table is told by its number,
// which no later table takes.
class PredicateMemo {
public:
  static constexpr size_t kLongest = 22;

  std::optional<bool> find(uint64_t table, uint32_t entry, std::string_view text) const {
    const Slot& s = slots_[slot(table, entry, text)];
    if (s.table == table && s.entry == entry && s.size == text.size() &&
        std::memcmp(s.text, text.data(), text.size()) == 0)
      return s.holds;
    return std::nullopt;
  }
  void keep(uint64_t table, uint32_t entry, std::string_view text, bool holds) {
    Slot& s = slots_[slot(table, entry, text)];
    s.table = table;
    s.entry = entry;
    s.size = static_cast<uint8_t>(text.size());
    std::memcpy(s.text, text.data(), text.size());
    s.holds = holds;
  }

private:
  struct Slot {
    uint64_t table = 0; // none
    uint32_t entry = 0;
    uint8_t size = 0;
    bool holds = false;
    char text[kLongest] = {};
  };
  static constexpr size_t kSlots = 2048;
  static size_t slot(uint64_t table, uint32_t entry, std::string_view text) {
    uint64_t h = 1469598103934665603ull ^ (table * 0x9e3779b97f4a7c15ull) ^ entry;
    for (const char c : text)
      h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 29)) % kSlots;
  }
  std::array<Slot, kSlots> slots_{};
};

PredicateMemo& predicate_memo() {
  thread_local PredicateMemo memo;
  return memo;
}

} // namespace

// One walk of `node`'s subtree for either order (the table's). `emit.query(n)` runs the query
// over a node left to it, `emit.table(pattern, captures, count)` gives what an entry of the table
// matched, `emit.held(start, pattern)` takes a family's capture as held back until
// `emit.close()` (see Holding in collect); each returns false to stop, with `emit.unsure()` when
// the walk cannot tell the order. `kFamilies`: the table has families (the walk then keeps each
// node's index among its siblings).
template <bool kFamilies, class Emit>
Walk walk_tree(const query::Query& query, const CaptureTable& t, TSNode node, uint32_t from,
               const plume_base::rope::Rope& text, Emit&& emit) {
  const size_t symbols = t.to_query_.size();
  // The symbols and fields of the nodes above the current one, up to `node`, which is taken as
  // a query cursor takes the node it runs over: without parent or field.
  struct Level {
    TSSymbol symbol;
    TSFieldId field;
    uint64_t seen;  // the earlier siblings the table looks for among the children so far
    uint32_t index; // among its parent's children
    // Its families' children in `found`, from `found_begin` to the next level's.
    uint32_t found_begin;
    uint32_t found_end;
    // A family over it holds a capture back (see Holding in collect) until the walk enters its
    // child `closes` (none: until the walk leaves it).
    bool holding;
    uint32_t closes;
  };
  std::vector<Level> above;
  std::vector<CaptureTable::Found> found;
  std::vector<CaptureTable::Step> kids; // a family's node's children
  query::Query::ChunkHint hint;         // for the text predicates
  TSQueryCapture captured[3];
  TSTreeCursor walk = ts_tree_cursor_new(node);
  std::optional<TSTreeCursor> children; // for the families' look at a node's children
  uint32_t index = 0; // among its parent's children, kept with families only
  uint32_t holding = 0; // the levels (and the current node) with `holding`
  constexpr uint32_t kNone = UINT32_MAX;
  // A family over the level (or the current node) holds a capture back until its child `closes`.
  const auto hold = [&](bool& level_holding, uint32_t& level_closes, uint32_t closes) {
    if (!level_holding) {
      level_holding = true;
      level_closes = closes;
      ++holding;
    } else if (level_closes != closes) {
      level_closes = level_closes == kNone || closes == kNone ? kNone
                                                               : std::max(level_closes, closes);
    }
  };
  const auto release = [&] {
    if (--holding == 0)
      emit.close();
  };
  Walk result = Walk::done;
  for (;;) {
    if (kFamilies && holding && !above.empty() && above.back().holding &&
        above.back().closes == index) {
      above.back().holding = false;
      release();
    }
    bool node_holding = false;
    uint32_t node_closes = kNone;
    const TSNode n = ts_tree_cursor_current_node(&walk);
    // A node that ends before `from` gives no capture, nor does any node inside it.
    const uint32_t end = ts_node_end_byte(n);
    bool down = end > from;
    const TSSymbol symbol = ts_node_symbol(n);
    const auto found_begin = static_cast<uint32_t>(found.size());
    TSFieldId field = 0;
    if (down && symbol < symbols) {
      if (t.reads_field_[symbol] && !above.empty()) {
        // The runtime gives a comment or another extra node the field of the child that
        // follows it; the cursor's own field lookup gives it none.
        if (ts_node_is_extra(n)) {
          result = Walk::unsure;
          break;
        }
        field = ts_tree_cursor_current_field_id(&walk);
      }
      if (t.to_query(symbol, n)) {
        if (!emit.query(n)) {
          result = emit.unsure() ? Walk::unsure : Walk::stopped;
          break;
        }
        down = false;
      } else {
        if (kFamilies && t.families_by_symbol_[symbol] != t.families_by_symbol_[symbol + 1]) {
          if (children)
            ts_tree_cursor_reset(&*children, n);
          else
            children = ts_tree_cursor_new(n);
          if (!t.find_families(symbol, *children, kids, found)) {
            result = Walk::unsure;
            break;
          }
        }
        bool stop = false;
        for (uint32_t k = t.by_symbol_[symbol]; k < t.by_symbol_[symbol + 1] && !stop; ++k) {
          const CaptureTable::Entry& e = t.entries_[k];
          const CaptureTable::Step* steps = &t.steps_[e.first_step];
          if (steps[0].field && steps[0].field != field)
            continue;
          if (e.step_count - 1 > above.size() ||
              (e.earlier_sibling && !(above.back().seen & e.earlier_sibling)))
            continue;
          bool matches = true;
          for (uint32_t s = 1; s < e.step_count && matches; ++s) {
            const auto& level = above[above.size() - s];
            matches = level.symbol == steps[s].symbol &&
                      (!steps[s].field || level.field == steps[s].field);
          }
          if (!matches)
            continue;
          if (kFamilies && e.role != CaptureTable::Role::chain) {
            // The family's node is this one or the top of the chain; its child on the way
            // here is the one its step took.
            uint32_t begin = found_begin, stop_at = static_cast<uint32_t>(found.size());
            uint32_t child = kNone;
            if (e.role != CaptureTable::Role::top) {
              const Level& top = above[above.size() - (e.step_count - 1)];
              begin = top.found_begin;
              stop_at = top.found_end;
              child = e.step_count == 2 ? index : above[above.size() - (e.step_count - 2)].index;
            }
            const auto it = std::find_if(found.begin() + begin, found.begin() + stop_at,
                                         [&](const CaptureTable::Found& f) {
                                           return f.family == e.family;
                                         });
            const bool reached =
                it != found.begin() + stop_at &&
                (e.role == CaptureTable::Role::top ||
                 (e.role == CaptureTable::Role::first && it->first == child) ||
                 (e.role == CaptureTable::Role::second && it->second == child));
            if (!reached)
              continue;
            if (t.families_[e.family].definite) {
              // Given at once (or, within a capture held back, in the order the walk checks);
              // where the pattern then fails, whether the cursor gave it depends on when it
              // fails.
              if (!it->matched) {
                emit.unordered = true;
                stop = true;
                break;
              }
            } else {
              // Held back from the step that takes it on, also when the rest of the pattern then
              // fails; given (when it matches) in the order the walk checks.
              if (e.role == CaptureTable::Role::top) {
                hold(node_holding, node_closes, it->closes);
              } else {
                Level& top = above[above.size() - (e.step_count - 1)];
                hold(top.holding, top.closes, it->closes);
              }
              if (!emit.held(ts_node_start_byte(n), e.pattern)) {
                stop = true;
                break;
              }
              if (!it->matched)
                continue;
            }
          }
          for (uint32_t c = 0; c < e.capture_count; ++c)
            captured[c] = {n, t.capture_ids_[e.first_capture + c]};
          if (e.predicates) {
            const TSQueryMatch match{0, static_cast<uint16_t>(e.pattern),
                                     static_cast<uint16_t>(e.capture_count), captured};
            // Every capture of an entry is on this node: the outcome is its text's.
            const uint32_t start = ts_node_start_byte(n);
            const uint32_t size = end - start;
            std::string_view name;
            if (size <= PredicateMemo::kLongest && end <= text.len()) {
              if (hint.text.empty() || start < hint.start ||
                  end - hint.start > hint.text.size())
                hint = text.chunk_at(start);
              if (start >= hint.start && end - hint.start <= hint.text.size())
                name = hint.text.substr(start - hint.start, size);
            }
            std::optional<bool> holds;
            if (name.size() == size && size > 0)
              holds = predicate_memo().find(t.id_, k, name);
            if (!holds) {
              holds = query.satisfies_text_predicates(match, text, hint);
              if (name.size() == size && size > 0)
                predicate_memo().keep(t.id_, k, name, *holds);
            }
            if (!*holds)
              continue;
          }
          stop = !emit.table(e.pattern, captured, e.capture_count);
        }
        if (stop) {
          result = emit.unsure() ? Walk::unsure : Walk::stopped;
          break;
        }
      }
    }
    if (!above.empty() && symbol < symbols)
      above.back().seen |= t.sibling_bit_[symbol];
    if (down && t.skips_unnamed_ && ts_node_named_child_count(n) == 0)
      down = false;
    if (down && ts_tree_cursor_goto_first_child(&walk)) {
      above.push_back({symbol, field, 0, index, found_begin,
                       static_cast<uint32_t>(found.size()), node_holding, node_closes});
      index = 0;
      continue;
    }
    if (kFamilies && node_holding)
      release();
    if (kFamilies && found.size() != found_begin)
      found.resize(found_begin);
    bool more = false;
    while (!above.empty()) {
      if (ts_tree_cursor_goto_next_sibling(&walk)) {
        index += kFamilies;
        more = true;
        break;
      }
      ts_tree_cursor_goto_parent(&walk);
      if (kFamilies) {
        index = above.back().index;
        found.resize(above.back().found_begin);
        if (above.back().holding)
          release();
      }
      above.pop_back();
    }
    if (!more)
      break;
  }
  if (children)
    ts_tree_cursor_delete(&*children);
  ts_tree_cursor_delete(&walk);
  return result;
}

namespace {

bool run_query(const query::Query& query, TSNode node, uint32_t from,
               const plume_base::rope::Rope& text, query::QueryCursor& cursor, Sink add,
               void* context) {
  cursor.set_byte_range(from, UINT32_MAX);
  cursor.exec(query, node, text);
  while (auto capture = cursor.next_capture())
    if (!add(context, capture->first.captures[capture->second]))
      return false;
  return true;
}

// Matches that capture nothing are left out: they name no node.
bool run_query_matches(const query::Query& query, TSNode node,
                       const plume_base::rope::Rope& text, query::QueryCursor& cursor,
                       MatchSink add, void* context) {
  cursor.set_byte_range(0, UINT32_MAX);
  cursor.exec(query, node, text);
  while (auto match = cursor.next_match())
    if (match->capture_count > 0 && !add(context, *match))
      return false;
  return true;
}

} // namespace

Walk collect(const query::Query& query, const CaptureTable* table, TSNode node, uint32_t from,
             const plume_base::rope::Rope& text, query::QueryCursor& cursor, Sink add,
             void* context) {
  if (!table || table->order() != Order::captures)
    return run_query(query, node, from, text, cursor, add, context) ? Walk::done : Walk::stopped;
  // Holding: the query cursor holds a family's capture back from the step that takes it on
  // until its pattern finishes or fails (the walk tells when, see walk_tree), and meanwhile the
  // captures that come after it by (start byte, pattern); it gives them by that order after it.
  // Start bytes never fall in document order, so that order differs from the walk's only where
  // a capture starts at the byte of an earlier one and comes from an earlier pattern: the walk is
  // unsure there. It is unsure too where such a stretch holds a node it leaves to the query
  // while a pattern it leaves to the query is one the runtime deems certain: over the stretch
  // the cursor would hold back what that pattern gives at once elsewhere, and drop it where the
  // pattern then fails. A definite family's captures in such a stretch come in the walk's order
  // too: the copies of its state the cursor makes (where a later child might match again) end
  // within its node, before the stretch does.
  struct Emit {
    const query::Query& q;
    uint32_t from;
    const plume_base::rope::Rope& text;
    query::QueryCursor& cursor;
    Sink add;
    void* context;
    bool certain_query; // the table leaves to the query a pattern the runtime deems certain
    bool open = false;  // a capture is held back
    uint32_t last_start = 0;
    uint32_t last_pattern = 0; // the highest pattern of a capture at `last_start` since
    bool unordered = false;
    bool in_order(uint32_t start, uint32_t pattern) {
      if (start == last_start && pattern < last_pattern) {
        unordered = true;
        return false;
      }
      if (start != last_start || pattern > last_pattern) {
        last_start = start;
        last_pattern = pattern;
      }
      return true;
    }
    bool unsure() const { return unordered; }
    // A capture at `start` of `pattern` held back.
    bool held(uint32_t start, uint32_t pattern) {
      if (open)
        return in_order(start, pattern);
      open = true;
      last_start = start;
      last_pattern = pattern;
      return true;
    }
    void close() { open = false; }
    bool query(TSNode n) {
      // Within a capture held back, the cursor would hold back too what a pattern it deems
      // certain gives early, and drop it where that pattern then fails.
      if (open && certain_query) {
        unordered = true;
        return false;
      }
      cursor.set_byte_range(from, UINT32_MAX);
      cursor.exec(q, n, text);
      while (auto capture = cursor.next_capture()) {
        const TSQueryCapture& c = capture->first.captures[capture->second];
        if (open && !in_order(ts_node_start_byte(c.node), capture->first.pattern_index))
          return false;
        if (!add(context, c))
          return false;
      }
      return true;
    }
    bool table(uint32_t pattern, const TSQueryCapture* captured, uint32_t count) {
      if (open && !in_order(ts_node_start_byte(captured[0].node), pattern))
        return false;
      for (uint32_t c = 0; c < count; ++c)
        if (!add(context, captured[c]))
          return false;
      return true;
    }
  };
  Emit emit{query, from, text, cursor, add, context, table->query_certain_};
  return table->families_.empty() ? walk_tree<false>(query, *table, node, from, text, emit)
                                  : walk_tree<true>(query, *table, node, from, text, emit);
}

Walk collect_matches(const query::Query& query, const CaptureTable* table, TSNode node,
                     const plume_base::rope::Rope& text, query::QueryCursor& cursor,
                     MatchSink add, void* context) {
  if (!table || table->order() != Order::matches)
    return run_query_matches(query, node, text, cursor, add, context) ? Walk::done
                                                                       : Walk::stopped;
  struct Emit {
    const query::Query& q;
    const plume_base::rope::Rope& text;
    query::QueryCursor& cursor;
    MatchSink add;
    void* context;
    bool unordered = false; // never: matches are not held back
    bool unsure() const { return false; }
    bool held(uint32_t, uint32_t) { return true; }
    void close() {}
    bool query(TSNode n) { return run_query_matches(q, n, text, cursor, add, context); }
    bool table(uint32_t pattern, TSQueryCapture* captured, uint32_t count) {
      if (count == 0)
        return true;
      const TSQueryMatch match{0, static_cast<uint16_t>(pattern), static_cast<uint16_t>(count),
                               captured};
      return add(context, match);
    }
  };
  // Families are built in capture order only.
  return walk_tree<false>(query, *table, node, 0, text, Emit{query, text, cursor, add, context});
}

} // namespace plume_component::highlighter::capture_table
