/*
 * Checks language selection, the translated team messages, and two helpers used at program start.
 * The language tests go from parsing a locale code to switching the current language, which also
 * drives a separate English flag in kelmo_net. The message tests call the formatters on each
 * language table directly, so they don't depend on the current language. The last two tests pin
 * down which environment variables get removed and which subcommand names are found.
 */
#include <gtest/gtest.h>

#include <array>

#include "app_home.h"
#include "kelmo/i18n.h"
#include "kelmo/main.h"
#include "kelmo_net/lang.h"

using kelmo::Lang;

TEST(Lang, FromCode) {
  struct Case {
    std::string code;
    // Empty means the code must be rejected: "jp" is no alias for "ja", and blank input gets no
    // default language.
    std::optional<Lang::Value> lang;
  } cases[] = {
      {"EN", Lang::En},      {" ja_JP ", Lang::Ja}, {"zh-Hant-TW", Lang::Zh},
      {"english", Lang::En}, {"zh-Hans", Lang::Zh}, {"\u3000ja\u3000", Lang::Ja},
      {"e", std::nullopt},   {"jp", std::nullopt},  {"fr-FR", std::nullopt},
      {"", std::nullopt},    {"   ", std::nullopt}, {"C", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = Lang::from_code(c.code);
    // Stops the test on a mismatch, so `*c.lang` below is read only when it holds a value.
    ASSERT_EQ(got.has_value(), c.lang.has_value()) << c.code;
    if (got) {
      EXPECT_EQ(got->value, *c.lang) << c.code;
    }
  }
}

TEST(Lang, SwitchingLanguageMovesTheAgentFlag) {
  kelmo_test::TempHome home;
  kelmo::i18n::set_language(Lang::Ja);
  EXPECT_EQ(kelmo::i18n::lang(), Lang::Ja);
  // The flag has two states for three languages: Japanese counts as English here, and only Chinese
  // turns it off.
  EXPECT_TRUE(kelmo_net::is_english());
  kelmo::i18n::set_language(Lang::Zh);
  EXPECT_EQ(kelmo::i18n::lang(), Lang::Zh);
  EXPECT_FALSE(kelmo_net::is_english());
  kelmo::i18n::set_language(Lang::En);
  EXPECT_TRUE(kelmo_net::is_english());
}

TEST(Messages, TeamFormatters) {
  using R = std::pair<uint32_t, uint32_t>;
  const std::array<R, 1> one{R{12, 12}};
  // Every range starts at 0, which reads as a new file; in `mixed`, the range 5–7 is enough to get
  // the list written out, 0 included.
  const std::array<R, 2> fresh{R{0, 0}, R{0, 3}};
  // One range more than is shown: the first three are printed and 40–41 becomes the ellipsis.
  const std::array<R, 4> four{R{1, 1}, R{3, 9}, R{20, 20}, R{40, 41}};
  const std::array<R, 2> mixed{R{0, 0}, R{5, 7}};
  struct Case {
    const kelmo::i18n::Messages* table;
    std::string one, fresh, four, mixed;
  } cases[] = {
      {&kelmo::i18n::EN, "line 12", "new file", "line 1, lines 3–9, line 20, …",
       "line 0, lines 5–7"},
      {&kelmo::i18n::JA, "12 行目", "新しいファイル", "1 行目、3–9 行目、20 行目、…",
       "0 行目、5–7 行目"},
      {&kelmo::i18n::ZH, "第 12 行", "新文件", "第 1 行、第 3–9 行、第 20 行、…",
       "第 0 行、第 5–7 行"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.table->network.line_ranges(one), c.one);
    EXPECT_EQ(c.table->network.line_ranges(fresh), c.fresh);
    EXPECT_EQ(c.table->network.line_ranges(four), c.four);
    EXPECT_EQ(c.table->network.line_ranges(mixed), c.mixed);
    // No ranges at all reads the same as a new file.
    EXPECT_EQ(c.table->network.line_ranges({}), c.fresh);
  }
  // Arguments are inserted as they are, never read as format strings.
  EXPECT_EQ(kelmo::i18n::EN.network.collision_notice("Ann {}", "src/a.rs", "line 3"),
            "Ann {} is also changing src/a.rs (line 3) — the same place you're changing, not "
            "pushed yet");
  EXPECT_EQ(kelmo::i18n::ZH.network.collision_notice("安", "a.rs", "第 3 行"),
            "安也在改 a.rs 的第 3 行 —— 和你改的是同一处(还没推送)");
  // The count is printed as passed: 42 stands beside a two-character preview.
  EXPECT_EQ(kelmo::i18n::EN.network.message_preview("Bo", "bo@x", 42, "hi"),
            "Bo <bo@x> left you 42 characters: \"hi\" — your AI sees the full text only if you "
            "allow");
  EXPECT_EQ(kelmo::i18n::JA.network.message_preview("Bo", "bo@x", 2, "%s"),
            "Bo <bo@x> さんから 2 文字の伝言:「%s」—— 許可すると AI が全文を読みます");
}

TEST(Entry, ClearsOnlyTheParentSessionVariables) {
  ::setenv("CLAUDECODE", "1", 1);
  ::setenv("CLAUDE_CODE_MESSAGING_TOKEN", "secret", 1);
  ::setenv("CLAUDE_CONFIG_DIR", "/x", 1);
  kelmo::clear_parent_session_env();
  EXPECT_EQ(std::getenv("CLAUDECODE"), nullptr);
  EXPECT_EQ(std::getenv("CLAUDE_CODE_MESSAGING_TOKEN"), nullptr);
  ASSERT_NE(std::getenv("CLAUDE_CONFIG_DIR"), nullptr);
  EXPECT_STREQ(std::getenv("CLAUDE_CONFIG_DIR"), "/x");
}

TEST(Entry, SubcommandNamesMatchExactly) {
  for (const char* name :
       {"worktrees", "snapshot", "claude-sessions", "deps", "agent-event", "checkpoint",
        "session-context", "edit-guard", "mcp", "team-sync", "team-tell", "install-claude",
        "uninstall-claude", "install-codex", "uninstall-codex", "-h", "help", "--help"})
    EXPECT_NE(kelmo::find_subcommand(name), nullptr) << name;
  // Case, a missing final letter or missing dashes each defeat the lookup: "-h" is found, "h"
  // isn't.
  for (const char* name : {"Worktrees", "worktree", "--repo", "", "h", "HELP"})
    EXPECT_EQ(kelmo::find_subcommand(name), nullptr) << name;
}
