// The extension points through which a code editor gets syntax highlighting, highlight styles
// and syntax contexts, and the colours it is drawn with. The base layer only calls them; the
// component layer implements them over its parser and highlight theme.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plume_base/byte_range.h"
#include "plume_base/input/display_map/folding.h"
#include "plume_base/rope.h"
#include "plume_base/theme_tokens.h"
#include "uifw/color.h"
#include "uifw/text.h"

namespace uifw {
class AnyElement;
class App;
class Window;
template <class T> class Context;
} // namespace uifw

namespace plume_base::input::mode {
struct EditorMode;
}
namespace plume_base::input::state {
template <class M> class InputBaseState;
}

namespace plume_base::input::highlighting {

using display_map::folding::FoldRange;

// What kind of text lies at an offset.
enum class SyntaxContext : uint8_t { Code, String, Comment };

// Answers the kind of text at an offset of an editor's text; Code when it cannot tell.
class SyntaxContextProvider {
public:
  virtual ~SyntaxContextProvider() = default;
  virtual SyntaxContext context_at(const rope::Rope& text, size_t offset) const = 0;
};

// One replacement as a highlighter takes it: start, old end and new end, each as a byte offset
// and as a (row, byte column) point.
struct HighlighterEdit {
  size_t start_byte = 0;
  size_t old_end_byte = 0;
  size_t new_end_byte = 0;
  rope::Point start_point;
  rope::Point old_end_point;
  rope::Point new_end_point;
  bool operator==(const HighlighterEdit&) const = default;
};

class HighlightStyleResolver {
public:
  virtual ~HighlightStyleResolver() = default;
  virtual std::optional<uifw::HighlightStyle> style(std::string_view name) const = 0;
};

// The resolver that knows no style.
class NoHighlightStyles final : public HighlightStyleResolver {
public:
  std::optional<uifw::HighlightStyle> style(std::string_view) const override {
    return std::nullopt;
  }
};

// The update of the code editor that feeds its highlighter: work that finishes later reaches
// the editor through it (a weak handle), while the editor exists.
using EditorContext = uifw::Context<state::InputBaseState<mode::EditorMode>>;

// An incremental syntax highlighter of one code editor.
class InputHighlighter {
public:
  virtual ~InputHighlighter() = default;
  virtual std::shared_ptr<const std::string> language() const = 0;
  // After one edit (none: the whole text is new), with the text after it.
  virtual void update(std::optional<HighlighterEdit> edit, const rope::Rope& text, bool folding,
                      uifw::Window& window, EditorContext& cx) = 0;
  // Several edits of one replacement, each with the text right after it, in applied order.
  virtual void update_batch(const std::vector<std::pair<HighlighterEdit, rope::Rope>>& edits,
                            bool folding, uifw::Window& window, EditorContext& cx) = 0;
  // Runs covering `range` without gaps, ascending.
  virtual std::vector<std::pair<ByteRange, uifw::HighlightStyle>>
  styles(ByteRange range, const HighlightStyleResolver& resolver) const = 0;
  // A count that moves on whenever what `styles` returns may have changed (an edit, a parse
  // installed from the background, another language); none when the highlighter cannot tell,
  // and the field then asks for its styles in every frame.
  virtual std::optional<uint64_t> output_revision() const { return std::nullopt; }
  virtual std::vector<FoldRange> fold_ranges() const = 0;
  // The fold candidates overlapping start..end of `text`.
  virtual std::vector<FoldRange> fold_ranges_for_edit(size_t start, size_t end,
                                                      const rope::Rope& text) const = 0;
};

// Makes a highlighter for a language name; none when it has none for it.
using HighlighterFactory =
    std::function<std::unique_ptr<InputHighlighter>(std::string_view language)>;

// Stops the process with "already borrowed" when `borrowed`.
void stop_if_borrowed(bool borrowed);

// A value of the UI thread shared by several holders and borrowed for one call at a time: a
// nested borrow is a programming error and stops the process ("already borrowed").
template <class T> class BorrowCell {
public:
  BorrowCell() = default;
  explicit BorrowCell(T value) : value_(std::move(value)) {}
  BorrowCell(const BorrowCell&) = delete;
  BorrowCell& operator=(const BorrowCell&) = delete;

  // f(T&) with the value borrowed.
  template <class F> decltype(auto) borrow_mut(F&& f) {
    Borrow b(borrowed_);
    return f(value_);
  }
  bool is_borrowed() const { return borrowed_; }

private:
  struct Borrow {
    explicit Borrow(bool& flag) : borrowed(flag) {
      stop_if_borrowed(borrowed);
      borrowed = true;
    }
    ~Borrow() { borrowed = false; }
    bool& borrowed;
  };
  T value_{};
  bool borrowed_ = false;
};

// The code editor's slot for its highlighter.
using HighlighterCell = BorrowCell<std::unique_ptr<InputHighlighter>>;

// The colours a code editor is drawn with. The six colours from `foreground` to `cursor` count
// as unset while their alpha is 0.
struct InputEditorStyle {
  uifw::Hsla error{}, warning{}, info{}, hint{};
  uifw::Hsla foreground{};
  uifw::Hsla muted_foreground{};
  uifw::Hsla background{};
  uifw::Hsla indent_guide{};
  uifw::Hsla selection{};
  uifw::Hsla cursor{};
  // (marker index, folded) -> the element drawn instead of the default fold chevron.
  std::shared_ptr<const std::function<uifw::AnyElement(size_t, bool)>> fold_icon_renderer;
  std::shared_ptr<const HighlightStyleResolver> highlight_styles =
      std::make_shared<const NoHighlightStyles>();
  std::optional<uifw::Hsla> invisible;
  std::optional<uifw::Hsla> active_line_background;
  std::optional<uifw::Hsla> gutter_background;

  // Unset colours taken from the base theme: foreground and muted foreground from its own,
  // background from its background, indent guides from its border, the selection from its
  // accent at 40 % alpha, the caret from the resolved foreground.
  InputEditorStyle resolved(const theme_tokens::ColorTokens& theme) const;
  // The same against the colours of the application's base theme (`theme::Theme::global`), as
  // the field's view resolves its style on every render.
  InputEditorStyle resolved(const uifw::App& cx) const;
};

} // namespace plume_base::input::highlighting
