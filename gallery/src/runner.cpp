/*
 * Renders gallery pages to PNG or opens one in a window, as the command line asks. run() parses
 * the arguments, fixes the process's language and then takes one of two paths: HeadlessPage, which
 * builds a page on a test app, plays its script, lets it settle and is then captured, or
 * show_in_window, which hands over to the desktop's event loop. Both go through start_kit and then
 * open_page, in that order, because pages read the theme while they are built. Language, locale
 * and accent mode are process-wide, so they are set again for each page rendered.
 */
#include "kelmo_gallery/runner.h"

#include "kelmo/app/assets.h"
#include "kelmo/views/tokens.h"
#include "kelmo_core/fsutil.h"
#include "plume_base/root.h"
#include "plume_component/i18n.h"
#include "plume_component/plume_component.h"
#include "plume_component/theme.h"
#include "uifw/assets.h"
#include "uifw/desktop.h"
#include "uifw/platform.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace kelmo_gallery {

namespace {

using plume_component::theme::Theme;

// How long a page's motion may take to settle before it is captured anyway.
constexpr uifw::Duration kSettleLimit = std::chrono::seconds(2);
// Applies to each side as typed in --size, before --scale, and is quoted in the error message.
constexpr int kMaxSide = 16384;

// The kit is initialised before the theme is changed, and all of it precedes the page: the
// terminal page, for one, picks its palette from the theme's mode while it is being built.
void start_kit(uifw::App& cx, ThemeMode mode) {
  plume_component::init(cx);
  uifw::set_asset_source(cx, std::make_shared<kelmo::app::KelmoAssets>());
  Theme::change(mode, nullptr, cx);
  // The application's own accent colours follow the page's mode.
  kelmo::views::tokens::DARK = mode == ThemeMode::Dark;
}

// A page may keep the address of `messages` after this call, as the window-border page does, so it
// has to be the lasting table and not a local copy.
uifw::WindowHandle open_page(uifw::App& cx, const Page& page, kelmo::Lang lang,
                             uifw::Size<uifw::Pixels> size) {
  // The language's table is read directly: choosing a language in the application would also
  // save it as the user's preference.
  const kelmo::i18n::Messages& messages = kelmo::i18n::table(lang);
  // The kit's own texts (placeholders, menu labels) follow the page's language too.
  plume_component::set_locale(lang == kelmo::Lang::Ja   ? "ja"
                              : lang == kelmo::Lang::Zh ? "zh-CN"
                                                        : "en");
  return plume_base::root::open_window(
      cx, uifw::WindowOptions{size, "kelmo-gallery: " + page.name},
      [&](uifw::Window& window, uifw::App& acx) { return page.build(window, acx, messages); });
}

} // namespace

// Does all the work up front: when the constructor returns, the page is built, scripted and
// settled, and capture() only takes the picture. The order matters: platform, kit, page, scale,
// first drawing, script, waiting.
HeadlessPage::HeadlessPage(const Page& page, const HeadlessOptions& options) {
  // Before the text system first starts Qt: the same pixels with or without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  app_ = std::make_unique<uifw::TestApp>();
  uifw::App& cx = app_->app();
  // Must be in place before the page is built: the terminal page looks for this platform to decide
  // between its recording and a live shell.
  uifw::install_platform(cx, std::make_shared<uifw::RecordingPlatform>());
  start_kit(cx, options.mode);
  uifw::WindowHandle handle = open_page(cx, page, options.lang, options.size.value_or(page.size));
  window_.emplace(*app_, handle);
  // Set before the first run_until_parked, so the script meets a page already laid out at this
  // scale; scripts look up the bounds of elements.
  window_->update([&](uifw::Window& w, uifw::App&) { w.set_scale_factor(options.scale); });
  window_->run_until_parked();
  if (page.script)
    page.script(*window_);
  // Moves the test app's clock, not the real one, so a long wait costs no waiting time.
  if (page.script_wait > uifw::Duration::zero()) {
    app_->advance_clock(page.script_wait);
    window_->run_until_parked();
  }
  // Steps one frame at a time until the window asks for no more. An animation that never ends
  // stops the loop after 2 s of the app's clock, counted from here and not including script_wait.
  for (uifw::Duration waited{}; waited < kSettleLimit; waited += uifw::kFrameInterval) {
    if (!window_->update([](uifw::Window& w, uifw::App&) { return w.needs_frame(); }))
      break;
    app_->advance_clock(uifw::kFrameInterval);
    window_->run_until_parked();
  }
}

uifw::Image HeadlessPage::capture() {
  return window_->update([](uifw::Window& w, uifw::App&) { return w.capture_image(); });
}

// Looks a colour up by its name in the theme this page was rendered with, "background" for
// example. An unknown name gives nullopt, as does the editor's background when there is no
// highlight theme.
std::optional<uifw::Hsla> HeadlessPage::theme_color(std::string_view key) {
  using plume_component::theme::ThemeColor;
  const Theme& theme = Theme::global(app_->app());
  // The code editor's own background comes from the highlight theme.
  if (key == "highlight.editor.background")
    return theme.highlight_theme ? theme.highlight_theme->highlight.editor_background
                                 : std::nullopt;
  std::optional<size_t> index = ThemeColor::index_of(key);
  if (!index)
    return std::nullopt;
  return theme.colors.at(*index);
}

namespace {

// `page` is not owned and stays null until --page names a known one. An unset `size` means the
// page's own, and an empty `out` means a window.
struct Options {
  bool help = false;
  bool list = false;
  bool all = false;
  const Page* page = nullptr;
  ThemeMode mode = ThemeMode::Light;
  kelmo::Lang lang = kelmo::Lang::En;
  std::optional<uifw::Size<uifw::Pixels>> size;
  float scale = 1.0f;
  std::string out;
  std::string out_dir;
};

// A command-line mistake: its message goes out with the usage.
struct Usage {
  // Holds the bare sentence: run() puts the program's name before it and the line break after it.
  std::string message;
};

// Goes to the normal output for --help and to the error stream after a mistake.
void print_usage(std::ostream& to) {
  to << "usage: kelmo-gallery --list\n"
        "       kelmo-gallery --page P [--theme light|dark] [--lang en|ja|zh] [--size WxH]\n"
        "                     [--scale 1|2] [--out F.png]\n"
        "       kelmo-gallery --all --out-dir D [--lang en|ja|zh] [--size WxH] [--scale 1|2]\n"
        "Without --out the page opens in a window; --out and --all render headless to PNG\n"
        "(--scale applies there), --all every page in both themes as D/PAGE-THEME-LANG.png.\n"
        "pages:";
  // A space before the first name and a comma before the later ones, so no comma is left at the
  // end.
  const char* separator = " ";
  for (const Page& page : pages()) {
    to << separator << page.name;
    separator = ", ";
  }
  to << "\n";
}

// The whole text has to be a number: "12a", an empty text, a leading space or plus and a value too
// large for int all give nullopt. A minus sign is accepted, so callers check the range.
std::optional<int> whole_number(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// Splits at the first "x": "900x420" gives 900 and 420, while "1x2x3" fails because "2x3" is not a
// number. Zero and negative sides are refused here, since whole_number lets them through.
std::optional<uifw::Size<uifw::Pixels>> parse_size(std::string_view text) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos)
    return std::nullopt;
  std::optional<int> w = whole_number(text.substr(0, x)), h = whole_number(text.substr(x + 1));
  if (!w || !h || *w < 1 || *h < 1 || *w > kMaxSide || *h > kMaxSide)
    return std::nullopt;
  return uifw::Size<uifw::Pixels>{uifw::px(static_cast<float>(*w)),
                                  uifw::px(static_cast<float>(*h))};
}

// The options, or the mistake.
std::variant<Options, Usage> parse(int argc, const char* const* argv) {
  // The loop checks each option by itself, and the combinations are judged after it, so options
  // may come in any order. When one is repeated, the last value counts.
  Options o;
  bool have_page = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Moves `i` past the value, so the loop does not read it as an option. Whatever follows is
    // taken, even if it starts with dashes: "--out --list" writes to a file named "--list".
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc)
        return std::nullopt;
      return std::string_view(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--list") {
      o.list = true;
    } else if (arg == "--all") {
      o.all = true;
    } else if (arg == "--page" || arg == "--theme" || arg == "--lang" || arg == "--size" ||
               arg == "--scale" || arg == "--out" || arg == "--out-dir") {
      std::optional<std::string_view> v = value();
      if (!v || v->empty())
        return Usage{fmt::format("{} needs a value", arg)};
      if (arg == "--page") {
        o.page = find_page(*v);
        if (!o.page)
          return Usage{fmt::format("unknown page \"{}\"", *v)};
        have_page = true;
      } else if (arg == "--theme") {
        if (*v == "light")
          o.mode = ThemeMode::Light;
        else if (*v == "dark")
          o.mode = ThemeMode::Dark;
        else
          return Usage{fmt::format("unknown theme \"{}\": light or dark", *v)};
      } else if (arg == "--lang") {
        if (*v == "en")
          o.lang = kelmo::Lang::En;
        else if (*v == "ja")
          o.lang = kelmo::Lang::Ja;
        else if (*v == "zh")
          o.lang = kelmo::Lang::Zh;
        else
          return Usage{fmt::format("unknown language \"{}\": en, ja or zh", *v)};
      } else if (arg == "--size") {
        o.size = parse_size(*v);
        if (!o.size)
          return Usage{fmt::format("bad size \"{}\": WxH, each from 1 to {}", *v, kMaxSide)};
      } else if (arg == "--scale") {
        if (*v != "1" && *v != "2")
          return Usage{fmt::format("bad scale \"{}\": 1 or 2", *v)};
        o.scale = *v == "2" ? 2.0f : 1.0f;
      } else if (arg == "--out") {
        o.out = std::string(*v);
      } else {
        o.out_dir = std::string(*v);
      }
    } else {
      return Usage{fmt::format("unknown option \"{}\"", arg)};
    }
  }
  // Help and list need neither a page nor an output, so they leave before the combination checks;
  // an unknown option has already been reported by then.
  if (o.help || o.list)
    return o;
  if (o.all) {
    if (have_page || !o.out.empty())
      return Usage{"--all renders every page: no --page or --out with it"};
    if (o.out_dir.empty())
      return Usage{"--all needs --out-dir"};
    return o;
  }
  if (!o.out_dir.empty())
    return Usage{"--out-dir goes with --all"};
  if (!have_page)
    return Usage{"no page given"};
  // From here on a caller may rely on `page` being set unless help, list or all was asked for.
  return o;
}

// Renders one page headless and writes it; false with the reason on `err`.
bool write_page(const Page& page, const HeadlessOptions& options, const std::string& path,
                std::ostream& err) {
  // Each page gets an app of its own, which ends with this function, so nothing kept in that app
  // reaches the next page.
  HeadlessPage headless(page, options);
  const std::string png = uifw::Renderer::encode_png(headless.capture());
  // Parent folders are not created: run() makes the --out-dir itself, while the folder of an --out
  // path must already exist.
  auto written =
      kelmo_core::fsutil::write_atomic(path, png, {.create_parents = false, .sync = false});
  if (!written) {
    err << "kelmo-gallery: cannot write " << path << ": " << written.error().root_message() << "\n";
    return false;
  }
  return true;
}

// Qt's offscreen and minimal platforms show nothing, so they count as no display even when DISPLAY
// is set. A variable that is set but empty counts as unset.
bool has_display() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform &&
      (std::string_view(platform) == "offscreen" || std::string_view(platform) == "minimal"))
    return false;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

int show_in_window(const Options& o, std::ostream& err) {
  // Asked before the DesktopApp exists, so a missing display ends in a message and exit code 1.
  if (!has_display()) {
    err << "no display: use --out\n";
    return 1;
  }
  uifw::DesktopApp desktop;
  uifw::App& cx = desktop.app();
  start_kit(cx, o.mode);
  open_page(cx, *o.page, o.lang, o.size.value_or(o.page->size));
  // Blocks until the desktop app ends; its result becomes the program's exit code.
  return desktop.run();
}

} // namespace

// Returns 0 on success, 1 when a folder, a file or a display is not to be had, and 2 for a mistake
// on the command line; a window returns the desktop app's own code.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::variant<Options, Usage> parsed = parse(argc, argv);
  if (const Usage* usage = std::get_if<Usage>(&parsed)) {
    err << "kelmo-gallery: " << usage->message << "\n";
    print_usage(err);
    return 2;
  }
  const Options& o = std::get<Options>(parsed);
  // The application's view helpers speak the process's language, which is decided once, from
  // KELMO_LANG first; saving a preference, as choosing a language does, is no business of ours.
  setenv("KELMO_LANG", std::string(o.lang.code()).c_str(), 1);
  if (o.help) {
    print_usage(out);
    return 0;
  }
  if (o.list) {
    // Names in one column, two spaces wider than the longest.
    size_t width = 0;
    for (const Page& page : pages())
      width = std::max(width, page.name.size());
    for (const Page& page : pages())
      out << fmt::format("{:<{}}{}\n", page.name, width + 2, page.description);
    return 0;
  }
  if (o.all) {
    std::error_code ec;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(o.out_dir, ec);
    if (ec) {
      err << "kelmo-gallery: cannot create " << o.out_dir << ": " << ec.message() << "\n";
      return 1;
    }
    for (const Page& page : pages()) {
      // Two images for each page, such as terminal-light-en.png and terminal-dark-en.png; the mode
      // in the options is not used.
      for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        const std::string path =
            (std::filesystem::path(o.out_dir) /
             fmt::format("{}-{}-{}.png", page.name, mode == ThemeMode::Dark ? "dark" : "light",
                         o.lang.code()))
                .string();
        // The first failure ends the run and leaves the images already written. A path is printed
        // only once its file is there, so the output lists finished images.
        if (!write_page(page, {mode, o.lang, o.size, o.scale}, path, err))
          return 1;
        out << path << "\n";
      }
    }
    return 0;
  }
  if (!o.out.empty())
    return write_page(*o.page, {o.mode, o.lang, o.size, o.scale}, o.out, err) ? 0 : 1;
  return show_in_window(o, err);
}

} // namespace kelmo_gallery
