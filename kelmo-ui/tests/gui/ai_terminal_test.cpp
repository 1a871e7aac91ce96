// The agent tabs' pure pieces as tables: the phase and topic a terminal title gives, the empty
// prompt line, a tab's title, the phase ranks, where the shown tab goes when tabs move or go,
// and the command lines, which a real login shell runs here with a stand-in claude.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include "app_home.h"
#include "keel/process.h"
#include "kelmo/i18n.h"
#include "kelmo/views/ai_terminal.h"
#include "stand_ins.h"

namespace ai_terminal_test {

namespace fs = std::filesystem;
namespace at = kelmo::views::ai_terminal;
using kelmo_core::agent::AgentPhase;

TEST(AgentTitle, PhaseAndTopicComeFromTheGlyphBeforeTheFirstSpace) {
  struct Case {
    std::string title;
    std::optional<AgentPhase> phase;
    std::string topic;
  };
  const Case cases[] = {
      {"\u2733 Fix the build", AgentPhase::Idle, "Fix the build"},
      {"\u2733 Claude Code", AgentPhase::Idle, ""},
      {"\u2733 ", AgentPhase::Idle, ""},
      {"\u2802 Fix", AgentPhase::Working, "Fix"},
      {"\u2810  two spaces kept ", AgentPhase::Working, " two spaces kept "},
      {"\U0001F680 launch", AgentPhase::Working, "launch"},
      {"* x", std::nullopt, ""},
      {"- x", std::nullopt, ""},
      {"A x", std::nullopt, ""},
      {"7 x", std::nullopt, ""},
      {"\u2733", std::nullopt, ""},    // one character
      {"\u2733Fix", std::nullopt, ""}, // no space after the glyph
      {"\u00E9 x", std::nullopt, ""},  // a letter outside ASCII
      {"\u6F22 x", std::nullopt, ""},  // an ideograph is alphabetic
      {"\u0663 x", std::nullopt, ""},  // an Arabic-Indic digit
      {"", std::nullopt, ""},
      {"\xFF x", std::nullopt, ""}, // not UTF-8
      {"\u2733 Fix\xE2\x9C", std::nullopt, ""},
      {"\u2733 Fix\x1B[2J", std::nullopt, ""}, // a control character
      {"\u2733 a\u0085b", std::nullopt, ""},   // a C1 control
  };
  for (const Case& c : cases) {
    EXPECT_EQ(at::claude_phase(c.title), c.phase) << c.title;
    EXPECT_EQ(at::title_topic(c.title), c.topic) << c.title;
  }
}

TEST(AgentTitle, ATabIsNamedByItsTopicItsAgentOrAsATerminal) {
  kelmo::i18n::set_language(kelmo::Lang::En);
  struct Case {
    size_t index;
    at::TabStatus status;
    std::string topic, label, title;
  };
  const Case cases[] = {
      {0, {AgentPhase::Idle, true}, "Fix the build", "claude", "Fix the build"},
      {0, {AgentPhase::Idle, true}, "", "claude", "claude 1"},
      {2, {AgentPhase::Working, true}, "", "codex", "claude 3"},
      {1, {std::nullopt, true}, "", "codex", "codex 2"},
      {1, {std::nullopt, false}, "", "codex", "Terminal"}, // its program ended
      {0, {std::nullopt, true}, "", "shell", "Terminal"},
      {0, {std::nullopt, true}, "", "claude", "Terminal"}, // no glyph in its title
      {0, {}, "", "claude", "Terminal"},                   // failed
  };
  for (const Case& c : cases)
    EXPECT_EQ(at::tab_title(c.index, c.status, c.topic, c.label), c.title) << c.title;
  kelmo::i18n::set_language(kelmo::Lang::Ja);
  EXPECT_EQ(at::tab_title(0, {}, "", "shell"), "ターミナル");
  kelmo::i18n::set_language(kelmo::Lang::En);
}

TEST(AgentTitle, TheLowestPromptLineOfTheLastFortyDecidesWhetherTheBoxIsEmpty) {
  const std::string filler = [] {
    std::string lines;
    for (int i = 0; i < 39; ++i)
      lines += fmt::format("line {}\n", i);
    return lines;
  }();
  struct Case {
    const char* what;
    std::string screen;
    bool empty;
  };
  const Case cases[] = {
      {"glyph and a space", "\u276F ", true},
      {"glyph and text", "\u276F hello", false},
      {"indented, blanks after", "header\n   \u276F   \t\nfooter", true},
      {"the glyph alone", "\u276F", true},
      {"the lowest prompt line decides", "\u276F old\n\u276F \n", true},
      {"typed into the lowest", "\u276F \n\u276F typed\n", false},
      {"no prompt line", "$ ls\n> x\n", false},
      {"nothing", "", false},
      {"the 40th line from the bottom", "\u276F \n" + filler, true},
      {"above the last 40", "\u276F \nmore\n" + filler, false},
      {"a tall screen's blank rows below", "\u276F \n" + filler + std::string(60, '\n'), true},
      {"blank rows below a typed prompt", "\u276F x\n" + std::string(60, '\n'), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(at::input_box_empty(c.screen), c.empty) << c.what;
}

TEST(AgentTabOrder, PhasesRankForTheWorktreeAndTheShownTabFollowsMovesAndRemovals) {
  const std::pair<std::optional<AgentPhase>, int> ranks[] = {
      {std::nullopt, 0},     {AgentPhase::Idle, 1},    {AgentPhase::Working, 2},
      {AgentPhase::Tool, 2}, {AgentPhase::Waiting, 3}, {AgentPhase::Error, 3},
  };
  for (const auto& [phase, rank] : ranks)
    EXPECT_EQ(at::phase_rank(phase), rank);

  struct Move {
    size_t active, from, to, after;
  };
  const Move moves[] = {
      {1, 0, 2, 0},               // the shown tab moves left under the dragged one
      {0, 0, 2, 2},               // the shown tab itself
      {1, 2, 0, 2},               // the third dragged to the front
      {2, 2, 0, 0}, {0, 1, 2, 0}, // behind the shown tab: unchanged
  };
  for (const Move& m : moves)
    EXPECT_EQ(at::active_after_move(m.active, m.from, m.to), m.after)
        << m.active << " " << m.from << "->" << m.to;

  struct Remove {
    size_t active, index, count, after;
  };
  const Remove removals[] = {
      {2, 2, 2, 1}, // the last, shown: the new last
      {2, 0, 2, 1}, // before the shown one: the same tab
      {0, 0, 2, 0}, // the first, shown: the next
      {0, 0, 0, 0}, // the only one
      {1, 2, 2, 1}, // after the shown one
      {5, 9, 2, 4}, // beyond: the shown index comes back towards the tabs
  };
  for (const Remove& r : removals)
    EXPECT_EQ(at::active_after_remove(r.active, r.index, r.count), r.after)
        << r.active << " " << r.index << " " << r.count;
}

// The account's shell, as the login shell falls back to without SHELL.
std::string account_shell() {
  const passwd* account = getpwuid(getuid());
  return account && account->pw_shell && *account->pw_shell ? account->pw_shell : "/bin/sh";
}

TEST(AgentCommand, EveryInsertedWordIsQuoted) {
  kelmo_test::ScopedEnv shell{"SHELL", "/bin/bash"};
  struct Case {
    std::optional<std::string> resume, prompt;
    std::string line;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "claude; exec '/bin/bash' -l"},
      {"abc", std::nullopt, "claude --resume 'abc'; exec '/bin/bash' -l"},
      {"x; touch pwned", std::nullopt, "claude --resume 'x; touch pwned'; exec '/bin/bash' -l"},
      {std::nullopt, "  ", "claude; exec '/bin/bash' -l"},
      {std::nullopt, "it's ok ", "claude 'it'\\''s ok '; exec '/bin/bash' -l"},
      {"s", "  go", "claude --resume 's' '  go'; exec '/bin/bash' -l"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(at::shell_command(c.resume, c.prompt),
              (at::ShellCommand{"/bin/bash", {"-lic", c.line}}));
  EXPECT_EQ(at::codex_command(std::nullopt),
            (at::ShellCommand{"/bin/bash", {"-lic", "codex; exec '/bin/bash' -l"}}));
  EXPECT_EQ(
      at::codex_command("/opt/my codex/codex"),
      (at::ShellCommand{"/bin/bash", {"-lic", "'/opt/my codex/codex'; exec '/bin/bash' -l"}}));
  EXPECT_EQ(at::codex_command(std::nullopt, "x'; touch pwned"),
            (at::ShellCommand{
                "/bin/bash", {"-lic", "codex resume 'x'\\''; touch pwned'; exec '/bin/bash' -l"}}));

  kelmo_test::ScopedEnv odd{"SHELL", "/tmp/it's a shell"};
  EXPECT_EQ(at::shell_command(std::nullopt, std::nullopt).args.at(1),
            "claude; exec '/tmp/it'\\''s a shell' -l");
  // Without SHELL: the account's shell (Debian seldom has zsh).
  kelmo_test::ScopedEnv empty{"SHELL", ""};
  EXPECT_EQ(at::shell_command(std::nullopt, std::nullopt).program, account_shell());
  kelmo_test::ScopedEnv unset{"SHELL", std::nullopt};
  EXPECT_EQ(at::login_shell(), account_shell());
}

TEST(AgentCommand, ALoginShellHandsTheWordsToClaudeAsTheyAre) {
  kelmo_test::TempHome home;
  StandIns stand_ins;
  stand_ins.recorder("claude");
  // A login shell sets PATH afresh; the user's profile puts the stand-in first again.
  std::ofstream(home / ".profile") << "PATH='" << stand_ins.bin.string() << "':$PATH\n";
  kelmo_test::ScopedEnv shell{"SHELL", "/bin/sh"};
  const fs::path work = stand_ins.dir / "work";
  fs::create_directories(work);
  struct Case {
    std::optional<std::string> resume, prompt;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"x; touch pwned", std::nullopt, {"--resume", "x; touch pwned"}},
      {"$(touch pwned)`touch pwned`",
       "it's \"$HOME\" 'q'",
       {"--resume", "$(touch pwned)`touch pwned`", "it's \"$HOME\" 'q'"}},
  };
  for (const Case& c : cases) {
    fs::remove(stand_ins.out.string() + ".done");
    at::ShellCommand command = at::shell_command(c.resume, c.prompt);
    // The shell after the agent gets no terminal here: it reads the null device and ends.
    keel::Result<keel::process::Output> ran =
        keel::process::run({.program = command.program,
                            .args = command.args,
                            .cwd = work.string(),
                            .timeout = std::chrono::milliseconds(20000)});
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ(stand_ins.recorded(), c.args);
    EXPECT_FALSE(fs::exists(work / "pwned"));
  }
}

} // namespace ai_terminal_test
