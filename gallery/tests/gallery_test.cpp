// kelmo-gallery as its users run it: every registered page rendered by the program in three
// theme and language variants (pages added later are covered without new test code), its
// command line and its failures, and what the focus page shows.
#include "keel/process.h"
#include "kelmo/i18n.h"
#include "kelmo_core/fsutil.h"
#include "kelmo_gallery/page.h"
#include "kelmo_gallery/runner.h"
#include "kelmo_test/fixture.h"
#include "plume_base/input/diagnostics.h"
#include "plume_base/text_selection.h"
#include "plume_component/highlighter/diagnostic_styles.h"
#include "plume_component/highlighter/registry.h"
#include "plume_component/theme.h"
#include "uifw/elements/img.h"
#include "uifw/platform.h"
#include "uifw/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelmo_gallery::HeadlessPage;
using kelmo_gallery::Page;
using kelmo_gallery::ThemeMode;
using kelmo_test::TempDir;

// A page renders in about a second; rendering every page in both themes takes minutes when the
// whole suite runs beside it.
keel::process::Output gallery(std::vector<std::string> args,
                              std::vector<std::string> env_remove = {},
                              std::chrono::minutes timeout = std::chrono::minutes(2)) {
  keel::process::Command cmd{.program = KELMO_GALLERY_EXE, .args = std::move(args)};
  cmd.env_remove = std::move(env_remove);
  cmd.timeout = timeout;
  auto out = keel::process::run(cmd);
  if (!out)
    ADD_FAILURE() << out.error().to_string();
  return out ? *out : keel::process::Output{};
}

struct Png {
  std::shared_ptr<const uifw::RenderImage> image;
  uint32_t width() const { return image->width; }
  uint32_t height() const { return image->height; }
  // The pixel's straight-alpha channels.
  std::array<uint8_t, 4> at(uint32_t x, uint32_t y) const {
    const uint8_t* p = &image->rgba[(static_cast<size_t>(y) * image->width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

Png read_png(const fs::path& path) {
  auto bytes = kelmo_core::fsutil::read_file(path);
  if (!bytes) {
    ADD_FAILURE() << bytes.error().to_string();
    return {};
  }
  std::string error;
  Png png{uifw::decode_image(*bytes, &error)};
  EXPECT_TRUE(png.image) << error;
  return png;
}

// A rendered pixel's straight-alpha channels in 0..255 steps.
std::array<uint8_t, 4> bytes(const uifw::Rgba& p) {
  return {
      static_cast<uint8_t>(std::lround(p.r * 255)), static_cast<uint8_t>(std::lround(p.g * 255)),
      static_cast<uint8_t>(std::lround(p.b * 255)), static_cast<uint8_t>(std::lround(p.a * 255))};
}

// The largest channel difference between a pixel and an opaque colour, in 0..255 steps.
float distance(std::array<uint8_t, 4> pixel, const uifw::Hsla& color) {
  const uifw::Rgba c = color.to_rgba();
  const float want[4] = {c.r * 255, c.g * 255, c.b * 255, 255};
  float d = 0;
  for (int i = 0; i < 4; ++i)
    d = std::max(d, std::abs(pixel[i] - want[i]));
  return d;
}

kelmo_gallery::HeadlessOptions in(ThemeMode mode, kelmo::Lang lang = kelmo::Lang::En) {
  kelmo_gallery::HeadlessOptions options;
  options.mode = mode;
  options.lang = lang;
  return options;
}

// ---- Every page, three ways

struct Variant {
  const char* theme;
  const char* lang;
  ThemeMode mode;
  kelmo::Lang language;
};
const Variant kVariants[] = {
    {"light", "en", ThemeMode::Light, kelmo::Lang::En},
    {"dark", "ja", ThemeMode::Dark, kelmo::Lang::Ja},
    {"light", "zh", ThemeMode::Light, kelmo::Lang::Zh},
};

struct PageVariant {
  std::string page;
  size_t variant;
};

std::vector<PageVariant> every_page_variant() {
  std::vector<PageVariant> all;
  for (const Page& page : kelmo_gallery::pages())
    for (size_t v = 0; v < std::size(kVariants); ++v)
      all.push_back({page.name, v});
  return all;
}

void PrintTo(const PageVariant& p, std::ostream* os) {
  *os << p.page << " " << kVariants[p.variant].theme << " " << kVariants[p.variant].lang;
}

class EveryPage : public testing::TestWithParam<PageVariant> {};

TEST_P(EveryPage, RendersToAPngWhereItsProbesHold) {
  const Page& page = *kelmo_gallery::find_page(GetParam().page);
  const Variant& v = kVariants[GetParam().variant];
  TempDir dir;
  const fs::path path = dir / "page.png";
  auto run =
      gallery({"--page", page.name, "--theme", v.theme, "--lang", v.lang, "--out", path.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;

  Png png = read_png(path);
  ASSERT_TRUE(png.image);
  ASSERT_EQ(png.width(), static_cast<uint32_t>(page.size.width.value));
  ASSERT_EQ(png.height(), static_cast<uint32_t>(page.size.height.value));
  std::set<std::array<uint8_t, 4>> colours;
  for (uint32_t y = 0; y < png.height() && colours.size() < 2; y += 7)
    for (uint32_t x = 0; x < png.width(); x += 7)
      colours.insert(png.at(x, y));
  EXPECT_GE(colours.size(), 2u) << "one flat colour";

  // Where the probes' elements are, and what colours they must show, from the same page
  // opened in this process.
  HeadlessPage headless(page, in(v.mode, v.language));
  for (const kelmo_gallery::Probe& probe : page.probes) {
    SCOPED_TRACE(probe.element + " " + probe.color_key);
    auto bounds = headless.window().update(
        [&](uifw::Window& w, uifw::App&) { return w.element_bounds_by_id(probe.element); });
    std::optional<uifw::Hsla> expected = headless.theme_color(probe.color_key);
    ASSERT_TRUE(bounds.has_value());
    ASSERT_TRUE(expected.has_value());
    if (!probe.over.empty()) {
      const std::optional<uifw::Hsla> under = headless.theme_color(probe.over);
      ASSERT_TRUE(under.has_value());
      expected = under->blend(*expected);
    }
    const uifw::Point<uifw::Pixels> centre = bounds->center();
    EXPECT_LE(distance(png.at(static_cast<uint32_t>(centre.x.value),
                              static_cast<uint32_t>(centre.y.value)),
                       *expected),
              1.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Gallery, EveryPage, testing::ValuesIn(every_page_variant()),
                         [](const testing::TestParamInfo<PageVariant>& info) {
                           const Variant& v = kVariants[info.param.variant];
                           // Test names allow letters, digits and underscores only.
                           std::string name = info.param.page + "_" + v.theme + "_" + v.lang;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// ---- The program

TEST(GalleryProgram, TheSamePageComesOutByteIdenticalOnEveryRun) {
  TempDir dir;
  const fs::path one = dir / "one.png", two = dir / "two.png";
  for (const fs::path& path : {one, two}) {
    auto run = gallery({"--page", "theme", "--theme", "dark", "--out", path.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }
  auto first = kelmo_core::fsutil::read_file(one), second = kelmo_core::fsutil::read_file(two);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*first == *second);

  Png png = read_png(one);
  ASSERT_TRUE(png.image);
  EXPECT_EQ(png.width(), 1280u);
  EXPECT_EQ(png.height(), 800u);
  const Page& theme = *kelmo_gallery::find_page("theme");
  std::optional<uifw::Bounds<uifw::Pixels>> probe;
  uifw::Hsla dark_background, light_background;
  {
    HeadlessPage dark(theme, in(ThemeMode::Dark));
    probe = dark.window().update(
        [](uifw::Window& w, uifw::App&) { return w.element_bounds_by_id("swatch-background"); });
    dark_background = *dark.theme_color("background");
  }
  light_background = *HeadlessPage(theme, in(ThemeMode::Light)).theme_color("background");
  ASSERT_TRUE(probe.has_value());
  auto pixel = png.at(static_cast<uint32_t>(probe->center().x.value),
                      static_cast<uint32_t>(probe->center().y.value));
  EXPECT_LE(distance(pixel, dark_background), 1.0f);
  EXPECT_GT(distance(pixel, light_background), 30.0f);
}

// Renders the page `name` to PNG in the light and in the dark look, and hands `check` the
// picture, the page opened in this process in the same look, and where its element `probe` was
// drawn in the last frame.
template <class F> void in_both_looks(const char* name, const char* probe, F check) {
  for (const auto& [theme, mode] :
       {std::pair("light", ThemeMode::Light), std::pair("dark", ThemeMode::Dark)}) {
    SCOPED_TRACE(theme);
    TempDir dir;
    const fs::path path = dir / "page.png";
    auto run = gallery({"--page", name, "--theme", theme, "--out", path.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    Png png = read_png(path);
    ASSERT_TRUE(png.image);
    HeadlessPage page(*kelmo_gallery::find_page(name), in(mode));
    const auto box = page.window().update(
        [&](uifw::Window& w, uifw::App&) { return w.element_bounds_by_id(probe); });
    ASSERT_TRUE(box.has_value());
    check(png, page, *box);
  }
}

// The selection colour is translucent, so the drag's selection shows it laid over the page.
TEST(GalleryProgram, TheRichTextSelectionShowsItsColourOverThePage) {
  in_both_looks("rich-inline", "rich-inline-selection-probe",
                [](const Png& png, HeadlessPage& page, const uifw::Bounds<uifw::Pixels>& probe) {
                  const uifw::Rgba selection = page.theme_color("selection.background")->to_rgba();
                  const uifw::Rgba background = page.theme_color("background")->to_rgba();
                  const auto over = [&](float s, float b) {
                    return s * selection.a + b * (1 - selection.a);
                  };
                  const uifw::Hsla expected =
                      uifw::Rgba{over(selection.r, background.r), over(selection.g, background.g),
                                 over(selection.b, background.b), 1.0f}
                          .to_hsla();
                  EXPECT_LE(distance(png.at(static_cast<uint32_t>(probe.center().x.value),
                                            static_cast<uint32_t>(probe.center().y.value)),
                                     expected),
                            1.5f);
                });
}

// The editor page's primary caret, drawn thinner than two pixels and mostly between whole ones:
// across its box, at half its height, some pixel is at least half the caret's colour over what
// lies beside it.
TEST(GalleryProgram, TheEditorsCaretShowsTheCaretColour) {
  in_both_looks("editor", "editor-caret-probe",
                [](const Png& png, HeadlessPage& page, const uifw::Bounds<uifw::Pixels>& box) {
                  const uifw::Hsla caret = *page.theme_color("caret");
                  const auto y = static_cast<uint32_t>(box.center().y.value);
                  const auto beside = png.at(static_cast<uint32_t>(box.right().value + 4), y);
                  const float apart = distance(beside, caret);
                  ASSERT_GT(apart, 40.0f)
                      << "the caret's colour stands out from the text beside it";
                  float best = apart;
                  for (auto x = static_cast<uint32_t>(box.left().value);
                       x <= static_cast<uint32_t>(box.right().value); ++x)
                    best = std::min(best, distance(png.at(x, y), caret));
                  EXPECT_LE(best, apart * 0.5f + 1.0f);
                });
}

// The lsp page's error, underlined by a wave in the error's colour: anti-aliased, so somewhere
// in the band under the word a pixel is close to it, in both looks.
TEST(GalleryProgram, TheLanguageServerErrorIsUnderlinedInItsColour) {
  in_both_looks("lsp", "lsp-error-underline",
                [](const Png& png, HeadlessPage& page, const uifw::Bounds<uifw::Pixels>& box) {
                  ASSERT_GT(box.size.width.value, 20.0f);
                  const uifw::Hsla error =
                      plume_component::highlighter::diagnostic_styles::diagnostic_foreground(
                          plume_base::input::diagnostics::Severity::Error,
                          plume_component::theme::Theme::global(page.app().app()));
                  float best = 255;
                  // The lower half of the line, below the glyphs' baseline.
                  for (auto y = static_cast<uint32_t>(box.center().y.value + 3);
                       y <= static_cast<uint32_t>(box.bottom().value); ++y)
                    for (auto x = static_cast<uint32_t>(box.left().value);
                         x < static_cast<uint32_t>(box.right().value); ++x)
                      best = std::min(best, distance(png.at(x, y), error));
                  EXPECT_LE(best, 40.0f);
                });
}

// The rich document page, as drawn: "fn" of the Rust block in the highlight theme's keyword
// colour, the first heading at 28 px and the second at 21 px, and the checked task box filled
// with the text colour, in both looks and both languages.
TEST(RichDocumentPage, KeywordColourHeadingSizesAndTaskBox) {
  for (const auto& [name, mode] :
       {std::pair("rich-document", ThemeMode::Light), std::pair("rich-document", ThemeMode::Dark),
        std::pair("rich-document-ja", ThemeMode::Dark)}) {
    SCOPED_TRACE(std::string(name) + (mode == ThemeMode::Dark ? " dark" : " light"));
    HeadlessPage page(*kelmo_gallery::find_page(name), in(mode));
    const auto& theme = plume_component::theme::Theme::global(page.app().app());
    const auto keyword = theme.highlight_theme->style("keyword");
    ASSERT_TRUE(keyword && keyword->color);
    const auto document = *page.window().update(
        [](uifw::Window& w, uifw::App&) { return w.element_bounds_by_id("rich-document"); });
    struct Seen {
      bool keyword = false;
      std::set<float> sizes;
      bool task_box = false;
    };
    const Seen seen = page.window().update([&](uifw::Window& w, uifw::App&) {
      Seen out;
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>()) {
        if (!document.contains(run->origin))
          continue;
        out.sizes.insert(run->font_size.value);
        if (run->color == *keyword->color)
          out.keyword = true;
      }
      for (const uifw::Quad* quad : w.scene().primitives<uifw::Quad>())
        if (document.contains(quad->bounds.origin) && quad->bounds.size.width.value < 20 &&
            quad->bounds.size.width == quad->bounds.size.height &&
            quad->background.kind == uifw::Fill::Kind::Solid &&
            quad->background.solid == theme.colors.foreground)
          out.task_box = true;
      return out;
    });
    EXPECT_TRUE(seen.keyword) << "code coloured by the syntax highlighter in the theme's colours";
    EXPECT_TRUE(seen.sizes.contains(28.0f)) << "the first heading";
    EXPECT_TRUE(seen.sizes.contains(21.0f)) << "the second heading";
    EXPECT_TRUE(seen.task_box) << "the checked task box in the text colour";
  }
}

TEST(GalleryProgram, SizeAndScaleSetThePicture) {
  const struct {
    std::vector<std::string> args;
    uint32_t width, height;
  } cases[] = {
      {{"--page", "focus", "--size", "640x400"}, 640, 400},
      {{"--page", "focus", "--scale", "2"}, 2560, 1600},
      {{"--page", "focus", "--size", "300x200", "--scale", "2"}, 600, 400},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", (dir / "p.png").string()});
    auto run = gallery(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    Png png = read_png(dir / "p.png");
    ASSERT_TRUE(png.image);
    EXPECT_EQ(png.width(), c.width);
    EXPECT_EQ(png.height(), c.height);
  }
}

TEST(GalleryProgram, ListsThePagesAndRendersThemAllInBothThemes) {
  auto list = gallery({"--list"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  TempDir dir;
  auto all = gallery({"--all", "--out-dir", (dir / "shots").string(), "--lang", "zh"}, {},
                     std::chrono::minutes(10));
  ASSERT_EQ(all.exit_code, 0) << all.err;
  for (const Page& page : kelmo_gallery::pages()) {
    EXPECT_NE(list.out.find(page.name + " "), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(page.description), std::string::npos) << list.out;
    for (const char* theme : {"light", "dark"}) {
      const fs::path shot = dir / "shots" / (page.name + "-" + theme + "-zh.png");
      EXPECT_TRUE(fs::is_regular_file(shot)) << shot;
      EXPECT_NE(all.out.find(shot.string()), std::string::npos) << all.out;
    }
  }
}

TEST(GalleryProgram, AMistakenCommandLineGetsTheUsageAndThePageNames) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--page", "nope"}, "unknown page \"nope\""},
      {{"--page", "theme", "--theme", "sepia"}, "unknown theme \"sepia\""},
      {{"--page", "theme", "--lang", "fr"}, "unknown language \"fr\""},
      {{"--page", "theme", "--colour"}, "unknown option \"--colour\""},
      {{"--page", "theme", "--size", "0x0"}, "bad size \"0x0\""},
      {{"--page", "theme", "--size", "800"}, "bad size \"800\""},
      {{"--page", "theme", "--size", "-5x10"}, "bad size \"-5x10\""},
      {{"--page", "theme", "--scale", "3"}, "bad scale \"3\""},
      {{"--page"}, "--page needs a value"},
      {{"--all"}, "--all needs --out-dir"},
      {{"--all", "--out-dir", "d", "--page", "theme"}, "no --page or --out with it"},
      {{"--out-dir", "d", "--page", "theme"}, "--out-dir goes with --all"},
      {{}, "no page given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto run = gallery(c.args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    const std::string first_line = run.err.substr(0, run.err.find('\n'));
    EXPECT_EQ(first_line.rfind("kelmo-gallery: ", 0), 0u) << run.err;
    EXPECT_NE(first_line.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage: kelmo-gallery"), std::string::npos) << run.err;
    for (const Page& page : kelmo_gallery::pages())
      EXPECT_NE(run.err.find(page.name), std::string::npos) << run.err;
  }
}

TEST(GalleryProgram, AnOutputThatCannotBeWrittenFailsNamingItAndLeavesNothing) {
  TempDir dir;
  ASSERT_TRUE(kelmo_core::fsutil::write_atomic(dir / "file", "x"));
  fs::create_directory(dir / "folder");
  const struct {
    fs::path out;
    const char* reason;
  } cases[] = {
      {dir / "file" / "t.png", "Not a directory"},
      {dir / "missing" / "t.png", "No such file or directory"},
      {dir / "folder", "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    auto run = gallery({"--page", "focus", "--out", c.out.string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("kelmo-gallery: cannot write " + c.out.string() + ": "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
  // No picture and no temporary file anywhere.
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    left.push_back(fs::relative(entry.path(), dir.path()).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"file", "folder"}));
}

TEST(GalleryProgram, WithoutADisplayAWindowCannotOpen) {
  auto run = gallery({"--page", "theme"}, {"DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "no display: use --out\n");
}

// ---- What the pages show

TEST(FocusPage, TabbingPastTheTrapsEndRingsItsFirstBox) {
  HeadlessPage page(*kelmo_gallery::find_page("focus"), in(ThemeMode::Light));
  uifw::Image image = page.capture();
  const auto pixel_left_of = [&](const char* id) {
    auto bounds = page.window().update(
        [&](uifw::Window& w, uifw::App&) { return w.element_bounds_by_id(id); });
    EXPECT_TRUE(bounds.has_value()) << id;
    const auto x = static_cast<uint32_t>(bounds->left().value) - 3;
    const auto y = static_cast<uint32_t>(bounds->center().y.value);
    return bytes(image.pixel(x, y));
  };
  const uifw::Hsla ring = *page.theme_color("ring");
  const uifw::Hsla frame = *page.theme_color("background");
  // The trap's first box has the ring just outside its edge; its neighbours have the frame.
  const auto first = pixel_left_of("focus-box-2"), second = pixel_left_of("focus-box-3"),
             third = pixel_left_of("focus-box-4");
  EXPECT_LE(distance(second, frame), 1.0f);
  EXPECT_LE(distance(third, frame), 1.0f);
  EXPECT_GT(distance(first, frame), 10.0f);
  EXPECT_LT(distance(first, ring), distance(second, ring));
}

// The script's click opens the menu's popup under its trigger; in Japanese its items are the
// message table's and are drawn from the CJK face.
TEST(PlacementPage, TheOpenPopupShowsJapaneseFromTheCjkFace) {
  const std::string_view item = kelmo::i18n::JA.menu.open_repository;
  ASSERT_TRUE(std::any_of(item.begin(), item.end(), [](char c) { return c & 0x80; }));
  HeadlessPage page(*kelmo_gallery::find_page("placement"), in(ThemeMode::Dark, kelmo::Lang::Ja));
  page.window().update([](uifw::Window& w, uifw::App& cx) {
    auto trigger = w.element_bounds_by_id("menu-trigger");
    auto panel = w.element_bounds_by_id("menu-panel");
    ASSERT_TRUE(trigger && panel);
    EXPECT_EQ(panel->origin,
              (uifw::Point<uifw::Pixels>{trigger->left(), trigger->bottom() + uifw::px(4)}));
    std::vector<std::string> families;
    for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
      if (panel->contains(run->origin))
        families.push_back(cx.text_system().family_name(run->font_id));
    // Each of the four items has its kana and kanji in the CJK face; only a closing "…" may
    // come from the interface font.
    const auto cjk = std::count_if(families.begin(), families.end(), [](const std::string& f) {
      return f.find("CJK") != std::string::npos;
    });
    EXPECT_GE(cjk, 4);
    for (const std::string& family : families)
      EXPECT_TRUE(family.find("CJK") != std::string::npos || family == "Inter") << family;
  });
}

// The script rests the pointer on the copy button: its tooltip shows above it with the key
// badge of the copy action; in Chinese the words are the message table's, drawn from the CJK
// face, and the panel is as wide as they need.
TEST(TooltipPage, TheHoveredButtonsTooltipShowsItsWordsAndKeyBadge) {
  for (kelmo::Lang lang : {kelmo::Lang::En, kelmo::Lang::Zh}) {
    SCOPED_TRACE(lang == kelmo::Lang::En ? "en" : "zh");
    HeadlessPage page(*kelmo_gallery::find_page("tooltip"), in(ThemeMode::Light, lang));
    page.window().update([&](uifw::Window& w, uifw::App& cx) {
      auto button = w.element_bounds_by_id(uifw::ElementId("tool", 1));
      auto panel = w.element_bounds_by_id("tooltip-popup");
      ASSERT_TRUE(button && panel);
      EXPECT_NEAR(panel->center().x.value, button->center().x.value, 0.5f);
      EXPECT_NEAR(panel->bottom().value + 12, button->top().value, 0.5f);
      std::vector<const uifw::GlyphRun*> runs;
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
        if (panel->contains(run->origin))
          runs.push_back(run);
      ASSERT_EQ(runs.size(), 2u) << "the words and the badge";
      const std::string words = cx.text_system().family_name(runs[0]->font_id);
      if (lang == kelmo::Lang::Zh) {
        EXPECT_NE(words.find("CJK"), std::string::npos) << words;
        EXPECT_EQ(runs[0]->glyph_ids.size(), 4u) << "复制路径, whole";
      } else {
        EXPECT_EQ(runs[0]->glyph_ids.size(), std::string_view("Copy Path").size());
      }
      EXPECT_EQ(runs[1]->glyph_ids.size(), std::string_view("Ctrl+C").size());
      // The badge ends inside the panel, before its right padding (0.5 rem).
      const float badge_end = (runs[1]->origin.x + runs[1]->positions.back().x).value;
      EXPECT_LT(badge_end, (panel->right() - uifw::px(8)).value);
    });
  }
}

// The top dialog's title and body come from the message tables; in Japanese and in Chinese their
// kana, kanji and hanzi are drawn from the CJK face, and only the Latin words ("kelmo") and
// punctuation may come from the interface font.
TEST(DialogsPage, TheTopDialogsTitleAndBodyShowFromTheCjkFace) {
  for (kelmo::Lang lang : {kelmo::Lang::Ja, kelmo::Lang::Zh}) {
    SCOPED_TRACE(lang == kelmo::Lang::Ja ? "ja" : "zh");
    HeadlessPage page(*kelmo_gallery::find_page("dialogs"), in(ThemeMode::Light, lang));
    page.window().update([](uifw::Window& w, uifw::App& cx) {
      auto panel = w.element_bounds_by_id(uifw::ElementId(uint64_t{1}));
      ASSERT_TRUE(panel);
      // The baselines of the panel's text lines, top to bottom, each with its faces.
      std::map<float, std::vector<std::string>> lines;
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
        if (panel->contains(run->origin))
          lines[run->origin.y.value].push_back(cx.text_system().family_name(run->font_id));
      ASSERT_GE(lines.size(), 3u) << "title, body, footer";
      const auto has_cjk = [](const std::vector<std::string>& families) {
        return std::any_of(families.begin(), families.end(),
                           [](const std::string& f) { return f.find("CJK") != std::string::npos; });
      };
      auto line = lines.begin();
      EXPECT_TRUE(has_cjk(line->second)) << "the title";
      EXPECT_TRUE(has_cjk(std::next(line)->second)) << "the body";
      for (const auto& [y, families] : lines)
        for (const std::string& family : families)
          EXPECT_TRUE(family.find("CJK") != std::string::npos || family == "Inter") << family;
    });
  }
}

// Each panel of the crowded corner went where there was room, and stays inside the window.
TEST(PlacementPage, TheCrowdedCornerFlipsAndClamps) {
  HeadlessPage page(*kelmo_gallery::find_page("placement"), in(ThemeMode::Light));
  page.window().update([](uifw::Window& w, uifw::App&) {
    auto bounds = [&](const char* id) {
      auto b = w.element_bounds_by_id(id);
      EXPECT_TRUE(b.has_value()) << id;
      return b.value_or(uifw::Bounds<uifw::Pixels>{});
    };
    const uifw::Size<uifw::Pixels> window = w.viewport_size();
    // Wanted below, placed above.
    EXPECT_LE(bounds("flip-below").bottom(), bounds("anchor-flip-below").top());
    // Wanted right, placed left.
    EXPECT_LE(bounds("flip-right").right(), bounds("anchor-flip-right").left());
    // Centred over its anchor it would stick out: its right edge is on the margin.
    // (The panel's width is its text's, fractional; its offset is rounded to whole pixels.)
    EXPECT_NEAR(bounds("clamp-top").right().value, (window.width - uifw::px(4)).value, 0.5f);
    EXPECT_LE(bounds("clamp-top").bottom(), bounds("anchor-clamp-top").top());
    for (const char* side : {"side-Top", "side-Bottom", "side-Left", "side-Right"})
      EXPECT_FALSE(bounds(side).intersects(bounds("anchor-sides"))) << side;
  });
}

// Tiled on the left, the page's frame leaves that edge alone and keeps a margin on the other
// three, its one-pixel border on the margin's inner edge. The margin is not transparent here:
// the kit's own window state paints the window's background beneath every page and frames the
// window with its own one-pixel border, which moves the page's in by a pixel.
TEST(WindowBorderPage, TheTiledEdgeHasNoMargin) {
  HeadlessPage page(*kelmo_gallery::find_page("window-border"), in(ThemeMode::Light));
  uifw::Image image = page.capture();
  const uifw::Hsla background = *page.theme_color("background");
  const uifw::Hsla border = uifw::hsla(0, 0, 0.8f, 1);
  auto at = [&](uint32_t x, uint32_t y) { return bytes(image.pixel(x, y)); };
  EXPECT_LE(distance(at(0, 400), background), 1.0f) << "the content reaches the tiled edge";
  for (auto [x, y] : {std::pair{640u, 5u}, {1275u, 400u}, {640u, 795u}})
    EXPECT_LE(distance(at(x, y), background), 1.0f) << "margin at " << x << "," << y;
  for (auto [x, y] : {std::pair{640u, 17u}, {1262u, 400u}, {640u, 782u}})
    EXPECT_LE(distance(at(x, y), border), 1.0f) << "border at " << x << "," << y;
  auto panel = page.window().update(
      [](uifw::Window& w, uifw::App&) { return w.element_bounds_by_id("corner-panel"); });
  ASSERT_TRUE(panel.has_value());
  // Its offset is rounded to whole pixels; its size is its text's.
  EXPECT_NEAR(panel->right().value, 1260.0f, 0.5f);
  EXPECT_NEAR(panel->bottom().value, 780.0f, 0.5f);
}

// The script double-taps a word of the first paragraph and drags the end handle into the third:
// both handles show, the end below the start, and Ctrl+C copies the first paragraph from that
// word on, the whole second and the third's beginning, in the page's language.
TEST(TextSelectionPage, ATouchSelectionRunsFromTheFirstParagraphIntoTheThird) {
  for (kelmo::Lang lang : {kelmo::Lang::En, kelmo::Lang::Ja}) {
    SCOPED_TRACE(lang == kelmo::Lang::En ? "en" : "ja");
    HeadlessPage page(*kelmo_gallery::find_page("text-selection"), in(ThemeMode::Light, lang));
    const auto touch = page.window().update([](uifw::Window& w, uifw::App& cx) {
      return plume_base::text_selection::TextSelection::touch_selection(w, cx);
    });
    ASSERT_TRUE(touch.has_value());
    EXPECT_TRUE(touch->start_visible && touch->end_visible);
    EXPECT_GT(touch->end_caret.top(), touch->start_caret.bottom());

    page.window().simulate_keystrokes("ctrl-c");
    const auto copied = page.window().update([](uifw::Window&, uifw::App& cx) {
      auto* platform = dynamic_cast<uifw::RecordingPlatform*>(uifw::try_platform(cx));
      return platform && platform->clipboard ? platform->clipboard->text : std::string();
    });
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
      const size_t end = copied.find('\n', start);
      parts.push_back(copied.substr(start, end - start));
      if (end == std::string::npos)
        break;
      start = end + 1;
    }
    const auto& cards = kelmo::i18n::table(lang).cards;
    const std::string first(cards.only_counts_how_many_people),
        second(cards.kelmo_was_opened_straight_from),
        third(cards.downloading_and_replacing_kelmo_will);
    ASSERT_EQ(parts.size(), 3u) << copied;
    EXPECT_TRUE(!parts[0].empty() && parts[0].size() < first.size() && first.ends_with(parts[0]))
        << parts[0];
    EXPECT_EQ(parts[1], second);
    EXPECT_TRUE(!parts[2].empty() && parts[2].size() < third.size() && third.starts_with(parts[2]))
        << parts[2];
  }
}

} // namespace

// The scroll area's Japanese text was scrolled by the page's script and its bar is up; the
// virtual list was scrolled far down and built only the rows around its viewport.
TEST(ScrollPage, TheJapaneseTextScrollsAndBothBarsShow) {
  HeadlessPage page(*kelmo_gallery::find_page("scroll"), in(ThemeMode::Light, kelmo::Lang::Ja));
  page.window().update([](uifw::Window& w, uifw::App&) {
    auto frame = w.element_bounds_by_id("text-frame");
    auto text = w.element_bounds_by_id(uifw::ElementId::named_child("text", "content"));
    auto list = w.element_bounds_by_id("list-frame");
    ASSERT_TRUE(frame && text && list);
    EXPECT_EQ(text->top(), frame->top() + uifw::px(1) - uifw::px(120)) << "below its border";
    EXPECT_GT(text->size.height, frame->size.height);
    // A thumb with some colour at the right edge of each frame.
    for (const auto& box : {*frame, *list}) {
      int thumbs = 0;
      for (const uifw::Quad* q : w.scene().primitives<uifw::Quad>())
        if (q->background.solid.a > 0 && q->bounds.left() > box.right() - uifw::px(16) &&
            q->bounds.right() <= box.right() && q->bounds.size.height >= uifw::px(40))
          ++thumbs;
      EXPECT_EQ(thumbs, 1);
    }
    EXPECT_FALSE(w.element_bounds_by_id(uifw::ElementId("row", 0)));
    EXPECT_TRUE(w.element_bounds_by_id(uifw::ElementId("row", 60)));
  });
}

// The Rust sample's first word, "fn", is drawn in the highlight theme's keyword colour, in the
// light and the dark theme: its glyphs carry the colour, and the pixels of its strokes show it.
TEST(HighlightPage, TheRustKeywordShowsTheThemesKeywordColour) {
  for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
    SCOPED_TRACE(mode == ThemeMode::Light ? "light" : "dark");
    HeadlessPage page(*kelmo_gallery::find_page("highlight"), in(mode));
    uifw::Hsla keyword, foreground;
    std::optional<uifw::Bounds<uifw::Pixels>> glyphs; // of the first line's first run
    page.window().update([&](uifw::Window& w, uifw::App& cx) {
      const auto& theme = plume_component::theme::Theme::global(cx);
      const auto style = theme.highlight_theme->style("keyword");
      ASSERT_TRUE(style && style->color);
      keyword = *style->color;
      foreground =
          theme.highlight_theme->highlight.editor_foreground.value_or(theme.colors.foreground);
      auto code = w.element_bounds_by_id("highlight-rust-code");
      ASSERT_TRUE(code);
      const uifw::GlyphRun* first = nullptr;
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
        if (code->contains(run->origin) &&
            (!first || run->origin.y < first->origin.y ||
             (run->origin.y == first->origin.y && run->origin.x < first->origin.x)))
          first = run;
      ASSERT_TRUE(first);
      ASSERT_EQ(first->glyph_ids.size(), 2u) << "\"fn\" alone";
      EXPECT_EQ(first->color, keyword);
      // The two glyphs' box: from the origin to the run's advance, one font size up.
      const uifw::Pixels right = first->origin.x + first->font_size * 1.2f;
      glyphs = uifw::Bounds<uifw::Pixels>{{first->origin.x, first->origin.y - first->font_size},
                                          {right - first->origin.x, first->font_size}};
    });
    ASSERT_TRUE(glyphs);
    const uifw::Image image = page.capture();
    // The stroke pixel nearest the keyword colour: a stem fully covered shows it exactly.
    float nearest = 1e9f, its_foreground = 0;
    for (auto y = static_cast<uint32_t>(glyphs->top().value);
         y < static_cast<uint32_t>(glyphs->bottom().value); ++y)
      for (auto x = static_cast<uint32_t>(glyphs->left().value);
           x < static_cast<uint32_t>(glyphs->right().value); ++x) {
        const auto pixel = bytes(image.pixel(x, y));
        if (distance(pixel, keyword) < nearest) {
          nearest = distance(pixel, keyword);
          its_foreground = distance(pixel, foreground);
        }
      }
    EXPECT_LE(nearest, 2.0f);
    EXPECT_GT(its_foreground, 30.0f) << "not the plain text colour";
  }
}
