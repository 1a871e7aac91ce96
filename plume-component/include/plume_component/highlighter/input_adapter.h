// The code editor's highlighter: a SyntaxHighlighter behind the base layer's InputHighlighter,
// and what the editor takes from a syntax tree besides colours, the fold candidates.
//
// Typing stays responsive: a text of up to 256 KiB is re-parsed within the keystroke under a
// 2 ms budget. A larger text, or a parse that does not fit, only shifts the old tree by the edit
// (the colours stay aligned while they are stale) and schedules a re-parse in the background
// 150 ms later; any newer edit cancels it, so quick edits lead to one re-parse. The re-parse
// works on copies (text, tree, layers) and gives its tree and layers back to the UI thread,
// which installs them only while the text is the one they were parsed from; its fold candidates
// reach the editor while the editor exists.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "plume_base/input/display_map/folding.h"
#include "plume_base/input/highlighting.h"
#include "plume_component/highlighter/highlighter.h"
#include "uifw/executor.h"

namespace plume_component::highlighter::input_adapter {

using plume_base::ByteRange;
using plume_base::input::display_map::folding::FoldRange;
using plume_base::input::highlighting::BorrowCell;
using plume_base::input::highlighting::EditorContext;
using plume_base::input::highlighting::HighlighterEdit;
using plume_base::input::highlighting::HighlighterFactory;
using plume_base::input::highlighting::InputHighlighter;
using plume_base::rope::Rope;
using plume_base::text::SharedString;

// Texts up to this many bytes are parsed within the keystroke.
constexpr size_t kSynchronousParseLimit = 262144;
// The budget of that parse.
constexpr std::chrono::microseconds kSynchronousParseBudget{2000};
// The budget in force (kSynchronousParseBudget unless changed). Process-wide: tests that follow
// the keystroke path lift it, since a loaded machine can overrun 2 ms on any small parse.
std::chrono::microseconds synchronous_parse_budget();
void set_synchronous_parse_budget(std::chrono::microseconds budget);
// How long after the last edit a re-parse starts in the background.
constexpr std::chrono::milliseconds kReparseDelay{150};

// What a background re-parse works on: copies taken on the UI thread once the delay is over.
struct ReparseSnapshot {
  SharedString language;
  Rope text;
  highlighter::SyntaxTree tree; // the old tree, shifted by the edits since its parse; may be none
  std::optional<highlighter::InjectionParseData> injections;
  bool folding = false; // whether fold candidates are wanted
};

// The fold candidates of the lines first_line..last_line of a text: they replace every candidate
// reaching into those lines.
struct FoldPatch {
  size_t first_line = 0;
  size_t last_line = 0;
  std::vector<FoldRange> folds;
  bool operator==(const FoldPatch&) const = default;
};

struct Reparsed {
  highlighter::SyntaxTree tree;
  std::vector<highlighter::InjectionLayer> layers;
  // The fold candidates, unless folding was not wanted: with an old tree those of the lines
  // whose syntax differs from it (the editor's others are those of the old tree, shifted by the
  // edits), else one patch over every line.
  std::vector<FoldPatch> folds;
  highlighter::InjectionReuse injections; // what the layers' computation reported
};

// The re-parse a scheduled task runs off the UI thread: the text parsed from the old tree with
// no time limit, its injection layers and, when wanted, its fold candidates. None when the
// language has no parser, the parse gives no tree, or `cancel` is raised (it is read from any
// thread while the parse runs).
std::optional<Reparsed> reparse(ReparseSnapshot snapshot, const std::atomic<bool>& cancel);

class TreeSitterInputHighlighter final : public InputHighlighter {
public:
  explicit TreeSitterInputHighlighter(highlighter::SyntaxHighlighter highlighter);
  // Cancels a pending re-parse.
  ~TreeSitterInputHighlighter() override;

  std::shared_ptr<const std::string> language() const override;
  void update(std::optional<HighlighterEdit> edit, const Rope& text, bool folding,
              uifw::Window& window, EditorContext& cx) override;
  void update_batch(const std::vector<std::pair<HighlighterEdit, Rope>>& edits, bool folding,
                    uifw::Window& window, EditorContext& cx) override;
  std::vector<highlighter::StyleRun>
  styles(ByteRange range, const highlighter::HighlightStyleResolver& resolver) const override;
  // Moves on with every update and every parse installed from the background.
  std::optional<uint64_t> output_revision() const override { return *revision_; }
  std::vector<FoldRange> fold_ranges() const override;
  std::vector<FoldRange> fold_ranges_for_edit(size_t start, size_t end,
                                              const Rope& text) const override;

  // Whether a re-parse is waiting for its delay or running.
  bool reparse_pending() const;
  // f(const SyntaxHighlighter&) with the highlighter borrowed.
  template <class F> decltype(auto) with_highlighter(F&& f) const {
    return highlighter_->borrow_mut(
        [&](const highlighter::SyntaxHighlighter& h) -> decltype(auto) { return f(h); });
  }

private:
  // Parsed: any pending re-parse goes; not parsed: a new one is scheduled in its place.
  void finish_update(bool parsed, bool folding, uifw::Window& window, EditorContext& cx);

  std::shared_ptr<BorrowCell<highlighter::SyntaxHighlighter>> highlighter_;
  std::shared_ptr<BorrowCell<uifw::Task<void>>> pending_;
  // Shared with the scheduled re-parse, which counts the parse it installs (on the UI thread).
  std::shared_ptr<uint64_t> revision_ = std::make_shared<uint64_t>(0);
};

// The code editor's highlighter factory: a TreeSitterInputHighlighter for a language the
// registry can highlight beyond plain text; none for any other name ("text", "plain", an
// unknown one), whose text then shows unhighlighted.
std::shared_ptr<const HighlighterFactory> input_highlighter_factory();

// The fold candidates among the named nodes that overlap bytes [start, end): from the root's
// named children down through the named children of every candidate, each node spanning three
// lines or more gives (its start row, its end row); nodes of two lines or fewer end the descent.
// Ordered by start line; of several starting on one line only the outermost stays. None without
// a tree.
std::vector<FoldRange> extract_fold_ranges_in_range(const highlighter::SyntaxTree& tree,
                                                    size_t start, size_t end);

// The fold candidates of a new tree where it differs from the old one it was parsed from (shifted
// by the edits since): the lines of each changed range (ranges on touching lines taken
// together), with the candidates of the nodes reaching into them. One patch over every line
// without an old tree.
std::vector<FoldPatch> fold_patches(const highlighter::SyntaxTree& old_tree,
                                    const highlighter::SyntaxTree& tree, const Rope& text);
// The patch of lines first..last (past the last line: up to it) of the tree's text.
FoldPatch fold_patch_of_lines(const highlighter::SyntaxTree& tree, const Rope& text,
                              size_t first, size_t last);
// `candidates` (sorted, one per start line) with the patches applied: the candidates reaching
// into a patch's lines give way to its own, which also win over one starting on their line.
std::vector<FoldRange> apply_fold_patches(const std::vector<FoldRange>& candidates,
                                          const std::vector<FoldPatch>& patches);

} // namespace plume_component::highlighter::input_adapter
