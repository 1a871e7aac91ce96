// The pop-up menu a caller describes as a list: how an icon's source turns into an image, and
// the drawn menu `show` opens in a kit window: at the point, focused, its choice dispatched from
// the element that asked for it with the focus back there, a second menu replacing the first,
// icons drawn from their sources; and a text area's right-click menu end to end.
#include "kit_window.h"
#include "plume_base/input/mode.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/plain_field_view.h"
#include "plume_component/menu/popup_menu.h"
#include "plume_component/native_menu.h"
#include "plume_component/native_menu/fallback.h"
#include "plume_component/root.h"
#include "uifw/assets.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace uifw;
using namespace std::string_literals;
using input_test::pt;
using plume_component::icon::Icon;
using plume_component::menu::popup_menu::PopupMenu;
using plume_component::native_menu::ImageFormat;
using plume_component::native_menu::is_svg_bytes;
using plume_component::native_menu::NativeMenu;
using plume_component::native_menu::NativeMenuItem;
using plume_component::native_menu::resolve_icon_image;
using plume_component::native_menu::fallback::FallbackMenuOverlay;

// Files by path, as the application's asset source would give them.
class MapAssets final : public AssetSource {
public:
  // Takes the map by value and moves it in; the files do not change afterwards.
  explicit MapAssets(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  // Matches the whole path exactly, with no normalising and no folding of case. A hit returns a
  // new copy of the bytes, a miss returns null, and the error argument is never written.
  std::shared_ptr<const std::string> load(std::string_view path, std::string* = nullptr) override {
    auto it = files_.find(std::string(path));
    return it == files_.end() ? nullptr : std::make_shared<const std::string>(it->second);
  }
  // Offers no listing, so a path is found only by loading it by name.
  std::vector<std::string> list(std::string_view) override { return {}; }

private:
  std::map<std::string, std::string> files_;
};

// The eight signature bytes followed by plain text: enough to be recognised as PNG, not enough to
// decode.
const std::string kPng = "\x89PNG\r\n\x1A\n"s + "rest of it";
// The rectangle fills the whole view box, so the drawn icon covers its cell and gives plenty of
// pixels to count.
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                         "<rect width=\"24\" height=\"24\"/></svg>";

// A red 16 x 16 picture in the plain pixmap format.
std::string red_ppm() {
  // The header of a binary pixmap: its kind, width and height, and the highest channel value. The
  // pixels follow straight after the last line break.
  std::string ppm = "P6\n16 16\n255\n";
  // Three bytes a pixel make 768 in all. The `s` suffix keeps the zero bytes; as a plain C string
  // each pixel would be cut to its first byte.
  for (int i = 0; i < 16 * 16; ++i)
    ppm += "\xFF\x00\x00"s;
  return ppm;
}

// Together the cases fix the rule: only the first 256 bytes count, they must be valid UTF-8,
// leading white space (Unicode's too) is skipped, and then `<svg` or `<?xml` must follow at once.
TEST(NativeMenuIcon, IsSvgBytes) {
  // With "<svg" in front, 251 spaces fill 255 bytes, so a two-byte character takes bytes 256 and
  // 257 and the cut splits it. With 250 spaces the same character ends exactly at byte 256 and the
  // text stays valid.
  const std::string spaces(251, ' ');
  const struct {
    const char* name;
    std::string bytes;
    bool svg;
  } cases[] = {
      {"<svg", "<svg xmlns=\"\"/>", true},
      {"leading white space", " \n\t\r<svg>", true},
      {"ideographic space first", "\xE3\x80\x80<svg>", true},
      {"<?xml whatever follows", "<?xml", true},
      {"four bytes of <?xm", "<?xm", false},
      {"three bytes", "<sv", false},
      {"another document", "<html>", false},
      {"nothing", "", false},
      {"not UTF-8", "\xFF<svg>", false},
      {"a byte-order mark is not white space", "\xEF\xBB\xBF<svg>", false},
      {"the 256-byte cut inside a character", "<svg" + spaces + "\xC3\xA9", false},
      {"a character ending at byte 256", "<svg" + std::string(250, ' ') + "\xC3\xA9", true},
      {"the tag past the first 256 bytes", std::string(256, ' ') + "<svg>", false},
  };
  // The case's name goes into the failure message, since the bytes alone would not tell which case
  // failed.
  for (const auto& c : cases)
    EXPECT_EQ(is_svg_bytes(c.bytes), c.svg) << c.name;
}

TEST(NativeMenuIcon, FormatFromTheExtensionInAnyCaseElseFromTheBytes) {
  const std::string dir = ::testing::TempDir();
  // An upper-case extension on content that is no GIF: the format can only come from the name, and
  // only if case is ignored.
  const std::string gif_file = dir + "/native_menu_icon.GIF";
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before it is read below.
  std::ofstream(gif_file, std::ios::binary) << "not a gif at all";
  // Names and contents disagree on purpose. Files with a known extension mostly hold junk, so a
  // right answer must come from the name; those with an unknown extension hold a real signature,
  // so finding no image proves that the bytes were not consulted.
  MapAssets assets({{"icons/check.svg", kSvg},
                    {"a.PNG", "anything"},
                    {"b.jpeg", "x"},
                    {"c.Tiff", "x"},
                    {"d.pgm", "x"},
                    {"notes.txt", kPng},
                    {"trailing.", kPng},
                    {"png-inside", kPng},
                    {".hidden", kPng},
                    {"dir.d/noext", "GIF89a......"},
                    {"nothing-known", "plain words"}});
  // A missing format means that no image is resolved at all, whether the extension is unknown, the
  // bytes are not recognised or the file is absent.
  const struct {
    const char* path;
    std::optional<ImageFormat> format;
  } cases[] = {
      {"icons/check.svg", ImageFormat::Svg},
      {"a.PNG", ImageFormat::Png},
      {"b.jpeg", ImageFormat::Jpeg},
      {"c.Tiff", ImageFormat::Tiff},
      {"d.pgm", ImageFormat::Pnm},
      {"notes.txt", std::nullopt}, // an image's bytes under another extension
      {"trailing.", std::nullopt}, // an empty extension is an unknown one
      {"png-inside", ImageFormat::Png},
      {".hidden", ImageFormat::Png}, // a leading dot is no extension
      {"dir.d/noext", ImageFormat::Gif},
      {"nothing-known", std::nullopt},
      {"missing.svg", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<plume_component::native_menu::IconImage> image =
        resolve_icon_image(Icon().path(c.path), &assets);
    // Stops the test on a mismatch, so the expected format is dereferenced below only when it is
    // there.
    ASSERT_EQ(image.has_value(), c.format.has_value()) << c.path;
    if (image) {
      EXPECT_EQ(image->format, *c.format) << c.path;
    }
  }
  // An absolute path is read from the disk, never from the assets.
  std::optional<plume_component::native_menu::IconImage> file =
      resolve_icon_image(Icon().path(gif_file), &assets);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->format, ImageFormat::Gif);
  EXPECT_EQ(*file->bytes, "not a gif at all");
  // A known extension is not enough: when the file cannot be read there is no image.
  EXPECT_FALSE(resolve_icon_image(Icon().path(dir + "/no-such-icon.png"), &assets));
  // Bytes in memory are SVG as they are.
  auto data = std::make_shared<const std::string>("whatever");
  std::optional<plume_component::native_menu::IconImage> inline_image =
      resolve_icon_image(Icon().data(data), &assets);
  ASSERT_TRUE(inline_image);
  EXPECT_EQ(inline_image->format, ImageFormat::Svg);
  // Compares the pointers, not the text: the image shares the caller's buffer instead of holding a
  // copy.
  EXPECT_EQ(inline_image->bytes, data);
  std::remove(gif_file.c_str());
}

// Checks recognition by leading bytes alone. A byte-order mark is skipped here, before SVG and PNG
// alike, although `is_svg_bytes` by itself refuses one. For RIFF the kind at byte 8 decides, so a
// WAVE file is no image.
TEST(NativeMenuIcon, SniffedFormats) {
  const struct {
    const char* name;
    std::string bytes;
    std::optional<ImageFormat> format;
  } cases[] = {
      {"PNG", kPng, ImageFormat::Png},
      {"PNG magic cut short", "\x89PNG\r\n"s, std::nullopt},
      {"JPEG", "\xFF\xD8\xFF\xE0"s, ImageFormat::Jpeg},
      {"GIF87a", "GIF87a", ImageFormat::Gif},
      {"GIF89a", "GIF89a", ImageFormat::Gif},
      {"GIF88a", "GIF88a", std::nullopt},
      {"BM alone", "BM", ImageFormat::Bmp},
      {"BM and more", "BM\x36\x00", ImageFormat::Bmp},
      {"WebP", "RIFF\x10\x00\x00\x00WEBPVP8 "s, ImageFormat::Webp},
      {"RIFF of another kind", "RIFF\x10\x00\x00\x00WAVEfmt "s, std::nullopt},
      {"TIFF little-endian", "II*\0rest"s, ImageFormat::Tiff},
      {"TIFF big-endian", "MM\0*rest"s, ImageFormat::Tiff},
      {"ICO", "\0\0\1\0\1\0"s, ImageFormat::Ico},
      {"cursor", "\0\0\2\0\1\0"s, ImageFormat::Ico},
      {"SVG after a byte-order mark", "\xEF\xBB\xBF  <svg/>", ImageFormat::Svg},
      {"PNG after a byte-order mark", "\xEF\xBB\xBF"s + kPng, ImageFormat::Png},
      {"XML prologue", "<?xml version=\"1.0\"?>", ImageFormat::Svg},
      {"PNM P1", "P1\n2 2\n", ImageFormat::Pnm},
      {"PNM P6", "P6", ImageFormat::Pnm},
      {"P7 is no PNM here", "P7 332", std::nullopt},
      {"two bytes of nothing", "ab", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The name has no extension, which is what sends the decision to the bytes.
    MapAssets assets({{"icon", c.bytes}});
    std::optional<plume_component::native_menu::IconImage> image =
        resolve_icon_image(Icon().path("icon"), &assets);
    ASSERT_EQ(image.has_value(), c.format.has_value()) << c.name;
    if (image) {
      EXPECT_EQ(image->format, *c.format) << c.name;
      EXPECT_EQ(*image->bytes, c.bytes) << c.name; // the bytes as loaded
    }
  }
}

// What the menu's entries do in the page.
struct Cut {
  // The prefix sets this action's name apart from the text field's own Cut, which the last page in
  // the file uses.
  static constexpr std::string_view kName = "native_menu_test::Cut";
  // The action has no fields, so two of them are always equal.
  bool operator==(const Cut&) const = default;
};
struct Copy {
  static constexpr std::string_view kName = "native_menu_test::Copy";
  bool operator==(const Copy&) const = default;
};
struct Paste {
  static constexpr std::string_view kName = "native_menu_test::Paste";
  bool operator==(const Paste&) const = default;
};

// A kit window of 600 x 400 (with its component state) holding a focusable field that answers
// the three actions, and a second focusable element beside it.
struct NativeMenuPage {
  // Declared first so that it outlives the window and the handles below it.
  TestApp t;
  std::optional<TestWindow> window;
  FocusHandle field = FocusHandle().tab_stop(true);
  FocusHandle other = FocusHandle().tab_stop(true);
  // One line for each action that arrived, in order, with where the focus was at that moment.
  std::vector<std::string> heard;
  // The same red picture under two names: as `red.ppm` its extension is known, as `notes.txt` it
  // is not and must give no icon.
  std::shared_ptr<MapAssets> assets =
      std::make_shared<MapAssets>(std::map<std::string, std::string>{
          {"red.ppm", red_ppm()}, {"icons/vector.svg", kSvg}, {"notes.txt", red_ppm()}});

  // The assets are set before the window first draws. The field takes the focus last, once it has
  // been drawn, because a menu sends its choice to the element that was focused when it opened.
  NativeMenuPage() {
    plume_component::init(t.app());
    set_asset_source(t.app(), assets);
    window.emplace(open_root_window(
        t,
        [this](Window&, App&) -> AnyElement {
          // Builds a handler that looks at the focus when the action arrives, not after the test
          // has settled. "copy in field" therefore proves that the focus was back in the field
          // before the choice was dispatched.
          auto heard_in = [this](const char* what) {
            return [this, what](Window& w) {
              heard.push_back(std::string(what) +
                              (field.is_focused(w) ? " in field" : " elsewhere"));
            };
          };
          // Both elements are placed absolutely, side by side, and only the first handles the
          // actions; an action sent from `other` would not be heard by the field.
          return div()
              .size_full()
              .child(
                  div()
                      .id("field")
                      .absolute()
                      .left(px(10))
                      .top(px(10))
                      .size(px(40))
                      .track_focus(field)
                      .on_action<Cut>([f = heard_in("cut")](const Cut&, Window& w, App&) { f(w); })
                      .on_action<Copy>(
                          [f = heard_in("copy")](const Copy&, Window& w, App&) { f(w); })
                      .on_action<Paste>(
                          [f = heard_in("paste")](const Paste&, Window& w, App&) { f(w); }))
              .child(div().id("other").absolute().left(px(60)).top(px(10)).size(px(40)).track_focus(
                  other));
        },
        {px(600), px(400)}));
    focus(field);
  }

  void focus(const FocusHandle& h) {
    window->update([&](Window& w, App&) { h.focus(w); });
    window->run_until_parked();
  }
  bool focused(const FocusHandle& h) {
    return window->update([&](Window& w, App&) { return h.is_focused(w); });
  }
  // Opens the menu with the page's own assets, then waits until it is drawn and focused, so keys
  // can follow at once.
  void show(NativeMenu menu, Point<Pixels> at) {
    window->update([&](Window& w, App& cx) {
      plume_component::native_menu::show(std::move(menu), assets, w, cx, at);
    });
    window->run_until_parked();
  }
  void keys(const char* keystrokes) {
    window->simulate_keystrokes(keystrokes);
    window->run_until_parked();
  }
  // The open menu's entity, or nothing when none is open. The overlay is dereferenced unchecked,
  // which holds for a kit window. The returned handle is a strong one, so a test that keeps it
  // keeps the menu alive after it was closed or replaced.
  std::optional<Entity<PopupMenu>> shown() {
    return window->update([](Window& w, App& cx) -> std::optional<Entity<PopupMenu>> {
      Entity<FallbackMenuOverlay> overlay =
          *plume_component::root::WindowState::fallback_menu_overlay(w, cx);
      const auto& open = overlay.read(cx).open_menu();
      if (!open)
        return std::nullopt;
      return open->menu;
    });
  }
  std::optional<Bounds<Pixels>> menu_bounds() {
    return window->update([](Window& w, App&) { return w.element_bounds_by_id("popup-menu"); });
  }
  // The menu's row `i` (its entries are the window's only elements with number ids).
  std::optional<Bounds<Pixels>> row(size_t i) {
    // Looks the row up by its index as a number id. Separators count too, so in the edit menu
    // below row 3 is the rule and row 4 is "Wrap lines".
    return window->update(
        [&](Window& w, App&) { return w.element_hitbox(ElementId(static_cast<int64_t>(i))); });
  }
};

// One entry of each kind the tests need: two that can be chosen, a disabled "Paste", a rule, and
// "Wrap lines", which can be chosen but carries no action.
NativeMenu native_edit_menu() {
  return NativeMenu()
      .menu_with("Cut", false, false, std::nullopt, Cut{})
      .menu_with("Copy", false, false, std::nullopt, Copy{})
      .menu_with("Paste", true, false, std::nullopt, Paste{})
      .separator()
      .menu_with("Wrap lines", false, true, std::nullopt, std::nullopt);
}

TEST(NativeMenuShow, TheMenuOpensAtThePointFocusedAndAChoiceReachesTheField) {
  NativeMenuPage page;
  page.show(native_edit_menu(), pt(100, 80));
  std::optional<Entity<PopupMenu>> menu = page.shown();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(page.menu_bounds());
  // There is ample room here, so the menu's corner is exactly the point asked for, with no offset.
  EXPECT_EQ(page.menu_bounds()->origin, pt(100, 80));
  // The menu itself must hold the focus, or the keys pressed below would go to the field.
  EXPECT_TRUE(page.focused(
      page.window->update([&](Window&, App& cx) { return menu->read(cx).focus_handle(); })));
  for (size_t i = 0; i < 5; ++i)
    EXPECT_TRUE(page.row(i)) << i; // four entries and the rule between them
  // Every entry keeps its label, those carrying an action too.
  std::vector<std::string> labels;
  page.window->update([&](Window&, App& cx) {
    for (const auto& entry : menu->read(cx).items())
      labels.push_back(entry.text());
  });
  // The separator is an entry as well, with an empty label.
  EXPECT_EQ(labels, (std::vector<std::string>{"Cut", "Copy", "Paste", "", "Wrap lines"}));

  // Nothing is selected when this menu opens, so the first Down lands on "Cut" and the second on
  // "Copy".
  page.keys("down down enter");
  EXPECT_EQ(page.heard, (std::vector<std::string>{"copy in field"}));
  EXPECT_FALSE(page.shown());
  EXPECT_FALSE(page.menu_bounds());
  EXPECT_TRUE(page.focused(page.field));
}

TEST(NativeMenuShow, EscapeAndAnItemWithoutActionCloseItDisabledItemsNever) {
  NativeMenuPage page;
  page.show(native_edit_menu(), pt(100, 80));
  // A click on a disabled row is swallowed: it neither closes the menu nor counts as a click
  // outside it.
  page.window->simulate_click(page.row(2)->center()); // Paste is disabled
  page.window->run_until_parked();
  EXPECT_TRUE(page.shown());
  page.keys("escape");
  EXPECT_FALSE(page.shown());
  EXPECT_TRUE(page.focused(page.field));

  page.show(native_edit_menu(), pt(100, 80));
  page.window->simulate_click(page.row(4)->center()); // Wrap lines carries no action
  page.window->run_until_parked();
  EXPECT_FALSE(page.shown());
  // Covers both ways of closing: Escape and the entry without an action each sent nothing to the
  // page.
  EXPECT_TRUE(page.heard.empty());
  EXPECT_TRUE(page.focused(page.field));
}

TEST(NativeMenuShow, ASecondMenuReplacesTheFirstWhoseDismissalThenChangesNothing) {
  NativeMenuPage page;
  page.show(native_edit_menu(), pt(100, 80));
  std::optional<Entity<PopupMenu>> first = page.shown();
  page.focus(page.field); // a right press in the field puts the focus back there first
  // Opened while the first menu is still showing, so the overlay has to swap one for the other.
  page.show(NativeMenu().menu_with("Paste here", false, false, std::nullopt, Paste{}),
            pt(300, 200));
  std::optional<Entity<PopupMenu>> second = page.shown();
  ASSERT_TRUE(first && second);
  // The second call makes a new menu instead of refilling the first, which lets a late dismissal
  // be told apart by its entity.
  EXPECT_NE(first->entity_id(), second->entity_id());
  EXPECT_EQ(page.menu_bounds()->origin, pt(300, 200));
  // Dismisses the replaced menu, still alive through the handle in `first`. The overlay must
  // ignore this, or the old menu's closing would take the new one down with it.
  page.window->update([&](Window& w, App& cx) {
    first->update(cx, [&](PopupMenu& m, Context<PopupMenu>& mcx) { m.dismiss(w, mcx); });
  });
  page.window->run_until_parked();
  ASSERT_TRUE(page.shown());
  EXPECT_EQ(page.shown()->entity_id(), second->entity_id());
  // The choice still reaches the field, so the late dismissal did not disturb where the second
  // menu sends its action.
  page.keys("down enter");
  EXPECT_EQ(page.heard, (std::vector<std::string>{"paste in field"}));
}

TEST(NativeMenuShow, NearTheCornerAndInASubmenu) {
  NativeMenuPage page;
  NativeMenu menu = NativeMenu().menu_with("Cut", false, false, std::nullopt, Cut{});
  // The submenu becomes the second entry, after "Cut", and its own "Copy" carries the action
  // expected below.
  menu.items.push_back(NativeMenuItem::submenu(
      "More", {NativeMenu().menu_with("Copy", false, false, std::nullopt, Copy{}).items}, false));
  // Only 10 px from the right and bottom edges of a 600 x 400 window, so the menu is moved back
  // until 8 px stay free: its right edge is at 592 and its bottom at 392.
  page.show(native_edit_menu(), pt(590, 390));
  ASSERT_TRUE(page.menu_bounds());
  EXPECT_EQ(page.menu_bounds()->right(), px(592));
  EXPECT_EQ(page.menu_bounds()->bottom(), px(392));
  page.keys("escape");

  page.show(std::move(menu), pt(100, 80));
  // Two Downs reach "More", and Right opens it with its first entry already selected, so Enter
  // takes "Copy" without another Down.
  page.keys("down down right enter");
  EXPECT_EQ(page.heard, (std::vector<std::string>{"copy in field"}));
  EXPECT_FALSE(page.shown());
  EXPECT_TRUE(page.focused(page.field));
}

TEST(NativeMenuShow, NothingToShowShowsNothing) {
  NativeMenuPage page;
  // An empty menu must not open even for a moment: it would take the focus from the field and
  // leave nothing to choose.
  page.show(NativeMenu(), pt(100, 80));
  EXPECT_FALSE(page.shown());
  EXPECT_FALSE(page.menu_bounds());
  EXPECT_TRUE(page.focused(page.field));

  // A window that is no kit window has no layer to show it in.
  KitWindow bare([](Window&, App&) -> AnyElement { return div().size_full(); });
  bare.update([&](Window& w, App& cx) {
    plume_component::native_menu::show(native_edit_menu(), nullptr, w, cx, pt(10, 10));
  });
  bare.window->run_until_parked();
  EXPECT_FALSE(bare.update([](Window& w, App&) { return w.element_bounds_by_id("popup-menu"); }));
}

TEST(NativeMenuShow, IconsAreDrawnFromTheirSources) {
  NativeMenuPage page;
  // The four rows differ only in label and icon source: a raster, a vector, an unknown extension
  // and a missing file. The last two have to keep their rows and simply show no icon.
  page.show(NativeMenu()
                .menu_with("Raster", false, false, Icon().path("red.ppm"), Cut{})
                .menu_with("Vector", false, false, Icon().path("icons/vector.svg"), Cut{})
                .menu_with("Text file", false, false, Icon().path("notes.txt"), Cut{})
                .menu_with("Missing", false, false, Icon().path("gone.png"), Cut{}),
            pt(100, 80));
  // One capture serves all four rows, so their counts come from the same frame.
  Image image = page.window->update([](Window& w, App&) { return w.capture_image(); });
  // What the icon cell of row `i` shows: red pixels, and pixels unlike the row's ground.
  auto cell = [&](size_t i) {
    Bounds<Pixels> r = *page.row(i);
    // The row's background, taken 3 px from its right edge at mid height, where these rows have no
    // label or icon.
    const Rgba ground = image.pixel(static_cast<uint32_t>(r.right().value - 3),
                                    static_cast<uint32_t>(r.center().y.value));
    int red = 0, ink = 0;
    // Scans a strip 16 px wide, from 6 to 22 px in from the row's left edge, and leaves out 2 px
    // at the top and bottom so that neighbouring rows do not count.
    for (float x = r.left().value + 6; x < r.left().value + 22; ++x)
      for (float y = r.top().value + 2; y < r.bottom().value - 2; ++y) {
        Rgba p = image.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        // Near-pure red only, which leaves out blended pixels at the picture's edge and text in
        // the theme's colour.
        if (p.r > 0.9f && p.g < 0.1f && p.b < 0.1f)
          ++red;
        // The differences of the three channels are added, so a pixel off by 0.1 in each stays at
        // about the limit, while drawn ink goes well beyond it.
        if (std::abs(p.r - ground.r) + std::abs(p.g - ground.g) + std::abs(p.b - ground.b) > 0.3f)
          ++ink;
      }
    return std::pair{red, ink};
  };
  // A full 16 x 16 icon has 256 pixels; asking for more than 50 leaves room for scaling and soft
  // edges.
  EXPECT_GT(cell(0).first, 50); // the raster, decoded
  EXPECT_EQ(cell(1).first, 0);  // the SVG, a mask in the text colour
  EXPECT_GT(cell(1).second, 50);
  EXPECT_EQ(cell(2), (std::pair{0, 0})); // an image under a .txt name draws nothing
  EXPECT_EQ(cell(3), (std::pair{0, 0}));
}

namespace st = plume_base::input::state;
using Area = plume_base::input::mode::TextareaMode;
using AreaState = st::InputBaseState<Area>;
using AreaView = plume_base::input::testing::PlainFieldView<Area>;

// A text area in a kit window whose owner's right-click menu offers its four commands, shown
// by `show`; the clipboard is the recording platform's.
struct FieldPage {
  TestApp t;
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  // Both entities stay empty until the window exists, because the text state is built with a
  // Window.
  std::optional<Entity<AreaState>> field;
  std::optional<Entity<AreaView>> view;
  std::optional<TestWindow> window;

  // The window opens first and draws an empty page. The state and its view are then made inside a
  // window update, and the refresh draws them. Only after that frame is the view focused, so the
  // focus goes to an element that is already in the window.
  FieldPage() {
    install_platform(t.app(), platform);
    plume_component::init(t.app());
    window.emplace(open_root_window(t,
                                    [this](Window&, App&) -> AnyElement {
                                      Div page = div().size_full().p(px(4));
                                      // The first frame is drawn before the view exists, so the
                                      // builder has to cope without one.
                                      if (view)
                                        std::move(page).child(*view);
                                      return page;
                                    },
                                    {px(600), px(400)}));
    window->update([&](Window& w, App& cx) {
      field = cx.new_entity<AreaState>([&](Context<AreaState>& c) { return AreaState(w, c); });
      view = cx.new_entity<AreaView>([&](Context<AreaView>& c) {
        AreaView v(*field, c);
        v.rows = 5;
        return v;
      });
      field->update(cx, [](AreaState& s, Context<AreaState>&) {
        // The handler belongs to the field's owner: the text area reports what is possible and
        // where the press was, and this code decides what to offer.
        s.context_menu_handler = std::make_shared<const st::ContextMenuHandler>(
            [](const st::InputContextMenuCapabilities& can, Point<Pixels> at, Window& w, App& app) {
              // Cut and Copy are disabled when nothing is selected, while Paste and Select All can
              // always be chosen. No asset source is passed because none of the entries has an
              // icon.
              plume_component::native_menu::show(
                  NativeMenu()
                      .menu_with("Cut", !can.has_selection, false, std::nullopt, st::Cut{})
                      .menu_with("Copy", !can.has_selection, false, std::nullopt, st::Copy{})
                      .menu_with("Paste", false, false, std::nullopt, st::Paste{})
                      .menu_with("Select All", false, false, std::nullopt, st::SelectAll{}),
                  nullptr, w, app, at);
            });
      });
      w.refresh();
    });
    window->run_until_parked();
    window->update([&](Window& w, App& cx) {
      view->update(cx, [&](AreaView& v, Context<AreaView>& vcx) { v.focus(w, vcx); });
    });
    window->run_until_parked();
  }
  bool field_focused() {
    return window->update(
        [&](Window& w, App& cx) { return field->read(cx).focus_handle.is_focused(w); });
  }
  // The middle of the line's height at the given offset, in window coordinates, so a press there
  // falls on that line and not on its border with the next. The field must have been laid out, as
  // its bounds and layout are dereferenced.
  Point<Pixels> point_at(size_t offset) {
    return window->update([&](Window&, App& cx) {
      const AreaState& s = field->read(cx);
      auto at = s.line_and_position_for_offset(offset);
      return Point<Pixels>{s.last_bounds->left() + at->position.x,
                           s.last_bounds->top() + at->position.y +
                               s.last_layout->line_height * 0.5f};
    });
  }
  void right_click(Point<Pixels> at) {
    window->simulate_mouse_down(at, MouseButton::Right);
    window->simulate_mouse_up(at, MouseButton::Right);
    window->run_until_parked();
  }
  // The labels of the open menu, or an empty list when none is open; the tests use the empty list
  // as the sign that it has closed.
  std::vector<std::string> shown_labels() {
    return window->update([](Window& w, App& cx) {
      std::vector<std::string> labels;
      Entity<FallbackMenuOverlay> overlay =
          *plume_component::root::WindowState::fallback_menu_overlay(w, cx);
      if (const auto& open = overlay.read(cx).open_menu())
        for (const auto& entry : open->menu.read(cx).items())
          labels.push_back(entry.text());
      return labels;
    });
  }
};

TEST(NativeMenuInTextField, TheRightClickMenuOfASelectionCopiesItAndGivesTheFocusBack) {
  FieldPage page;
  uifw::InputMethodEvent typed;
  typed.commit = u"hello world";
  ASSERT_TRUE(page.window->simulate_input_method(typed));
  // The caret stands at the end, offset 11, so five steps left select 6 to 11, the word "world".
  page.window->simulate_keystrokes("shift-left shift-left shift-left shift-left shift-left");
  page.window->run_until_parked();

  // Offset 8 is the "r". A right press inside the selection has to keep it; if the press moved the
  // caret instead, Copy would be disabled and there would be nothing to copy.
  page.right_click(page.point_at(8)); // inside the selected "world"
  EXPECT_EQ(page.shown_labels(), (std::vector<std::string>{"Cut", "Copy", "Paste", "Select All"}));
  EXPECT_FALSE(page.field_focused()); // the menu has the keys
  // The first Down reaches "Cut", which is enabled because there is a selection, and the second
  // reaches "Copy".
  page.window->simulate_keystrokes("down down enter");
  page.window->run_until_parked();
  // Stops here if nothing was copied, before the clipboard is dereferenced.
  ASSERT_TRUE(page.platform->clipboard);
  EXPECT_EQ(page.platform->clipboard->text, "world");
  EXPECT_TRUE(page.shown_labels().empty());
  EXPECT_TRUE(page.field_focused());

  // Opens the menu a second time to check the other way out: Escape gives the focus back too,
  // without a choice having been made.
  page.right_click(page.point_at(8));
  EXPECT_EQ(page.shown_labels().size(), 4u);
  page.window->simulate_keystrokes("escape");
  page.window->run_until_parked();
  EXPECT_TRUE(page.shown_labels().empty());
  EXPECT_TRUE(page.field_focused());
}

} // namespace
