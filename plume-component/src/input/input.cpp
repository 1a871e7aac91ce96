/*
 * Turns the settings gathered by the Input builder into one frame of a text field. Rendering first
 * pushes those settings into the shared field state, then reads the state back as a presentation
 * and lays out the container, prefix, text view, trailing buttons and floating parts from it.
 * Callbacks for buttons, touch handles and menus hold the state or its focus handle rather than
 * the builder, which is used up by rendering. The helpers above the render supply sizes, colours
 * and the context menu.
 */
#include "plume_component/input/input.h"

#include "plume_base/input/base.h"
#include "plume_base/input/highlighting.h"
#include "plume_base/input/state.h"
#include "plume_component/button/button.h"
#include "plume_component/highlighter/diagnostic_styles.h"
#include "plume_component/highlighter/input_adapter.h"
#include "plume_component/i18n.h"
#include "plume_component/icon.h"
#include "plume_component/input/overlay.h"
#include "plume_component/input/token.h"
#include "plume_component/spinner.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "plume_component/theme/color.h"
#include "plume_component/touch_selection.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/window.h"

namespace plume_component::input::input {

namespace st = plume_base::input::state;
using button::button::Button;
using button::button::ButtonVariant;
using plume_base::input::base::FieldAccessibility;
using plume_base::input::base::InputBase;
using plume_base::input::highlighting::InputEditorStyle;
using sizing::Size;
using theme::Theme;
using uifw::px;
using uifw::rems;

// Gives the fixed measures for each named size. A size in pixels scales the text alone, by 0.875,
// so 16 pixels gives 14 pixel text, while its height, line height and spacing stay constant.
InputMetrics input_metrics(Size size) {
  switch (size.kind) {
  case Size::Kind::Pixels:
    return {rems(1.5f), px(size.pixels * 0.875f), rems(1.25f), 2, 8, 6};
  case Size::Kind::XSmall:
    return {rems(1.25f), rems(0.75f), rems(1.25f), 0, 4, 6};
  case Size::Kind::Small:
    return {rems(1.5f), rems(0.875f), rems(1.25f), 2, 8, 4};
  case Size::Kind::Medium:
    // Medium shares the final return, which also covers a kind that matches no case, so the
    // function returns a value on every path.
    break;
  case Size::Kind::Large:
    return {rems(2.75f), rems(1.0f), rems(1.25f), 10, 12, 8};
  }
  return {rems(2.0f), rems(0.875f), rems(1.25f), 8, 10, 6};
}

namespace {

// The background of a field that can be used: the plain theme background in light mode, a mix of
// the input border colour with transparent in dark mode.
uifw::Hsla enabled_background(const Theme& theme) {
  if (theme.mode == theme::ThemeMode::Dark)
    return theme::color::mix_oklab(theme.colors.input_border, theme.transparent, 0.3f);
  return theme.colors.background;
}

// The code editor's colours: the highlight theme's where it has them, else the theme's.
InputEditorStyle editor_style(const Theme& theme) {
  // Null when the theme has no highlight theme, so each later use has to test it first.
  const auto* h = theme.highlight_theme ? &theme.highlight_theme->highlight : nullptr;
  using highlighter::diagnostic_styles::diagnostic_foreground;
  using plume_base::input::diagnostics::Severity;
  InputEditorStyle s;
  s.error = diagnostic_foreground(Severity::Error, theme);
  s.warning = diagnostic_foreground(Severity::Warning, theme);
  s.info = diagnostic_foreground(Severity::Information, theme);
  s.hint = diagnostic_foreground(Severity::Hint, theme);
  s.foreground = theme.colors.foreground;
  s.muted_foreground = theme.colors.muted_foreground;
  // The render method picks the container's background for a code editor by this same rule. Change
  // both together, or the text area and the frame around it will differ in colour.
  s.background = h && h->editor_background ? *h->editor_background : enabled_background(theme);
  s.indent_guide = theme.colors.border;
  s.selection = theme.colors.selection_background;
  s.cursor = theme.colors.caret;
  // The same renderer for every field and frame: it depends on nothing but its arguments.
  static const auto fold_icon =
      std::make_shared<const std::function<uifw::AnyElement(size_t, bool)>>(
          [](size_t position, bool folded) {
            // The position is part of the element id, so several fold buttons in one editor stay
            // distinct.
            return uifw::AnyElement(
                Button(uifw::ElementId("fold-icon", position))
                    .size(Size::XSmall)
                    .w(px(14))
                    .h(px(14))
                    .variant(ButtonVariant::Kind::Ghost)
                    .icon(folded ? icon::IconName::ChevronRight : icon::IconName::ChevronDown)
                    .toggle_state(folded));
          });
  s.fold_icon_renderer = fold_icon;
  if (theme.highlight_theme)
    s.highlight_styles = theme.highlight_theme;
  // Without a highlight theme these three keep the values that InputEditorStyle starts with.
  if (h) {
    s.invisible = h->editor_invisible;
    s.active_line_background = h->editor_active_line_background;
    s.gutter_background = h->editor_gutter_background;
  }
  return s;
}

// The field state takes alignment as a plain number; a style that sets none counts as left.
uint8_t align_code(std::optional<uifw::TextAlign> align) {
  return uint8_t(align.value_or(uifw::TextAlign::Left));
}

std::string label(std::string_view key) {
  return std::string(translate(key));
}

// The right-click handler the field calls with what it offers: the caller's menu or the default
// one, shown at the pointer unless it is empty.
std::shared_ptr<const state::ContextMenuHandler>
context_menu_handler(std::shared_ptr<const ContextMenuExtension> extension);

// The handler without an extension, made once.
const std::shared_ptr<const state::ContextMenuHandler> kDefaultMenuHandler =
    context_menu_handler(nullptr);

// Fields without an extension share one handler, so setting it again on every render allocates
// nothing. An extension gets a handler of its own, which keeps the extension alive through the
// captured pointer.
std::shared_ptr<const state::ContextMenuHandler>
context_menu_handler(std::shared_ptr<const ContextMenuExtension> extension) {
  if (!extension && kDefaultMenuHandler)
    return kDefaultMenuHandler;
  return std::make_shared<const state::ContextMenuHandler>(
      [extension = std::move(extension)](const st::InputContextMenuCapabilities& can,
                                         uifw::Point<uifw::Pixels> at, uifw::Window& window,
                                         uifw::App& cx) {
        // An extension replaces the default menu instead of adding to it: it receives an empty
        // menu and is not told the field's capabilities. Either menu is built at the time of the
        // click, so it reflects the state of that moment.
        native_menu::NativeMenu menu = extension
                                           ? (*extension)(native_menu::NativeMenu(), window, cx)
                                           : default_context_menu(can);
        if (!menu.empty())
          native_menu::show(std::move(menu), nullptr, window, cx, at);
      });
}

} // namespace

// Returns the background first and the text colour second. The render method below uses only the
// background.
std::pair<uifw::Hsla, uifw::Hsla> input_style(bool disabled, const uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  if (disabled)
    return {theme::color::mix_oklab(theme.colors.input_border, theme.transparent, 0.8f),
            theme.colors.muted_foreground};
  return {enabled_background(theme), theme.colors.foreground};
}

// Entries that do not apply are greyed out rather than left out, so the menu keeps its shape. In a
// masked, editable field with a selection, Cut and Copy are disabled, which keeps the hidden text
// off the clipboard, while Paste stays enabled.
native_menu::NativeMenu default_context_menu(const st::InputContextMenuCapabilities& can) {
  native_menu::NativeMenu menu;
  if (can.code_editor) {
    // Each call appends in place (assigning the result back would move the menu into itself).
    std::move(menu)
        .menu_with(label("Input.Go to Definition"), !can.can_go_to_definition || can.disabled,
                   false, std::nullopt, st::GoToDefinition{})
        .menu_with(label("Input.Show Code Actions"),
                   !can.has_code_actions || can.disabled || can.readonly, false, std::nullopt,
                   st::ToggleCodeActions{})
        .separator();
  }
  // Copy tests neither disabled nor readonly, since it changes nothing; Cut and Paste alter the
  // text and test both. Select All is enabled in every case.
  return std::move(menu)
      .menu_with(label("Input.Cut"),
                 !can.has_selection || can.disabled || can.readonly || can.masked, false,
                 std::nullopt, st::Cut{})
      .menu_with(label("Input.Copy"), !can.has_selection || can.masked, false, std::nullopt,
                 st::Copy{})
      .menu_with(label("Input.Paste"), can.disabled || can.readonly, false, std::nullopt,
                 st::Paste{})
      .separator()
      .menu_with(label("Input.Select All"), false, false, std::nullopt, st::SelectAll{});
}

// Builds the selection handles and edit menu for touch. Unlike the right-click menu, this one
// leaves out the entries that do not apply, so its length varies with the selection and the state
// of the field.
std::vector<uifw::AnyElement> Input::render_touch_selection(uifw::Window& window,
                                                            uifw::App& cx) const {
  using touch_selection::edit_menu::EditMenuItem;
  // Without a touch selection there is nothing to attach handles to, and the caller gets an empty
  // list.
  if (!state_.touch_selection(cx))
    return {};
  // The render method sets disabled and readonly on the state before it calls this, so the
  // presentation already carries this frame's values.
  const st::InputPresentation p = state_.presentation(cx);
  const bool selection = state_.has_selection(cx);
  const bool editable = !p.disabled && !p.readonly;
  // Wraps an action in a callback that sends it from the field's focus handle, so it is routed to
  // this field whatever has the focus when the item is tapped.
  const auto dispatch = [focus = p.focus_handle](uifw::AnyAction action) {
    return [focus, action](uifw::Window& w, uifw::App& app) {
      w.dispatch_action_from(focus, action, app);
    };
  };
  std::vector<EditMenuItem> items;
  if (selection && editable && !p.masked)
    items.emplace_back(label("Input.Cut"), dispatch(st::Cut{}));
  // A readonly or disabled field can still be copied from, so only a selection and unmasked text
  // are required.
  if (selection && !p.masked)
    items.emplace_back(label("Input.Copy"),
                       [focus = p.focus_handle, field = state_](uifw::Window& w, uifw::App& app) {
                         w.dispatch_action_from(focus, st::Copy{}, app);
                         // Closed after the copy has been dispatched. Copying leaves the selection
                         // as it is, so the menu is closed explicitly here.
                         field.close_edit_menu(app);
                       });
  if (editable)
    items.emplace_back(label("Input.Paste"), dispatch(st::Paste{}));
  // Offered only while it would change something: there is text, and not all of it is selected
  // yet.
  if (!state_.text(cx).empty() && !state_.selects_all(cx))
    items.emplace_back(label("Input.Select All"),
                       [field = state_](uifw::Window& w, uifw::App& app) {
                         field.select_all_from_edit_menu(w, app);
                       });
  // The entity id in the element id keeps the overlays of several fields apart. The overlay asks
  // the state for the selection through a callback, so it can follow a drag instead of keeping the
  // selection of this render.
  return touch_selection::TouchSelectionOverlay(
             uifw::ElementId("input-touch-selection", uint64_t(state_.entity_id())),
             [field = state_](uifw::Window&, uifw::App& app) { return field.touch_selection(app); })
      .items(std::move(items))
      .handles([field = state_](plume_base::touch_selection::SelectionEdge edge,
                                uifw::GesturePhase phase, uifw::Point<uifw::Pixels> at,
                                uifw::Window&, uifw::App& app) {
        // Only the start of a drag names the edge. Later moves pass just a position and depend on
        // the drag begun there, so the phases must reach the state in order.
        switch (phase) {
        case uifw::GesturePhase::Began:
          field.begin_edge_drag(edge, at, app);
          break;
        case uifw::GesturePhase::Moved:
          field.update_edge_drag(at, app);
          break;
        case uifw::GesturePhase::Ended:
        // A cancelled gesture ends the drag exactly as a finished one does, so no drag is left
        // open in the state.
        case uifw::GesturePhase::Cancelled:
          field.end_edge_drag(app);
          break;
        }
      })
      .into_elements(window, cx);
}

// The icon shows what a click will do: an open eye while the text is masked, a crossed one while
// it is visible. The click toggles the state itself, so the icon changes with the next render.
uifw::AnyElement Input::render_toggle_mask_button(bool masked) const {
  return uifw::AnyElement(
      Button("toggle-mask")
          .icon(masked ? icon::IconName::Eye : icon::IconName::EyeOff)
          .size(Size::XSmall)
          .variant(ButtonVariant::Kind::Text)
          .on_click([field = state_](const uifw::ClickEvent&, uifw::Window&, uifw::App& cx) {
            field.toggle_masked(cx);
          }));
}

uifw::AnyElement Input::render_clean_button() const {
  return uifw::AnyElement(
      Button("clean")
          .icon(icon::IconName::Close)
          .size(Size::XSmall)
          .variant(ButtonVariant::Kind::Text)
          .on_click([field = state_](const uifw::ClickEvent&, uifw::Window& w, uifw::App& cx) {
            // The enabled, editable field the button was drawn for may have changed since.
            const st::InputPresentation p = field.presentation(cx);
            if (p.disabled || p.readonly)
              return;
            // Emptying comes first, then focus returns to the field so that typing can go on after
            // the click.
            field.clean(w, cx);
            field.focus(w, cx);
          }));
}

// Can run once per builder, since it moves the prefix and suffix out. The order matters: settings
// go into the state first, the floating parts are made next, and only then is the presentation
// read that decides the layout.
uifw::AnyElement Input::render(uifw::Window& window, uifw::App& cx) && {
  const Theme& theme = Theme::global(cx);
  const InputMetrics metrics = input_metrics(size_);

  // The builder's settings, into the field.
  static const auto default_chip = std::make_shared<const state::TokenRenderer>(
      [](const plume_base::input::token_presentation::InlineTokenContext& c, uifw::Window&,
         uifw::App&) { return uifw::AnyElement(token::InputToken(c)); });
  // A caller without a token renderer gets the standard chip, a single shared object that is
  // reused across fields and frames.
  state_.install_token_presentation(token_renderer_ ? token_renderer_ : default_chip, token_click_,
                                    cx);
  state_.install_token_hover_presentation(token_hover_, cx);
  // Read before disabled and readonly are written below, so only the focus handle and the
  // multi-line and code editor flags are taken from it. Everything else uses the later
  // presentation.
  const st::InputPresentation settled = state_.presentation(cx);
  const std::optional<uifw::FocusHandle> window_focus = window.focused();
  // True only when the text itself holds the focus; a focused button inside the container does not
  // count here.
  const bool window_focused = window_focus && *window_focus == settled.focus_handle;
  state::sync_focused_input_registry(window, cx, window_focused, state::AnyInputState(state_));
  state_.ensure_highlighter_factory(highlighter::input_adapter::input_highlighter_factory(), cx);
  state_.set_editor_style(editor_style(theme), cx);
  const bool multi_line = settled.multi_line;
  uifw::Edges<uifw::Pixels> paddings{};
  // A multi-line field gets its padding inside the text area. A single-line field keeps zero here
  // and is padded on the container further down; doing both would pad it twice.
  if (multi_line) {
    paddings.top = paddings.bottom = uifw::px(metrics.padding_y);
    paddings.right = uifw::px(metrics.padding_x);
    // A code editor's left padding is capped at 6: Large, with 12, is reduced to 6, while XSmall
    // keeps its 4.
    paddings.left =
        uifw::px(settled.code_editor ? std::min(metrics.padding_x, 6.0f) : metrics.padding_x);
  }
  state_.set_editor_paddings(paddings, cx);
  // These two must be written before the touch menu is built and the presentation is read again,
  // or both would show the previous frame's values.
  state_.set_disabled(disabled_, cx);
  state_.set_readonly(readonly_, cx);
  state_.set_text_align(align_code(style_.text.text_align), cx);
  state_.on_context_menu(context_menu_handler(context_menu_), cx);

  // The field's floating parts: its find panel, then the touch handles and menu.
  overlay::InputOverlays floating =
      state_.visit([&](const auto& field) { return overlay::render_overlays(field, window, cx); });
  // The field's own popovers come first and the touch parts are appended after them, an order kept
  // when they are added to the container.
  std::vector<uifw::AnyElement> overlays = std::move(floating.overlays);
  for (uifw::AnyElement& touch : render_touch_selection(window, cx))
    overlays.push_back(std::move(touch));
  // The second reading, now with this render's settings applied; the layout below relies on it.
  const st::InputPresentation p = state_.presentation(cx);
  // Only the focused field may set the window's content type, or several fields on screen would
  // overwrite one another. For a readonly field the last argument is false, which leaves the
  // window's type untouched.
  if (window_focused && !p.disabled)
    content_type::sync_native_content_type(window, cx, content_type_, !p.readonly);

  // The container follows the focus of anything inside it, the field's own handle included.
  const uifw::ElementId container_id =
      id_ ? *id_ : uifw::ElementId("input", uint64_t(state_.entity_id()));
  // The container is rebuilt each frame, so its focus handle is kept in the window under an id
  // made from the entity. A new handle each time would lose track of the focus.
  const uifw::FocusHandle frame_focus = window.with_element_state<uifw::FocusHandle>(
      window.child_global_id(uifw::ElementId("input-frame-focus", uint64_t(state_.entity_id()))),
      [] { return uifw::FocusHandle(); }, [](uifw::FocusHandle& h) { return h; });
  // Wider than window_focused: a focused button or suffix inside the frame also counts. A disabled
  // field never looks focused.
  const bool focused =
      !p.disabled && (p.focus_handle.is_focused(window) || frame_focus.contains_focused(window));

  uifw::Hsla background = input_style(p.disabled, cx).first;
  // A code editor takes the highlight theme's background instead, even when disabled, so that it
  // matches the colour given to the text area.
  if (p.code_editor)
    background = theme.highlight_theme && theme.highlight_theme->highlight.editor_background
                     ? *theme.highlight_theme->highlight.editor_background
                     : enabled_background(theme);
  // Halves whatever opacity the colour has, 1.0 becoming 0.5. A plain disabled field has already
  // received its muted colour from input_style, so both effects add up.
  if (p.disabled)
    background = background.alpha(background.a * 0.5f);

  const bool empty = state_.text(cx).empty();
  // The clear button needs an editable, single-line field that holds text and is not loading, so
  // it goes away as soon as the text is emptied.
  const bool show_clean =
      cleanable_ && !p.disabled && !p.readonly && !p.loading && !empty && !multi_line;
  const bool trailing = show_clean || mask_toggle_ || p.loading || suffix_;
  // The ring needs all three settings. The code editor wrapper turns the last one off and so never
  // shows it.
  const bool focus_look = appearance_ && bordered_ && focus_bordered_;

  InputBase container(container_id);
  container.first_state = focused;
  container.second_state = disabled_;
  container.track_focus(frame_focus);
  if (focus_look)
    container.styles(
        [&](uifw::StyleBuilder s) { return s.border_1().border_color(theme.colors.ring); });
  FieldAccessibility accessibility;
  if (content_type_)
    accessibility.content_type = std::string(content_type::token(*content_type_));
  accessibility.label = aria_label_;
  accessibility.identifier = accessibility_id_;
  accessibility.role = role_;
  // The helper takes the container by value and returns it, hence the move and the assignment. The
  // visit supplies the concrete field type that it is called with.
  container = state_.visit([&](const auto& field) {
    return plume_base::input::base::describe_field(std::move(container), field, accessibility,
                                                   window, cx);
  });

  container.relative().flex().flex_row().items_center().w_full();
  // An explicit height applies to multi-line fields only; a single-line field takes its height
  // from the size.
  if (multi_line) {
    if (height_)
      container.h(*height_);
  } else {
    container.h(metrics.height);
  }
  container.gap(uifw::px(metrics.gap));
  if (!multi_line)
    container.py(uifw::px(metrics.padding_y)).px(uifw::px(metrics.padding_x));
  container.text_size(metrics.text_size).line_height(metrics.line_height);
  if (appearance_) {
    container.bg(background).rounded(uifw::px(theme.radius));
    if (bordered_)
      container.border_1().border_color(theme.colors.input_border);
  }
  // Gives the trailing group room on the right in multi-line fields too, whose container has no
  // padding of its own. For a single-line field it repeats the value already set.
  if (trailing)
    container.pr(uifw::px(metrics.padding_x));
  // The caller's style comes after all the defaults, so it overrides them, and before the focus
  // ring, which is therefore still added on top.
  container.style().refine(style_);
  if (focused && focus_look)
    container =
        styled::focus_style(std::move(container), styled::FocusRingPlacement::edge(), window, cx);

  if (prefix_) {
    uifw::Div wrapper = uifw::div().child(std::move(*prefix_));
    if (p.disabled)
      wrapper.opacity(0.5f);
    container.child(std::move(wrapper));
  }
  if (multi_line) {
    // The find panel heads the field; a single-line field never shows one.
    uifw::Div column = uifw::div().flex().flex_col().w_full().h_full();
    if (floating.search_panel)
      std::move(column).child(std::move(*floating.search_panel));
    // The text view fills the height that the find panel leaves free; without a panel it has the
    // whole column.
    container.child(std::move(column).child(uifw::div().relative().flex_1().child(state_.view())));
  } else {
    container.child(state_.view());
  }
  // Elements run in a fixed order: spinner, mask toggle, clear button, then the caller's suffix.
  // The group is created only when at least one of them is present, so an empty one adds no gap.
  if (trailing) {
    uifw::Div group =
        uifw::div().id("suffix").flex().flex_row().items_center().gap(uifw::px(metrics.gap));
    if (p.disabled)
      group.opacity(0.5f);
    if (p.loading)
      group.child(spinner::Spinner()
                      .size(Size::Medium)
                      .color(theme.colors.muted_foreground)
                      .duration(std::chrono::milliseconds(800)));
    if (mask_toggle_)
      group.child(render_toggle_mask_button(p.masked));
    if (show_clean)
      group.child(render_clean_button());
    if (suffix_)
      group.child(std::move(*suffix_));
    container.child(std::move(group));
  }
  // Added after the field's contents but before the cover for a disabled field, so that the cover
  // is also the later sibling of these parts.
  for (uifw::AnyElement& overlay : overlays)
    container.child(std::move(overlay));
  const auto stop = [](const uifw::MouseDownEvent&, uifw::Window& w, uifw::App&) {
    w.stop_propagation();
  };
  if (p.disabled)
    // Presses over a disabled field reach neither the field nor what lies behind it.
    container.child(uifw::div()
                        .absolute()
                        .inset_0()
                        .occlude()
                        .on_mouse_down(uifw::MouseButton::Left, stop)
                        .on_mouse_down(uifw::MouseButton::Right, stop));
  // The caller's paste handler sees the clipboard before the field does. If it returns true the
  // paste ends there; if it returns false, or the clipboard is empty, the action is passed on and
  // the field can paste as usual. Disabled and readonly fields do not get the handler at all.
  if (paste_ && !p.disabled && !p.readonly)
    container.capture_action<st::Paste>(
        [handler = paste_](const st::Paste&, uifw::Window& w, uifw::App& app) {
          std::optional<uifw::ClipboardItem> item = uifw::platform(app).read_from_clipboard();
          if (!item || !(*handler)(*item, w, app))
            w.propagate();
        });
  return std::move(container).render(window, cx);
}

} // namespace plume_component::input::input
