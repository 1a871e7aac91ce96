// The Claude Code and Codex integration states and their operations, against real files in a
// home folder of the test's own, with the stand-in `claude` and `codex` the integration tests
// use and the background work run by the test scheduler.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_home.h"
#include "claude_sandbox.h"
#include "keel/process.h"
#include "kelmo/i18n.h"
#include "kelmo/views/ai_terminal.h"
#include "kelmo/views/claude_section.h"
#include "kit_scene.h"
#include "plume_base/styled.h"
#include "plume_component/notification.h"
#include "plume_component/root.h"
#include "uifw/test_app.h"

namespace claude_section_test {
namespace fs = std::filesystem;
namespace cs = kelmo::views::claude_section;
namespace ci = kelmo::claude_integration;
using kelmo_test::read_file;
using kelmo_test::ScopedEnv;
using kelmo_test::TempDir;
using kelmo_test::write_file;
using Json = nlohmann::json;
using plume_component::notification::NotificationType;

using Sandbox = kelmo_test::ClaudeSandbox;

// A plain copy of what one notification says, so that tests can compare it after the window update
// has ended.
struct Toast {
  std::string title, message;
  std::optional<NotificationType> type;
  bool autohides;
};

// The notifications of the scene's window.
std::vector<Toast> toasts(KitScene& scene) {
  // The list belongs to the window and its notes are entities, so all reading happens inside the
  // update and only the copies leave it.
  return scene.window->update([](uifw::Window& w, uifw::App& cx) {
    std::vector<Toast> out;
    const auto& list = plume_component::root::WindowState::read(w, cx).notification_list();
    for (const auto& toast : list.read(cx).toasts().toasts()) {
      const auto& note = toast.value.read(cx);
      // A missing title or message becomes an empty text, so an expected "" also stands for a note
      // that has none.
      out.push_back({note.title().value_or(""), note.message().value_or(""),
                     note.notification_type(), note.autohides()});
    }
    return out;
  });
}

// The section under a connect button, as the turn list places one, in a tall window.
struct SectionScene : KitScene {
  // Button and section share one window, so a test can click the button and watch the section
  // change. The 1800 px of height leave room for the opened details.
  SectionScene()
      : KitScene(
            [](uifw::Window&, uifw::App& cx) {
              return uifw::AnyElement(plume_base::styled::v_flex()
                                          .p(uifw::px(12))
                                          .gap(uifw::px(12))
                                          .child(cs::connect_button("timeline-connect", cx))
                                          .child(cs::render_section(cx)));
            },
            {uifw::px(1100), uifw::px(1800)}) {}

  // Reads the global anew each time, so it shows the state after the latest operation. The state
  // has to exist by then: the tests call this after read() or connect.
  const cs::ClaudeState& claude() { return cx().global<cs::ClaudeState>(); }
  bool shows(const uifw::ElementId& id, const std::string& text) {
    return shows_text(*window, id, text);
  }
  // Tells whether the element has bounds, which is how the tests check that a button or line is
  // drawn or gone.
  bool has(const uifw::ElementId& id) { return bounds(id).has_value(); }
  // The section's state line once refresh has read the status.
  void read() {
    // The true asks for the registration check too. The refresh only starts background work;
    // running until parked finishes it and lets the section draw the result.
    cs::refresh(true, cx());
    window->run_until_parked();
  }
};

// The test scheduler runs background work only when told to, so the checks between refresh and
// run_until_parked see the state in the middle of a read.
TEST(IntegrationStates, RefreshReadsBothStatusesAndTheRegistrationAfterThem) {
  Sandbox box;
  uifw::TestApp t;
  cs::refresh(true, t.app());
  // Created at once, read in the background.
  ASSERT_TRUE(t.app().has_global<cs::ClaudeState>());
  ASSERT_TRUE(t.app().has_global<cs::CodexState>());
  // An empty status means "not read yet", which is different from a status that says not
  // connected.
  EXPECT_FALSE(t.app().global<cs::ClaudeState>().status);
  EXPECT_FALSE(t.app().global<cs::CodexState>().status);
  EXPECT_FALSE(kelmo::views::ai_terminal::codex_available(t.app())); // not known yet
  t.run_until_parked();
  EXPECT_TRUE(kelmo::views::ai_terminal::codex_available(t.app()));
  const cs::ClaudeState& claude = t.app().global<cs::ClaudeState>();
  ASSERT_TRUE(claude.status);
  // A status is also there when nothing is installed, and it already names the settings file that
  // connecting would write.
  EXPECT_FALSE(claude.status->installed);
  EXPECT_EQ(claude.status->settings_path, box.settings());
  EXPECT_EQ(claude.mcp, ci::McpStatus::NotRegistered);
  const cs::CodexState& codex = t.app().global<cs::CodexState>();
  ASSERT_TRUE(codex.status);
  EXPECT_TRUE(codex.status->present);
  EXPECT_FALSE(codex.status->connected);

  // Without the check the registration keeps its value; with it, it is unknown until read.
  cs::refresh(false, t.app());
  // Checked before the background work runs, so it is the value from the first read, not a fresh
  // one.
  EXPECT_EQ(t.app().global<cs::ClaudeState>().mcp, ci::McpStatus::NotRegistered);
  t.run_until_parked();
  cs::refresh(true, t.app());
  // Emptied at once, before the check has run, so a stale registration is not shown as current.
  EXPECT_FALSE(t.app().global<cs::ClaudeState>().mcp);
  EXPECT_TRUE(t.app().global<cs::ClaudeState>().status); // the old one stays meanwhile
  t.run_until_parked();
  EXPECT_EQ(t.app().global<cs::ClaudeState>().mcp, ci::McpStatus::NotRegistered);
}

// Calls the operations one after another with HOME unset. Each must return without creating state,
// starting a program or reaching its callback.
TEST(IntegrationStates, WithoutHomeNothingIsReadAndNothingRuns) {
  Sandbox box;
  ScopedEnv no_home("HOME", std::nullopt);
  uifw::TestApp t;
  cs::refresh(true, t.app());
  cs::refresh_codex(t.app());
  cs::connect(t.app());
  cs::run_codex(true, t.app());
  // The callback would uninstall. It needs an environment with a home folder, so without one it
  // must not be called.
  cs::run(
      cs::ClaudeOp{cs::ClaudeOp::Disconnect},
      [](const ci::Env& env) { return ci::uninstall(env, true); }, t.app());
  t.run_until_parked();
  // Not even an empty state is made, so code that asks for the global finds none.
  EXPECT_FALSE(t.app().has_global<cs::ClaudeState>());
  EXPECT_FALSE(t.app().has_global<cs::CodexState>());
  EXPECT_FALSE(kelmo::views::ai_terminal::codex_available(t.app()));
  EXPECT_FALSE(fs::exists(box.bin / "calls"));
}

TEST(IntegrationStates, TildeShortensTheHomeFolderOnlyAtAFolderBoundary) {
  struct Case {
    // Empty means HOME is unset, while an empty text means it is set to nothing. Both leave the
    // path alone.
    std::optional<std::string> home;
    std::string path, shown;
  };
  // The text after the home folder has to be empty or begin with a slash. "/home/user2/x" does
  // begin with "/home/u", but the next letter is "s", so it stays whole. A slash at the end of
  // HOME makes no difference, and the folder counts only at the start of a path.
  for (const Case& c : {
           Case{"/home/u", "/home/u/.claude/kelmo", "~/.claude/kelmo"},
           Case{"/home/u", "/home/u", "~"},
           Case{"/home/u/", "/home/u/x", "~/x"},
           Case{"/home/u", "/home/user2/x", "/home/user2/x"},
           Case{"/home/u", "/srv/home/u/x", "/srv/home/u/x"},
           Case{"", "/home/u/x", "/home/u/x"},
           Case{std::nullopt, "/home/u/x", "/home/u/x"},
       }) {
    SCOPED_TRACE(c.home.value_or("(unset)") + " " + c.path);
    // Set for one turn of the loop and put back at its end, so no case sees the HOME of the one
    // before.
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(cs::tilde(c.path), c.shown);
  }
}

TEST(IntegrationSection, ConnectingFromTheButtonInstallsRegistersAndTellsOnce) {
  Sandbox box;
  // Done before the scene is built, so that no read finds Codex. Otherwise connecting could bring
  // a second notification and the count of one below would not hold.
  box.without_codex();
  SectionScene scene;
  // Before the first read the section says it is checking and offers no connect button, as it
  // cannot know yet whether one is needed.
  EXPECT_TRUE(scene.shows("claude-checking", "Checking…"));
  EXPECT_FALSE(scene.has("claude-install"));
  scene.read();
  EXPECT_TRUE(scene.shows("claude-state", "Not connected"));
  EXPECT_TRUE(scene.has("claude-install"));
  EXPECT_FALSE(scene.has("claude-uninstall"));
  // The details, with the hook switches, are offered only once connected.
  EXPECT_FALSE(scene.has("claude-details-toggle"));
  EXPECT_FALSE(scene.has("codex-block")); // Codex is nowhere

  scene.click("timeline-connect");
  // entries() counts only commands that end in one of kelmo's three script names; one script can
  // serve several events, so the number is larger than three.
  EXPECT_EQ(box.entries().size(), 12u);
  // What gets registered is the launcher inside the home folder, not the path of the program under
  // test.
  EXPECT_NE(box.calls().find("mcp add --scope user kelmo -- " +
                             (box.home.path() / ".kelmo/bin/kelmo").string() + " mcp"),
            std::string::npos)
      << box.calls();
  EXPECT_TRUE(scene.shows("claude-state", "Connected"));
  EXPECT_FALSE(scene.has("claude-install"));
  EXPECT_TRUE(scene.has("claude-uninstall"));
  // No read() was called after the click, so the operation itself must have refreshed the
  // registration.
  EXPECT_EQ(scene.claude().mcp, ci::McpStatus::Registered);
  const std::vector<Toast> shown = toasts(scene);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Claude Code connected");
  EXPECT_EQ(shown[0].message, "Restart running Claude Code sessions once and they'll show up.");
  EXPECT_EQ(shown[0].type, NotificationType::Success);
  EXPECT_TRUE(shown[0].autohides);
}

// Compares the full sorted list of entries before, during and after, so a switch that touched any
// other entry would show.
TEST(IntegrationSection, AHookSwitchTakesOnlyItsEntryOutAndPutsItBack) {
  Sandbox box;
  SectionScene scene;
  scene.read();
  scene.click("claude-install");
  const std::vector<std::string> all = box.entries();
  ASSERT_EQ(all.size(), 12u);
  // Connecting leaves notifications of its own. Counting from here keeps the later checks to those
  // the switch might add.
  const size_t toasts_before = toasts(scene).size();
  scene.click("claude-details-toggle");
  ASSERT_TRUE(scene.has("claude-hook-PreToolUse.guard"));
  EXPECT_TRUE(scene.shows("claude-mcp-state", "Registered"));
  EXPECT_FALSE(scene.has("claude-hook-off-PreToolUse.guard"));

  scene.click("claude-hook-PreToolUse.guard");
  // Built in the form entries() gives: event, matcher, command. The quotes belong to the command
  // in the settings file, where they keep a path with spaces in one piece.
  const std::string guard = "PreToolUse Edit|Write|MultiEdit|NotebookEdit \"" +
                            (box.scripts() / "edit-guard.sh").string() + "\"";
  std::vector<std::string> without = all;
  std::erase(without, guard);
  // Shows that the text above matched exactly one entry. If it matched none, the comparison below
  // would fail without telling why.
  ASSERT_EQ(without.size(), 11u) << guard;
  EXPECT_EQ(box.entries(), without);
  EXPECT_TRUE(scene.shows("claude-hook-off-PreToolUse.guard",
                          "When off: two sessions in the same worktree can silently overwrite each "
                          "other's edits to the same file."));
  // No notification for a switch that worked, and the registration was not checked again.
  EXPECT_EQ(toasts(scene).size(), toasts_before);
  // A registration check empties this value before it reads. The switch has no reason to touch the
  // registration, so the value simply stays.
  EXPECT_EQ(scene.claude().mcp, ci::McpStatus::Registered);

  scene.click("claude-hook-PreToolUse.guard");
  // The entry must come back with the same matcher and command. As entries() sorts, its position
  // in the file is not compared.
  EXPECT_EQ(box.entries(), all);
  EXPECT_FALSE(scene.has("claude-hook-off-PreToolUse.guard"));
  EXPECT_EQ(toasts(scene).size(), toasts_before);
}

// Three answers to the folder prompt in turn: none, a folder that is refused, and one that is
// accepted. After the first two everything must be as it was.
TEST(IntegrationSection, ChangeMovesTheScriptsToTheChosenFolderAndRevealShowsIt) {
  Sandbox box;
  box.without_codex();
  SectionScene scene;
  scene.read();
  scene.click("claude-install");
  scene.click("claude-details-toggle");
  EXPECT_TRUE(scene.shows("claude-dir-path", "~/.claude/kelmo"));

  // Cancelled: nothing moves, nothing is said.
  const size_t toasts_before = toasts(scene).size();
  // No answer is queued, which the test platform treats as a cancelled prompt.
  scene.click("claude-change-dir");
  // An assertion, because the lines below read the first prompt.
  ASSERT_EQ(scene.platform->path_prompts.size(), 1u);
  EXPECT_FALSE(scene.platform->path_prompts[0].files);
  EXPECT_TRUE(scene.platform->path_prompts[0].directories);
  EXPECT_FALSE(scene.platform->path_prompts[0].multiple);
  EXPECT_EQ(scene.platform->path_prompts[0].confirm_label, "Choose");
  EXPECT_EQ(toasts(scene).size(), toasts_before);

  // A folder the scripts cannot name: the service's refusal, and everything stays.
  const std::vector<std::string> before = box.entries();
  // The dollar sign would be expanded by a shell inside the quoted command, so such a path is
  // refused.
  const fs::path odd = box.home.path() / "tools$HOME";
  // Queued before the click, since the prompt takes its answer while the click is being handled.
  scene.platform->path_answers.push_back(std::vector<fs::path>{odd});
  scene.click("claude-change-dir");
  std::vector<Toast> shown = toasts(scene);
  ASSERT_EQ(shown.size(), toasts_before + 1);
  EXPECT_EQ(shown.back().title, "Claude Code connection: something went wrong");
  EXPECT_EQ(shown.back().message,
            "Unsupported path (must be absolute, without \" $ ` \\): " + odd.string());
  EXPECT_EQ(shown.back().type, NotificationType::Error);
  // An error stays until it is closed, unlike the success message of a connection.
  EXPECT_FALSE(shown.back().autohides);
  EXPECT_EQ(box.entries(), before);

  // A space is allowed, because the commands quote the script's path.
  const fs::path moved = box.home.path() / "hook scripts";
  scene.platform->path_answers.push_back(std::vector<fs::path>{moved});
  scene.click("claude-change-dir");
  // Each script must be in the new folder and gone from the old one, so this is a move and not a
  // second copy.
  for (const char* file : {"agent-hook.sh", "session-context.sh", "edit-guard.sh"}) {
    EXPECT_TRUE(fs::exists(moved / file)) << file;
    EXPECT_FALSE(fs::exists(box.scripts() / file)) << file;
  }
  for (const std::string& entry : box.entries())
    EXPECT_NE(entry.find(moved.string()), std::string::npos) << entry;
  // The loop above would pass on an empty list, and it would not notice a doubled entry. The count
  // rules out both.
  EXPECT_EQ(box.entries().size(), 12u);
  shown = toasts(scene);
  EXPECT_EQ(shown.back().title, "Install location changed");
  EXPECT_EQ(shown.back().type, NotificationType::Success);
  EXPECT_TRUE(scene.shows("claude-dir-path", "~/hook scripts"));

  scene.click("claude-reveal-dir");
  // The folder is revealed by its full path, not by the shortened "~" form the section shows.
  EXPECT_EQ(scene.platform->revealed, std::vector<fs::path>{moved});
}

TEST(IntegrationSection, WithoutClaudeTheWarningCarriesACommandThatRunsAsItReads) {
  Sandbox box;
  box.without_codex();
  // A home whose path needs quoting in a shell: a space and a quote.
  const fs::path odd_home = box.home.path() / "it's a home";
  // The sandbox made only its own home, so this folder inside it has to be created before HOME
  // names it.
  fs::create_directories(odd_home);
  // From here kelmo works in the odd home, while box.home and the paths built on it still name the
  // outer one. The checks below therefore use odd_home.
  ScopedEnv home("HOME", odd_home.string());
  ScopedEnv no_claude("KELMO_CLAUDE_BIN", std::nullopt);
  SectionScene scene;
  scene.read();
  EXPECT_EQ(scene.claude().mcp, ci::McpStatus::ClaudeNotFound);
  scene.click("timeline-connect");
  const std::vector<Toast> shown = toasts(scene);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Claude Code connected");
  // The hooks went in, so the title says connected. Only the registration is left to do, which
  // makes it a warning and not an error.
  EXPECT_EQ(shown[0].type, NotificationType::Warning);
  EXPECT_FALSE(shown[0].autohides); // a command to run stays until closed
  const std::string lead = "Restart running Claude Code sessions once and they'll show up.\n"
                           "claude command not found — run it yourself: ";
  // rfind from position 0 matches only at the start. An assertion, because the command is cut out
  // by this length.
  ASSERT_EQ(shown[0].message.rfind(lead, 0), 0u) << shown[0].message;
  const std::string command = shown[0].message.substr(lead.size());

  // Pasted into a shell with Claude Code installed, it registers the launcher as it is.
  auto ran = keel::process::run({.program = "sh",
                                 .args = {"-c", command},
                                 .env_set = {{"PATH", box.bin.str() + ":/usr/bin:/bin"}}});
  // The first half fails when the shell could not be started, the second when the command ended
  // with an error.
  ASSERT_TRUE(ran && ran->success()) << command;
  EXPECT_EQ(read_file(box.bin / "state"),
            "  Command: " + (odd_home / ".kelmo/bin/kelmo").string() + "\n  Args: mcp\n");
}

// The user's file may be broken by a slip of their own, so connecting must refuse it rather than
// replace it.
TEST(IntegrationSection, ASettingsFileThatIsNotJsonIsLeftAsItIsAndTheRefusalShown) {
  Sandbox box;
  box.without_codex();
  write_file(box.settings(), "{\"hooks\": oops");
  SectionScene scene;
  scene.read();
  scene.click("claude-install");
  const std::vector<Toast> shown = toasts(scene);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Claude Code connection: something went wrong");
  // Only the beginning is compared, up to the bracket. What follows is the parser's own wording.
  EXPECT_EQ(shown[0].message.rfind(box.settings().string() + " isn't valid JSON (", 0), 0u)
      << shown[0].message;
  EXPECT_FALSE(shown[0].autohides);
  EXPECT_EQ(read_file(box.settings()), "{\"hooks\": oops");
  // The refused operation must also leave the section usable, with the state it had before.
  EXPECT_TRUE(scene.shows("claude-state", "Not connected"));
}

// The first click only raises a flag that swaps the button for a warning with two choices. Nothing
// is removed until the second one confirms.
TEST(IntegrationSection, DisconnectAsksFirstAndThenRemovesEverything) {
  Sandbox box;
  box.without_codex();
  SectionScene scene;
  scene.read();
  scene.click("claude-install");
  scene.click("claude-uninstall");
  EXPECT_TRUE(scene.claude().confirm_uninstall);
  EXPECT_TRUE(scene.has("claude-uninstall-warning"));
  EXPECT_TRUE(scene.has("claude-uninstall-ok"));
  // The button is gone while the question stands, so a second click cannot start anything.
  EXPECT_FALSE(scene.has("claude-uninstall"));
  scene.click("claude-uninstall-cancel");
  EXPECT_FALSE(scene.has("claude-uninstall-warning"));
  EXPECT_TRUE(scene.has("claude-uninstall"));

  scene.click("claude-uninstall");
  scene.click("claude-uninstall-ok");
  // The flag is lowered when the operation starts, so a later connection does not open with the
  // question still up.
  EXPECT_FALSE(scene.claude().confirm_uninstall);
  // entries() parses the settings file, so this also requires that the file is still there and
  // valid JSON after the removal.
  EXPECT_TRUE(box.entries().empty()) << read_file(box.settings());
  EXPECT_FALSE(fs::exists(box.bin / "state")); // the registration is gone too
  EXPECT_TRUE(scene.shows("claude-state", "Not connected"));
  const std::vector<Toast> shown = toasts(scene);
  // The last one is read, as the notification from connecting may still be in the list.
  EXPECT_EQ(shown.back().title, "Claude Code disconnected");
  EXPECT_EQ(shown.back().message, "");
  EXPECT_EQ(shown.back().type, NotificationType::Success);
}

TEST(IntegrationSection, CodexConnectsWithItsProgramAndWarnsWithoutIt) {
  {
    // Each half has its own block, so the first sandbox, its environment and its scene are gone
    // before the second is set up.
    Sandbox box;
    SectionScene scene;
    scene.read();
    EXPECT_TRUE(scene.shows("codex-state", "Codex · Not connected"));
    scene.click("codex-install");
    EXPECT_TRUE(scene.shows("codex-state", "Codex · Connected"));
    EXPECT_TRUE(scene.has("codex-uninstall"));
    EXPECT_FALSE(scene.has("codex-install"));
    const std::vector<Toast> shown = toasts(scene);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Codex connected. Restart open Codex sessions to pick it up.");
    EXPECT_EQ(shown[0].type, NotificationType::Success);
  }
  {
    // Codex's folder is there, the program is not.
    Sandbox box;
    box.without_codex();
    // The folder alone is enough for the section to offer Codex. In the tests with neither folder
    // nor program the block is missing.
    fs::create_directories(box.home.path() / ".codex");
    SectionScene scene;
    scene.read();
    EXPECT_TRUE(scene.shows("codex-state", "Codex · Not connected"));
    scene.click("codex-install");
    const std::vector<Toast> shown = toasts(scene);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "");
    // Compared only from the start, up to the server's name, because the rest of the command
    // depends on the temporary home.
    EXPECT_EQ(shown[0].message.rfind("Codex wasn't found, so its kelmo tools weren't added. Run "
                                     "this once Codex is installed: codex mcp add kelmo",
                                     0),
              0u)
        << shown[0].message;
    EXPECT_EQ(shown[0].type, NotificationType::Warning);
    EXPECT_FALSE(shown[0].autohides);
    // Neither connected nor untouched: a part is missing until the command has been run. The
    // install button stays, so the user can try again once the program is there.
    EXPECT_TRUE(scene.shows("codex-state", "Codex · Needs reconnecting"));
    EXPECT_TRUE(scene.has("codex-install"));
  }
}

// The two integrations keep separate states, and connect handles Codex only when its state has
// been read and shows it present. The test connects once before that read and once after it.
TEST(IntegrationSection, ConnectAlsoConnectsAPresentCodexEvenWhileClaudeIsBusy) {
  Sandbox box;
  SectionScene scene;
  // Before Codex was ever read, connect leaves it alone (the read after Claude Code's
  // operation finds it not connected).
  cs::connect(scene.cx());
  scene.window->run_until_parked();
  // One notification, from Claude Code alone.
  EXPECT_EQ(toasts(scene).size(), 1u);
  // The state exists by now, because the end of Claude Code's operation read both. That read is
  // what lets the second connect below act on Codex.
  EXPECT_FALSE(scene.cx().global<cs::CodexState>().status->connected);
  EXPECT_FALSE(fs::exists(box.home.path() / ".codex" / "hooks.json"));

  // Set by hand with no operation behind it, so nothing will clear it and Claude Code stays busy
  // for the rest of the test.
  scene.cx().update_global<cs::ClaudeState>(
      [](cs::ClaudeState& s, uifw::App&) { s.busy = cs::ClaudeOp{cs::ClaudeOp::Disconnect}; });
  cs::connect(scene.cx());
  scene.window->run_until_parked();
  EXPECT_TRUE(scene.cx().global<cs::CodexState>().status->connected);
  const std::vector<Toast> shown = toasts(scene);
  // The second connect added only the Codex message. Claude Code's half was turned away by the
  // busy mark without a notification.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].title, "Codex connected. Restart open Codex sessions to pick it up.");
  EXPECT_EQ(scene.claude().busy, (cs::ClaudeOp{cs::ClaudeOp::Disconnect})); // left as it was
}

TEST(IntegrationSection, JapaneseShowsTheConnectedSectionFromTheTable) {
  Sandbox box;
  box.without_codex();
  // Has to come after the sandbox, whose constructor sets English.
  kelmo::i18n::set_language(kelmo::Lang::Ja);
  // The expected texts are read from the table itself, so the test checks which entry each element
  // uses and not its wording.
  const auto& t = kelmo::i18n::JA.claude;
  SectionScene scene;
  scene.read();
  scene.click("claude-install");
  scene.click("claude-details-toggle");
  EXPECT_TRUE(scene.shows("claude-state", std::string(t.connected)));
  EXPECT_TRUE(scene.shows("claude-details-toggle", std::string(t.advanced)));
  EXPECT_TRUE(scene.shows("claude-mcp-state", std::string(t.mcp_registered)));
  // The language outlives the test, so it is set back for those that run after it.
  kelmo::i18n::set_language(kelmo::Lang::En);
}

} // namespace claude_section_test
