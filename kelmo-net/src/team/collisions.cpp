/*
 * Compares the line ranges in teammates' unpushed work with the changes made here, both counted in
 * the teammate's base commit so that the numbers are comparable. `collisions` does this for the
 * repository's worktrees, leaving out AI temporary ones, and returns a sorted list. `agent_notice`
 * does it for the single edit about to happen, words the result for the agent and, where the lines
 * meet, for the user, and keeps a file per session of what it has already told.
 * `has_recent_others` stands apart: it judges from the git log alone whether other people commit
 * here.
 */
#include "kelmo_net/team/collisions.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "kelmo_core/file_lock.h"
#include "kelmo_core/fsutil.h"
#include "keel/text.h"
#include "kelmo_core/worktree.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/look.h"
#include "kelmo_net/session_name.h"
#include "kelmo_net/team/text_clean.h"
#include "kelmo_net/team/transport.h"

namespace kelmo_net::team {

namespace text = keel::text;

namespace {

// A failing git command reads as no output here.
std::string git_or_empty(const fs::path& dir, const std::vector<std::string>& args) {
  return git(dir, args).value_or("");
}

// `-U0` drops the context lines, so a hunk covers just what changed and a neighbouring edit isn't
// widened into a teammate's lines. The other two options keep the user's git settings from
// altering the text that `parse_hunks` reads. A failed diff gives no ranges.
std::vector<LineRange> my_hunks(const fs::path& worktree, const std::string& base,
                                std::string_view file) {
  std::vector<LineRange> out;
  for (const FileRanges& f :
       parse_hunks(git_or_empty(worktree, {"diff", "-U0", "--no-color", "--no-ext-diff", base, "--",
                                           std::string(file)})))
    out.insert(out.end(), f.lines.begin(), f.lines.end());
  return out;
}

// The formatter slot: filled at most once; readers check `filled` and then read without a lock.
struct HumanTextSlot {
  std::once_flag once;
  std::atomic<bool> filled{false};
  HumanText formatter;
};

// A function-local static is built on first use, so the slot exists even for a caller that runs
// during static initialisation.
HumanTextSlot& human_text_slot() {
  static HumanTextSlot slot;
  return slot;
}

std::string human_text(std::string_view name, std::string_view file,
                       const std::vector<LineRange>& ranges) {
  HumanTextSlot& slot = human_text_slot();
  // Pairs with the release store in `set_human_text`: a thread that sees `filled` as true also
  // sees the finished formatter. Until then the built-in Chinese sentence is used.
  if (slot.filled.load(std::memory_order_acquire))
    return slot.formatter(name, file, ranges);
  return fmt::format("{} 也在改 {} 的{} —— 和这次要改的是同一处(还没推送)", name, file,
                     describe_lines(ranges));
}

// The lines the agent is about to change, counted in the teammate's base version of the file:
// where the replaced text first occurs there, else my own hunks against that base.
std::vector<LineRange> lines_to_change(const fs::path& worktree, const std::string& base,
                                       std::string_view file,
                                       const keel::json::Json& tool_input) {
  // Tool input that isn't an object, or has no string `old_string`, goes straight to the hunks at
  // the end.
  const auto old = tool_input.is_object() ? tool_input.find("old_string") : tool_input.end();
  if (old != tool_input.end() && old->is_string()) {
    const std::string& old_text = old->get_ref<const std::string&>();
    // Blank text would match at almost any spot and say nothing about where the edit lands.
    if (!text::trim(old_text).empty()) {
      // Untrimmed: leading blank lines of the file count for the line numbers.
      if (const auto shown = git_untrimmed(worktree, {"show", fmt::format("{}:{}", base, file)})) {
        if (const size_t at = shown->find(old_text); at != std::string::npos) {
          const auto first = static_cast<uint32_t>(
              1 + std::count(shown->begin(), shown->begin() + static_cast<ptrdiff_t>(at), '\n'));
          auto count = static_cast<uint32_t>(std::count(old_text.begin(), old_text.end(), '\n'));
          if (!old_text.ends_with('\n'))
            ++count;
          count = std::max<uint32_t>(count, 1);
          return {{first, first + count - 1}};
        }
      }
    }
  }
  // Reached too when the base lacks the file or the replaced text, for example when the text was
  // itself written after the base. The result then covers all changes to the file so far, not just
  // this edit.
  return my_hunks(worktree, base, file);
}

std::string agent_line(const Teammate& t, bool same, std::string_view file,
                       const std::vector<LineRange>& theirs, int64_t now) {
  // Name and branch come from the teammate's record and end up in text the agent reads, so both
  // pass through `defang` first.
  const std::string name = defang(t.name);
  const std::string branch = defang(t.branch);
  const std::string ago = look::ago(now, t.updated_at);
  const std::string lines = describe_lines(theirs);
  if (is_english())
    return same ? fmt::format(
                      "Teammate {} (branch {}, updated {}) is also changing {} of {} and hasn't "
                      "pushed yet — the same spot you were about to edit, so kelmo asked the user "
                      "to confirm this edit first. When editing this file from now on, stay clear "
                      "of those lines; to agree on who goes first, leave them a message with "
                      "kelmo's tell (to = \"{}\") (it reaches their AI only after they confirm it "
                      "themselves, which usually takes a while).",
                      name, branch, ago, lines, file, name)
                : fmt::format("Teammate {} (branch {}, updated {}) is also changing {} of {} and "
                              "hasn't pushed yet. That's not the spot you're editing, so you can "
                              "go ahead, but leave those lines alone; mention it in your reply "
                              "when done so the user can coordinate with them.",
                              name, branch, ago, lines, file);
  // The Chinese sentences name the file before the lines, the English ones after, so the argument
  // order differs between the two.
  return same
             ? fmt::format(
                   "队友 {}(分支 {},{}更新)也在改 {} 的{},还没推送 —— 和你刚才要改的是同一处,kelmo "
                   "先请用户确认了这次改动。接下来改这个文件时避开对方那几行;要商量谁先改,可以用 "
                   "kelmo 的 tell(to = \"{}\") 给对方留话(对方本人确认后才转给对方的 "
                   "AI,一般要等一会儿)。",
                   name, branch, ago, file, lines, name)
             : fmt::format("队友 {}(分支 {},{}更新)也在改 {} "
                           "的{},还没推送。和你这次要改的不是同一处,可以继续,但别动那几行;"
                           "改完在回复里提一句,方便用户和对方协调。",
                           name, branch, ago, file, lines);
}

bool is_bot_address(std::string_view address) {
  // The patterns are lower case; `has_recent_others` lowers the address before asking.
  return address.find("[bot]") != std::string_view::npos ||
         address.find("bot@") != std::string_view::npos || address.starts_with("noreply@") ||
         address.find("github-actions") != std::string_view::npos;
}

} // namespace

std::vector<Collision> collisions(const fs::path& repo, const std::vector<Teammate>& teammates) {
  std::vector<fs::path> worktrees;
  const std::string listed = git_or_empty(repo, {"worktree", "list", "--porcelain"});
  for (std::string_view line : text::lines(listed))
    if (line.starts_with("worktree ")) {
      // 9 is the length of "worktree " with its space; the rest of the line is the path, which may
      // itself contain spaces.
      fs::path path(line.substr(9));
      if (!kelmo_core::worktree::is_ai_temp_path(path))
        worktrees.push_back(std::move(path));
    }
  std::vector<Collision> out;
  if (teammates.empty() || worktrees.empty())
    return out;
  for (const Teammate& t : teammates) {
    for (const fs::path& worktree : worktrees) {
      // The set holds views into `names`, which must outlive it. It screens the teammate's files,
      // so the diff per file is run just for those changed on both sides.
      std::set<std::string_view> changed;
      const std::string names = git_or_empty(worktree, {"diff", "--name-only", t.base});
      for (std::string_view name : text::lines(names))
        changed.insert(name);
      for (const FileRanges& theirs : t.ranges) {
        if (!changed.contains(theirs.path))
          continue;
        const bool touching = any_touch(my_hunks(worktree, t.base, theirs.path), theirs.lines);
        // One teammate commit and file gives one entry however many worktrees touch it; a single
        // worktree meeting the lines is enough to set `same_lines`.
        const auto same = std::find_if(out.begin(), out.end(), [&](const Collision& c) {
          return c.teammate.oid == t.oid && c.file == theirs.path;
        });
        if (same != out.end())
          same->same_lines = same->same_lines || touching;
        else
          out.push_back({t, theirs.path, theirs.lines, touching});
      }
    }
  }
  // Entries on the same lines come first, then the newer update. Not touching at 200, touching at
  // 50 and touching at 100 sort to 100, 50, 200.
  std::stable_sort(out.begin(), out.end(), [](const Collision& a, const Collision& b) {
    if (a.same_lines != b.same_lines)
      return a.same_lines;
    return a.teammate.updated_at > b.teammate.updated_at;
  });
  return out;
}

void set_human_text(HumanText formatter) {
  HumanTextSlot& slot = human_text_slot();
  // The first formatter stays for the life of the process, and later calls do nothing. `filled`
  // must be set after the move, since readers take no lock.
  std::call_once(slot.once, [&] {
    slot.formatter = std::move(formatter);
    slot.filled.store(true, std::memory_order_release);
  });
}

std::optional<Notice> agent_notice(const fs::path& worktree, std::string_view file,
                                   const keel::json::Json& tool_input,
                                   std::string_view session, int64_t now) {
  const std::vector<Teammate> listing = read_cache_listing(worktree, file);
  if (listing.empty())
    return std::nullopt;
  // The session id names a file: one from the hook payload that could leave the folder or
  // hide is not used, and then nobody is told, as without a place for the file.
  if (!safe_session_component(session))
    return std::nullopt;
  const auto common = look::common_dir(worktree);
  if (!common)
    return std::nullopt;
  const fs::path told = *common / "kelmo" / fmt::format("team-told-{}", session);
  std::error_code ec;
  // With `ec` a failure to create the folder doesn't throw, and the work goes on.
  fs::create_directories(told.parent_path(), ec);
  // Two edit hooks of one session must not both rewrite the told file and lose each other's
  // keys; a lock that cannot be taken leaves the caller unserialised.
  const auto lock = kelmo_core::file_lock::acquire(told);
  const std::string previous = kelmo_core::fsutil::read_file(told).value_or("");
  // Holds views into `previous`, which therefore has to stay unchanged until the new text is
  // written.
  std::set<std::string_view> known;
  for (std::string_view line : text::lines(previous))
    known.insert(line);

  Notice notice;
  std::vector<std::string> lines;
  std::vector<std::string> keys;
  for (const Teammate& t : listing) {
    // Neither commit nor lines are part of the key, so a teammate who changes more of this file on
    // the same branch isn't announced again in this session.
    std::string key = fmt::format("{}|{}|{}", t.who, t.branch, file);
    if (known.contains(key))
      continue;
    std::vector<LineRange> theirs;
    for (const FileRanges& f : t.ranges)
      if (f.path == file)
        theirs.insert(theirs.end(), f.lines.begin(), f.lines.end());
    const bool same = any_touch(lines_to_change(worktree, t.base, file, tool_input), theirs);
    // The user's text names just the first listed teammate on the same lines, while the agent gets
    // a line for each new one.
    if (same && !notice.same_lines) {
      notice.human_text = human_text(t.name, file, theirs);
      notice.same_lines = true;
    }
    lines.push_back(agent_line(t, same, file, theirs, now));
    keys.push_back(std::move(key));
  }
  // With nothing new the told file is left alone. A failed write is ignored: the notice still goes
  // out, and its keys count as new next time.
  if (lines.empty())
    return std::nullopt;
  (void)kelmo_core::fsutil::write_atomic(told,
                                         fmt::format("{}{}\n", previous, fmt::join(keys, "\n")),
                                         {.create_parents = true, .sync = false});
  notice.agent_text = fmt::format("[kelmo] {}", fmt::join(lines, "\n"));
  return notice;
}

bool has_recent_others(const fs::path& repo) {
  // With no `user.email` set this is empty, and then the user's own commits count as someone
  // else's.
  const std::string me = text::to_lower(git_or_empty(repo, {"config", "user.email"}));
  // `--all` takes in fetched remote branches, so colleagues count before their work is merged. At
  // most 300 commits are read.
  const std::string authors =
      git_or_empty(repo, {"log", "--all", "--since=30.days", "--format=%ae", "-n", "300"});
  for (std::string_view line : text::lines(authors)) {
    const std::string address = text::to_lower(line);
    if (address.empty() || address == me || is_bot_address(address))
      continue;
    return true;
  }
  return false;
}

} // namespace kelmo_net::team
