// The first-run tour: a six-page card over a blurred picture of the window, shown at a new
// user's first start and whenever the settings panel replays it. `Onboarding` is an application
// global that exists while the tour does: from the start-up decision (or `open`) until the
// closing fade has ended. Everything runs on the UI thread but the picture processing.
#pragma once

#include "kelmo/views/clip_player.h"
#include "uifw/element.h"
#include "uifw/entity.h"
#include "uifw/focus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace kelmo::views::onboarding {

inline constexpr std::size_t kLastPage = 5;

// The tour while it exists: an application global, created by the start-up decision or `open`
// and removed by `teardown` once the closing fade has ended.
struct Onboarding {
  enum class Phase : uint8_t {
    Idle = 0,      // created, the picture not yet asked for
    Capturing = 1, // the window's picture is being taken; nothing is drawn
    Ready = 2,     // the tour is drawn
  };
  // Actions queued by `run_after_tour` while the tour is active, run in order by `teardown`.
  std::vector<std::function<void(uifw::App&)>> pending{};
  uifw::FocusHandle focus{};
  std::size_t page = 0;       // the page the tour moves to
  std::size_t shown_page = 0; // the page whose clip and texts the card shows
  clip_player::FrameImage backdrop{};
  // The backdrop under its scrim, as the base layer shows it: one picture faded in instead of
  // three window-sized layers, made with the backdrop.
  clip_player::FrameImage shaded_backdrop{};
  bool backdrop_dark = false; // the theme's mode when the picture was taken
  std::optional<uifw::Entity<clip_player::ClipPlayer>> player{};
  float position = 0.0f;   // moves towards `page`
  float visibility = 0.0f; // 0 (gone) to 1 (fully shown); moves towards 1 while open, else 0
  bool is_open = false;    // the tour is open (fading in or shown)
  bool animating = false;
  bool reduce_motion = false;
  bool mark_seen = false; // closing stores "onboarding" = 1
  Phase phase = Phase::Idle;
};
using Phase = Onboarding::Phase;

// The tour while it exists; null before and after.
const Onboarding* current(const uifw::App& cx);
Onboarding* current_mut(uifw::App& cx);

// ---- The start-up decision

// Whether an environment variable counts as set: present, valid text, not empty, not "0".
bool env_set(const char* name);
// The page index `KELMO_ONBOARDING_PAGE` names: " 3 " and "+3" give 2, 0 and anything that is
// not a plain number give 0, past 6 gives 5.
std::size_t page_from_text(std::optional<std::string_view> text);

struct FirstRunFacts {
  std::optional<int64_t> preference; // "onboarding"
  bool existing_user = false;        // recent.json or telemetry-notice-shown in ~/.kelmo
  bool snapshot = false;             // "--snapshot" among the arguments
  bool forced = false;               // KELMO_FORCE_ONBOARDING
  bool suppressed = false;           // KELMO_NO_ONBOARDING
  std::size_t forced_page = 0;       // from KELMO_ONBOARDING_PAGE
};
struct FirstRun {
  bool show = false;
  std::size_t page = 0;
  bool mark_seen = false;
  std::optional<int64_t> write; // the preference to store
};
FirstRun decide_first_run(const FirstRunFacts& facts);

// Decides, before any window exists, whether the tour shows and at which page (once per
// application: later calls do nothing), writing the preference where the decision says.
void init_first_run(uifw::App& cx);
// Starts the capture of a tour decided at start-up once the main window has opened.
void start_pending(uifw::Window& window, uifw::App& cx);

// ---- Operations

// Opens the tour at `page` (past the last: the last): a tour that is open moves there, one that
// is capturing or closing is left alone, otherwise a fresh tour takes a new picture first.
void open(std::size_t page, uifw::App& cx);
void close(uifw::App& cx);
// The next page; on the last page the same as close.
void next(uifw::App& cx);
void back(uifw::App& cx);
void go_to(std::size_t page, uifw::App& cx);
// True from the tour's creation until it has faded out.
bool is_active(const uifw::App& cx);
// Runs `action` now, or once the tour has closed and faded out when it is active.
void run_after_tour(std::function<void(uifw::App&)> action, uifw::App& cx);
// Starts the 16 ms animation steps unless they run.
void start_anim(uifw::App& cx);
// The tour over the window; none without a tour ready to draw. The root view calls it every
// frame.
std::optional<uifw::AnyElement> render(uifw::Window& window, uifw::App& cx);
// Whether the tour covers the whole window at rest, so that nothing beneath needs drawing.
bool covers_window(const uifw::App& cx);
// Removes the tour, hands its images back, returns the focus to the main view and runs the
// waiting actions.
void teardown(uifw::App& cx);

// ---- The window's picture behind the card

// Takes the picture 250 ms from now and opens the tour, with or without it.
void begin_capture(uifw::App& cx);
// The picture's width for a window of `width` logical pixels: a quarter, at least 16; 320
// without a window.
uint32_t width_limit(std::optional<float> width);

struct Brightness {
  float mean = 0.0f;
  float deviation = 0.0f;
};
// Rec. 709 brightness statistics of w x h RGBA pixels.
Brightness brightness(std::span<const uint8_t> rgba, uint32_t w, uint32_t h);
// The widths of the three box blurs that stand for a Gaussian of deviation `sigma`.
std::array<int, 3> box_sizes(float sigma);
// The backdrop made from a picture of w x h RGBA pixels: none when it is smaller than 16 on a
// side or short, nearly one colour (deviation under 2.5), or bright (mean over 190) under a dark
// theme; else blurred (deviation 8 px) with its colours 25 % richer, opaque.
clip_player::FrameImage process_picture(std::span<const uint8_t> rgba, uint32_t w, uint32_t h,
                                        bool dark);
// How much the scrim darkens a backdrop taken in the dark or the light mode (its black's alpha).
float backdrop_scrim(bool dark);
// `picture` seen through a black scrim of alpha `scrim`: each colour times 1 - scrim, rounded.
clip_player::FrameImage under_scrim(const uifw::RenderImage& picture, float scrim);

} // namespace kelmo::views::onboarding
