// `TextView`: where every caller shows rich text. A view builds one per frame from an element
// id and a markdown or HTML source, optionally gives it a style, a motion, callbacks and flags,
// and returns it as an element. The element keeps a `TextViewState` per element id (under
// "{id}/state") for as long as it is rendered, hands it the builder's settings and text on every
// layout, and wraps the state's drawing in a focusable root of key context "TextView" that copies
// and selects all, shows a scrollbar when the view scrolls and cuts a clamped view at a line
// boundary.
//
// The look: the builder's own style; else the app-wide `TextViewDefaults` (adapted to the
// inherited text colour when asked), else the base theme's colours. `Text` is the text value of
// kit controls: a plain string or a text view.
#pragma once

#include "plume_base/text/block.h"
#include "plume_base/text/node.h"
#include "plume_base/text/shared.h"
#include "plume_base/text/stream_fade.h"
#include "plume_base/text/style.h"
#include "plume_base/text/text_view_hooks.h"
#include "plume_base/text_selection.h"
#include "uifw/element.h"
#include "uifw/entity.h"
#include "uifw/style.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_base::text::state {
class TextViewState;
}

namespace plume_base::text::text_view {

using style::TextViewStyle;

// The app-wide look of text views that have none of their own. At most one is installed.
struct TextViewDefaults {
  // None: the base theme's colours.
  std::optional<TextViewStyle> style;
  std::shared_ptr<const block::CodeBlockHighlighter> code_block_highlighter;
  // Derive the look from the inherited text colour when it differs from the style's foreground.
  bool adapt_to_text_color = false;

  TextViewDefaults with_style(TextViewStyle s) &&;
  TextViewDefaults with_code_block_highlighter(block::CodeBlockHighlighter h) &&;
  // Replaces the installed defaults; views pick them up on their next layout.
  void install(uifw::App& cx) &&;
};

// The look a view is drawn with and whether it sits on an inverted backdrop (its text colour's
// lightness far from the look's foreground), where the defaults' code colours do not belong.
struct ResolvedStyle {
  TextViewStyle style;
  bool inverted = false;
};

// The builder's own style wins outright. Otherwise the defaults' style (or the base theme's
// colours when there is none), adapted to `inherited` when the defaults ask for it: a different
// colour becomes the foreground, and a lightness difference above 0.6 turns the other colours
// into tints of it as well.
ResolvedStyle resolve_style(const std::optional<TextViewStyle>& own,
                            const TextViewDefaults* defaults, const TextViewStyle& base_theme,
                            uifw::Hsla inherited);

// The height a clamp of `lines` lines allows: the line height rounded to whole pixels, times the
// count.
uifw::Pixels clamp_height(const uifw::TextStyle& style, uifw::Pixels rem_size, unsigned lines);

// Where a clamped view whose box ends at `bottom` hides its content: on the last line boundary
// at or above the box's end. None when no cut lies more than a pixel above `bottom`.
std::optional<float> clamp_cut(float bottom, const std::vector<LineSpan>& spans);

class TextView : public uifw::Styled<TextView> {
public:
  static TextView markdown(uifw::ElementId id, SharedString text);
  static TextView markdown(uifw::ElementId id, std::string text) {
    return markdown(std::move(id), share(std::move(text)));
  }
  static TextView html(uifw::ElementId id, SharedString text);
  static TextView html(uifw::ElementId id, std::string text) {
    return html(std::move(id), share(std::move(text)));
  }

  // The framework's styling calls collect here and are applied last to the root.
  uifw::StyleRefinement& style() { return element_style_; }
  // The view's own look: no defaults or adaptation apply.
  TextView&& style(TextViewStyle s) && {
    style_ = std::move(s);
    return std::move(*this);
  }
  TextView&& motion(stream_fade::TextViewMotion m) && {
    motion_ = std::move(m);
    return std::move(*this);
  }
  TextView&&
  shared_code_block_highlighter(std::shared_ptr<const block::CodeBlockHighlighter> h) && {
    code_block_highlighter = std::move(h);
    return std::move(*this);
  }

  // The text handed over (none: the state keeps its own).
  const std::optional<SharedString>& text() const { return text_; }
  bool is_html() const { return is_html_; }
  const std::optional<TextViewStyle>& own_style() const { return style_; }
  const std::optional<stream_fade::TextViewMotion>& own_motion() const { return motion_; }
  // The source of what the state shows; empty while the builder carries no state.
  std::string shown_source(const uifw::App& cx) const;

  std::shared_ptr<const node::MarkdownExtensions> extensions =
      std::make_shared<node::MarkdownExtensions>();
  // Drives this state instead of the keyed one; filled in by the first layout otherwise.
  std::optional<uifw::Entity<state::TextViewState>> state;
  // Lines shown at most; ignored while `scrollable`.
  std::optional<unsigned> line_clamp;
  bool selectable = true;
  bool copy_as_markdown = false;
  // Fills the parent, shows the blocks in the state's virtual list, with a scrollbar.
  bool scrollable = false;
  std::shared_ptr<const block::CodeBlockActions> code_block_actions;
  std::shared_ptr<const block::CodeBlockHighlighter> code_block_highlighter;
  std::shared_ptr<const node::TableActions> table_actions;
  SharedLinkHandler link_handler;

  struct RequestLayoutState {
    uifw::Entity<state::TextViewState> state;
    std::optional<uifw::AnyElement> root;
  };
  struct PrepaintState {
    std::optional<uifw::Hitbox> hitbox;
    std::vector<std::pair<touch_selection::SelectionEdge, uifw::Hitbox>> touch_handles;
    std::optional<float> cut_y;
  };
  std::optional<uifw::ElementId> id() const { return id_; }
  std::pair<uifw::LayoutId, RequestLayoutState> request_layout(const uifw::GlobalElementId*,
                                                               uifw::Window& window, uifw::App& cx);
  PrepaintState prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds,
                         RequestLayoutState& layout, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds,
             RequestLayoutState& layout, PrepaintState& prepaint, uifw::Window& window,
             uifw::App& cx);

private:
  TextView(uifw::ElementId id, SharedString text, bool is_html)
      : id_(std::move(id)), text_(std::move(text)), is_html_(is_html) {}

  uifw::ElementId id_;
  std::optional<SharedString> text_;
  bool is_html_ = false;
  uifw::StyleRefinement element_style_;
  std::optional<TextViewStyle> style_;
  std::optional<stream_fade::TextViewMotion> motion_;
};

// The text value of kit controls: a plain string or a text view. Copies share the string; a
// copied view shares its callbacks and state.
class Text {
public:
  Text(SharedString text) : v_(std::move(text)) {}
  Text(std::string_view text) : v_(share(std::string(text))) {}
  Text(const char* text) : Text(std::string_view(text)) {}
  static Text from(TextView view) {
    return Text(std::make_shared<const TextView>(std::move(view)));
  }

  // The plain string; for a view, the source of what its state shows (empty before its first
  // layout).
  std::string get_text(const uifw::App& cx) const;
  const TextView* view() const;
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) const;

private:
  explicit Text(std::shared_ptr<const TextView> view) : v_(std::move(view)) {}
  std::variant<SharedString, std::shared_ptr<const TextView>> v_;
};

} // namespace plume_base::text::text_view
