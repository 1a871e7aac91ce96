#include "kelmo/app/updates.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include <spdlog/spdlog.h>

#include "kelmo/telemetry.h"
#include "kelmo/updater.h"
#include "kelmo/views/cards.h"
#include "kelmo/views/onboarding.h"
#include "uifw/app.h"

namespace kelmo::app {
namespace {
namespace fs = std::filesystem;
namespace cards = views::cards;
using Checked = keel::Result<std::optional<updater::Manifest>>;

uifw::Task<Checked> check_in_background(uifw::App& cx, const fs::path& bundle) {
  return cx.background_executor().spawn([bundle] { return updater::check(bundle); });
}

// The first start with statistics on: the notice goes on screen, and an update found at once
// is offered beside it.
void show_notice(uifw::App& cx, fs::path bundle, bool translocated) {
  // Never over the first-run tour: the notice waits until the tour has gone.
  views::onboarding::run_after_tour(
      [](uifw::App& app) {
        telemetry::mark_notice_shown();
        app.update_global<cards::PrivacyNotice>(
            [](cards::PrivacyNotice& n, uifw::App&) { n.visible = true; });
        cards::refresh_windows(app);
      },
      cx);
  cx.spawn([bundle = std::move(bundle), translocated](uifw::AsyncApp acx) -> uifw::Async<void> {
      uifw::Task<Checked> job = check_in_background(acx, bundle);
      Checked found = co_await std::move(job);
      if (found && *found && !translocated)
        cards::update_card::offer(std::move(**found), bundle, acx);
    }).detach();
}

} // namespace

void start_update_checks(uifw::App& cx) {
  std::error_code ec;
  start_update_checks(cx, fs::read_symlink("/proc/self/exe", ec));
}

void start_update_checks(uifw::App& cx, fs::path exe) {
  cx.spawn([exe = std::move(exe)](uifw::AsyncApp acx) -> uifw::Async<void> {
      uifw::Task<std::optional<fs::path>> find = acx.background_executor().spawn([exe] {
        if (std::getenv("KELMO_NO_UPDATE"))
          return std::optional<fs::path>();
        return updater::release_root(exe);
      });
      const std::optional<fs::path> bundle = co_await std::move(find);
      if (!bundle)
        co_return; // a development build, or checks switched off
      // A translocated copy would be offered the move to a fixed place instead; Linux never
      // runs one.
      const bool translocated = updater::is_translocated();
      acx.update_global<cards::UpdateState>(
          [&](cards::UpdateState& s, uifw::App&) { s.bundle = *bundle; });

      uifw::Task<bool> pending =
          acx.background_executor().spawn([] { return telemetry::notice_pending(); });
      if (co_await std::move(pending))
        show_notice(acx, *bundle, translocated);

      uifw::Timer first = acx.foreground_executor().timer(kFirstUpdateCheck);
      co_await first;
      for (;;) {
        uifw::Task<Checked> job = check_in_background(acx, *bundle);
        Checked found = co_await std::move(job);
        if (!found)
          spdlog::debug("检查更新失败: {}", found.error().to_string());
        else if (*found && !translocated)
          cards::update_card::offer(std::move(**found), *bundle, acx);
        uifw::Timer next = acx.foreground_executor().timer(kUpdateCheckEvery);
        co_await next;
      }
    }).detach();
}

} // namespace kelmo::app
