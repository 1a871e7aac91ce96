// The accent colours follow the appearance flag, light until the first sync.
#include <gtest/gtest.h>

#include "kelmo/views/tokens.h"

namespace tokens = kelmo::views::tokens;

TEST(Tokens, LightUntilTheFlagSaysDark) {
  ASSERT_FALSE(tokens::DARK);
  EXPECT_EQ(tokens::danger(), uifw::rgb(0xdc2626).to_hsla());
  EXPECT_EQ(tokens::ai(), uifw::rgb(0x7c3aed).to_hsla());
  // Each accent call follows the flag as it stands, so ai() goes from 0x7c3aed to 0xa78bfa with no
  // other step.
  tokens::DARK = true;
  EXPECT_EQ(tokens::ai(), uifw::rgb(0xa78bfa).to_hsla());
  EXPECT_EQ(tokens::ok(), uifw::rgb(0x4ade80).to_hsla());
  EXPECT_EQ(tokens::warn(), uifw::rgb(0xfbbf24).to_hsla());
  EXPECT_EQ(tokens::danger(), uifw::rgb(0xf87171).to_hsla());
  // DARK outlives this test, so it goes back to light for later ones; a failed EXPECT above still
  // reaches this line.
  tokens::DARK = false;
  EXPECT_EQ(tokens::warn(), uifw::rgb(0xb45309).to_hsla());
}
