/*
 * Turns the worktrees, the ledger's links and the open projects into three lists: what needs the
 * user, what is worth a look and who is working. The add_ functions fill one Inbox in turn, and
 * build then drops dismissed items and sorts the first list. Their order matters: add_undelivered
 * reads the items add_worktrees made to decide which messages get one of their own. No state is
 * kept between calls, so an item is known again only by its key, and what goes into a key decides
 * how long a dismissal or a selection holds. Rows and the selection functions follow the display
 * order of Inbox::at.
 */
#include "kelmo/views/network/inbox.h"

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo/views/agent_watch.h"
#include "kelmo/views/overlap.h"
#include "kelmo/views/overview.h"
#include "kelmo/views/sidebar.h"
#include "kelmo_core/paths.h"
#include "kelmo_core/worktree.h"
#include "places.h"


namespace kelmo::views::network::inbox {

namespace fs = std::filesystem;
using kelmo_net::ledger::LinkAction;
using kelmo_net::ledger::LinkStatus;
using state::network::WorktreeEntry;
namespace phase = sidebar::phase;

namespace {

// How long an agent's question counts as going on, then as stuck, and how long the user's
// answered questions and delivered messages stay.
constexpr int64_t kAskingSecs = 360;
// A question still running is listed as lost from 360 s up to 3599 s of age; from 3600 s on it is
// no longer shown.
constexpr int64_t kLostSecs = 3600;
constexpr int64_t kAnsweredSecs = 86400;
// Limits delivered messages only; a pending one has no upper age.
constexpr int64_t kDeliveredSecs = 1200;
// A younger pending message can appear only among the lines of its worktree's item.
constexpr int64_t kUndeliveredSecs = 600;
constexpr int64_t kQuietSecs = 600;
constexpr size_t kTitleChars = 80, kQuestionChars = 60;

// Texts joined without a format: the inbox makes a few of them for each of hundreds of items on
// every draw, and formatting was a sixth of its work.
std::string join(std::initializer_list<std::string_view> parts) {
  // The sizes are added up first so that the text is allocated at most once.
  size_t size = 0;
  for (std::string_view part : parts)
    size += part.size();
  std::string out;
  out.reserve(size);
  for (std::string_view part : parts)
    out.append(part);
  return out;
}

// "{project} / {worktree}".
std::string place_of(const state::network::ProjectNode& node, const WorktreeEntry& e) {
  return join({node.project.name, " / ", e.name});
}

// The two ends' places of a link, empty texts when the state has none.
std::pair<std::string_view, std::string_view> places_of(const Inputs& in, int64_t id) {
  // The views point into the inputs' map, so they must not outlive it.
  if (const auto at = in.link_places->find(id); at != in.link_places->end())
    return {at->second.first, at->second.second};
  return {};
}

// Who sent a link: its source's place, "You" for the user.
std::string_view sender_of(const Link& link, std::string_view from_place) {
  // An empty source folder is what marks a link as the user's own.
  return link.from_workdir.empty() ? std::string_view(i18n::messages().network.you) : from_place;
}

std::string question_line(const Link& link) {
  return overview::clip(human_line(link.question), kQuestionChars);
}

// The detail lines of every worktree, by its key (path components): its agent's running
// questions and the messages left for it, in link order. One pass over the links, so that a
// worktree's lines cost a lookup.
// Looked up by a key's text, which need not be built (places::key_view).
struct KeyHash {
  using is_transparent = void;
  // Finding by string_view needs both this transparent hash and the transparent equal_to. It works
  // because the standard gives a string and a view of the same text equal hashes.
  size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};
using Lines = std::unordered_map<std::string, std::vector<std::string>, KeyHash, std::equal_to<>>;

// A question is filed under the worktree that asked it, a message under the one that receives it.
Lines exchange_lines(const Inputs& in) {
  const i18n::Messages& t = i18n::messages();
  Lines lines;
  for (const Link& link : in.links) {
    const int64_t age = in.now - link.ts;
    // At 359 s the question is still a line here; at 360 s add_questions takes it as lost. Both
    // use the same bound, so it is never shown in both ways.
    if (link.action == LinkAction::Ask && link.status == LinkStatus::Running && age < kAskingSecs) {
      lines[places::key_of(link.from_workdir.native())].push_back(
          t.network.asking(places_of(in, link.id).second, question_line(link)));
    } else if (link.action == LinkAction::Tell &&
               (link.status == LinkStatus::Pending ||
                (link.status == LinkStatus::Done && age < kDeliveredSecs))) {
      const std::string_view from = places_of(in, link.id).first;
      lines[places::key_of(link.to_workdir.native())].push_back(
          link.status == LinkStatus::Pending
              ? t.network.left_it_message_not_delivered(sender_of(link, from), question_line(link))
              : t.network.left_it_message(sender_of(link, from), question_line(link)));
    }
  }
  return lines;
}

// Returns a copy, which leaves the map whole for other worktrees. `room` is the buffer for a key
// that the path does not spell itself.
std::vector<std::string> lines_of(Lines& lines, const fs::path& worktree) {
  std::string room;
  const auto at = lines.find(places::key_view(worktree.native(), room));
  return at == lines.end() ? std::vector<std::string>() : at->second;
}

Item worktree_item(Kind kind, const WorktreeEntry& e) {
  Item item;
  item.kind = kind;
  item.path = e.path;
  if (e.agent)
    item.session = e.agent->state.session;
  return item;
}

// A worktree shown without work whose agent's state still says it works, untouched for 600 s
// or more: it went quiet.
void add_quiet(const Inputs& in, const state::network::ProjectNode& node, const WorktreeEntry& e,
               Inbox& out) {
  using kelmo_core::agent::AgentPhase;
  if (!e.agent)
    return;
  // The stored phase is tested because the caller comes here only when the shown phase is outside
  // the range from working to error.
  const AgentPhase stored = e.agent->stored_phase;
  const int64_t updated = e.agent->state.updated_at;
  // Without a positive update time there is no age to measure. With an update at 1000, the item
  // appears at 1600, when the age is no longer under 600, and says 10 minutes.
  if ((stored != AgentPhase::Working && stored != AgentPhase::Tool) || updated <= 0 ||
      in.now - updated < kQuietSecs)
    return;
  Item item = worktree_item(Kind::Quiet, e);
  // The update time is part of the key, so dismissing this item does not hide the next time the
  // agent goes quiet.
  item.key = join({"quiet|", kelmo_core::paths::to_text(e.path), "|", std::to_string(updated)});
  item.title = i18n::messages().network.agent_idle(place_of(node, e), (in.now - updated) / 60);
  item.icon = "timer";
  item.tone = Tone::Warn;
  item.dismissable = true;
  out.worth_look.push_back(std::move(item));
}

// The items of every worktree: A gets the waiting and failed agents, B those gone quiet, C the
// working ones.
void add_worktrees(const Inputs& in, Inbox& out) {
  const i18n::Messages& t = i18n::messages();
  std::optional<Lines> lines; // made for the first worktree that shows them
  for (const state::network::ProjectNode& node : in.nodes)
    for (const WorktreeEntry& e : node.worktrees) {
      if (kelmo_core::worktree::is_ai_temp_path(e.path))
        continue;
      const uint8_t shown = in.phase(e);
      // Relies on the phase constants being in order, with working lowest and error highest.
      // Inside that range, what is not working, tool or waiting ends in the error branch below.
      if (shown < phase::kWorking || shown > phase::kError) {
        add_quiet(in, node, e, out);
        continue;
      }
      const std::string place = place_of(node, e);
      const std::string where = kelmo_core::paths::to_text(e.path);
      // The watch's update time and session agree with the inbox count's keys.
      std::optional<AgentFacts> facts = in.watched ? in.watched(e.path) : std::nullopt;
      // The worktree's own agent state stands in when there is no watch or it does not know the
      // path.
      if (!facts && e.agent)
        facts = AgentFacts{e.agent->state.updated_at, e.agent->state.session};
      // Zero stands for an unknown time: the item then gets no sort time and goes behind those
      // that have one.
      const int64_t updated = facts ? facts->updated_at : 0;
      Item item = worktree_item(Kind::Busy, e);
      if (facts && !facts->session.empty())
        item.session = facts->session;
      const std::string detail = e.agent ? i18n::agent_detail(e.agent->state.detail) : "";
      if (shown == phase::kWorking || shown == phase::kTool) {
        std::string text;
        // The title prefers the prompt, then the agent's detail, and is the bare place when both
        // are empty.
        if (e.agent) {
          text = overview::clip(human_line(e.agent->state.prompt), kTitleChars);
          if (text.empty())
            text = detail;
        }
        // No time in this key, so a selected row stays selected while the agent's updates come in.
        item.key = "busy|" + where;
        item.title = text.empty() ? place : join({place, "  ", text});
        item.icon = "loader-circle";
        item.tone = Tone::Ai;
        if (!lines)
          lines = exchange_lines(in);
        item.lines = lines_of(*lines, e.path);
        out.working.push_back(std::move(item));
      } else if (shown == phase::kWaiting) {
        item.kind = Kind::Wait;
        item.key = join({"wait|", where, "|", std::to_string(updated)});
        item.title = t.network.agent_waiting_for(place, detail);
        item.icon = "bell-ring";
        item.tone = Tone::Danger;
        item.needs_you = true;
        if (updated > 0)
          item.sort_time = updated;
        if (!lines)
          lines = exchange_lines(in);
        item.lines = lines_of(*lines, e.path);
        out.needs_you.push_back(std::move(item));
      } else {
        item.kind = Kind::Err;
        item.key = agent_watch::err_key(e.path, updated);
        item.title = t.network.last_turn_ended_with_error(place);
        item.icon = "circle-x";
        item.tone = Tone::Danger;
        item.needs_you = true;
        item.dismissable = true;
        if (updated > 0)
          item.sort_time = updated;
        out.needs_you.push_back(std::move(item));
      }
    }
}

// The user's answered questions and the questions between agents left without an answer.
void add_questions(const Inputs& in, Inbox& out) {
  const int64_t now = in.now;
  const i18n::Messages& t = i18n::messages();
  for (const Link& link : in.links) {
    if (link.action != LinkAction::Ask)
      continue;
    const int64_t age = now - link.ts;
    // Only the user's own questions count here, and a failed one is shown like an answered one.
    const bool answered = (link.status == LinkStatus::Done || link.status == LinkStatus::Failed) &&
                          link.from_workdir.empty() && age < kAnsweredSecs;
    // A question has one status, so it cannot be answered and lost at once; the branches below
    // rely on that.
    const bool lost = link.status == LinkStatus::Running && age >= kAskingSecs && age < kLostSecs;
    if (!answered && !lost) // most questions are neither: their places are not looked up
      continue;
    const auto [from, to] = places_of(in, link.id);
    Item item;
    item.tone = Tone::Warn;
    item.dismissable = true;
    if (answered) {
      item.kind = Kind::Ans;
      item.key = "ans|" + std::to_string(link.id);
      item.title = t.network.ai_in_answered_your_question(to);
      item.answer = std::pair(link.id, link.answer);
      // This list is not sorted by time; the value only gives the row an age to show.
      item.sort_time = link.ts;
      item.icon = "message-square-text";
      item.tone = Tone::Foreground;
    } else {
      item.kind = Kind::Lost;
      item.key = "lost|" + std::to_string(link.id);
      // Whole minutes: the bounds on a lost question make this 6 to 59.
      item.title = t.network.waited_for_answer(sender_of(link, from), to, age / 60);
      // The user's own question has no asking worktree to go to, so its item stays without a path.
      if (!link.from_workdir.empty())
        item.path = link.from_workdir;
      item.icon = "message-circle-question-mark";
    }
    out.worth_look.push_back(std::move(item));
  }
}

// Messages between agents still not delivered after 600 s, unless their worktree already shows
// them under its own item.
void add_undelivered(const Inputs& in, Inbox& out) {
  const int64_t now = in.now;
  const i18n::Messages& t = i18n::messages();
  // The places of the worktree items, by key (the path itself where it spells its key), made
  // for the first message old enough: most links are not.
  std::optional<std::unordered_set<std::string_view>> shown;
  // Owns the keys that had to be built. A deque does not move its elements when it grows at the
  // end, so the views in `shown` stay valid; in a vector, short strings would move and leave them
  // dangling.
  std::deque<std::string> rooms;
  const auto shown_there = [&](const fs::path& dir) {
    if (!shown) {
      shown.emplace();
      // Team items are added later, so at this point both lists hold worktree items only.
      for (const auto* list : {&out.needs_you, &out.working})
        for (const Item& item : *list)
          if (item.path) {
            std::string room;
            const std::string_view key = places::key_view(item.path->native(), room);
            // Equal pointers mean the key was written into `room`, which dies with this iteration,
            // so its text is moved to `rooms` and the view taken there. Otherwise the view points
            // into the item's own path, which stays put because this function adds to worth_look
            // alone.
            if (key.data() == room.data())
              shown->insert(rooms.emplace_back(std::move(room)));
            else
              shown->insert(key);
          }
    }
    std::string room;
    return shown->contains(places::key_view(dir.native(), room));
  };
  for (const Link& link : in.links) {
    // The lookup comes last, so the set is built only once a message has passed the cheaper tests.
    if (link.action != LinkAction::Tell || link.status != LinkStatus::Pending ||
        now - link.ts < kUndeliveredSecs || shown_there(link.to_workdir))
      continue;
    const auto [from, to] = places_of(in, link.id);
    Item item;
    item.kind = Kind::Tell;
    item.key = "tell|" + std::to_string(link.id);
    item.title =
        t.network.left_message_not_delivered_yet(sender_of(link, from), to, question_line(link));
    item.path = link.to_workdir;
    item.icon = "message-square-text";
    item.tone = Tone::Warn;
    item.dismissable = true;
    out.worth_look.push_back(std::move(item));
  }
}

// Files both worktrees changed without committing, grouped by project and worktrees.
struct Group {
  // The file names and `first` point into the project's overlaps and are valid only as long as the
  // inputs are.
  size_t project = 0;
  std::string root{}, parties{};
  std::vector<std::string_view> files{};
  const OverlapEntry* first = nullptr;
};

// The number of files is part of the key: a group dismissed with 3 files comes back when a fourth
// overlaps.
std::string group_key(const Group& g) {
  return join({"ovg|", g.root, "|", g.parties, "|", std::to_string(g.files.size()), "|",
               kelmo_core::overlap::kind_name(g.first->kind)});
}

void add_overlaps(const Inputs& in, Inbox& out) {
  const i18n::Messages& t = i18n::messages();
  std::vector<Group> groups;
  // Made anew for each of hundreds of files, kept only for a file that starts a group.
  std::vector<std::string_view> names;
  std::string parties;
  for (size_t i = 0; i < in.open.size(); ++i) {
    const OpenProject& project = in.open[i];
    const std::string root = kelmo_core::paths::to_text(project.root);
    for (const OverlapEntry& entry : project.overlaps) {
      if (entry.kind != kelmo_core::overlap::OverlapKind::DirtyDirty)
        continue;
      names.clear();
      for (const auto& party : entry.parties)
        names.push_back(party.name);
      // Sorted so that the same worktrees listed in another order fall into the same group.
      std::sort(names.begin(), names.end());
      parties.clear();
      for (std::string_view name : names) {
        if (!parties.empty())
          parties += ", ";
        // For project "app" with worktrees "x" and "y" this gives "app / x, app / y".
        parties.append(project.name).append(" / ").append(name);
      }
      // The project's index is compared too, since two projects with the same name could give the
      // same text.
      auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
        return g.project == i && g.parties == parties;
      });
      if (group == groups.end())
        groups.push_back(Group{i, root, parties, {entry.path}, &entry});
      else
        group->files.push_back(entry.path);
    }
  }
  // Largest groups first; stable, so groups of equal size keep the order in which they were found.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.files.size() > b.files.size(); });
  // Dismissed groups go before the list is cut to kShownGroups, so the next group moves up into a
  // freed place and the count of the rest leaves them out.
  std::erase_if(groups, [&](const Group& g) { return in.dismissed->contains(group_key(g)); });
  for (size_t g = 0; g < groups.size() && g < kShownGroups; ++g) {
    const Group& group = groups[g];
    Item item;
    item.kind = Kind::Ovg;
    item.key = group_key(group);
    item.title = t.network.files_overlap(group.parties, group.files.front(), group.files.size(),
                                         kelmo::views::overlap::badge_text(*group.first));
    // The index into the open projects goes along so that the row's compare action can switch to
    // the right one.
    item.overlap = std::pair(group.project, *group.first);
    item.icon = "triangle-alert";
    item.tone = Tone::Warn;
    item.dismissable = true;
    out.worth_look.push_back(std::move(item));
  }
  // The sizes are unsigned, so subtracting without the test would wrap to a huge number when few
  // groups are left.
  out.more_groups = groups.size() > kShownGroups ? groups.size() - kShownGroups : 0;
}

void add_team(const Inputs& in, Inbox& out) {
  const i18n::Messages& t = i18n::messages();
  for (size_t i = 0; i < in.open.size(); ++i) {
    const state::team::TeamView* team = in.open[i].team;
    if (!team)
      continue;
    for (const Collision& c : team->collisions) {
      Item item;
      item.kind = Kind::Team;
      item.key = agent_watch::team_key(c.teammate.who, c.teammate.branch, c.file, c.same_lines);
      item.sort_time = c.teammate.updated_at;
      item.icon = "triangle-alert";
      item.dismissable = true;
      item.collision = std::pair(i, c);
      // Only a collision on the same lines needs the user; a change elsewhere in the file is just
      // worth a look.
      if (c.same_lines) {
        item.title = t.network.collision_notice(c.teammate.name, c.file,
                                                t.network.line_ranges(i18n::LineRanges(c.ranges)));
        item.tone = Tone::Danger;
        item.needs_you = true;
        out.needs_you.push_back(std::move(item));
      } else {
        item.title = t.network.teammate_changing_elsewhere(c.teammate.name, c.file);
        item.tone = Tone::Warn;
        out.worth_look.push_back(std::move(item));
      }
    }
    for (const TeamMessage& m : team->messages) {
      Item item;
      item.kind = Kind::Msg;
      item.key = "msg|" + m.id;
      item.title = t.network.left_message(join({m.name, " <", m.email, ">"}), m.text);
      item.sort_time = m.sent_at;
      item.icon = "message-square-text";
      item.tone = Tone::Danger;
      item.needs_you = true;
      item.dismissable = true;
      // With this pair set, dismissing goes to the project's workspace, which finishes the
      // message, and not to the set of dismissed keys.
      item.message = std::pair(i, m);
      out.needs_you.push_back(std::move(item));
    }
  }
}

} // namespace

// Numbers the three lists as one. With 2 items in the first and 3 in the second, index 4 becomes
// 2, the last of the second. An index past all of them reaches the checked access at the end.
const Item& Inbox::at(size_t i) const {
  if (i < needs_you.size())
    return needs_you[i];
  i -= needs_you.size();
  if (i < worth_look.size())
    return worth_look[i];
  return working.at(i - worth_look.size());
}

Inbox build(const Inputs& in) {
  Inbox out;
  add_worktrees(in, out);
  add_questions(in, out);
  add_undelivered(in, out);
  add_overlaps(in, out);
  add_team(in, out);
  // Applied to the first two lists only: working agents stay listed whatever was dismissed.
  const auto dismissed = [&](const Item& item) { return in.dismissed->contains(item.key); };
  std::erase_if(out.needs_you, dismissed);
  std::erase_if(out.worth_look, dismissed);
  // Sorted by their places, then moved once each: an item holds a dozen texts and lists.
  std::vector<size_t> order(out.needs_you.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Oldest first, items without a time last: 300, none, 100 becomes 100, 300, none. Two items
  // without a time compare as equal, so the stable sort keeps them as they were added.
  std::stable_sort(order.begin(), order.end(), [&](size_t i, size_t j) {
    const std::optional<int64_t>& a = out.needs_you[i].sort_time;
    const std::optional<int64_t>& b = out.needs_you[j].sort_time;
    if (!b)
      return a.has_value();
    return a && *a < *b;
  });
  std::vector<Item> sorted;
  sorted.reserve(order.size());
  // Moving starts only after the sort, whose comparison still reads the items in their old places.
  for (const size_t i : order)
    sorted.push_back(std::move(out.needs_you[i]));
  out.needs_you = std::move(sorted);
  return out;
}

// One row for each item, at the same index as in Inbox::at, so a position found among the rows
// also names the item.
std::vector<NetRow> rows(const Inbox& inbox) {
  std::vector<NetRow> out;
  out.reserve(inbox.size());
  for (size_t i = 0; i < inbox.size(); ++i) {
    const Item& item = inbox.at(i);
    NetRow row;
    // The link's id tells the enter key which answer to open or close.
    if (item.answer)
      row.toggle = item.answer->first;
    row.key = item.key;
    if (item.path)
      row.workdir = kelmo_core::paths::to_text(*item.path);
    row.session = item.session;
    // The message's id is enough to finish it, so its text is not copied into the row.
    if (item.message)
      row.team_message = std::pair(item.message->first, item.message->second.id);
    row.dismissable = item.dismissable;
    out.push_back(std::move(row));
  }
  return out;
}

// The selection is held as a key, so it follows its item when the order changes and finds nothing
// once the item is gone.
std::optional<size_t> find_row(std::span<const NetRow> rows,
                               const std::optional<std::string>& selected) {
  if (!selected)
    return std::nullopt;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].key == *selected)
      return i;
  return std::nullopt;
}

// Moves by one row and stops at the ends without wrapping: of 3 rows, down from index 2 stays at
// 2. With no selection, or one whose row is gone, either direction starts at the first row.
std::optional<size_t> step(std::span<const NetRow> rows, const std::optional<std::string>& selected,
                           bool down) {
  if (rows.empty())
    return std::nullopt;
  const std::optional<size_t> current = find_row(rows, selected);
  if (!current)
    return 0;
  if (down)
    return std::min(*current + 1, rows.size() - 1);
  // Tested for zero because the index is unsigned and would wrap.
  return *current == 0 ? 0 : *current - 1;
}

} // namespace kelmo::views::network::inbox
