// The code editor's fold markers: a chevron in the gutter's fold column in front of every
// visible line where a foldable range starts, pointing down while the range is open and right
// while it is folded. Chevrons of open ranges show only while the pointer is over the gutter,
// or on the caret's line; a press on one folds or unfolds its range.
#include <algorithm>
#include <memory>
#include <string>
#include <variant>

#include "plume_base/input/element.h"
#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/elements/svg.h"
#include "uifw/window.h"

namespace plume_base::input::element {

using uifw::Bounds;
using uifw::Point;
using uifw::px;

namespace {

constexpr float kMarker = 14.0f;
// A marker of 14 therefore ends 8 pixels short of that edge.
constexpr float kMarkerInset = 22.0f; // from the gutter's right edge
constexpr float kMarkerColumn = 18.0f;

// The default chevron, stroked in the text colour.
uifw::AnyElement default_chevron(bool folded) {
  // Built once and shared by the markers from then on, rather than copied for each one in each
  // frame.
  static const auto down = std::make_shared<const std::string>(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
      "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
      "stroke-linejoin=\"round\"><path d=\"m6 9 6 6 6-6\"/></svg>");
  static const auto right = std::make_shared<const std::string>(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
      "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
      "stroke-linejoin=\"round\"><path d=\"m9 18 6-6-6-6\"/></svg>");
  return uifw::svg()
      .path(folded ? "input-fold-chevron-right" : "input-fold-chevron-down")
      .data(folded ? right : down)
      .size(px(kMarker));
}

} // namespace

// Builds and prepaints a marker for each visible candidate line, whether or not it will show;
// paint_fold_icons makes that choice afterwards from the hover state. The markers are kept in the
// order of the visible lines.
template <class M>
FoldIcons TextElement<M>::layout_fold_icons(const State& s, const layout::LastLayout& last,
                                            Bounds<Pixels> bounds, Point<Pixels> scroll,
                                            uifw::Window& window, uifw::App& cx) const {
  FoldIcons out;
  const Pixels lh = last.line_height;
  // Made before the early returns, because paint_fold_icons asks it for the hover state even when
  // there are no markers. It covers the gutter's whole width, not just the fold column.
  out.hitbox = window.insert_hitbox({{bounds.left(), bounds.top() + last.visible_top + scroll.y},
                                     {last.gutter_width, bounds.size.height}});
  const auto* code = std::get_if<state::CodeEditorLayout>(&s.layout);
  if (!code || !code->folding)
    return out;
  const auto& folds = s.display_map.fold_map();
  const auto& candidates = folds.candidates(); // sorted by start line, one per line
  if (candidates.empty())
    return out;
  const auto& layouts = *last.layouts;
  const auto& renderer = s.resolved_style.fold_icon_renderer;
  Pixels top = last.visible_top;
  const size_t n = std::min(last.lines.size(), layouts.size());
  for (size_t k = 0; k < n; ++k) {
    const size_t line = last.lines[k];
    // Visible lines need not be consecutive, so each is looked up by its own number; the binary
    // search relies on the candidates' order.
    auto c = std::lower_bound(candidates.begin(), candidates.end(), line,
                              [](const auto& f, size_t l) { return f.start_line < l; });
    if (c != candidates.end() && c->start_line == line) {
      const bool folded = std::any_of(folds.folded().begin(), folds.folded().end(),
                                      [&](const auto& f) { return f.start_line == line; });
      // Counts the markers of this layout, not lines: the same line may get another index, and so
      // another element id, once scrolling changes which markers come before it.
      const size_t i = out.markers.size();
      uifw::AnyElement icon = renderer ? (*renderer)(i, folded) : default_chevron(folded);
      auto box = uifw::div()
                     .id(uifw::ElementId("fold", i))
                     .size(px(kMarker))
                     .flex()
                     .items_center()
                     .justify_center()
                     .child(std::move(icon))
                     .on_mouse_down(uifw::MouseButton::Left, [field = state_.downgrade(), line](
                                                                 const uifw::MouseDownEvent&,
                                                                 uifw::Window& w, uifw::App& app) {
                       w.stop_propagation();
                       field.update(app, [&](State& st, uifw::Context<State>& fcx) {
                         const auto& f = st.display_map.fold_map().folded();
                         // Read again at the press instead of captured, as the `folded` from
                         // layout may be out of date by then. The range is found by its start
                         // line, the one thing the handler keeps about it.
                         const bool is_folded = std::any_of(f.begin(), f.end(), [&](const auto& r) {
                           return r.start_line == line;
                         });
                         st.display_map.set_folded(line, !is_folded);
                         fcx.notify();
                       });
                     });
      uifw::AnyElement element(std::move(box));
      // Centred on the line's first display row, also when the line wraps: a line height of 20
      // puts the 14 pixel marker 3 pixels below the row's top.
      const Point<Pixels> at{bounds.left() + last.gutter_width - px(kMarkerInset),
                             bounds.top() + scroll.y + top + (lh - px(kMarker)) / 2};
      element.prepaint_as_root(
          at,
          {uifw::AvailableSpace::definite(px(kMarkerColumn)), uifw::AvailableSpace::definite(lh)},
          window, cx);
      out.markers.push_back({line, folded, std::move(element)});
    }
    // Runs for lines without a marker too, or the markers below would sit too high. A wrapped line
    // moves it by all its rows, and one without rows still counts as one.
    top += lh * static_cast<float>(std::max<size_t>(layouts[k].rows().size(), 1));
  }
  return out;
}

// Takes the icons that layout_fold_icons has already prepainted for this frame. Folded ranges keep
// their marker without hover, so there is always something to press to open them again.
template <class M>
void TextElement<M>::paint_fold_icons(FoldIcons& icons, std::optional<size_t> active_line,
                                      uifw::Window& window, uifw::App& cx) const {
  const bool hovered = icons.hitbox.is_hovered(window);
  if (icons.markers.empty())
    return;
  // Which chevrons show is settled while painting, so crossing the gutter's edge needs a new
  // frame. The listener compares the hover state now with the one painted and refreshes only when
  // they differ; moves within the gutter cost no repaint.
  window.on_mouse_event<uifw::MouseMoveEvent>(
      [hitbox = icons.hitbox, hovered](const uifw::MouseMoveEvent&, uifw::DispatchPhase phase,
                                       uifw::Window& w, uifw::App&) {
        // Testing for one phase keeps a single move from being handled once per phase.
        if (phase == uifw::DispatchPhase::Bubble && hitbox.is_hovered(w) != hovered)
          w.refresh();
      });
  for (FoldMarker& m : icons.markers)
    if (hovered || m.folded || (active_line && m.line == *active_line))
      m.element.paint(window, cx);
}

// The template bodies are in this source file, so the modes used elsewhere have to be instantiated
// here. Another mode calling these two methods would need its own pair of lines, or linking fails.
template FoldIcons TextElement<mode::EditorMode>::layout_fold_icons(const State&,
                                                                    const layout::LastLayout&,
                                                                    Bounds<Pixels>, Point<Pixels>,
                                                                    uifw::Window&,
                                                                    uifw::App&) const;
template void TextElement<mode::EditorMode>::paint_fold_icons(FoldIcons&, std::optional<size_t>,
                                                              uifw::Window&, uifw::App&) const;

} // namespace plume_base::input::element
