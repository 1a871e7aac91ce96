// What an edit changed in a main tree, from the top-level nodes of the tree before it.
#include "plume_component/highlighter/top_level.h"

#include <algorithm>
#include <optional>

namespace plume_component::highlighter::top_level {

namespace {

constexpr TSSymbol kErrorSymbol = 0xFFFF; // the runtime's ERROR node

using Span = Comparison::Span;

class Cursor {
public:
  explicit Cursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
  ~Cursor() { ts_tree_cursor_delete(&cursor_); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  TSTreeCursor* get() { return &cursor_; }
  TSNode node() const { return ts_tree_cursor_current_node(&cursor_); }

private:
  TSTreeCursor cursor_;
};

// A node and where the whitespace before it starts (the end of the node before it), which the
// runtime counts as the node's when it tells a change.
struct Placed {
  TSNode node;
  uint32_t from;
};

// Compares pairs of nodes of the old and the new tree that start at the same byte, the way the
// runtime compares two trees: the same subtree is unchanged; a different symbol is a change of
// both nodes' bytes; two leaves are unchanged when they have the same size and no edit reached
// the old one (an error leaf never is); otherwise their children are paired by start and
// compared in turn, a child without a partner is a change, so is a token not the same subtree
// after a child that changed, and so are the bytes past the last children when the two nodes
// end apart.
class Differ {
public:
  explicit Differ(std::vector<Span>& out) : out_(out) {}

  void compare(Placed old_node, Placed new_node) {
    pending_.emplace_back(old_node, new_node);
    while (!pending_.empty()) {
      const auto [o, n] = pending_.back();
      pending_.pop_back();
      step(o, n);
    }
  }

  void report(Placed p) { out_.emplace_back(p.from, ts_node_end_byte(p.node)); }

private:
  void step(Placed o, Placed n) {
    if (o.node.id == n.node.id)
      return;
    if (ts_node_symbol(o.node) != ts_node_symbol(n.node) ||
        ts_node_is_missing(o.node) != ts_node_is_missing(n.node)) {
      report(o);
      report(n);
      return;
    }
    Cursor old_child(o.node), new_child(n.node);
    bool old_more = ts_tree_cursor_goto_first_child(old_child.get());
    bool new_more = ts_tree_cursor_goto_first_child(new_child.get());
    if (!old_more || !new_more) {
      if (old_more || new_more || ts_node_has_changes(o.node) ||
          ts_node_symbol(n.node) == kErrorSymbol ||
          ts_node_end_byte(o.node) != ts_node_end_byte(n.node)) {
        report(o);
        report(n);
      }
      return;
    }
    uint32_t old_from = o.from, new_from = n.from;
    const auto next_old = [&] {
      old_from = ts_node_end_byte(old_child.node());
      old_more = ts_tree_cursor_goto_next_sibling(old_child.get());
    };
    // Whether a child before changed its symbol or its bytes: a token after it that is not the
    // same subtree was then lexed in another parse state (a heading's text after its marker went
    // from "##" to "###"), which the runtime counts as a change. (Larger nodes after it are
    // compared as any: taken whole, a markdown section's blocks after an edit would all count.)
    bool moved = false;
    for (; new_more; new_more = ts_tree_cursor_goto_next_sibling(new_child.get())) {
      const Placed child{new_child.node(), new_from};
      const uint32_t start = ts_node_start_byte(child.node);
      for (; old_more && ts_node_start_byte(old_child.node()) < start; next_old()) {
        report({old_child.node(), old_from});
        moved = true;
      }
      if (old_more && ts_node_start_byte(old_child.node()) == start) {
        const Placed partner{old_child.node(), old_from};
        if (partner.node.id != child.node.id) {
          const bool differs = ts_node_symbol(partner.node) != ts_node_symbol(child.node) ||
                               ts_node_end_byte(partner.node) != ts_node_end_byte(child.node);
          if (moved && ts_node_child_count(child.node) == 0) {
            report(partner);
            report(child);
          } else {
            pending_.emplace_back(partner, child);
          }
          moved = moved || differs;
        }
        next_old();
      } else {
        report(child);
        moved = true;
      }
      new_from = ts_node_end_byte(child.node);
    }
    for (; old_more; next_old())
      report({old_child.node(), old_from});
    // The bytes after the last children, where one node ends and the other does not.
    const uint32_t old_end = ts_node_end_byte(o.node), new_end = ts_node_end_byte(n.node);
    if (old_end != new_end)
      out_.emplace_back(std::min(old_from, new_from), std::max(old_end, new_end));
  }

  std::vector<Span>& out_;
  std::vector<std::pair<Placed, Placed>> pending_;
};

// The previous tree's top-level node that starts at `start`; none when none does. Descends from
// the root, through the runtime's balanced hidden nodes above a long list of children, so in a
// few steps.
std::optional<TSNode> old_node_at(TSNode root, uint32_t start) {
  Cursor cursor(root);
  if (ts_tree_cursor_goto_first_child_for_byte(cursor.get(), start) < 0)
    return std::nullopt;
  do {
    const TSNode node = cursor.node();
    const uint32_t at = ts_node_start_byte(node);
    if (at == start)
      return node;
    if (at > start)
      return std::nullopt;
  } while (ts_tree_cursor_goto_next_sibling(cursor.get()));
  return std::nullopt;
}

} // namespace

std::shared_ptr<const TopLevelNodes> TopLevelNodes::of(const SyntaxTree& tree) {
  auto out = std::make_shared<TopLevelNodes>();
  out->tree_ = tree;
  if (!tree)
    return out;
  Cursor cursor(tree.root());
  for (bool more = ts_tree_cursor_goto_first_child(cursor.get()); more;
       more = ts_tree_cursor_goto_next_sibling(cursor.get())) {
    const TSNode node = cursor.node();
    out->nodes_.push_back(
        {node.id, ts_node_start_byte(node), ts_node_end_byte(node), ts_node_symbol(node)});
  }
  return out;
}

Comparison Comparison::of(const TopLevelNodes& old, std::span<const TSInputEdit> edits,
                          const SyntaxTree& previous, const SyntaxTree& tree) {
  Comparison out;
  auto nodes = std::make_shared<TopLevelNodes>();
  nodes->tree_ = tree;
  out.nodes = nodes;
  if (!tree)
    return out;
  Differ differ(out.changed);
  const TSNode root = tree.root();
  const TSNode old_root = previous ? previous.root() : TSNode{};
  const bool comparable = previous && ts_node_symbol(root) == ts_node_symbol(old_root);
  if (!comparable)
    out.changed.emplace_back(0, ts_node_end_byte(root));
  // The old nodes' bytes in the new text. The new tree cannot hold the subtree of one an edit
  // reached: it was copied when the tree was edited (the list's own tree keeps the original).
  const auto shifted = [&](const TopLevelNodes::Node& node) {
    TSRange r{{}, {}, node.start, node.end};
    for (const TSInputEdit& e : edits)
      r = highlighter::edit_range(r, e);
    return Span(r.start_byte, r.end_byte);
  };
  const std::span<const TopLevelNodes::Node> before = old.nodes();
  // The old nodes an edit reached: editing the tree marked them changed (a node the edit
  // overlaps, and one whose last token was lexed looking at the edited bytes). For each edit
  // they are one run of nodes around it; the rest of the run's neighbours are looked up in the
  // previous tree.
  std::vector<bool> reached(before.size());
  const auto changed_at = [&](size_t i) {
    const auto node = old_node_at(old_root, shifted(before[i]).first);
    return !node || ts_node_has_changes(*node);
  };
  for (size_t k = 0; comparable && k < edits.size(); ++k) {
    TSRange written{{}, {}, edits[k].start_byte, edits[k].new_end_byte};
    for (const TSInputEdit& later : edits.subspan(k + 1))
      written = highlighter::edit_range(written, later);
    const size_t first =
        static_cast<size_t>(std::partition_point(before.begin(), before.end(),
                                                 [&](const TopLevelNodes::Node& node) {
                                                   return shifted(node).second < written.start_byte;
                                                 }) -
                            before.begin());
    for (size_t i = first; i-- > 0 && !reached[i] && changed_at(i);)
      reached[i] = true;
    for (size_t i = first; i < before.size(); ++i) {
      if (shifted(before[i]).first > written.end_byte && !changed_at(i))
        break;
      reached[i] = true;
    }
  }
  size_t next = 0;
  uint32_t old_from = 0, new_from = 0; // the ends of the last old and new node
  Cursor cursor(root);
  for (bool more = ts_tree_cursor_goto_first_child(cursor.get()); more;
       more = ts_tree_cursor_goto_next_sibling(cursor.get())) {
    const TSNode node = cursor.node();
    const TopLevelNodes::Node here{node.id, ts_node_start_byte(node), ts_node_end_byte(node),
                                   ts_node_symbol(node)};
    nodes->nodes_.push_back(here);
    if (!comparable)
      continue;
    // The old nodes before this one have no partner.
    std::optional<Span> partner;
    uint32_t partner_from = old_from;
    for (; next < before.size(); ++next) {
      const Span r = shifted(before[next]);
      if (r.first > here.start)
        break;
      if (r.first == here.start) {
        partner = r;
        partner_from = old_from;
        old_from = r.second;
        ++next;
        break;
      }
      out.changed.emplace_back(old_from, r.second);
      old_from = r.second;
    }
    const Placed placed{node, new_from};
    new_from = here.end;
    // The same subtree; or, as the runtime's comparison takes it, a node of the same symbol over
    // the same bytes where no edit reached the old one (a comment the scanner made anew), unless
    // it holds an error (those are parsed again after every edit).
    if (partner && partner->second == here.end && before[next - 1].symbol == here.symbol &&
        (before[next - 1].id == here.id || (!reached[next - 1] && !ts_node_has_error(node))))
      continue;
    if (const auto old_node = old_node_at(old_root, here.start))
      differ.compare({*old_node, partner_from}, placed);
    else
      differ.report(placed);
  }
  for (; comparable && next < before.size(); ++next) {
    const Span r = shifted(before[next]);
    out.changed.emplace_back(old_from, r.second);
    old_from = r.second;
  }
  std::sort(out.changed.begin(), out.changed.end());
  return out;
}

} // namespace plume_component::highlighter::top_level
