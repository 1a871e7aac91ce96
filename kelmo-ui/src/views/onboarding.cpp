/*
 * Runs a paged tour laid over the window: whether it shows, how it moves and how it is drawn. All
 * state sits in one Onboarding global, whose presence means there is a tour. init_first_run or
 * open places it, begin_capture brings it to Phase::Ready, and from then on render draws it while
 * the loop in start_anim moves position and visibility toward page and is_open. close only flips
 * is_open; when the fade ends, the loop calls teardown, which removes the global, hands focus back
 * and runs the queued actions.
 */
#include "kelmo/views/onboarding.h"

#include "onboarding_parts.h"

#include "kelmo/app/main_window.h"
#include "kelmo/i18n.h"
#include "kelmo/notify.h"
#include "kelmo/prefs.h"
#include "kelmo/views/cards.h"
#include "kelmo/views/chrome.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/root.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/theme.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/elements/img.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

#include "keel/text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelmo::views::onboarding {

namespace {

namespace fs = std::filesystem;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::button::button::Button;
using plume_component::button::button::ButtonVariant;
using plume_component::theme::Theme;
using plume_component::theme::ThemeMode;
using uifw::AnyElement;
using uifw::Hsla;
using uifw::px;

// About 60 steps a second. The easing in start_anim is per step, so changing this also changes how
// long the motion lasts.
constexpr auto kStep = std::chrono::milliseconds(16);

// The start-up decision is taken once per application.
struct FirstRunDecided {};

// Either file under ~/.kelmo is enough. A missing HOME or a file system error counts as not found;
// the error_code overloads keep such an error from throwing.
bool existing_user() {
  const char* home = std::getenv("HOME");
  if (!home)
    return false;
  std::error_code ec;
  const fs::path dir = fs::path(home) / ".kelmo";
  return fs::exists(dir / "recent.json", ec) || fs::exists(dir / "telemetry-notice-shown", ec);
}

bool snapshot_run(const uifw::App& cx) {
  const auto* args = cx.try_global<app::GuiArgs>();
  return args && std::ranges::find(args->args, "--snapshot") != args->args.end();
}

Onboarding* tour(uifw::App& cx) {
  return current_mut(cx);
}

// Not checked: a preference that cannot be written (the preferences say so once) only means the
// tour shows again at the next start.
void store(int64_t value) {
  (void)prefs::set_i64("onboarding", value);
}

// decide_first_run reads any value above 0 as seen, and 0 as a tour that was started but not yet
// closed.
void mark_seen() {
  store(1);
}

// A state or status that is not there yet counts as not connected, so the last page then offers to
// connect.
bool claude_connected(const uifw::App& cx) {
  const auto* state = cx.try_global<claude_section::ClaudeState>();
  return state && state->status && state->status->installed;
}

struct PageText {
  std::string_view title;
  std::string_view body;
};

// The array order is the page order. Its last index is 5, so the clamp keeps the read in bounds
// only while kLastPage is no more than 5; adding or removing a page means changing both.
PageText page_text(std::size_t page) {
  const auto& t = i18n::messages().status;
  const PageText pages[] = {
      {t.welcome_to_kelmo, t.open_several_worktrees_of_one},
      {t.see_who_needs_you_at, t.every_worktree_in_sidebar_shows},
      {t.no_more_collisions, t.when_two_agents_in_same},
      {t.undo_any_turn, t.ai_turns_in_changes_panel},
      {t.every_project_on_one_map, t.inbox_shows_who_needs_you},
      {t.last_step_connect_claude_code, t.connecting_lets_kelmo_see_what},
  };
  return pages[std::min(page, kLastPage)];
}

Hsla with_alpha(Hsla c, float a) {
  c.a = a;
  return c;
}

Hsla black(float a) {
  return Hsla{0, 0, 0, a};
}
Hsla white(float a) {
  return Hsla{0, 0, 1, a};
}

} // namespace

const Onboarding* current(const uifw::App& cx) {
  return cx.try_global<Onboarding>();
}

Onboarding* current_mut(uifw::App& cx) {
  // Never `global_mut` alone: it would create a tour.
  return cx.has_global<Onboarding>() ? &cx.global_mut<Onboarding>() : nullptr;
}

// Unset, empty, "0" and text that is not valid UTF-8 all count as off. Any other value is on, even
// "false".
bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && keel::text::is_valid_utf8(v) && std::string_view(v) != "0";
}

// Turns a page number counted from 1 into an index: "3" gives 2, " +2 " gives 1, and a number past
// the end gives kLastPage. Missing text, zero, a minus sign, any other non-digit or an overflow
// gives the first page.
std::size_t page_from_text(std::optional<std::string_view> text) {
  if (!text)
    return 0;
  std::string_view s = *text;
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  if (!s.empty() && s.front() == '+')
    s.remove_prefix(1);
  if (s.empty())
    return 0;
  uint64_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9')
      return 0;
    // Tested before the multiplication, because unsigned arithmetic would wrap silently and could
    // leave a small number that looks valid.
    if (n > (UINT64_MAX - static_cast<uint64_t>(c - '0')) / 10)
      return 0; // overflow
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n == 0)
    return 0;
  return n > kLastPage + 1 ? kLastPage : static_cast<std::size_t>(n - 1);
}

// Works from the given facts alone and writes nothing itself; init_first_run carries out the
// result. The first case that matches wins, so a forced tour beats suppression, a snapshot run and
// the stored preference.
FirstRun decide_first_run(const FirstRunFacts& f) {
  // A forced tour leaves the preference as it was: nothing is written now, and closing it does not
  // mark it seen.
  if (f.forced)
    return {true, f.forced_page, false, std::nullopt};
  if (f.suppressed || f.snapshot)
    return {};
  // Signs of earlier use but no preference: store 1 without showing anything, so later starts stop
  // at the preference.
  if (!f.preference && f.existing_user)
    return {false, 0, false, 1};
  // Storing 0 right away keeps the tour due if the application quits before it is closed. With no
  // preference stored, files created meanwhile would make the next start take this user for an
  // existing one.
  if (!f.preference)
    return {true, 0, true, 0};
  if (*f.preference > 0)
    return {};
  return {true, 0, true, std::nullopt};
}

void init_first_run(uifw::App& cx) {
  if (cx.has_global<FirstRunDecided>())
    return;
  // Set before the decision, so a later call returns early even when the answer was to show
  // nothing.
  cx.set_global(FirstRunDecided{});
  const char* page = std::getenv("KELMO_ONBOARDING_PAGE");
  const FirstRun run = decide_first_run({
      .preference = prefs::get_i64("onboarding"),
      .existing_user = existing_user(),
      .snapshot = snapshot_run(cx),
      .forced = env_set("KELMO_FORCE_ONBOARDING"),
      .suppressed = env_set("KELMO_NO_ONBOARDING"),
      .forced_page = page_from_text(page ? std::optional<std::string_view>(page) : std::nullopt),
  });
  if (run.write)
    store(*run.write);
  if (!run.show)
    return;
  Onboarding o;
  // All three start on the same page, so the tour fades in there without sliding from page 0.
  o.page = o.shown_page = run.page;
  o.position = static_cast<float>(run.page);
  o.mark_seen = run.mark_seen;
  cx.set_global(std::move(o));
}

// init_first_run only places the tour; this begins the capture. Once the phase has left Idle,
// further calls do nothing.
void start_pending(uifw::Window&, uifw::App& cx) {
  if (const Onboarding* o = tour(cx); o && o->phase == Phase::Idle)
    begin_capture(cx);
}

// Active from the moment the tour is placed, through the wait for its picture, until the fade-out
// has reached 0. A closed tour at visibility 0.3 is still active.
bool is_active(const uifw::App& cx) {
  const Onboarding* o = current(cx);
  return o && !(o->phase == Phase::Ready && !o->is_open && o->visibility <= 0.0f);
}

// An open tour slides to the page asked for. One that is still waiting for its picture or already
// fading out is left alone, and the request is dropped.
void open(std::size_t page, uifw::App& cx) {
  const std::size_t p = std::min(page, kLastPage);
  if (is_active(cx)) {
    Onboarding& o = *tour(cx);
    if (o.phase == Phase::Ready && o.is_open && o.page != p) {
      o.page = p;
      start_anim(cx);
    }
    return;
  }
  // A faded-out tour still holding its images hands them back first.
  if (tour(cx))
    teardown(cx);
  Onboarding o;
  o.page = o.shown_page = p;
  o.position = static_cast<float>(p);
  o.mark_seen = true;
  cx.set_global(std::move(o));
  begin_capture(cx);
}

// Stores the preference at once but only starts the fade; the loop in start_anim tears the tour
// down when it ends. A second call during the fade finds is_open false and does nothing.
void close(uifw::App& cx) {
  Onboarding* o = tour(cx);
  if (!o || !o->is_open)
    return;
  o->is_open = false;
  if (o->mark_seen)
    mark_seen();
  start_anim(cx);
}

// Moving on from the last page closes the tour, which is how the final button and the right and
// enter keys finish it.
void next(uifw::App& cx) {
  Onboarding* o = tour(cx);
  if (!o || !o->is_open)
    return;
  if (o->page + 1 <= kLastPage) {
    ++o->page;
    start_anim(cx);
  } else {
    close(cx);
  }
}

void back(uifw::App& cx) {
  Onboarding* o = tour(cx);
  if (!o || !o->is_open || o->page == 0)
    return;
  --o->page;
  start_anim(cx);
}

void go_to(std::size_t page, uifw::App& cx) {
  Onboarding* o = tour(cx);
  // Compares the clamped page, so a request past the end while on the last page starts no
  // animation.
  if (!o || !o->is_open || std::min(page, kLastPage) == o->page)
    return;
  o->page = std::min(page, kLastPage);
  start_anim(cx);
}

// Runs the action at once when no tour is active. Otherwise teardown runs it, in the order the
// actions were added.
void run_after_tour(std::function<void(uifw::App&)> action, uifw::App& cx) {
  if (is_active(cx))
    tour(cx)->pending.push_back(std::move(action));
  else
    action(cx);
}

// Callers change page or is_open first and then call this. The `animating` flag allows one loop at
// a time, and a running loop reads both targets afresh at each step, so a change midway simply
// bends the motion.
void start_anim(uifw::App& cx) {
  Onboarding* o = tour(cx);
  if (!o || o->animating)
    return;
  o->animating = true;
  cx.spawn([](uifw::AsyncApp acx) -> uifw::Async<void> {
      for (bool done = false; !done;) {
        co_await acx.foreground_executor().timer(kStep);
        bool gone = false;
        acx.update([&](uifw::App& app) {
          // Looked up again at each step, since the tour may have been removed while the loop was
          // waiting.
          Onboarding* o = tour(app);
          if (!o) {
            gone = true;
            return;
          }
          const float page = static_cast<float>(o->page);
          const float seen = o->is_open ? 1.0f : 0.0f;
          // Each step covers 22% of the distance left: from 0 toward 1 it goes 0.22, 0.39, 0.53,
          // and comes within 0.004 after 23 steps, about 370 ms.
          o->position += (page - o->position) * 0.22f;
          o->visibility += (seen - o->visibility) * 0.22f;
          // Snaps to the exact targets, since covers_window needs a visibility of 1 and is_active
          // tests for 0; easing alone would only creep toward them.
          if (std::fabs(o->position - page) < 0.004f && std::fabs(o->visibility - seen) < 0.004f) {
            o->position = page;
            o->visibility = seen;
            o->animating = false;
            done = true;
            // teardown removes the global that `o` points to, so `o` must not be used after this.
            if (!o->is_open)
              teardown(app);
          }
          redraw(app);
        });
        if (gone)
          co_return;
      }
    }).detach();
}

// Moves the state out and removes the global before anything else, so code called from here on
// finds no tour. A queued action may therefore open a new one.
void teardown(uifw::App& cx) {
  if (!tour(cx))
    return;
  Onboarding o = std::move(cx.global_mut<Onboarding>());
  cx.remove_global<Onboarding>();
  if (o.player)
    o.player->update(cx, [](clip_player::ClipPlayer& p, uifw::Context<clip_player::ClipPlayer>& c) {
      p.release(c);
    });
  for (const clip_player::FrameImage& picture : {o.backdrop, o.shaded_backdrop})
    if (picture)
      uifw::drop_image(cx, *picture);
  // Focus returns to the root view before the queued actions run, so an action that moves focus
  // has the last word.
  if (const auto* root = cx.try_global<app::KelmoRoot>()) {
    const uifw::FocusHandle focus = root->view.read(cx).focus;
    in_active_window(cx, [&](uifw::Window& w, uifw::App&) { w.focus(focus); });
  }
  for (std::function<void(uifw::App&)>& action : o.pending)
    action(cx);
  redraw(cx);
}

// True only at rest and fully faded in, when the opaque base layer hides the live window. It is
// false during a page slide too, because `animating` is then set.
bool covers_window(const uifw::App& cx) {
  const Onboarding* o = current(cx);
  return o && o->phase == Phase::Ready && o->is_open && !o->animating && o->visibility >= 1.0f;
}

// Gives nothing before Phase::Ready, which also keeps the tour out of the window picture that
// begin_capture takes. Besides drawing, it updates shown_page and replaces the player.
std::optional<AnyElement> render(uifw::Window& window, uifw::App& cx) {
  Onboarding* o = tour(cx);
  if (!o || o->phase != Phase::Ready)
    return std::nullopt;
  const Theme& theme = Theme::global(cx);
  const bool dark = theme.mode == ThemeMode::Dark;
  // The content changes once position is within half a page of the target. On a jump from page 0
  // to page 4, page 0 stays until position passes 3.5, and the pages between are not shown.
  if (std::fabs(o->position - static_cast<float>(o->page)) < 0.5f && o->shown_page != o->page)
    o->shown_page = o->page;
  // One player per page on show and theme mode; the one it replaces hands its frames back.
  const bool player_fits =
      o->player && o->player->read(cx).page == o->shown_page && o->player->read(cx).dark == dark;
  if (!player_fits) {
    if (o->player)
      o->player->update(cx, [](clip_player::ClipPlayer& p,
                               uifw::Context<clip_player::ClipPlayer>& c) { p.release(c); });
    const std::size_t page = o->shown_page;
    const bool reduce = o->reduce_motion;
    o->player =
        cx.new_entity<clip_player::ClipPlayer>([&](uifw::Context<clip_player::ClipPlayer>& c) {
          return clip_player::ClipPlayer::create(page, dark, reduce, window, c);
        });
  }
  // Takes focus only when nothing in the window has it, so that the key handlers below receive the
  // keys.
  if (!window.focused())
    window.focus(o->focus);

  const float v = std::clamp(o->visibility, 0.0f, 1.0f);
  // Signed distance from the shown page, in pages. Going forward, at d = 0.25 the old text is at
  // opacity 0.5 and 6 px to the left. At half a page the opacity is 0, which hides the switch, and
  // the new text then comes in from 12 px to the right. With reduced motion the shifts are 0 and
  // only the fades remain.
  const float d = o->position - static_cast<float>(o->shown_page);
  const float a = std::clamp(1.0f - 2.0f * std::fabs(d), 0.0f, 1.0f);
  const float offset = o->reduce_motion ? 0.0f : std::clamp(d * -24.0f, -12.0f, 12.0f);
  const float rise = o->reduce_motion ? 0.0f : (1.0f - v) * 8.0f;
  // A picture taken under the other theme mode is not used; after a theme switch the plain colour
  // takes its place.
  const bool with_backdrop = o->backdrop && o->backdrop_dark == dark;
  const float scrim = with_backdrop ? backdrop_scrim(dark) : 0.35f;
  const Hsla card_bg =
      with_alpha(theme.colors.popover_background, with_backdrop ? (dark ? 0.66f : 0.72f) : 0.94f);
  const Hsla border = dark ? white(0.10f) : black(0.08f);

  const uifw::Size<uifw::Pixels> view = window.viewport_size();
  // The window's width less 64 px, held between 320 and 640: a 600 px window gives 536.
  const float card_w = std::clamp(view.width.value - 64.0f, 320.0f, 640.0f);
  // The clip keeps a 25:14 shape inside the card's 20 px padding. A 640 px card allows 600 by 336;
  // in a window 500 px high the height drops to 230 and the width follows to about 411.
  const float clip_h =
      std::max(120.0f, std::min((card_w - 40.0f) * 14.0f / 25.0f, view.height.value - 270.0f));
  const float clip_w = std::min(clip_h * 25.0f / 14.0f, card_w - 40.0f);

  // The buttons follow the target page and change as soon as it does, while the text follows
  // shown_page and waits for the halfway point.
  const bool last = o->page == kLastPage;
  const bool connected = claude_connected(cx);
  const auto& t = i18n::messages().status;
  const PageText text = page_text(o->shown_page);

  // The base layer fades in as one: the theme's background (opaque, hiding the live window
  // at full visibility) with the backdrop over it and the scrim over both. Drawn already
  // composed, as one picture or one colour, so that the fade blends one window-sized layer a
  // frame rather than three.
  uifw::Div base = uifw::div().absolute().inset_0().opacity(v);
  if (with_backdrop) {
    base.child(uifw::img(o->shaded_backdrop).absolute().inset_0().size_full());
  } else {
    uifw::Rgba under = theme.colors.background.to_rgba();
    // Gives the colour that black at `scrim` opacity over the background would: at 0.35, a channel
    // of 0.8 becomes 0.52.
    under = {under.r * (1.0f - scrim), under.g * (1.0f - scrim), under.b * (1.0f - scrim), 1.0f};
    base.bg(under.to_hsla());
  }

  uifw::Div dots = h_flex();
  for (std::size_t i = 0; i <= kLastPage; ++i) {
    // Nearness of this dot to position, from 0 to 1. At position 1.25, dot 1 is 15 px wide, dot 2
    // is 9 px and the others 6 px, so the row keeps its total width while the highlight moves.
    const float x = std::clamp(1.0f - std::fabs(o->position - static_cast<float>(i)), 0.0f, 1.0f);
    dots.child(uifw::div()
                   .id(uifw::ElementId("onboarding-dot-" + std::to_string(i)))
                   .p(px(3))
                   .cursor_pointer()
                   .on_click([i](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                     go_to(i, app);
                   })
                   .child(uifw::div()
                              .h(px(6))
                              .w(px(6 + 12 * x))
                              .rounded_full()
                              .bg(x > 0.5f ? theme.colors.primary_background
                                           : with_alpha(theme.colors.muted_foreground, 0.45f))));
  }

  Button skip = Button(uifw::ElementId("onboarding-skip"))
                    .label(std::string(last && !connected ? t.later : t.skip))
                    .variant(ButtonVariant::Kind::Ghost);
  // Once connected, the last page has nothing left to skip, and only the next button finishes the
  // tour from this row.
  if (last && connected)
    std::move(skip).disabled(true);
  else
    std::move(skip).on_click(
        [](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) { close(app); });
  Button back_button = Button(uifw::ElementId("onboarding-back")).label(std::string(t.back));
  if (o->page == 0)
    std::move(back_button).disabled(true);
  else
    std::move(back_button).on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
      back(app);
    });
  const bool connect = last && !connected;
  Button next_button =
      Button(uifw::ElementId("onboarding-next"))
          .label(std::string(connect ? t.connect_and_start
                             : last  ? t.get_started
                                     : t.next))
          .variant(ButtonVariant::Kind::Primary)
          .on_click([connect](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
            // `connect` is the value from when the button was drawn. The result of connecting is
            // not looked at here: next then closes the tour, as this is the last page.
            if (connect) {
              claude_section::connect(app);
              notify::native::request(std::nullopt);
            }
            next(app);
          });

  // Fades with the text, while the box around it keeps its own background, so no hole shows in the
  // card as pages change.
  uifw::Div clip_box = uifw::div().size_full().opacity(a);
  if (o->player)
    clip_box.child(*o->player);

  // The whole card rises and fades with `v`. Within it, `offset` slides only the text block, and
  // the dots and buttons do not fade during a page change. The body's minimum height of 58.5 px is
  // three lines of 19.5 px.
  uifw::Div card =
      v_flex()
          .id("onboarding-card")
          .w(px(card_w))
          .p(px(20))
          .relative()
          .top(px(rise))
          .opacity(v)
          .rounded(px(18))
          .border_1()
          .border_color(border)
          .bg(card_bg)
          .text_color(theme.colors.popover_foreground)
          .shadow(
              {uifw::BoxShadow{dark ? black(0.5f) : black(0.28f), {px(0), px(24)}, px(70), px(0)}})
          .on_mouse_down(uifw::MouseButton::Left, [](const uifw::MouseDownEvent&, uifw::Window& w,
                                                     uifw::App&) { w.stop_propagation(); })
          // The top highlight: a 1 px line inside the top edge, between the rounded corners.
          .child(uifw::div().absolute().top(px(0)).left(px(18)).right(px(18)).h(px(1)).bg(
              dark ? white(0.08f) : white(0.70f)))
          .child(uifw::div()
                     .flex_none()
                     .w(px(clip_w))
                     .h(px(clip_h))
                     .mx_auto()
                     .rounded(px(12))
                     .border_1()
                     .border_color(border)
                     .overflow_hidden()
                     .bg(with_alpha(theme.colors.muted_background, 0.5f))
                     .child(std::move(clip_box)))
          .child(v_flex()
                     .flex_none()
                     .w_full()
                     .relative()
                     .left(px(offset))
                     .opacity(a)
                     .child(uifw::div()
                                .id("onboarding-title")
                                .mt(px(18))
                                .text_size(px(20))
                                .font_weight(uifw::FontWeight::semibold())
                                .text_color(theme.colors.popover_foreground)
                                .child(uifw::text(std::string(text.title))))
                     // Three lines' room keeps the card still between pages; a page whose
                     // body needs more (some translations do) grows the card rather than
                     // running into the buttons.
                     .child(uifw::div()
                                .id("onboarding-body")
                                .mt(px(6))
                                .min_h(px(58.5f))
                                .text_size(px(13))
                                .line_height(px(19.5f))
                                .text_color(theme.colors.muted_foreground)
                                .child(uifw::text(std::string(text.body)))))
          .child(h_flex()
                     .flex_none()
                     .w_full()
                     .mt(px(14))
                     .items_center()
                     .child(std::move(dots))
                     .child(uifw::div().flex_1())
                     .child(h_flex()
                                .gap(uifw::rems(0.5f))
                                .child(std::move(skip))
                                .child(std::move(back_button))
                                .child(std::move(next_button))));

  // The outer layer fills the window and occludes what lies beneath. It holds the tour's focus, so
  // keys and the CloseActive action act on the tour.
  return AnyElement(
      uifw::div()
          .id("onboarding")
          .absolute()
          .inset_0()
          .occlude()
          .track_focus(o->focus)
          .key_context("Onboarding")
          .on_key_down([](const uifw::KeyDownEvent& e, uifw::Window& w, uifw::App& app) {
            const std::string& key = e.keystroke.key;
            if (key == "left")
              back(app);
            else if (key == "right" || key == "enter")
              next(app);
            else if (key == "escape")
              close(app);
            else
              return;
            // Reached only for a key handled above; any other key has returned already and carries
            // on to other handlers.
            w.stop_propagation();
          })
          .on_action<chrome::CloseActive>(
              [](const chrome::CloseActive&, uifw::Window&, uifw::App& app) { close(app); })
          .child(std::move(base))
          .child(uifw::div().absolute().inset_0().flex().items_center().justify_center().child(
              std::move(card))));
}

} // namespace kelmo::views::onboarding
