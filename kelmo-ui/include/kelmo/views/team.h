// The sidebar's team section: who works on the active project's repository from other
// computers and what each of them is changing, whether this computer shares its own unpushed
// work, whose identity changed, whether someone published an identity under my address, and
// which teammates my agents wait for or heard from. It only reads the project's teammates view
// (texts already cleaned by its loader) and starts no background work itself; its controls
// call the operations the root view hands it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelmo/state/team.h"
#include "uifw/element.h"

namespace uifw {
class App;
}

namespace kelmo::views::team_section {

using state::team::PublicIdentity;
using state::team::Teammate;
using state::team::TeamView;

// How many characters of a changed identity's name and of a reply the section shows.
inline constexpr size_t kNameChars = 40;
inline constexpr size_t kReplyChars = 80;
// A record older than this (seconds) may no longer be what the teammate has.
inline constexpr int64_t kStaleAfter = 86400;

// One teammate's published work: the indexes of their records in the view's list, in order.
struct Person {
  std::vector<size_t> records{};
};
// The records grouped by handle, the groups in the order of their first record.
std::vector<Person> people(std::span<const Teammate> teammates);

// What a work row says after its branch and file count.
struct WorkAge {
  std::string text{}; // the relative age, or "may be out of date"
  bool stale = false; // more than kStaleAfter seconds old at `now`
};
WorkAge work_age(int64_t updated_at, int64_t now);

// The letter of a person's avatar: the first character of the name, upper case when it is an
// ASCII letter; empty for an empty name.
std::string avatar_letter(std::string_view name);

// The id of work row `record` (0-based within its person) of person `person`; its branch, file
// count and age are ("teammate-branch" / "teammate-files" / "teammate-age", the same number).
uifw::ElementId work_row_id(size_t person, size_t record);

// What the section shows beside the teammates view.
struct Shown {
  bool confirm = false; // the confirmation of "Turn on" is open
  // The published commit the diff tab shows as its right side; none off the diff tab.
  std::optional<std::string> on_screen{};
  int64_t now = 0; // for the records' ages
  // Where the teammates' rows ("team-people") will be drawn, as window y of their top, and the
  // band of window y worth drawing; rows outside it stand in as blank boxes. None: all drawn.
  struct Band {
    float top = 0, view_top = 0, view_bottom = 0;
  };
  std::optional<Band> band{};
};

// What its controls do; an empty one does nothing.
struct Actions {
  std::function<void(uifw::App&, bool on)> set_sharing{};
  std::function<void(uifw::App&, bool open)> set_confirm{};
  std::function<void(uifw::App&)> dismiss_squatted{};
  std::function<void(uifw::App&, const PublicIdentity&)> accept_identity{};
  // The record with this handle and published commit.
  std::function<void(uifw::App&, const std::string& who, const std::string& oid)> open_work{};
};

// The section for `view`, "Teammates" first; nothing when the view is not loaded.
std::optional<uifw::AnyElement> render(const TeamView& view, const Shown& shown,
                                       std::shared_ptr<const Actions> actions, const uifw::App& cx);

} // namespace kelmo::views::team_section
