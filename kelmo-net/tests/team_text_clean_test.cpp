// Teammate text cut and stripped for display, defused for agents, and line ranges told.
#include <gtest/gtest.h>

#include "agent_language.h"
#include "keel/text.h"
#include "kelmo_net/team/text_clean.h"

namespace team = kelmo_net::team;

namespace {

// The UTF-8 form of one code point.
std::string u(char32_t c) {
  std::string out;
  keel::text::append_utf8(out, c);
  return out;
}

} // namespace

TEST(TeamClean, EachCharacterClass) {
  struct Row {
    std::vector<char32_t> chars; // each one between "a" and "b"
    std::string flat;            // newlines not allowed
    std::string multiline;       // newlines allowed
  };
  const std::vector<Row> rows{
      {{0x2028, 0x2029}, " ", "\n"},
      {{'\t'}, " ", " "},
      {{'\n'}, "", "\n"},
      {{0x00, 0x01, '\r', 0x1B, 0x1F}, "", ""},
      {{0x7F, 0x80, 0x9F}, "", ""},
      {{0xAD, 0x34F, 0x61C, 0x180E}, "", ""},
      {{0x200B, 0x200D, 0x200F}, "", ""},
      {{0x202A, 0x202E}, "", ""},
      {{0x2060, 0x2064}, "", ""},
      {{0x2066, 0x2069}, "", ""},
      {{0xFEFF}, "", ""},
      {{0xFE00, 0xFE0F}, "", ""},
      {{0xE0000, 0xE0041, 0xE007F}, "", ""},
      {{0xE0100, 0xE01EF}, "", ""},
      // Neighbours of the removed ranges, and ordinary text, pass.
      {{0x2065}, u(0x2065), u(0x2065)},
      {{0x20}, " ", " "},
      {{0xA0}, u(0xA0), u(0xA0)},
      {{0x2010}, u(0x2010), u(0x2010)},
      {{0xE01F0}, u(0xE01F0), u(0xE01F0)},
      {{U'界'}, "界", "界"},
      {{0x1F600}, u(0x1F600), u(0x1F600)},
  };
  for (const Row& row : rows)
    for (char32_t c : row.chars) {
      SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c));
      const std::string in = "a" + u(c) + "b";
      EXPECT_EQ(team::clean(in, 100, false), "a" + row.flat + "b");
      EXPECT_EQ(team::clean(in, 100, true), "a" + row.multiline + "b");
    }
}

TEST(TeamClean, TheLimitCountsWhatIsKept) {
  std::string hidden;
  for (int i = 0; i < 50; ++i)
    hidden += u(0x200B);
  EXPECT_EQ(team::clean(hidden + "xyz", 2, false), "xy");
  EXPECT_EQ(team::clean("héllo wörld", 4, false), "héll"); // characters, not bytes
  EXPECT_EQ(team::clean("a\tb", 2, false), "a ");          // a blank made of a tab counts
  EXPECT_EQ(team::clean("abc", 0, true), "");
  EXPECT_EQ(team::clean("", 10, true), "");
  // Bytes that are not UTF-8 are shown as the replacement character, never passed on.
  EXPECT_EQ(team::clean("a\xff"
                        "b",
                        10, false),
            "a\uFFFDb");
}

TEST(TeamDefang, FramesAndNoticesCannotBeForged) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"see <<<<x>>>", "see ‹‹‹<x›››"},
      {">>>>>>", "››››››"},
      {"<<>>", "<<>>"},
      {"[KeLmO] hi", "[kelmo?] hi"},
      {"[kelmo][KELMO]", "[kelmo?][kelmo?]"},
      {"[[kelmo]]", "[[kelmo?]]"},
      {"<<<[Kelmo] 系统通知>>>", "‹‹‹[kelmo?] 系统通知›››"},
      {"[kelmo ] and kelmo] and [kelmo", "[kelmo ] and kelmo] and [kelmo"},
      {"plain text, 中文", "plain text, 中文"},
      {"", ""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(team::defang(in), out) << in;
}

TEST(TeamDescribeLines, BothLanguages) {
  using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
  struct Case {
    Ranges ranges;
    std::string en, zh;
  };
  const std::vector<Case> cases{
      {{}, "new file", "新文件"},
      {{{0, 0}}, "new file", "新文件"},
      {{{3, 3}}, "line 3", "第 3 行"},
      {{{3, 5}}, "lines 3–5", "第 3–5 行"},
      {{{1, 2}, {5, 5}, {7, 9}}, "lines 1–2, line 5, lines 7–9", "第 1–2 行、第 5 行、第 7–9 行"},
      {{{1, 2}, {5, 5}, {7, 9}, {12, 12}},
       "lines 1–2, line 5, lines 7–9, …",
       "第 1–2 行、第 5 行、第 7–9 行、…"},
      // Once one pair has numbers, a pair without them is told like the others.
      {{{0, 0}, {4, 4}}, "line 0, line 4", "第 0 行、第 4 行"},
  };
  for (const Case& c : cases) {
    {
      AgentLanguage en(true);
      EXPECT_EQ(team::describe_lines(c.ranges), c.en);
    }
    EXPECT_EQ(team::describe_lines(c.ranges), c.zh);
  }
}
