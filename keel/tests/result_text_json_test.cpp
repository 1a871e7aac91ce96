#include <gtest/gtest.h>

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
  return parse_positive(v).context("读取 配置");
}
} // namespace

TEST(Result, ContextChainPrintsOutermostFirst) {
  auto r = outer(-1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "读取 配置: not positive: -1");
  EXPECT_EQ(r.error().message(), "读取 配置");
  EXPECT_EQ(r.error().root_message(), "not positive: -1");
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
    EXPECT_EQ(keel::text::is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Text, TrimAndLines) {
  using keel::text::lines;
  using keel::text::trim;
  EXPECT_EQ(trim(" \t\n x y \r\n"), "x y");
  EXPECT_EQ(trim("\u3000全角\u00A0"), "全角");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(lines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_EQ(lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_TRUE(lines("").empty());
}

TEST(Json, PrettyKeepsOrderAndReplacesBadUtf8) {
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
