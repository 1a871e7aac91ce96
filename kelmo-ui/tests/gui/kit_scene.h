// A kit window of the test platform for the view helpers: the kit started with the application's
// assets, a recording desktop, the theme in the mode asked for, and a root view that renders what
// the test gives. Reads back what the last frame painted.
#pragma once

#include "kelmo/app/assets.h"
#include "kelmo/i18n.h"
#include "kelmo_test/fixture.h"
#include "kelmo_test/input_harness.h"
#include "plume_base/root.h"
#include "plume_component/plume_component.h"
#include "plume_component/theme.h"
#include "uifw/assets.h"
#include "uifw/platform.h"
#include "uifw/scene.h"
#include "uifw/test_window.h"
#include "uifw/text.h"
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The texts of the current language, the language chosen in a home of the test's own.
class Language {
public:
  explicit Language(kelmo::Lang lang) { kelmo::i18n::set_language(lang); }
  ~Language() { kelmo::i18n::set_language(kelmo::Lang::En); }

private:
  kelmo_test::TempDir home_;
  kelmo_test::ScopedEnv env_{"HOME", home_.str()};
};

// The glyphs of `text` on one line as the face and size of `like` shape them.
inline std::vector<uint32_t> shaped_glyphs(uifw::App& cx, const std::string& text,
                                           const uifw::GlyphRun& like) {
  uifw::TextRun style;
  style.len = text.size();
  style.font.family = cx.text_system().family_name(like.font_id);
  uifw::ShapedLine shaped = cx.text_system().shape_line(text, like.font_size, {&style, 1});
  std::vector<uint32_t> out;
  for (const uifw::ShapedRun& run : shaped.layout().runs)
    for (const uifw::ShapedGlyph& g : run.glyphs)
      out.push_back(g.id);
  return out;
}

// Whether the glyphs the last frame painted inside element `id` of `window` are exactly those
// of `text`, as the face of the first of them shapes it.
inline bool shows_text(uifw::TestWindow& window, const uifw::ElementId& id,
                       const std::string& text) {
  return window.update([&](uifw::Window& w, uifw::App& cx) {
    const std::optional<uifw::Bounds<uifw::Pixels>> box = w.element_bounds_by_id(id);
    if (!box)
      return false;
    std::vector<uint32_t> painted;
    std::optional<uifw::GlyphRun> first;
    for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>()) {
      if (!box->contains(run->origin))
        continue;
      if (!first)
        first = *run;
      painted.insert(painted.end(), run->glyph_ids.begin(), run->glyph_ids.end());
    }
    return first && painted == shaped_glyphs(cx, text, *first);
  });
}

// Whether element `id` painted exactly the glyphs of `text` as the window shapes it in the UI
// font at one of the usual weights, falling back where it has no glyph (a label mixing Japanese
// and Latin is drawn in two faces). With `above`, only what was painted after the last quad
// covering exactly those bounds counts (the text of an overlay, not what lies under it).
inline bool shows_ui_text(uifw::TestWindow& window, const uifw::ElementId& id,
                          const std::string& text,
                          std::optional<uifw::Bounds<uifw::Pixels>> above = std::nullopt) {
  return window.update([&](uifw::Window& w, uifw::App& cx) {
    const std::optional<uifw::Bounds<uifw::Pixels>> box = w.element_bounds_by_id(id);
    if (!box)
      return false;
    std::vector<uint32_t> painted;
    uifw::Pixels size{0};
    for (const uifw::Scene::Entry& e : w.scene().entries()) {
      if (const auto* quad = std::get_if<uifw::Quad>(&e.primitive);
          quad && above && quad->bounds == *above)
        painted.clear();
      const auto* run = std::get_if<uifw::GlyphRun>(&e.primitive);
      if (!run || !box->contains(run->origin))
        continue;
      if (painted.empty())
        size = run->font_size;
      painted.insert(painted.end(), run->glyph_ids.begin(), run->glyph_ids.end());
    }
    if (painted.empty())
      return false;
    for (const uifw::FontWeight weight :
         {uifw::FontWeight::normal(), uifw::FontWeight::medium(), uifw::FontWeight::bold()}) {
      uifw::TextRun style;
      style.len = text.size();
      style.font.family = plume_component::theme::Theme::global(cx).font_family;
      style.font.weight = weight;
      const uifw::ShapedLine line = w.text_system().shape_line(text, size, {&style, 1});
      std::vector<uint32_t> shaped;
      for (const uifw::ShapedRun& run : line.layout().runs)
        for (const uifw::ShapedGlyph& g : run.glyphs)
          shaped.push_back(g.id);
      if (painted == shaped)
        return true;
    }
    return false;
  });
}

struct KitScene {
  uifw::TestApp t;
  std::shared_ptr<uifw::RecordingPlatform> platform = std::make_shared<uifw::RecordingPlatform>();
  std::optional<uifw::Entity<input_test::Scene>> scene;
  std::optional<uifw::TestWindow> window;

  explicit KitScene(
      std::function<uifw::AnyElement(uifw::Window&, uifw::App&)> build,
      uifw::Size<uifw::Pixels> size = {uifw::px(400), uifw::px(300)},
      plume_component::theme::ThemeMode mode = plume_component::theme::ThemeMode::Light,
      const std::function<void(uifw::App&)>& before_open = {}) {
    uifw::install_platform(t.app(), platform);
    plume_component::init(t.app());
    uifw::set_asset_source(t.app(), std::make_shared<kelmo::app::KelmoAssets>());
    plume_component::theme::Theme::change(mode, nullptr, t.app());
    // What the application installs before its first window (the menu's layer).
    if (before_open)
      before_open(t.app());
    uifw::WindowHandle handle = plume_base::root::open_window(
        t.app(), uifw::WindowOptions{size, "views"},
        [&](uifw::Window&, uifw::App& cx) -> uifw::AnyView {
          scene = cx.new_entity<input_test::Scene>(input_test::Scene{std::move(build)});
          return *scene;
        });
    window.emplace(t, handle);
    window->run_until_parked();
  }

  uifw::App& cx() { return t.app(); }
  void wait(std::chrono::milliseconds d) {
    t.advance_clock(d);
    window->run_until_parked();
  }
  void move_to(const uifw::ElementId& id) {
    window->simulate_mouse_move(window->center_of(id));
    window->run_until_parked();
  }
  void click(const uifw::ElementId& id) {
    window->simulate_click(window->center_of(id));
    window->run_until_parked();
  }
  std::optional<uifw::Bounds<uifw::Pixels>> bounds(const uifw::ElementId& id) {
    return window->update([&](uifw::Window& w, uifw::App&) { return w.element_bounds_by_id(id); });
  }
  uint64_t frames() {
    return window->update([](uifw::Window& w, uifw::App&) { return w.frames_drawn(); });
  }

  // An icon drawn in the last frame, with the opacity it was drawn at.
  struct Sprite {
    std::string key;
    uifw::Bounds<uifw::Pixels> bounds;
    uifw::Hsla color;
    float rotation;
    float opacity;
  };
  std::vector<Sprite> sprites() {
    return window->update([](uifw::Window& w, uifw::App&) {
      std::vector<Sprite> out;
      for (const uifw::Scene::Entry& e : w.scene().entries())
        if (const auto* s = std::get_if<uifw::MonochromeSprite>(&e.primitive))
          out.push_back({s->svg.key, s->bounds, s->color, s->transformation.rotation, e.opacity});
      return out;
    });
  }

  // Whether the last frame painted exactly the glyphs of `text` in its text runs, in order, as
  // the face of its first run shapes them.
  bool painted_text_is(const std::string& text) {
    return window->update([&](uifw::Window& w, uifw::App& cx) {
      std::vector<uint32_t> painted;
      std::optional<uifw::GlyphRun> first;
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>()) {
        if (!first)
          first = *run;
        painted.insert(painted.end(), run->glyph_ids.begin(), run->glyph_ids.end());
      }
      if (!first)
        return text.empty();
      const std::vector<uint32_t> expected = shaped_glyphs(cx, text, *first);
      if (painted != expected)
        ADD_FAILURE() << "painted " << painted.size() << " glyphs, \"" << text << "\" has "
                      << expected.size();
      return painted == expected;
    });
  }
};
