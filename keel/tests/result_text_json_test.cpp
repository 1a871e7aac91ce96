/*
 * Checks error chains, UTF-8 repair, trimming and line splitting, then JSON reading and printing,
 * against expected values. Most JSON tests parse a text and either look for a given message in the
 * error or compare what the parsed value holds and prints. Parse results pass an ASSERT before
 * they are dereferenced, so a failed parse ends the test there instead of reading a value that
 * doesn't exist.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "keel/result.h"
#include "keel/text.h"

using keel::Error;
using keel::Result;

namespace {
Result<int> parse_positive(int v) {
  if (v <= 0)
    return Error::format("not positive: {}", v);
  return v;
}
Result<int> outer(int v) {
  // Context wraps only an error; a success such as outer(3) comes through with its value 3.
  return parse_positive(v).context("读取 配置");
}
} // namespace

TEST(Result, ContextChainPrintsOutermostFirst) {
  auto r = outer(-1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "读取 配置: not positive: -1");
  EXPECT_EQ(r.error().message(), "读取 配置");
  EXPECT_EQ(r.error().root_message(), "not positive: -1");
  // Each context goes around the ones before it, so the last added, "top", heads the chain and the
  // root ends it.
  auto err = Error("root").context("middle").context("top");
  EXPECT_EQ(err.chain(), (std::vector<std::string>{"top", "middle", "root"}));

  auto good = outer(3);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 3);
  keel::Result<void> v = keel::ok();
  EXPECT_TRUE(v);
  keel::Result<void> bad = Error("x");
  EXPECT_EQ(std::move(bad).context("y").error().to_string(), "y: x");
}

TEST(Text, Utf8LossyReplacesEachBadSequence) {
  // E6 96 begins a valid character and counts as one bad sequence, while A0 can't follow ED, so ED
  // A0 80 gives three replacements. The literal is split after \xff because a following b would be
  // read as another hex digit.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"文件", "文件"},
      {"a\xff"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // A truncated three-byte sequence is one replacement, not two.
      {"\xE6\x96", "\xEF\xBF\xBD"},
      // Surrogates encoded in UTF-8 are invalid.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keel::text::utf8_lossy(c.in), c.out) << c.in;
    // Repair leaves valid text alone, so whether input and output are equal is also the expected
    // validity.
    EXPECT_EQ(keel::text::is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Text, TrimAndLines) {
  using keel::text::lines;
  using keel::text::trim;
  EXPECT_EQ(trim(" \t\n x y \r\n"), "x y");
  // U+3000 and U+00A0 take several bytes each in UTF-8, so trimming has to recognise whole
  // characters beyond ASCII.
  EXPECT_EQ(trim("\u3000全角\u00A0"), "全角");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(lines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  // A final line break ends the last line and starts no empty one after it, unlike the blank line
  // in the middle above.
  EXPECT_EQ(lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_TRUE(lines("").empty());
}

TEST(Json, PrettyKeepsOrderAndReplacesBadUtf8) {
  // zeta is set before alpha so that output sorted by key would fail.
  keel::json::Json doc;
  doc["zeta"] = 1;
  doc["alpha"] = "名\xff";
  doc["list"] = {1, 2};
  EXPECT_EQ(keel::json::pretty(doc), "{\n  \"zeta\": 1,\n  \"alpha\": \"名\xEF\xBF\xBD\",\n"
                                           "  \"list\": [\n    1,\n    2\n  ]\n}");
  EXPECT_EQ(keel::json::compact(doc),
            "{\"zeta\":1,\"alpha\":\"名\xEF\xBF\xBD\",\"list\":[1,2]}");
  auto bad = keel::json::parse("{\"a\":");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("parse error"), std::string::npos);
  auto good = keel::json::parse("{\"b\":1,\"a\":2}");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->begin().key(), "b");
}

// A value nested past the limit is refused wherever it stands, before anything copies or
// prints it; a value at the limit reads and prints.
TEST(Json, NestingDeeperThanTheLimitIsRefusedInEveryPosition) {
  namespace json = keel::json;
  const auto nest = [](size_t depth, std::string_view inner) {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
  };
  const size_t limit = json::kMaxDepth;
  const std::string deep = nest(1000000, "");
  struct Case {
    std::string text;
    const char* error; // a part of the message; none when the text reads
  };
  // Objects and arrays both count as levels and a scalar doesn't: the object around limit - 1
  // arrays is exactly at the limit. In the run of '{' the second one is already a syntax error,
  // since a key must come first, so the depth limit is never reached. The last text is incomplete
  // too, but its brackets pass the limit first.
  const Case cases[] = {
      {nest(limit, "1"), nullptr},
      {"{\"k\":" + nest(limit - 1, "") + ",\"b\":1}", nullptr},
      {nest(limit + 1, "1"), "nested deeper than 512 levels"},
      {deep, "nested deeper than 512 levels"},
      {R"({"a":)" + deep + R"(,"b":1})", "nested deeper than 512 levels"},
      {R"({"a":1,"b":)" + deep + "}", "nested deeper than 512 levels"},
      {"[1," + deep + ",2]", "nested deeper than 512 levels"},
      {"[" + std::string(1000000, '{') + "]", "parse error"},
      {nest(1000000, "{\"a\":"), "nested deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    for (const auto& parsed : {json::parse(c.text), json::parse_keeping_numbers(c.text)}) {
      if (!c.error) {
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(json::compact(*parsed), c.text);
      } else {
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().message().find(c.error), std::string::npos)
            << parsed.error().message();
      }
    }
  }
}

// Many members read in order, and a repeated key keeps its first place and its last value,
// also past the size where the reader stops looking through the members one by one.
TEST(Json, WideObjectsKeepTheirOrderAndTheLastOfARepeatedKey) {
  namespace json = keel::json;
  // Widths must be at least 3: the repeated members overwrite k0 and k(width - 1), and k1 has to
  // keep its 1.
  for (const size_t width : {3u, 16u, 17u, 200000u}) {
    SCOPED_TRACE(width);
    std::string text = "{";
    // Width 3 writes k2, k1, k0, each with a trailing comma that the repeated members then follow.
    for (size_t i = width; i-- > 0;)
      text += fmt::format("\"k{}\":{},", i, i);
    text += "\"k0\":\"last\",\"k" + std::to_string(width - 1) + "\":[true]}";
    const auto parsed = json::parse(text);
    ASSERT_TRUE(parsed) << parsed.error().message();
    ASSERT_EQ(parsed->size(), width);
    EXPECT_EQ(parsed->begin().key(), "k" + std::to_string(width - 1));
    EXPECT_EQ(*parsed->begin(), json::Json::array({true}));
    EXPECT_EQ((--parsed->end()).key(), "k0");
    EXPECT_EQ(parsed->at("k0"), "last");
    EXPECT_EQ(parsed->at("k1"), 1);
  }
}

// What an agent tool's settings file may hold comes back byte for byte after reading and
// printing; plain reading gives numbers as numbers.
TEST(Json, NumbersKeptAsWrittenPrintAsWritten) {
  namespace json = keel::json;
  // The layout has to match that of pretty, with two-space indents and empty containers on one
  // line, because the whole text is compared. In this raw string \n is a two-character JSON
  // escape, not a line break.
  const std::string text = R"({
  "big": 12345678901234567890123,
  "list": [
    1.50,
    1e2,
    -0,
    -0.0,
    2E-7,
    18446744073709551615,
    -9223372036854775808,
    7
  ],
  "nested": {
    "x": 0.1,
    "name": "名\n"
  },
  "empty": {},
  "none": []
})";
  const auto kept = json::parse_keeping_numbers(text);
  ASSERT_TRUE(kept);
  EXPECT_EQ(json::pretty(*kept), text);
  EXPECT_EQ(json::compact(*kept),
            R"({"big":12345678901234567890123,"list":[1.50,1e2,-0,-0.0,2E-7,)"
            R"(18446744073709551615,-9223372036854775808,7],"nested":{"x":0.1,"name":"名\n"},)"
            R"("empty":{},"none":[]})");
  EXPECT_FALSE(kept->at("big").is_number());
  EXPECT_EQ(kept->at("list").at(7), 7);

  const auto plain = json::parse(text);
  ASSERT_TRUE(plain);
  // Twenty-three digits don't fit a 64-bit integer, so plain reading falls back to floating point.
  EXPECT_TRUE(plain->at("big").is_number_float());
  EXPECT_EQ(plain->at("list").at(0), 1.5);
  EXPECT_NE(json::pretty(*plain), text);
}
