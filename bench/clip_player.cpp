// The tour's clip player, with Qt's own WebP reading beside it in the same run:
//   (a) decoding one frame of each of the 12 embedded clips (Stream::next_frame: composition and
//       the frame image included): the first frame, which covers the 1200 x 672 canvas, and the
//       median over every frame of the loop; against the shortest frame time of 50 ms;
//   (b) the poster: decode_webp_still beside a bare QImage::fromData of the same bytes and
//       libwebp's own dwebp on the same file (the decode time it reports, and its whole run);
//   (c) the UI thread's processor time of one ClipPlayer::swap (the retired frame handed back
//       included) in a window of the test platform.
// Prints medians, ratios and the load average. Run: build/bench/clip_player
#include "keel/process.h"
#include "kelmo/app/startup.h"
#include "kelmo/views/clip_player.h"
#include "uifw/animated_image.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include "frame_stats.h"

#include <QGuiApplication>
#include <QImage>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace cp = kelmo::views::clip_player;
using Clock = std::chrono::steady_clock;

double since_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::unique_ptr<cp::Stream::Locked> open(std::string_view bytes) {
  auto s = std::make_unique<cp::Stream::Locked>();
  s->stream.decoder = *uifw::AnimatedWebp::open(bytes);
  s->stream.canvas.assign(s->stream.decoder.canvas_bytes(), 0);
  return s;
}

struct Holder {
  std::optional<uifw::Entity<cp::ClipPlayer>> player;
  uifw::AnyElement render(uifw::Window&, uifw::Context<Holder>&) {
    uifw::Div box = uifw::div().w(uifw::px(600)).h(uifw::px(336));
    if (player)
      box.child(*player);
    return box;
  }
};

// dwebp's decoding of `file` `runs` times: the medians of the decode time it reports itself
// (to the millisecond) and of its whole run, process start included. Nothing when dwebp is
// missing or fails.
std::optional<std::pair<double, double>> dwebp_ms(const std::string& file, int runs) {
  std::vector<double> decode, whole;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    const auto out = keel::process::run({.program = "dwebp", .args = {"-v", file}});
    whole.push_back(since_ms(start));
    if (!out || !out->success())
      return std::nullopt;
    // "Time to decode picture: 0.008s", on standard error.
    const std::string& said = out->err;
    const std::size_t at = said.find("Time to decode picture: ");
    if (at == std::string::npos)
      return std::nullopt;
    decode.push_back(std::atof(said.c_str() + at + 24) * 1000.0);
  }
  return std::pair{median_of(decode), median_of(whole)};
}

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // As the application sets its allocator up (KELMO_BENCH_FRESH_MEMORY=1 leaves it as it is,
  // for the figure without).
  if (!std::getenv("KELMO_BENCH_FRESH_MEMORY"))
    kelmo::app::keep_picture_memory();
  QGuiApplication qt(argc, argv);
  double worst_first = 0, worst_median = 0;
  std::printf("(a) one frame of each clip (1200 x 672)\n");
  for (std::size_t page = 0; page < std::size(cp::kBaseNames); ++page)
    for (bool dark : {true, false}) {
      const std::string name = cp::clip_name(page, dark, false);
      const std::string_view bytes = *cp::onboarding_clip(name);
      std::vector<double> first;
      for (int run = 0; run < 15; ++run) {
        auto s = open(bytes);
        const auto start = Clock::now();
        (void)s->stream.next_frame();
        first.push_back(since_ms(start));
      }
      auto s = open(bytes);
      std::vector<double> each;
      const std::size_t n = s->stream.decoder.frame_count();
      for (std::size_t i = 0; i < n; ++i) {
        const auto start = Clock::now();
        (void)s->stream.next_frame();
        each.push_back(since_ms(start));
      }
      const double f = median_of(first), m = median_of(each);
      worst_first = std::max(worst_first, f);
      worst_median = std::max(worst_median, m);
      std::printf("  %-22s %7zu bytes  first frame %6.2f ms  median of %3zu frames %6.2f ms\n",
                  name.c_str(), bytes.size(), f, n, m);
    }
  std::printf("  slowest: first frame %.2f ms, median frame %.2f ms (shortest frame time 50 ms: "
              "%.1fx headroom)\n",
              worst_first, worst_median, 50.0 / worst_first);

  const std::string_view poster = *cp::onboarding_clip("04-timeline-dark-poster");
  std::vector<double> ours, bare;
  for (int run = 0; run < 30; ++run) {
    auto start = Clock::now();
    (void)uifw::decode_webp_still(poster);
    ours.push_back(since_ms(start));
    start = Clock::now();
    const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(poster.data()),
                                          static_cast<int>(poster.size()), "webp");
    bare.push_back(since_ms(start));
    if (image.isNull())
      return 1;
  }
  std::printf("(b) poster (%zu bytes): decode_webp_still %.2f ms, QImage::fromData %.2f ms "
              "(%.2fx)\n",
              poster.size(), median_of(ours), median_of(bare), median_of(ours) / median_of(bare));
  const std::filesystem::path poster_file =
      std::filesystem::temp_directory_path() / fmt::format("clip-player-{}.webp", getpid());
  std::ofstream(poster_file, std::ios::binary) << poster;
  const auto peer = dwebp_ms(poster_file.string(), 15);
  std::filesystem::remove(poster_file);
  if (peer)
    std::printf("    dwebp -v of the same file: decodes in %.1f ms (%.2fx ours), %.2f ms the whole "
                "run\n",
                peer->first, median_of(ours) / peer->first, peer->second);
  else
    std::printf("    dwebp: not installed or failed (Debian package webp; scripts/setup "
                "installs it)\n");

  uifw::TestApp t;
  uifw::Entity<Holder> holder = t.app().new_entity<Holder>(Holder{});
  uifw::WindowHandle handle =
      t.app().open_window(uifw::WindowOptions{{uifw::px(640), uifw::px(400)}, "clip"},
                          [&](uifw::Window&, uifw::App&) -> uifw::AnyView { return holder; });
  uifw::TestWindow window(t, handle);
  window.update([&](uifw::Window& w, uifw::App& cx) {
    holder.update(cx, [&](Holder& h, uifw::Context<Holder>&) {
      h.player = cx.new_entity<cp::ClipPlayer>([&](uifw::Context<cp::ClipPlayer>& c) {
        return cp::ClipPlayer::create(0, true, true, w, c); // a still: nothing swaps but us
      });
    });
  });
  window.run_until_parked();
  auto s = open(*cp::onboarding_clip("01-welcome-dark"));
  std::vector<cp::FrameImage> frames;
  for (int i = 0; i < 60; ++i)
    frames.push_back(s->stream.next_frame()->first);
  std::vector<double> swaps;
  for (int round = 0; round < 10; ++round)
    for (const cp::FrameImage& frame : frames) {
      const double start = thread_cpu_ms();
      window.update([&](uifw::Window&, uifw::App& cx) {
        holder.read(cx).player->update(
            cx, [&](cp::ClipPlayer& p, uifw::Context<cp::ClipPlayer>& c) { p.swap(frame, c); });
      });
      swaps.push_back(thread_cpu_ms() - start);
      // The frame is drawn, so that the retired one has a converted copy to hand back.
      window.update([](uifw::Window& w, uifw::App& cx) {
        w.draw(cx);
        (void)w.capture_image();
      });
    }
  std::printf("(c) ClipPlayer::swap on the UI thread: median %.4f ms of processor time\n",
              median_of(swaps));
  std::ifstream load("/proc/loadavg");
  std::string avg;
  std::getline(load, avg);
  std::printf("load average: %s\n", avg.c_str());
  return 0;
}
