// The popovers the code editor shows next to the text under the pointer: the hover provider's
// description of a symbol, and the message of the diagnostic there in its severity's colours.
// Both are a `Popover`: its content measured on its own, placed above the hovered text (below it
// without room above, its right edge at the range's end without room to the right), drawn above
// the window; a press outside it, or the pointer leaving the popover and the hovered text,
// drops the hover.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plume_base/input/diagnostics.h"
#include "plume_base/input/lsp/protocol.h"
#include "plume_base/input/state.h"
#include "uifw/element.h"
#include "uifw/entity.h"
#include "uifw/style.h"

namespace plume_component::input::popovers {

using EditorField = plume_base::input::state::InputBaseState<plume_base::input::mode::EditorMode>;

namespace hover_popover {

// Where a popover of size `size` goes for a hovered range whose start and end are `start` and
// `end` (window points at the tops of their rows, `line` tall), in a window of `window`.
uifw::Point<uifw::Pixels> popover_origin(uifw::Size<uifw::Pixels> size,
                                         uifw::Point<uifw::Pixels> start,
                                         uifw::Point<uifw::Pixels> end, uifw::Pixels line,
                                         uifw::Size<uifw::Pixels> window);

class Popover {
public:
  using Content = std::function<uifw::AnyElement(uifw::Window&, uifw::App&)>;
  Popover(std::string id, uifw::Entity<EditorField> editor, size_t start, size_t end,
          Content content)
      : id_(std::move(id)), editor_(std::move(editor)), start_(start), end_(end),
        content_(std::move(content)) {}
  // Applied over the popover's own look.
  Popover&& refine(uifw::StyleRefinement style) && {
    style_ = std::move(style);
    return std::move(*this);
  }
  // Nothing while the range is not laid out.
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  std::string id_;
  uifw::Entity<EditorField> editor_;
  size_t start_ = 0, end_ = 0;
  Content content_;
  uifw::StyleRefinement style_;
};

// One hover answer, over the range it was given for.
class HoverPopover {
public:
  HoverPopover(uifw::Entity<EditorField> editor,
               std::shared_ptr<const plume_base::input::lsp::protocol::Hover> hover,
               plume_base::ByteRange range)
      : editor_(std::move(editor)), hover_(std::move(hover)), range_(range) {}
  uifw::AnyElement render(uifw::Window& window, uifw::Context<HoverPopover>& cx);

private:
  uifw::Entity<EditorField> editor_;
  std::shared_ptr<const plume_base::input::lsp::protocol::Hover> hover_;
  plume_base::ByteRange range_;
};

} // namespace hover_popover

namespace diagnostic_popover {

// The diagnostic under the pointer, as it was when the popover was made.
class DiagnosticPopover {
public:
  DiagnosticPopover(const plume_base::input::diagnostics::DiagnosticEntry& entry,
                    const uifw::Entity<EditorField>& editor)
      : editor_(editor.downgrade()),
        entry_(std::make_shared<const plume_base::input::diagnostics::DiagnosticEntry>(entry)) {}
  // Nothing once the field is gone.
  uifw::AnyElement render(uifw::Window& window, uifw::Context<DiagnosticPopover>& cx);

private:
  uifw::WeakEntity<EditorField> editor_;
  std::shared_ptr<const plume_base::input::diagnostics::DiagnosticEntry> entry_;
};

} // namespace diagnostic_popover

} // namespace plume_component::input::popovers
