/*
 * Checks that the JSON reader refuses repeated keys, trailing text and bad UTF-8, and that its
 * typed getters answer only for an exact kind and range. The tests parse a text with js::parse,
 * check the Result, then query the parsed value. A getter refuses with nullopt or a null pointer.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kelmo_core/json_strict.h"

namespace js = kelmo_core::json_strict;

TEST(JsonStrict, RefusesRepeatedKeysAtAnyDepthAndTextAfterTheValue) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", true},
      {" {\"a\":1}\n\t ", true},
      {R"({"a":1,"a":1})", false},
      {R"({"o":{"k":1,"k":2}})", false},
      {R"([{"k":1},{"k":1}])", true}, // the same key in two objects is no repeat
      {R"({"o":{"k":1},"k":{"o":1}})", true},
      {R"({"a":1} x)", false},
      {R"({"a":1}{"a":1})", false},
      {"{\"a\":\"\xff\"}", false}, // not UTF-8
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = js::parse(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
  }
  auto dup = js::parse(R"({"x":{"turns":1,"turns":2}})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().to_string(), "duplicate field `turns`");
}

TEST(JsonStrict, TypedMembersAcceptOnlyTheirKindAndRange) {
  auto doc = js::parse(R"({"zero":0,"max32":4294967295,"over32":4294967296,"neg":-1,
    "float":1.0,"exp":1e3,"text":"7","maxi64":9223372036854775807,
    "over64":9223372036854775808,"mini64":-9223372036854775808,"null":null})");
  ASSERT_TRUE(doc);
  const auto& v = *doc;
  EXPECT_EQ(js::get_u32(v, "zero"), 0u);
  EXPECT_EQ(js::get_u32(v, "max32"), 4294967295u);
  // 4294967296 is one past the 32-bit limit. 1.0 and 1e3 are refused although their values are
  // whole, since the way a number is written decides its kind.
  for (const char* key : {"over32", "neg", "float", "exp", "text", "null", "missing"})
    EXPECT_EQ(js::get_u32(v, key), std::nullopt) << key;

  EXPECT_EQ(js::get_i64(v, "neg"), -1);
  EXPECT_EQ(js::get_i64(v, "maxi64"), INT64_MAX);
  EXPECT_EQ(js::get_i64(v, "mini64"), INT64_MIN);
  // 9223372036854775808 is INT64_MAX + 1, so it must be refused rather than wrap round to a
  // negative number.
  for (const char* key : {"over64", "float", "exp", "text", "missing"})
    EXPECT_EQ(js::get_i64(v, key), std::nullopt) << key;

  ASSERT_NE(js::get_string(v, "text"), nullptr);
  EXPECT_EQ(*js::get_string(v, "text"), "7");
  EXPECT_EQ(js::get_string(v, "zero"), nullptr);
  EXPECT_EQ(js::get_string(nlohmann::ordered_json::array({"text"}), "text"), nullptr);
}

// Past the size where the reader keeps an index of an object's keys, a repeat is still found,
// and the message names the first repeat in the text.
TEST(JsonStrict, FindsTheFirstRepeatedKeyOfAWideObject) {
  std::string wide = "{";
  for (int i = 0; i < 40; ++i)
    wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  const auto unique = js::parse(wide + "\"last\":{\"k1\":1}}");
  ASSERT_TRUE(unique) << unique.error().to_string();
  EXPECT_EQ(unique->size(), 41u);
  // k39 is repeated before k3 is, so it is the one named, although k3 came earlier in the object.
  // In the second tail that first repeat lies in a nested object.
  for (const std::string& tail :
       {std::string("\"k39\":0,\"k3\":0}"), std::string("\"o\":{\"k39\":0,\"k39\":1},\"k3\":0}")}) {
    auto dup = js::parse(wide + tail);
    ASSERT_FALSE(dup) << tail;
    EXPECT_EQ(dup.error().to_string(), "duplicate field `k39`");
  }
}
