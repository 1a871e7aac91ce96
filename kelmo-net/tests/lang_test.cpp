/*
 * Switches the flag that picks tr's text on and off, leaving the Chinese text selected at the end.
 */
#include <gtest/gtest.h>

#include "kelmo_net/lang.h"

TEST(AgentLanguage, ChineseUntilSetThenFollowsTheFlag) {
  EXPECT_EQ(kelmo_net::tr("中文", "English"), "中文");
  kelmo_net::set_english(true);
  EXPECT_EQ(kelmo_net::tr("中文", "English"), "English");
  kelmo_net::set_english(false);
  EXPECT_EQ(kelmo_net::tr("中文", "English"), "中文");
}
