// How the `ask` tool words a fork's answer.
#include <gtest/gtest.h>

#include "agent_language.h"
#include "kelmo_net/mcp/ask_tool.h"

namespace {

TEST(AskTool, TheAnswerNamesTheWorktreeTheSecondsAndTheCost) {
  // The blank space around the text must be trimmed, and both numbers have more digits than are
  // shown, so the rounding is visible.
  const kelmo_net::ask::Answer answer{.text = " \nthe parser is in src/parse.rs\n ",
                                      .fork_session = "f",
                                      .cost_usd = 0.0421,
                                      .duration_ms = 12345};
  {
    AgentLanguage english(true);
    // 12345 ms is shown as 12.3 s and 0.0421 as $0.042, with one and three decimals. Of the path
    // only the last component, api, is named.
    EXPECT_EQ(kelmo_net::mcp::answered_text(answer, "/w/app-wts/api"),
              "the parser is in src/parse.rs\n\n— answered by a fork of the session on api "
              "(12.3s, $0.042); the session itself wasn't interrupted.");
    // Whole numbers keep their decimals; a folder without a last component names none.
    EXPECT_EQ(kelmo_net::mcp::answered_text({.text = "", .cost_usd = 2, .duration_ms = 0}, "/"),
              "\n\n— answered by a fork of the session on  (0.0s, $2.000); the session itself "
              "wasn't interrupted.");
  }
  // Asks for Chinese explicitly, after the block above has ended the English guard.
  AgentLanguage chinese(false);
  EXPECT_EQ(kelmo_net::mcp::answered_text(answer, "/w/app-wts/api"),
            "the parser is in src/parse.rs\n\n—— 由 api 上那个会话的分身回答(用时 12.3s,$0.042);"
            "它本人没有被打扰。");
}

} // namespace
