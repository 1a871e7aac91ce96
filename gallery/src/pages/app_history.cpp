// "history", "history-search" and "history-replay": the conversation-history modal over the
// agent tab, listing a repository's Claude Code and Codex conversations under Today, Yesterday
// and Older; the same modal searching for "parser" with the matches marked; and the read-only
// replay of a conversation opened from a search for "error", its find bar on the first of three
// matches. The logs are written on the spot with times relative to now.
#include "app_fixture.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/state.h"
#include "uifw/test_window.h"

#include <time.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using Json = nlohmann::json;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
namespace fs = std::filesystem;

// Formats in UTC, as the closing Z says, whatever the computer's time zone: iso(0) gives
// 1970-01-01T00:00:00Z. Those 20 characters and the terminator fit the buffer.
std::string iso(int64_t secs) {
  const auto t = static_cast<std::time_t>(secs);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return out;
}

// `hours` past noon of the local day `back` days before today; now for today.
int64_t local_time(int back, int hours) {
  const std::time_t now = std::time(nullptr);
  // For today `hours` counts minutes back from now: 5 gives five minutes ago and 50 gives fifty.
  if (back == 0)
    return static_cast<int64_t>(now) - hours * 60;
  std::tm local{};
  localtime_r(&now, &local);
  // Counting from noon keeps small offsets well inside the day: 3 gives 15:00 and -2 gives 10:00.
  local.tm_hour = 12 + hours;
  local.tm_min = 0;
  local.tm_sec = 0;
  // The day may drop to zero or below; mktime carries it into the month before. On the 5th, 12
  // days back gives -7, which it turns into a date of the previous month.
  local.tm_mday -= back;
  // The fields were filled for today, so mktime is told to work out itself whether summer time
  // holds on the target day.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

// Makes one record of a conversation log. dump() without an indent writes no raw line breaks and
// escapes those inside strings, so a record stays on one line. `content` may be a plain string or
// an array of blocks, and `type` also serves as the message's role.
std::string line(const fs::path& cwd, int64_t at, const char* type, Json content,
                 const char* branch) {
  return Json{{"type", type},
              {"cwd", cwd.string()},
              {"timestamp", iso(at)},
              {"gitBranch", branch},
              {"message", {{"role", type}, {"content", std::move(content)}}}}
             .dump() +
         "\n";
}

// One conversation to write: `id` becomes the file name, `back` and `hours` go to local_time, and
// the texts become the first user and assistant records.
struct Talk {
  const char* id;
  int back, hours;
  const char* branch;
  const char* prompt;
  const char* reply;
};

// A repository with its conversations, HOME and the agents' folders under a folder of the
// process's own.
fs::path history_repo() {
  // page_repo also points HOME at the new folder. The two variables below replace values inherited
  // from the user's shell, and all three must be set before the workspace and the root view are
  // made.
  const auto [home, repo] = app_fixture::page_repo("kelmo-gallery-history", "history");
  setenv("CLAUDE_CONFIG_DIR", (home / ".claude").c_str(), 1);
  setenv("CODEX_HOME", (home / ".codex").c_str(), 1);

  // The texts decide what the searches find. "parser" occurs in a1, a3 and the Codex conversation,
  // three in all; "error" occurs in a3 alone. Changing a text or adding a row means checking the
  // indices the page scripts wait for.
  const Talk talks[] = {
      {"a1", 0, 5, "main", "Make the parser accept trailing commas",
       "The parser now accepts trailing commas in arrays and objects."},
      {"a2", 0, 50, "retry-sync", "Add retries to the sync client",
       "Retries with backoff are in place; the build passes."},
      {"a3", 1, 3, "main", "Why does the error toast appear twice?",
       "The error was raised twice: once by the client, once by the parser. Fixed."},
      {"a4", 1, -2, "docs", "Write the release notes for 0.4", "Release notes written."},
      {"a5", 12, 0, "main", "Set up the CI cache", "The cache cuts the build to four minutes."},
  };
  // The folder name is a fixed one; the repository's real path, which differs by process, is in
  // the cwd of each record.
  const fs::path logs = home / ".claude" / "projects" / "-code-ledger-sync";
  fs::create_directories(logs);
  for (const Talk& t : talks) {
    const int64_t at = local_time(t.back, t.hours);
    std::string text = line(repo, at, "user", t.prompt, t.branch);
    // Json::array states the list outright, because the library otherwise guesses between array
    // and object from bare braces.
    text += line(repo, at + 20, "assistant", Json::array({{{"type", "text"}, {"text", t.reply}}}),
                 t.branch);
    // Just this conversation gets a tool call, its result and a closing reply. The reply holds the
    // third "error", after one in the prompt and one in the first answer, which makes the three
    // matches of the replay page.
    if (std::string(t.id) == "a3") {
      text += line(repo, at + 30, "assistant",
                   Json::array({{{"type", "tool_use"},
                                 {"id", "t1"},
                                 {"name", "Bash"},
                                 {"input", {{"command", "cargo test"}}}}}),
                   t.branch);
      // The result goes in a user record and names the call by the same id, "t1". The times rise
      // by ten seconds, so the records stay in order.
      text += line(repo, at + 40, "user",
                   Json::array({{{"type", "tool_result"},
                                 {"tool_use_id", "t1"},
                                 {"content", "running 12 tests\ntest result: ok. 12 passed"}}}),
                   t.branch);
      text += line(repo, at + 50, "assistant",
                   Json::array({{{"type", "text"}, {"text", "All tests pass; no error left."}}}),
                   t.branch);
    }
    std::ofstream(logs / (std::string(t.id) + ".jsonl")) << text;
  }
  // One Codex conversation of yesterday.
  const fs::path rollout = home / ".codex" / "sessions" / "rollout-cx1.jsonl";
  // An ofstream does not create missing folders, so this must come before the file is opened.
  fs::create_directories(rollout.parent_path());
  // Yesterday at 13:00, between a4 at 10:00 and a3 at 15:00.
  const std::string at = iso(local_time(1, 1));
  std::ofstream(rollout)
      << Json{{"timestamp", at},
              {"type", "session_meta"},
              {"payload", {{"id", "cx1"}, {"cwd", repo.string()}, {"git", {{"branch", "main"}}}}}}
             .dump()
      << "\n"
      << Json{{"timestamp", at},
              {"type", "event_msg"},
              {"payload", {{"type", "user_message"}, {"message", "Review the parser changes"}}}}
             .dump()
      << "\n"
      << Json{{"timestamp", at},
              {"type", "event_msg"},
              {"payload", {{"type", "agent_message"}, {"message", "They read well."}}}}
             .dump()
      << "\n";
  return repo;
}

// The root view of the repository on its agent tab with the modal open, the search field
// holding `query`.
AnyView history_window(Window& window, App& cx, const std::string& query) {
  // Must stay first: it writes the logs and sets the environment that the objects below are
  // created under.
  const fs::path repo = history_repo();
  Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
      [&](Context<WorkspaceState>& c) { return WorkspaceState(repo, c); });
  Entity<RootView> root =
      cx.new_entity<RootView>([&](Context<RootView>& c) { return RootView(ws, window, c); });
  root.update(cx, [&](RootView& v, Context<RootView>& c) {
    v.panels.files_panel = {};
    // The modal is opened before the query is put in its field; an empty query leaves the field as
    // the modal opened it.
    v.open_history_modal(window, c);
    using Field = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;
    if (!query.empty())
      v.fields.history_search_input->update(
          c, [&](Field& f, Context<Field>& fc) { f.replace_text(query, window, fc); });
  });
  return root;
}

} // namespace

// Six conversations and three headings make nine rows, so index 8, counted from zero, is the last
// one to wait for.
Page app_history() {
  return Page{
      .name = "history",
      .description = "the conversation-history modal: Claude Code and Codex conversations "
                     "under Today, Yesterday and Older",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        return history_window(window, cx, "");
      },
      .script = [](TestWindow& w) { app_fixture::wait_for(w, ElementId("history-session", 8)); },
      .probes = {{"history-modal", "popover.background"}},
  };
}

// Index 2 is the third hit, one for each conversation that contains "parser".
Page app_history_search() {
  return Page{
      .name = "history-search",
      .description = "the conversation-history modal searching for \"parser\": one row per "
                     "conversation with the matching line, the match in bold",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        return history_window(window, cx, "parser");
      },
      .script = [](TestWindow& w) { app_fixture::wait_for(w, ElementId("history-hit", 2)); },
      .probes = {},
  };
}

Page app_history_replay() {
  return Page{
      .name = "history-replay",
      .description = "a past conversation replayed read-only from a search for \"error\": the "
                     "header, the find bar on the first of three matches, the terminal",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        return history_window(window, cx, "error");
      },
      .script =
          [](TestWindow& w) {
            // The key press needs a hit to open, so the script waits for the first one. wait_for
            // also returns after its 20 seconds without the element, and the script then goes on
            // all the same.
            app_fixture::wait_for(w, ElementId("history-hit", 0));
            w.simulate_keystrokes("ctrl-enter");
            // The step buttons show once the terminal is filled and the matches found.
            app_fixture::wait_for(w, ElementId("chat-find-next"));
          },
      .probes = {},
  };
}

} // namespace kelmo_gallery::page
