// The entity behind one rich text view: it owns the source text and the parsed content shown,
// parses short replacements at once on the UI thread and everything else on one background task
// per view, parses appended text incrementally (the old last block and the new tail only), drops
// stale results by sequence number, and keeps the fade tracker and the view's own selection
// flags.
#pragma once

#include "plume_base/auto_scroll.h"
#include "plume_base/text/block.h"
#include "plume_base/text/document.h"
#include "plume_base/text/node.h"
#include "plume_base/text/range_highlight.h"
#include "plume_base/text/selection_adapter.h"
#include "plume_base/text/stream_fade.h"
#include "plume_base/text/style.h"
#include "uifw/channel.h"
#include "uifw/element.h"
#include "uifw/elements/list.h"
#include "uifw/entity.h"
#include "uifw/executor.h"
#include "uifw/focus.h"
#include "uifw/geometry.h"
#include "uifw/style.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace uifw {
class App;
class Window;
template <class T> class Context;
} // namespace uifw

namespace plume_base::text::state {

using document::ParsedDocument;
using node::MarkdownExtensions;
using node::NodeContext;

// Replacements up to this many bytes are parsed on the UI thread and shown in the same frame.
constexpr size_t kSyncParseLimit = 4096;
// Updates folded into one background parse.
constexpr size_t kParseBatch = 64;

enum class UpdateKind : uint8_t {
  Replace = 0,      // small replacement, already parsed on the UI thread
  LargeReplace = 1, // replacement parsed in the background
  Append = 2,       // appended text (also a small replacement with appends folded onto it)
};

// A parsed document and the context it was parsed in. Copies share the block list.
struct ParsedContent {
  ParsedDocument document;
  NodeContext context;
};

// One update on its way to a parser.
struct UpdateOptions {
  std::string text; // the whole new text, or the appended tail
  std::shared_ptr<const MarkdownExtensions> extensions;
  uint64_t seq = 0;
  bool append = false;
  UpdateKind kind = UpdateKind::Replace;
  // A replacement parsed on the UI thread: the content shown, which the background adopts so
  // that later appends grow the very blocks the view shows (and their selections).
  std::optional<ParsedContent> parsed{};
  // The whole text once this update is made: an append's grown document takes it as its source
  // instead of copying the old source and the tail into a new one.
  SharedString whole{};
};

// The content, or the reader's message.
using ParseOutcome = std::variant<ParsedContent, SharedString>;

// One result on its way back to the UI thread.
struct ParsedUpdate {
  uint64_t seq = 0;
  ParseOutcome result;
  bool replace = false;      // the batch started with a replacement
  bool appended = false;     // the batch's kind is Append
  bool parsed_on_ui = false; // the batch's kind is Replace
};

// Parses `options` on top of `base`: a replacement parses its text alone; an append re-parses
// `base`'s last block (when it has a source range) followed by the tail and keeps the blocks
// before it. Link definitions found are added to `base`'s context. Runs on any thread.
ParseOutcome parse_content(bool is_html, ParsedContent base, const UpdateOptions& options);

// Folds `next` into the batch `into`: an append extends it, a replacement takes its place.
void fold_update(UpdateOptions& into, UpdateOptions next);

class TextViewState {
public:
  TextViewState(bool is_html, std::string text, uifw::Context<TextViewState>& cx);
  TextViewState(const TextViewState&) = delete;
  TextViewState& operator=(const TextViewState&) = delete;
  ~TextViewState();

  // Called by the element each layout: nothing when it is the very string handed last time.
  void set_element_text(SharedString text, uifw::Context<TextViewState>& cx);
  // An append when the new text extends the old markdown (and no parse error shows), otherwise
  // a replacement.
  void set_text(std::string text, uifw::Context<TextViewState>& cx);
  // Issues one update: the whole text or, when `append`, the appended tail.
  void increment_update(const std::string& text, bool append, uifw::Context<TextViewState>& cx);
  // Re-parses the whole text when the new set parses differently.
  void set_markdown_extensions(std::shared_ptr<const MarkdownExtensions> extensions,
                               uifw::Context<TextViewState>& cx);
  // Installs the element's style; a different look starts a new generation.
  void set_style(std::shared_ptr<const style::TextViewStyle> style);
  const std::shared_ptr<const style::TextViewStyle>& style() const { return style_; }
  void set_motion(stream_fade::TextViewMotion motion) {
    stream_fade_.set_motion(std::move(motion));
  }

  // The fade amounts of this frame; while one exists the view repaints about every 33 ms.
  std::shared_ptr<const stream_fade::StreamFadeFrame> fade_frame(uifw::Context<TextViewState>& cx);

  // The element of this frame: the error, or the blocks (in the virtual list when
  // `scrollable`), with the hook that records the laid-out bounds.
  uifw::AnyElement render(uifw::Window& window, uifw::Context<TextViewState>& cx);
  // The hook's work with the container's laid-out bounds; returns whether the window's
  // selection must be cleared (the caller does it once this update has ended).
  bool prepaint_bounds(uifw::Bounds<uifw::Pixels> bounds, uifw::App& cx);

  void select_all(uifw::Context<TextViewState>& cx);
  // Forgets every selection of the view, its participant's local one included.
  void reset_selection_and_adapter(uifw::Context<TextViewState>& cx);
  // The window selection cleared the view: as the reset, the participant's flag left alone.
  void clear_selection(uifw::Context<TextViewState>& cx);
  // A double (2) or triple (3) click selected `text` at the window `point`.
  void set_multi_click_selection(unsigned granularity, std::optional<std::string> text,
                                 uifw::Point<uifw::Pixels> point, uifw::App& cx);
  // A triple click selected the line within `line` (window coordinates).
  void set_multi_click_line(uifw::Bounds<uifw::Pixels> line, uifw::App& cx);
  // The block under content height `y`; none unless `scrollable`.
  std::optional<size_t> block_ix_at(uifw::Pixels y) const;
  // Keeps the block list scrolling by `speed` pixels per tick while a drag is held at an edge;
  // none stops it. A view that does not scroll only stops.
  void auto_scroll(std::optional<float> speed, uifw::Context<TextViewState>& cx);
  // What a copy gives: the whole text when all is selected, else the document's selection
  // (markdown source when copying as markdown), over `blocks` when given.
  std::string selected_text_in(std::optional<std::pair<size_t, size_t>> blocks) const;
  // Answers select-all only when the view is selectable; returns whether it did.
  bool on_action_select_all(uifw::Context<TextViewState>& cx);

  const std::string& text() const { return *text_; }
  bool is_html() const { return is_html_; }
  const ParsedContent& parsed() const { return parsed_; }
  const std::optional<SharedString>& parse_error() const { return parse_error_; }
  uint64_t update_seq() const { return update_seq_; }
  uint64_t applied_seq() const { return applied_seq_; }
  uint64_t replace_seq() const { return replace_seq_; }
  uint64_t generation() const { return generation_; }
  // Results that came back from the background task (each one parse of a batch).
  uint64_t background_results() const { return background_results_; }
  const uifw::ListState& list() const { return list_; }
  const selection_adapter::TextViewSelectionAdapter& adapter() const { return *adapter_; }
  selection_adapter::TextViewSelectionAdapter& adapter() { return *adapter_; }
  const std::optional<uifw::Bounds<uifw::Pixels>>& bounds() const { return bounds_; }
  bool auto_scrolling() const { return auto_scroll_.is_running(); }
  const stream_fade::StreamFadeTracker& stream_fade() const { return stream_fade_; }
  bool all_selected() const { return all_selected_; }
  bool resize_expected() const { return resize_expected_; }

  // Where a double or triple click selected, in content coordinates; a line's rectangle too.
  struct MultiClick {
    uifw::Point<uifw::Pixels> point;
    unsigned granularity = 2;
    std::optional<uifw::Bounds<uifw::Pixels>> line;
  };

  bool selectable = false;
  bool copy_as_markdown = false;
  bool scrollable = false;
  std::optional<unsigned> line_clamp;
  // Handed to the blocks each frame: link clicks instead of the desktop, code highlighting and
  // the element over each code block (none: plain code, no actions).
  text_view::SharedLinkHandler link_handler;
  std::shared_ptr<const block::CodeBlockHighlighter> code_block_highlighter;
  std::shared_ptr<const block::CodeBlockActions> code_block_actions;
  // The element under each table (none: the parsed context's, if any).
  std::shared_ptr<const node::TableActions> table_actions;
  // While a line clamp is in effect: the pieces of text laid out this frame, recorded by the
  // elements drawing them, and whether the content reaches below the view.
  std::shared_ptr<Locked<std::vector<text_view::LineSpan>>> line_spans =
      std::make_shared<Locked<std::vector<text_view::LineSpan>>>();
  bool clamped = false;
  // A window selection is being made in the view.
  bool selection_active = false;
  // The text style changed under a selection drawn with the old one.
  bool selection_stale = false;
  std::optional<MultiClick> multi_click;
  std::optional<std::string> multi_click_text;
  uifw::FocusHandle focus_handle;

  // Applies one background result, unless a newer replacement or a newer content is shown.
  void apply_result(ParsedUpdate update, uifw::Context<TextViewState>& cx);
  // Records `seq` as the content shown and carries the highlights and the pending reveal over
  // from the shown content to `content`, dropping what no longer lies on unchanged text.
  void reconcile_range_highlights(const ParsedContent& content, uint64_t seq, bool append);

  // Highlights ranges of the text (none: no highlights).
  void set_range_highlights(std::shared_ptr<const range_highlight::RangeHighlightFrame> frame,
                            uifw::Context<TextViewState>& cx);
  const std::shared_ptr<const range_highlight::RangeHighlightFrame>& range_highlights() const {
    return range_highlights_;
  }
  // Starts bringing a block or a leaf offset into view; replaces any pending reveal.
  void reveal(range_highlight::RevealTarget target, uifw::Context<TextViewState>& cx);
  const std::optional<range_highlight::PendingReveal>& pending_reveal() const {
    return pending_reveal_;
  }

private:
  void set_shared_text(SharedString text, uifw::Context<TextViewState>& cx);
  void install(ParsedContent content, uifw::Instant now);
  // The pending reveal's part of this frame: gives up a stale one, asks for a leaf target,
  // and names the block the list must scroll to, if any.
  std::optional<size_t> take_reveal(std::optional<range_highlight::RevealRequest>& request,
                                    uifw::Context<TextViewState>& cx);
  // Content coordinates of a window point.
  uifw::Point<uifw::Pixels> to_content(uifw::Point<uifw::Pixels> point) const;
  // Every list item measured again; the list follows the block count.
  void remeasure_all();

  // Shared with the documents grown from it (never changed in place).
  SharedString text_ = share(std::string());
  bool is_html_;
  ParsedContent parsed_;
  std::optional<SharedString> parse_error_;
  SharedString element_text_;
  uint64_t update_seq_ = 0;
  uint64_t applied_seq_ = 0;
  uint64_t replace_seq_ = 0;
  uint64_t generation_ = 0;
  uint64_t background_results_ = 0;
  std::shared_ptr<const MarkdownExtensions> extensions_;
  std::shared_ptr<const style::TextViewStyle> style_;
  uifw::Channel<UpdateOptions> updates_;
  uifw::ListState list_;
  stream_fade::StreamFadeTracker stream_fade_;
  bool all_selected_ = false;
  bool resize_expected_ = false;
  uifw::Task<void> apply_task_;
  uifw::Task<void> parse_task_;
  std::optional<uifw::Task<void>> fade_tick_;
  std::shared_ptr<const range_highlight::RangeHighlightFrame> range_highlights_;
  std::optional<range_highlight::PendingReveal> pending_reveal_;
  std::optional<uifw::Bounds<uifw::Pixels>> bounds_;
  std::optional<std::pair<uifw::TextStyle, uifw::Pixels>> text_style_;
  auto_scroll::AutoScroll auto_scroll_;
  std::optional<selection_adapter::TextViewSelectionAdapter> adapter_;
};

// Binds "cmd-c" to copy and "cmd-a" to select-all in the key context "TextView".
void init(uifw::App& cx);

} // namespace plume_base::text::state
