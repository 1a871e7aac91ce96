// The base layer's on/off control in three plain parts: `Switch`, the whole control (focus,
// click, what assistive technology is told), and `SwitchTrack` and `SwitchThumb`, boxes with a
// checked and a disabled style. No colours or sizes of their own; the themed switch fills them.
// A switch never flips itself: a click reports the opposite of `checked` and the owner draws it
// again with the new value.
#pragma once

#include "uifw/accessibility.h"
#include "uifw/element.h"
#include "uifw/elements/div.h"
#include "uifw/focus.h"
#include "uifw/interactive.h"
#include "uifw/style.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace uifw {
class Window;
class App;
} // namespace uifw

namespace plume_base::switch_ {

// The styles taken on when checked and when disabled (disabled wins where both set a property).
struct SwitchStyles {
  uifw::StyleRefinement checked;
  uifw::StyleRefinement disabled;
};
using SwitchTrackStyles = SwitchStyles;

class Switch : public uifw::Styled<Switch>,
               public uifw::ParentElement<Switch>,
               public uifw::InteractiveElement<Switch> {
public:
  // handler(new checked value, click, window, app).
  using ChangeHandler =
      std::function<void(bool, const uifw::ClickEvent&, uifw::Window&, uifw::App&)>;

  explicit Switch(uifw::ElementId id) : id_(id) { inner_ = uifw::div().id(std::move(id)); }

  uifw::StyleRefinement& style() { return style_; }
  uifw::Interactivity& interactivity() { return inner_.interactivity(); }
  const uifw::ElementId& element_id() const { return id_; }
  // Refines the checked and disabled styles in place: f(SwitchStyles&).
  template <class F> Switch&& styles(F&& f) {
    std::forward<F>(f)(styles_);
    return std::move(*this);
  }
  Switch&& on_change(ChangeHandler handler) {
    on_change_ = std::make_shared<ChangeHandler>(std::move(handler));
    return std::move(*this);
  }
  // Uses `handle` instead of the focus handle kept under the switch's id.
  Switch&& track_focus(const uifw::FocusHandle& handle) {
    focus_ = handle;
    return std::move(*this);
  }
  Switch&& checked(bool on) {
    checked_ = on;
    return std::move(*this);
  }
  Switch&& disabled(bool on) {
    disabled_ = on;
    return std::move(*this);
  }
  Switch&& tab_index(int index) {
    tab_index_ = index;
    return std::move(*this);
  }
  Switch&& tab_stop(bool on) {
    tab_stop_ = on;
    return std::move(*this);
  }
  Switch&& accessibility_label(std::string label) {
    accessibility_label_ = std::move(label);
    return std::move(*this);
  }

  // The focus handle the switch uses in `window`: the tracked one, else the one kept under its
  // id (made on first use).
  uifw::FocusHandle focus_handle(uifw::Window& window) const;

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::Div inner_;
  uifw::ElementId id_;
  uifw::StyleRefinement style_;
  SwitchStyles styles_;
  std::optional<uifw::FocusHandle> focus_;
  std::optional<std::string> accessibility_label_;
  std::shared_ptr<ChangeHandler> on_change_;
  int tab_index_ = 0;
  bool checked_ = false;
  bool disabled_ = false;
  bool tab_stop_ = true;
};

// The track the thumb slides in; the only part with an id, so a tooltip can hang on it.
class SwitchTrack : public uifw::Styled<SwitchTrack>,
                    public uifw::ParentElement<SwitchTrack>,
                    public uifw::InteractiveElement<SwitchTrack> {
public:
  // The element id `name` under the switch's id.
  SwitchTrack(const uifw::ElementId& switch_id, std::string name)
      : inner_(uifw::div().id(uifw::ElementId::named_child(switch_id, std::move(name)))) {}

  uifw::StyleRefinement& style() { return style_; }
  uifw::Interactivity& interactivity() { return inner_.interactivity(); }
  template <class F> SwitchTrack&& styles(F&& f) {
    std::forward<F>(f)(styles_);
    return std::move(*this);
  }
  SwitchTrack&& checked(bool on) {
    checked_ = on;
    return std::move(*this);
  }
  SwitchTrack&& disabled(bool on) {
    disabled_ = on;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::Div inner_;
  uifw::StyleRefinement style_;
  SwitchTrackStyles styles_;
  bool checked_ = false;
  bool disabled_ = false;
};

class SwitchThumb : public uifw::Styled<SwitchThumb> {
public:
  explicit SwitchThumb(bool checked) : checked_(checked) {}

  uifw::StyleRefinement& style() { return style_; }
  template <class F> SwitchThumb&& styles(F&& f) {
    std::forward<F>(f)(styles_);
    return std::move(*this);
  }
  SwitchThumb&& disabled(bool on) {
    disabled_ = on;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
  SwitchStyles styles_;
  bool checked_ = false;
  bool disabled_ = false;
};

} // namespace plume_base::switch_
