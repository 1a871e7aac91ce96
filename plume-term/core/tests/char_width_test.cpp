// Cell widths of characters: those of glibc's wcwidth in a UTF-8 locale, whichever thread asks
// first and in whatever order the blocks are met.
#include "plume_term/vt/char_width.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace plume_term::vt {
namespace {

struct WidthCase {
  char32_t c;
  int width;
  const char* what;
};

const WidthCase kCases[] = {
    {U'a', 1, "ASCII"},
    {U'\x07', 0, "a control never prints"},
    {U'\x9b', 0, "a C1 control never prints"},
    {U'\u00e9', 1, "Latin-1"},
    {U'\u0301', 0, "a combining accent"},
    {U'\u200b', 0, "zero width space"},
    {U'\u2588', 1, "a block element"},
    {U'\u283f', 1, "Braille"},
    {U'\u4e2d', 2, "an ideograph"},
    {U'\uff21', 2, "a fullwidth letter"},
    {U'\ue000', 1, "private use"},
    {U'\U0001f600', 2, "an emoji"},
    {U'\U00020000', 2, "an ideograph past the first plane"},
    {U'\U00050000', 1, "unassigned"},
    {U'\U0010fffd', 1, "the last private use plane"},
    {char32_t(0x110000), 1, "past Unicode"},
};

TEST(CharWidth, CharactersTakeTheCellsWcwidthGivesThem) {
  for (const WidthCase& k : kCases) {
    EXPECT_EQ(char_width(k.c), k.width) << k.what;
  }
}

TEST(CharWidth, ThreadsMeetingTheSameBlocksAtOnceReadTheSameWidths) {
  // Each thread walks the first three planes from its own start, so that they first meet most
  // blocks at about the same time and in other orders.
  constexpr char32_t kEnd = 0x30000;
  constexpr int kThreads = 4;
  std::vector<std::vector<uint8_t>> seen(kThreads, std::vector<uint8_t>(kEnd));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &seen] {
      for (char32_t i = 0; i < kEnd; ++i) {
        const char32_t c = (i + char32_t(t) * (kEnd / kThreads)) % kEnd;
        seen[size_t(t)][c] = uint8_t(char_width(c));
      }
    });
  for (std::thread& t : threads)
    t.join();
  for (int t = 1; t < kThreads; ++t)
    EXPECT_EQ(seen[size_t(t)], seen[0]) << "thread " << t;
  for (const WidthCase& k : kCases) {
    if (k.c < kEnd) {
      EXPECT_EQ(seen[0][k.c], k.width) << k.what;
    }
  }
}

} // namespace
} // namespace plume_term::vt
