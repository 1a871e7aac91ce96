#include "plume_component/highlighter/input_adapter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include "plume_base/input/state.h"
#include "plume_component/highlighter/registry.h"
#include "text_input.h"
#include "uifw/window.h"

namespace plume_component::highlighter::input_adapter {

using highlighter::SyntaxHighlighter;
using highlighter::SyntaxTree;
using EditorState = plume_base::input::state::InputBaseState<plume_base::input::mode::EditorMode>;

namespace {

constexpr size_t kWholeText = std::numeric_limits<size_t>::max();

TSPoint ts_point(plume_base::rope::Point p) {
  return TSPoint{static_cast<uint32_t>(p.row), static_cast<uint32_t>(p.column)};
}

TSInputEdit ts_edit(const HighlighterEdit& e) {
  return TSInputEdit{static_cast<uint32_t>(e.start_byte),
                     static_cast<uint32_t>(e.old_end_byte),
                     static_cast<uint32_t>(e.new_end_byte),
                     ts_point(e.start_point),
                     ts_point(e.old_end_point),
                     ts_point(e.new_end_point)};
}

// The task behind a scheduled re-parse: the delay, the parse off the UI thread, then its results
// installed and delivered. Dropping the task at any point raises the cancel flag, which stops a
// parse still running.
uifw::Async<void> scheduled_reparse(std::shared_ptr<BorrowCell<SyntaxHighlighter>> highlighter,
                                    std::shared_ptr<uint64_t> revision,
                                    uifw::WeakEntity<EditorState> editor, bool folding,
                                    std::shared_ptr<std::atomic<bool>> cancel,
                                    uifw::AsyncWindowContext cx) {
  struct RaiseOnExit {
    std::shared_ptr<std::atomic<bool>> flag;
    ~RaiseOnExit() { flag->store(true); }
  } raise{cancel};
  co_await cx.background_executor().timer(kReparseDelay);
  // The snapshot is taken when the wait is over rather than at the edit: every update since
  // replaced or dropped this task, so the highlighter holds what the last edit left, and a
  // keystroke copies neither the layers nor the tree.
  ReparseSnapshot snapshot = highlighter->borrow_mut([&](SyntaxHighlighter& h) {
    return ReparseSnapshot{h.language(), h.text(), h.tree(), h.injection_parse_data(), folding};
  });
  const Rope text = snapshot.text;
  // Named rather than temporaries of the co_await expression, which this compiler may destroy
  // twice.
  auto work = [snapshot = std::move(snapshot), cancel]() mutable {
    return reparse(std::move(snapshot), *cancel);
  };
  uifw::Task<std::optional<Reparsed>> parse = cx.background_executor().spawn(std::move(work));
  std::optional<Reparsed> parsed = co_await parse;
  if (!parsed)
    co_return;
  highlighter->borrow_mut([&](SyntaxHighlighter& h) {
    if (h.text() == text) {
      h.install_parse(std::move(parsed->tree), std::move(parsed->layers), parsed->injections);
      ++*revision;
    }
  });
  editor.update(cx, [&](EditorState& s, EditorContext& ecx) {
    s.apply_highlighter_fold_candidates(
        apply_fold_patches(s.display_map.fold_map().candidates(), parsed->folds), ecx);
  });
}

} // namespace

namespace {
std::atomic<int64_t> g_synchronous_budget_us{kSynchronousParseBudget.count()};
} // namespace

std::chrono::microseconds synchronous_parse_budget() {
  return std::chrono::microseconds(g_synchronous_budget_us.load(std::memory_order_relaxed));
}

void set_synchronous_parse_budget(std::chrono::microseconds budget) {
  g_synchronous_budget_us.store(budget.count(), std::memory_order_relaxed);
}

std::optional<Reparsed> reparse(ReparseSnapshot snapshot, const std::atomic<bool>& cancel) {
  auto parser = registry::LanguageRegistry::singleton().parser(*snapshot.language);
  if (!parser || !ts_parser_set_language(parser->parser.get(), parser->grammar))
    return std::nullopt;
  text_input::RopeInput input(snapshot.text, cancel);
  SyntaxTree tree(ts_parser_parse(parser->parser.get(), snapshot.tree.raw(), input.input()));
  if (!tree || input.ran_out() || cancel.load())
    return std::nullopt;
  Reparsed out;
  const bool injections = snapshot.injections.has_value();
  if (injections) {
    out.layers = SyntaxHighlighter::compute_injection_layers(std::move(*snapshot.injections), tree,
                                                             snapshot.text, &out.injections);
  }
  if (snapshot.folding) {
    // The layers' computation compared the trees already when it queried only the changed bytes
    // (none: nothing changed); comparing them again took a sixth of the re-parse.
    if (injections && snapshot.tree && out.injections.partial) {
      if (const auto& bytes = out.injections.queried)
        out.folds.push_back(fold_patch_of_lines(tree, snapshot.text,
                                                snapshot.text.offset_to_point(bytes->first).row,
                                                snapshot.text.offset_to_point(bytes->second).row));
    } else {
      out.folds = fold_patches(snapshot.tree, tree, snapshot.text);
    }
  }
  out.tree = std::move(tree);
  return out;
}

// ---- The editor's highlighter

TreeSitterInputHighlighter::TreeSitterInputHighlighter(SyntaxHighlighter highlighter)
    : highlighter_(std::make_shared<BorrowCell<SyntaxHighlighter>>(std::move(highlighter))),
      pending_(std::make_shared<BorrowCell<uifw::Task<void>>>()) {}

TreeSitterInputHighlighter::~TreeSitterInputHighlighter() {
  pending_->borrow_mut([](uifw::Task<void>& task) { task = {}; });
}

std::shared_ptr<const std::string> TreeSitterInputHighlighter::language() const {
  return with_highlighter([](const SyntaxHighlighter& h) { return h.language(); });
}

void TreeSitterInputHighlighter::update(std::optional<HighlighterEdit> edit, const Rope& text,
                                        bool folding, uifw::Window& window, EditorContext& cx) {
  const bool parsed = highlighter_->borrow_mut([&](SyntaxHighlighter& h) {
    // The whole text arrives first as an empty edit at 0: for a highlighter that has parsed
    // nothing yet that is no edit at all, or the first parse would start from a tree of the
    // empty text that no edit stretched to the text.
    if (edit && !h.tree() && edit->start_byte == 0 && edit->old_end_byte == 0 &&
        edit->new_end_byte == 0)
      edit.reset();
    std::optional<TSInputEdit> ts;
    if (edit)
      ts = ts_edit(*edit);
    if (text.len() <= kSynchronousParseLimit)
      return h.update_edits(ts ? std::span<const TSInputEdit>(&*ts, 1)
                               : std::span<const TSInputEdit>(),
                            text, synchronous_parse_budget());
    h.edit_tree(ts, text);
    return false;
  });
  ++*revision_;
  finish_update(parsed, folding, window, cx);
}

void TreeSitterInputHighlighter::update_batch(
    const std::vector<std::pair<HighlighterEdit, Rope>>& edits, bool folding, uifw::Window& window,
    EditorContext& cx) {
  if (edits.empty())
    return;
  const Rope& text = edits.back().second;
  const bool parsed = highlighter_->borrow_mut([&](SyntaxHighlighter& h) {
    if (text.len() <= kSynchronousParseLimit) {
      std::vector<TSInputEdit> ts;
      ts.reserve(edits.size());
      for (const auto& [edit, after] : edits)
        ts.push_back(ts_edit(edit));
      return h.update_edits(ts, text, synchronous_parse_budget());
    }
    for (const auto& [edit, after] : edits)
      h.edit_tree(ts_edit(edit), text);
    return false;
  });
  ++*revision_;
  finish_update(parsed, folding, window, cx);
}

void TreeSitterInputHighlighter::finish_update(bool parsed, bool folding, uifw::Window& window,
                                               EditorContext& cx) {
  if (parsed) {
    uifw::Task<void> dropped = pending_->borrow_mut(
        [](uifw::Task<void>& task) { return std::exchange(task, uifw::Task<void>()); });
    return; // `dropped` cancels the re-parse outside the borrow
  }
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  uifw::Task<void> task =
      window.spawn(cx, [highlighter = highlighter_, revision = revision_, editor = cx.weak_entity(),
                        folding, cancel](uifw::AsyncWindowContext acx) mutable {
        return scheduled_reparse(std::move(highlighter), std::move(revision), std::move(editor),
                                 folding, std::move(cancel), acx);
      });
  uifw::Task<void> replaced = pending_->borrow_mut(
      [&](uifw::Task<void>& slot) { return std::exchange(slot, std::move(task)); });
}

std::vector<highlighter::StyleRun>
TreeSitterInputHighlighter::styles(ByteRange range,
                                   const highlighter::HighlightStyleResolver& resolver) const {
  return with_highlighter([&](const SyntaxHighlighter& h) { return h.styles(range, resolver); });
}

std::vector<FoldRange> TreeSitterInputHighlighter::fold_ranges() const {
  return with_highlighter([](const SyntaxHighlighter& h) {
    return extract_fold_ranges_in_range(h.tree(), 0, kWholeText);
  });
}

std::vector<FoldRange> TreeSitterInputHighlighter::fold_ranges_for_edit(size_t start, size_t end,
                                                                        const Rope&) const {
  return with_highlighter([&](const SyntaxHighlighter& h) {
    return extract_fold_ranges_in_range(h.tree(), start, end);
  });
}

bool TreeSitterInputHighlighter::reparse_pending() const {
  return pending_->borrow_mut(
      [](const uifw::Task<void>& task) { return !task.is_empty() && !task.is_ready(); });
}

std::shared_ptr<const HighlighterFactory> input_highlighter_factory() {
  static const auto factory = std::make_shared<const HighlighterFactory>(
      [](std::string_view language) -> std::unique_ptr<InputHighlighter> {
        if (!registry::LanguageRegistry::singleton().has_parser(language))
          return nullptr;
        return std::make_unique<TreeSitterInputHighlighter>(SyntaxHighlighter::make(language));
      });
  return factory;
}

// ---- Fold candidates

std::vector<FoldRange> extract_fold_ranges_in_range(const highlighter::SyntaxTree& tree,
                                                    size_t start, size_t end) {
  std::vector<FoldRange> folds;
  if (!tree)
    return folds;
  // Depth first with a tree cursor rather than by recursion, so that deeply nested text cannot
  // exhaust the stack, and rather than by child index, which the runtime finds from the first
  // child each time.
  TSTreeCursor cursor = ts_tree_cursor_new(tree.root());
  size_t depth = 0;
  // The root's children that end before the range are passed over by the runtime, which only
  // sums their sizes: a large file has tens of thousands of them.
  bool more = ts_tree_cursor_goto_first_child_for_byte(
                  &cursor, static_cast<uint32_t>(std::min<size_t>(start, UINT32_MAX))) >= 0;
  if (more)
    ++depth;
  while (more) {
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    const size_t node_start = ts_node_start_byte(node), node_end = ts_node_end_byte(node);
    bool descend = false;
    bool later_siblings = true;
    if (node_start >= end) {
      later_siblings = false; // children come in text order
    } else if (ts_node_is_named(node) && start < node_end) {
      const size_t first = ts_node_start_point(node).row, last = ts_node_end_point(node).row;
      if (last - first >= 2) {
        folds.emplace_back(first, last);
        descend = true;
      }
    }
    if (descend && ts_tree_cursor_goto_first_child(&cursor)) {
      ++depth;
      continue;
    }
    // On to the next sibling, or to the parent's next sibling.
    while (!later_siblings || !ts_tree_cursor_goto_next_sibling(&cursor)) {
      later_siblings = true;
      if (--depth == 0 || !ts_tree_cursor_goto_parent(&cursor)) {
        more = false;
        break;
      }
    }
  }
  ts_tree_cursor_delete(&cursor);
  // Parents come before their children, so the first candidate of a line is the outermost.
  plume_base::input::display_map::folding::sort_and_dedupe(folds);
  return folds;
}

FoldPatch fold_patch_of_lines(const highlighter::SyntaxTree& tree, const Rope& text,
                              size_t first, size_t last) {
  last = std::min(last, text.line_count() - 1);
  first = std::min(first, last);
  // A node reaches into these lines when it ends past the line feed before them (one ending at
  // the first one's start ends on it) and starts before the line feed after them.
  const size_t start = text.line_start(first), end = text.line_end(last);
  return {first, last,
          extract_fold_ranges_in_range(tree, start > 0 ? start - 1 : 0,
                                       std::min(end + 1, text.len()))};
}

std::vector<FoldPatch> fold_patches(const highlighter::SyntaxTree& old_tree,
                                    const highlighter::SyntaxTree& tree, const Rope& text) {
  if (!tree)
    return {};
  if (!old_tree)
    return {FoldPatch{0, std::numeric_limits<size_t>::max(),
                      extract_fold_ranges_in_range(tree, 0, kWholeText)}};
  // Walking every node for candidates took as long as the parse itself on a large file, where a
  // keystroke's re-parse changes the syntax of a few lines.
  uint32_t count = 0;
  TSRange* changed = ts_tree_get_changed_ranges(old_tree.raw(), tree.raw(), &count);
  std::vector<std::pair<size_t, size_t>> ranges;
  for (uint32_t i = 0; i < count; ++i)
    ranges.emplace_back(changed[i].start_point.row, changed[i].end_point.row);
  free(changed);
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<size_t, size_t>> lines;
  for (const auto& [first, last] : ranges) {
    if (!lines.empty() && first <= lines.back().second + 1)
      lines.back().second = std::max(lines.back().second, last);
    else
      lines.emplace_back(first, last);
  }
  std::vector<FoldPatch> patches;
  patches.reserve(lines.size());
  for (auto [first, last] : lines)
    patches.push_back(fold_patch_of_lines(tree, text, first, last));
  return patches;
}

std::vector<FoldRange> apply_fold_patches(const std::vector<FoldRange>& candidates,
                                          const std::vector<FoldPatch>& patches) {
  std::vector<FoldRange> fresh;
  for (const FoldPatch& p : patches)
    fresh.insert(fresh.end(), p.folds.begin(), p.folds.end());
  // Two patches inside one item both give its candidate.
  plume_base::input::display_map::folding::sort_and_dedupe(fresh);
  // The patches come in line order and none overlaps another: the first one ending at or after
  // a candidate's start is the only one it can reach into without reaching into an earlier one.
  const auto reaches_a_patch = [&](const FoldRange& r) {
    auto p = std::lower_bound(patches.begin(), patches.end(), r.start_line,
                              [](const FoldPatch& q, size_t line) { return q.last_line < line; });
    return p != patches.end() && p->first_line <= r.end_line;
  };
  std::vector<FoldRange> out;
  out.reserve(candidates.size() + fresh.size());
  auto next = fresh.begin();
  for (const FoldRange& r : candidates) {
    while (next != fresh.end() && next->start_line < r.start_line)
      out.push_back(*next++);
    const bool replaced = next != fresh.end() && next->start_line == r.start_line;
    if (!replaced && !reaches_a_patch(r))
      out.push_back(r);
  }
  out.insert(out.end(), next, fresh.end());
  return out;
}

} // namespace plume_component::highlighter::input_adapter
