#include "kelmo/app/dev_probe.h"

#include "keel/text.h"
#include "kelmo/app/window_snapshot.h"
#include "kelmo_core/fsutil.h"
#include "uifw/scene.h"
#include "uifw/text.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace kelmo::app::dev_probe {

namespace {

// What the frame sampler has seen: a frame's phases are known only as the window's last frame,
// so the sampler looks after every turn of the event loop and keeps each new last frame's
// phases (`ms`; frames drawn back to back between two looks count once), and the whole time of
// every frame drawn since its last look (`whole`), which the window keeps for its recent frames.
struct FrameLog {
  bool started = false;
  uint64_t seen = 0;
  std::vector<double> ms;
  std::vector<double> whole;
};

// Set once per application and then changed through the pointer: a changed global would be
// news to its observers every millisecond.
struct FrameLogGlobal {
  std::shared_ptr<FrameLog> log = std::make_shared<FrameLog>();
};

FrameLog& frame_log(uifw::App& cx) {
  if (!cx.has_global<FrameLogGlobal>())
    cx.set_global(FrameLogGlobal{});
  return *cx.global<FrameLogGlobal>().log;
}

double as_ms(uifw::Duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double frame_ms(const uifw::Window& w) {
  const uifw::Window::FrameTimings& t = w.last_frame_timings();
  return as_ms(t.request_layout + t.layout + t.prepaint + t.paint);
}

uifw::Async<void> sample_frames(uifw::AsyncApp acx) {
  for (;;) {
    co_await acx.foreground_executor().timer(std::chrono::milliseconds(1));
    uifw::App& cx = acx;
    const std::optional<uifw::WindowHandle> main = capture::largest_visible_window(cx);
    if (!main)
      continue;
    main->update(cx, [](uifw::Window& w, uifw::App& app) {
      FrameLog& log = frame_log(app);
      const uint64_t drawn = w.frames_drawn();
      if (drawn == log.seen)
        return;
      for (uint64_t ago = std::min(drawn - log.seen, uifw::Window::kKeptFrameTimes); ago-- > 0;)
        log.whole.push_back(as_ms(w.whole_frame_time(ago)));
      log.seen = drawn;
      log.ms.push_back(frame_ms(w));
    });
  }
}

std::string frames(uifw::App& cx) {
  FrameLog& log = frame_log(cx);
  if (!log.started) {
    log.started = true;
    if (const std::optional<uifw::WindowHandle> main = capture::largest_visible_window(cx))
      log.seen = *main->update(cx, [](uifw::Window& w, uifw::App&) { return w.frames_drawn(); });
    cx.spawn([](uifw::AsyncApp acx) { return sample_frames(acx); }).detach();
  }
  std::string out;
  for (double ms : log.ms)
    out += fmt::format("{}{:.3f}", out.empty() ? "" : " ", ms);
  if (!log.whole.empty())
    out += " |";
  for (double ms : log.whole)
    out += fmt::format(" {:.3f}", ms);
  log.ms.clear();
  log.whole.clear();
  return out;
}

std::string bounds(uifw::Window& w, std::string_view args) {
  // "<name>" or "<name> <index>"
  std::string_view name = args;
  std::optional<uint64_t> index;
  if (const size_t space = args.rfind(' '); space != std::string_view::npos) {
    const std::string_view tail = args.substr(space + 1);
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), n);
    if (ec == std::errc() && end == tail.data() + tail.size() && !tail.empty()) {
      name = args.substr(0, space);
      index = n;
    }
  }
  const uifw::ElementId id =
      index ? uifw::ElementId(std::string(name), *index) : uifw::ElementId(std::string(name));
  const std::optional<uifw::Bounds<uifw::Pixels>> b = w.element_bounds_by_id(id);
  if (!b)
    return "none";
  return fmt::format("{} {} {} {}", std::lround(b->origin.x.value), std::lround(b->origin.y.value),
                     std::lround(b->size.width.value), std::lround(b->size.height.value));
}

// A painted line: consecutive runs of one face and size on one baseline (a highlighted line of
// code is painted a run per colour).
struct PaintedLine {
  uifw::FontId font{};
  float size = 0;
  std::vector<uint32_t> glyphs;
  std::vector<uifw::Point<uifw::Pixels>> at; // each glyph's position in the window
};

std::vector<PaintedLine> painted_lines(const uifw::Scene& scene) {
  std::vector<PaintedLine> lines;
  for (const uifw::GlyphRun* run : scene.primitives<uifw::GlyphRun>()) {
    const bool same_line = !lines.empty() && lines.back().font == run->font_id &&
                           lines.back().size == run->font_size.value && !lines.back().at.empty() &&
                           lines.back().at.back().y == run->origin.y;
    if (!same_line)
      lines.push_back({run->font_id, run->font_size.value, {}, {}});
    PaintedLine& line = lines.back();
    for (size_t i = 0; i < run->glyph_ids.size(); ++i) {
      line.glyphs.push_back(run->glyph_ids[i]);
      const uifw::Point<uifw::Pixels> p =
          i < run->positions.size() ? run->positions[i] : uifw::Point<uifw::Pixels>{};
      line.at.push_back({run->origin.x + p.x, run->origin.y});
    }
  }
  return lines;
}

// How one face at one size shapes the wanted text, at the usual weights, without its blanks: a
// terminal paints no glyph for a blank cell. A shape that falls back to another face cannot be
// painted by this face alone and is left out.
struct FaceShapes {
  std::vector<uint32_t> blanks; // the face's glyphs of a space
  std::vector<std::vector<uint32_t>> shapes;
};

std::vector<uint32_t> glyphs_of(uifw::Window& w, const std::string& text, const std::string& family,
                                uifw::FontWeight weight, float size, uifw::FontId font,
                                bool& one_face) {
  uifw::TextRun style;
  style.len = text.size();
  style.font.family = family;
  style.font.weight = weight;
  const uifw::ShapedLine shaped = w.text_system().shape_line(text, uifw::px(size), {&style, 1});
  std::vector<uint32_t> out;
  one_face = true;
  for (const uifw::ShapedRun& r : shaped.layout().runs) {
    one_face = one_face && r.font_id == font;
    for (const uifw::ShapedGlyph& g : r.glyphs)
      out.push_back(g.id);
  }
  return out;
}

FaceShapes face_shapes(uifw::Window& w, const std::string& wanted, uifw::FontId font, float size) {
  FaceShapes out;
  const std::string family = w.text_system().text_system().family_name(font);
  for (const uifw::FontWeight weight : {uifw::FontWeight::normal(), uifw::FontWeight::medium(),
                                        uifw::FontWeight::semibold(), uifw::FontWeight::bold()}) {
    bool one_face = true;
    for (uint32_t g : glyphs_of(w, " ", family, weight, size, font, one_face))
      if (one_face && std::find(out.blanks.begin(), out.blanks.end(), g) == out.blanks.end())
        out.blanks.push_back(g);
    std::vector<uint32_t> glyphs = glyphs_of(w, wanted, family, weight, size, font, one_face);
    std::erase_if(glyphs, [&](uint32_t g) {
      return std::find(out.blanks.begin(), out.blanks.end(), g) != out.blanks.end();
    });
    if (one_face && !glyphs.empty() &&
        std::find(out.shapes.begin(), out.shapes.end(), glyphs) == out.shapes.end())
      out.shapes.push_back(std::move(glyphs));
  }
  return out;
}

std::string text(uifw::Window& w, const std::string& wanted) {
  std::map<std::tuple<uint32_t, float>, FaceShapes> faces;
  std::string points;
  size_t count = 0;
  for (PaintedLine& line : painted_lines(w.scene())) {
    auto [it, fresh] = faces.try_emplace({static_cast<uint32_t>(line.font), line.size});
    if (fresh)
      it->second = face_shapes(w, wanted, line.font, line.size);
    const FaceShapes& face = it->second;
    // The line without its blanks, each glyph keeping its place.
    size_t kept = 0;
    for (size_t i = 0; i < line.glyphs.size(); ++i)
      if (std::find(face.blanks.begin(), face.blanks.end(), line.glyphs[i]) == face.blanks.end()) {
        line.glyphs[kept] = line.glyphs[i];
        line.at[kept++] = line.at[i];
      }
    line.glyphs.resize(kept);
    for (const std::vector<uint32_t>& glyphs : face.shapes) {
      const auto hit =
          std::search(line.glyphs.begin(), line.glyphs.end(), glyphs.begin(), glyphs.end());
      if (hit == line.glyphs.end())
        continue;
      ++count;
      // A point a little inside the first glyph, above the baseline.
      const uifw::Point<uifw::Pixels> at = line.at[static_cast<size_t>(hit - line.glyphs.begin())];
      points += fmt::format(" {} {}", std::lround(at.x.value + 2),
                            std::lround(at.y.value - line.size * 0.35f));
      break;
    }
  }
  return std::to_string(count) + points;
}

} // namespace

std::string answer(uifw::App& cx, std::string_view request) {
  std::string out;
  const std::optional<uifw::WindowHandle> main = capture::largest_visible_window(cx);
  for (std::string_view line : keel::text::lines(request)) {
    if (line.empty())
      continue;
    std::string reply;
    if (line == "frames") {
      reply = frames(cx);
    } else if (line.starts_with("bounds ")) {
      reply = main ? main->update(cx, [&](uifw::Window& w,
                                          uifw::App&) { return bounds(w, line.substr(7)); })
                         .value_or("none")
                   : "none";
    } else if (line.starts_with("text ")) {
      const std::string wanted(line.substr(5));
      reply = main ? main->update(cx, [&](uifw::Window& w, uifw::App&) { return text(w, wanted); })
                         .value_or("0")
                   : "0";
    } else {
      reply = fmt::format("error {}", line);
    }
    out += reply;
    out += '\n';
  }
  return out;
}

namespace {

uifw::Async<void> serve_loop(uifw::AsyncApp acx, std::filesystem::path folder) {
  const std::filesystem::path request = folder / "probe.request";
  const std::filesystem::path done = folder / "probe.done";
  for (;;) {
    co_await acx.foreground_executor().timer(kPoll);
    keel::Result<std::string> content = kelmo_core::fsutil::read_file(request);
    if (!content || !keel::text::is_valid_utf8(*content))
      continue;
    std::error_code ec;
    std::filesystem::remove(request, ec);
    (void)kelmo_core::fsutil::write_atomic(done, answer(acx, *content));
  }
}

} // namespace

void serve(uifw::App& cx, std::filesystem::path folder) {
  cx.spawn([folder = std::move(folder)](uifw::AsyncApp acx) {
      return serve_loop(acx, folder);
    }).detach();
}

} // namespace kelmo::app::dev_probe
