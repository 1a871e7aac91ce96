/*
 * Records a snapshot of a folder, by default the current one, with an optional label, then reports
 * it on standard output and as a desktop notification. An unchanged folder is a success that
 * prints a short notice and sends no notification.
 */
#include "kelmo/snapshot.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "kelmo/i18n.h"
#include "kelmo/notify.h"
#include "kelmo_core/snapshot.h"
#include "keel/text.h"

namespace kelmo {
namespace fs = std::filesystem;
namespace snapshot = kelmo_core::snapshot;

int run_snapshot(Args args) {
  std::optional<std::string> folder, label;
  for (size_t i = 0; i < args.size(); ++i) {
    // Points at the variable the option fills; unknown arguments are passed over. In "--repo
    // --label x" the folder becomes "--label" and x is ignored.
    std::optional<std::string>* option = args[i] == "--repo"    ? &folder
                                         : args[i] == "--label" ? &label
                                                                : nullptr;
    if (!option)
      continue;
    // The value is the next argument as it stands; a trailing option unsets an earlier one.
    if (i + 1 < args.size())
      *option = args[++i];
    else
      option->reset();
  }
  fs::path where;
  if (folder) {
    where = *folder;
  } else {
    std::error_code ec;
    where = fs::current_path(ec); // an unreadable current folder is the empty path
  }

  auto recorded = snapshot::record(where, label.value_or(std::string()));
  if (!recorded) {
    fmt::print(stderr, "kelmo: snapshot failed: {}\n", recorded.error().message());
    return 1;
  }
  // The result has two layers: the outer one carries an error, the inner one is empty when nothing
  // changed.
  if (!*recorded) {
    std::fputs("kelmo: no change since last snapshot, skipped\n", stdout);
    return 0;
  }
  const snapshot::Recorded& r = **recorded;
  const i18n::timeline::Timeline& texts = i18n::messages().timeline;
  // An argument may hold any bytes, so the shown text is made valid UTF-8 first. trimmed is a view
  // into lossy, which must outlive it; a label of blanks alone counts as none.
  const std::string lossy = keel::text::utf8_lossy(label.value_or(std::string()));
  const std::string_view trimmed = keel::text::trim(lossy);
  const std::string summary =
      trimmed.empty() ? texts.files_changed(r.paths) : texts.labeled_files(trimmed, r.paths);
  fmt::print("kelmo: [{}] snapshot recorded ({}/{} rounds) — {}\n", r.worktree, r.rounds,
             snapshot::kMaxRounds, summary);
  std::fflush(stdout);
  notify::osascript(fmt::format("kelmo · {}", r.worktree), summary);
  return 0;
}

} // namespace kelmo
