// make_tour_clips OUT_DIR: draws the first-run tour's 24 clips and posters into OUT_DIR as
// "<base>-<dark|light>.webp" (animated) and "<base>-<dark|light>-poster.webp" (still, lossy).
// They are text-free placeholders: a window with a sidebar and cards in each page's colours, a
// highlight moving over the cards and a progress bar filling once per loop. Each clip has the
// frame count and frame times of its page; the first frame covers the canvas, the others only
// the area that changed.
#include "uifw/animated_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1200;
constexpr uint32_t kHeight = 672;

using Rgb = std::array<uint8_t, 3>;

struct Page {
  const char* base;
  std::vector<uint32_t> delays; // one per frame
};

std::vector<uint32_t> repeat(std::size_t n, uint32_t ms) {
  return std::vector<uint32_t>(n, ms);
}

std::vector<Page> pages() {
  std::vector<uint32_t> timeline = repeat(71, 50);
  // 71 x 50 + 5 x 100 + 7 x 450 = 7.2 s: the long frames hold the moments worth reading.
  for (std::size_t i : {10u, 22u, 34u, 46u, 58u, 66u, 70u})
    timeline.insert(timeline.begin() + static_cast<std::ptrdiff_t>(i), 450);
  for (std::size_t i : {5u, 17u, 29u, 41u, 53u})
    timeline.insert(timeline.begin() + static_cast<std::ptrdiff_t>(i), 100);
  std::vector<uint32_t> finish = repeat(107, 50);
  finish.insert(finish.begin() + 40, 100);
  finish.push_back(150);
  return {{"01-welcome", repeat(104, 50)}, {"02-waiting", repeat(96, 67)},
          {"03-overlap", repeat(128, 50)}, {"04-timeline", std::move(timeline)},
          {"05-network", repeat(128, 50)}, {"06-finish", std::move(finish)}};
}

struct Colors {
  Rgb back, window, sidebar, row, card, track, accent;
};

Colors colors(std::size_t page, bool dark) {
  constexpr std::array<Rgb, 6> accents = {{{0x4f, 0x7c, 0xf7},
                                           {0xd9, 0x77, 0x06},
                                           {0xdc, 0x4c, 0x64},
                                           {0x1a, 0x9f, 0x6a},
                                           {0x8b, 0x5c, 0xf6},
                                           {0x0e, 0x9f, 0xb8}}};
  if (dark)
    return {{0x12, 0x14, 0x1a}, {0x1c, 0x1f, 0x27}, {0x17, 0x19, 0x20}, {0x2a, 0x2e, 0x38},
            {0x25, 0x29, 0x33}, {0x30, 0x34, 0x3f}, accents[page]};
  return {{0xe9, 0xec, 0xf1}, {0xff, 0xff, 0xff}, {0xf5, 0xf6, 0xf8}, {0xe1, 0xe4, 0xea},
          {0xf0, 0xf2, 0xf5}, {0xdd, 0xe1, 0xe7}, accents[page]};
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

Rect unite(Rect a, Rect b) {
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
}

// A rounded rectangle of colour `c` painted onto an opaque RGB canvas.
void fill(std::vector<uint8_t>& canvas, Rect r, int radius, Rgb c) {
  for (int y = std::max(0, r.y); y < std::min<int>(kHeight, r.y + r.h); ++y)
    for (int x = std::max(0, r.x); x < std::min<int>(kWidth, r.x + r.w); ++x) {
      const int dx = std::max({r.x + radius - x - 1, x - (r.x + r.w - radius), 0});
      const int dy = std::max({r.y + radius - y - 1, y - (r.y + r.h - radius), 0});
      if (dx * dx + dy * dy > radius * radius)
        continue;
      std::copy(c.begin(), c.end(), canvas.begin() + (y * static_cast<int>(kWidth) + x) * 3);
    }
}

constexpr Rect kContent{300, 84, 852, 540};
constexpr Rect kBar{kContent.x + 32, kContent.y + kContent.h - 44, kContent.w - 64, 12};

// Where the highlight stands at `phase` (0 to 1 over the loop): a figure of eight over the cards.
Rect highlight(double phase) {
  const double a = 2 * std::numbers::pi * phase;
  const int x = kContent.x + 60 + static_cast<int>(std::lround((std::sin(a) + 1) / 2 * 560));
  const int y = kContent.y + 60 + static_cast<int>(std::lround((std::sin(2 * a) + 1) / 2 * 300));
  return {x & ~1, y & ~1, 150, 90};
}

int bar_fill(double phase) {
  return static_cast<int>(std::lround(phase * kBar.w));
}

// The whole picture at `phase`.
std::vector<uint8_t> scene(std::size_t page, bool dark, double phase) {
  const Colors c = colors(page, dark);
  std::vector<uint8_t> canvas(static_cast<std::size_t>(kWidth) * kHeight * 3);
  fill(canvas, {0, 0, kWidth, kHeight}, 0, c.back);
  fill(canvas, {48, 36, kWidth - 96, kHeight - 72}, 14, c.window);
  fill(canvas, {48, 36, 236, kHeight - 72}, 14, c.sidebar);
  for (int i = 0; i < 7; ++i)
    fill(canvas, {72, 84 + i * 52, 188 - (i * 37 + static_cast<int>(page) * 23) % 70, 28}, 6,
         i == static_cast<int>(page) ? c.accent : c.row);
  // The cards: their arrangement differs from page to page.
  for (int i = 0; i < 6; ++i) {
    const int col = i % 3, row = i / 3;
    const int h = 150 + ((i + static_cast<int>(page)) % 3) * 30;
    fill(canvas, {kContent.x + 24 + col * 272, kContent.y + 24 + row * 220, 252, h}, 10, c.card);
  }
  fill(canvas, highlight(phase), 12, c.accent);
  fill(canvas, kBar, 6, c.track);
  fill(canvas, {kBar.x, kBar.y, bar_fill(phase), kBar.h}, 6, c.accent);
  return canvas;
}

// The area `r` of an RGB canvas as a lossless still with alpha (the clips carry an alpha
// channel, every pixel opaque).
std::string crop(const std::vector<uint8_t>& canvas, Rect r) {
  uifw::Pixmap p{static_cast<uint32_t>(r.w), static_cast<uint32_t>(r.h), true, {}};
  p.bytes.reserve(static_cast<std::size_t>(r.w) * r.h * 4);
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) {
      const uint8_t* px = canvas.data() + (y * static_cast<int>(kWidth) + x) * 3;
      p.bytes.insert(p.bytes.end(), {px[0], px[1], px[2], 255});
    }
  return uifw::encode_webp(p, true);
}

Rect even(Rect r) {
  const int x = std::max(0, r.x) & ~1, y = std::max(0, r.y) & ~1;
  return {x, y, std::min<int>(kWidth, r.x + r.w) - x, std::min<int>(kHeight, r.y + r.h) - y};
}

// Writes the file unless it already holds these bytes, so that the build compiles the clips in
// again only when their drawing changed.
bool write(const std::filesystem::path& path, const std::string& bytes) {
  {
    std::ifstream in(path, std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in && old == bytes)
      return true;
  }
  const std::filesystem::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << bytes;
    if (!out)
      return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

bool make(const std::filesystem::path& dir, std::size_t index, const Page& page, bool dark) {
  const std::string name = std::string(page.base) + (dark ? "-dark" : "-light");
  const std::size_t n = page.delays.size();
  std::vector<uifw::WebpFrame> frames;
  std::vector<uint8_t> first = scene(index, dark, 0.0);
  frames.push_back({crop(first, {0, 0, kWidth, kHeight}), 0, 0, page.delays[0], false, false});
  int bar_shown = bar_fill(0.0);
  for (std::size_t i = 1; i < n; ++i) {
    const double before = static_cast<double>(i - 1) / static_cast<double>(n);
    const double now = static_cast<double>(i) / static_cast<double>(n);
    const std::vector<uint8_t> picture = scene(index, dark, now);
    // The highlight's old and new places; every eighth frame also the part of the bar filled
    // since it was last drawn, over what is there (the others replace their area).
    Rect area = unite(highlight(before), highlight(now));
    const bool bar = i % 8 == 0;
    if (bar) {
      area = unite(area, {kBar.x + bar_shown - 8, kBar.y, bar_fill(now) - bar_shown + 16, kBar.h});
      bar_shown = bar_fill(now);
    }
    area = even(area);
    frames.push_back({crop(picture, area), static_cast<uint32_t>(area.x),
                      static_cast<uint32_t>(area.y), page.delays[i], bar, false});
  }
  std::optional<std::string> clip = uifw::assemble_animated_webp(kWidth, kHeight, true, 0, frames);
  uifw::Pixmap poster{kWidth, kHeight, false, std::move(first)};
  const std::string still = uifw::encode_webp(poster, false, 75);
  if (!clip || still.empty()) {
    std::fprintf(stderr, "make_tour_clips: %s could not be encoded\n", name.c_str());
    return false;
  }
  return write(dir / (name + ".webp"), *clip) && write(dir / (name + "-poster.webp"), still);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_tour_clips OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::vector<Page> all = pages();
  for (std::size_t i = 0; i < all.size(); ++i)
    for (bool dark : {true, false})
      if (!make(dir, i, all[i], dark)) {
        std::fprintf(stderr, "make_tour_clips: cannot write into %s\n", dir.c_str());
        return 1;
      }
  return 0;
}
