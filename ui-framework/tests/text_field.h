// A stand-in for the kit's text field at the text-input interface: a UTF-8 string with a
// selection and a marked range, and the behaviour input methods rely on (the composition replaces
// the marked text, a commit ends it).
#pragma once

#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"
#include "uifw/text_input.h"
#include "uifw/window.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace text_field {

using namespace uifw;

// A one-line field over a UTF-8 string, as the kit's text field behaves at this interface.
struct Field final : InputHandler {
  std::string text;
  std::size_t sel_start = 0, sel_end = 0; // bytes
  std::optional<std::pair<std::size_t, std::size_t>> marked;
  InputContentType type = InputContentType::Text;

  std::pair<std::size_t, std::size_t> bytes(Utf16Range r) const {
    return {utf8_offset(text, r.start), utf8_offset(text, r.end)};
  }
  std::pair<std::size_t, std::size_t> target(std::optional<Utf16Range> r) const {
    if (r)
      return bytes(*r);
    if (marked)
      return *marked;
    return {sel_start, sel_end};
  }
  std::optional<std::string> text_for_range(Utf16Range r, Utf16Range* adjusted, Window&,
                                            App&) override {
    auto [a, b] = bytes(r);
    if (adjusted)
      *adjusted = {utf16_offset(text, a), utf16_offset(text, b)};
    return text.substr(a, b - a);
  }
  std::optional<Utf16Selection> selected_text_range(Window&, App&) override {
    return Utf16Selection{{utf16_offset(text, sel_start), utf16_offset(text, sel_end)}, false};
  }
  std::optional<Utf16Range> marked_text_range(Window&, App&) override {
    if (!marked)
      return std::nullopt;
    return Utf16Range{utf16_offset(text, marked->first), utf16_offset(text, marked->second)};
  }
  void unmark_text(Window&, App&) override { marked.reset(); }
  void replace_text_in_range(std::optional<Utf16Range> r, std::string_view s, Window&,
                             App&) override {
    auto [a, b] = target(r);
    text.replace(a, b - a, s);
    sel_start = sel_end = a + s.size();
    marked.reset();
  }
  void replace_and_mark_text_in_range(std::optional<Utf16Range> r, std::string_view s,
                                      std::optional<Utf16Range> selected, Window&, App&) override {
    auto [a, b] = target(r);
    text.replace(a, b - a, s);
    if (s.empty()) {
      marked.reset();
      sel_start = sel_end = a;
      return;
    }
    marked = {a, a + s.size()};
    sel_start = sel_end = a + s.size();
    if (selected) {
      sel_start = a + utf8_offset(s, selected->start);
      sel_end = a + utf8_offset(s, selected->end);
    }
  }
  std::optional<Bounds<Pixels>> bounds_for_range(Utf16Range r, Window&, App&) override {
    return Bounds<Pixels>{{px(10.0f * static_cast<float>(r.start)), px(5)}, {px(10), px(20)}};
  }
  std::optional<std::size_t> character_index_for_point(Point<Pixels>, Window&, App&) override {
    return std::nullopt;
  }
  InputContentType content_type(Window&, App&) override { return type; }
};

// A full-size element tracking `focus` that registers `field` as its text-input handler.
inline AnyElement field_element(const FocusHandle& focus, std::shared_ptr<Field> field) {
  return div().id("field").size_full().track_focus(focus).child(
      canvas(
          [](Bounds<Pixels>, Window&, App&) { return 0; },
          [focus, field](Bounds<Pixels>, int&, Window& w, App&) { w.handle_input(focus, field); })
          .size_full());
}

} // namespace text_field
