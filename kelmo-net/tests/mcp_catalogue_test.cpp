// The tool list and the instructions the server gives agents, in both agent languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "agent_language.h"
#include "keel/text.h"
#include "mcp_fixture.h"

namespace {

using mcp_test::Json;
namespace mcp = kelmo_net::mcp;

// Checks the tool list and the instruction text in two ways: by exact size in each language, and
// by structure. Each test builds an AgentLanguage first and then calls mcp::tools() or
// mcp::instructions(), because the language in effect at that call selects the text. This list
// fixes the order of the tools and supplies the trace label for loops that walk the list by index.
// A reworded text needs a new number in the length table, while a new tool or argument needs a row
// there and an entry in the schema table too.
const std::vector<std::string> kNames = {"who_is_working", "who_touches",  "project_deps",
                                         "history",        "recall",       "ask",
                                         "tell",           "read_message", "wait_reply"};

// The byte length of every text in UTF-8, Chinese and English: a changed character, quote
// or dash shows here.
TEST(McpCatalogue, EveryTextHasItsExactLength) {
  // One row for each tool and one for each argument, 9 + 16 = 25 in all. The sizes are bytes, not
  // characters, so a Chinese character that takes three bytes in UTF-8 adds 3 to zh.
  const struct {
    const char* tool;
    const char* arg; // nullptr: the tool's own description
    size_t zh, en;
  } lengths[] = {
      {"who_is_working", nullptr, 183, 214},
      {"who_is_working", "project", 45, 46},
      {"who_touches", nullptr, 198, 219},
      {"who_touches", "path", 49, 64},
      {"project_deps", nullptr, 139, 187},
      {"project_deps", "project", 55, 61},
      {"history", nullptr, 193, 215},
      {"history", "worktree", 82, 87},
      {"history", "limit", 22, 23},
      {"recall", nullptr, 243, 273},
      {"recall", "query", 22, 25},
      {"recall", "limit", 22, 23},
      {"ask", nullptr, 273, 306},
      {"ask", "worktree", 70, 66},
      {"ask", "question", 34, 33},
      {"ask", "model", 73, 89},
      {"tell", nullptr, 387, 448},
      {"tell", "to", 190, 239},
      {"tell", "message", 64, 85},
      {"tell", "reply_to", 118, 122},
      {"read_message", nullptr, 239, 296},
      {"read_message", "id", 35, 32},
      {"wait_reply", nullptr, 384, 462},
      {"wait_reply", "to", 66, 71},
      {"wait_reply", "minutes", 37, 38},
  };
  // The list is fetched again for each language, after the language object exists; a list built
  // before it would hold the texts of another language.
  for (bool english : {false, true}) {
    AgentLanguage language(english);
    const Json list = mcp::tools();
    size_t described_args = 0;
    for (const Json& tool : list)
      described_args += tool["inputSchema"]["properties"].size();
    // Catches an argument or tool added without a row in the table. The lookups below work only
    // from the rows, so they would never notice it.
    EXPECT_EQ(described_args + list.size(), std::size(lengths));
    for (const auto& l : lengths) {
      // Names the failing row and language, for example "history limit zh".
      SCOPED_TRACE(std::string(l.tool) + " " + (l.arg ? l.arg : "") + (english ? " en" : " zh"));
      const auto tool = std::find_if(list.begin(), list.end(),
                                     [&](const Json& t) { return t["name"] == l.tool; });
      // Stops the test here because the next statement dereferences the iterator.
      ASSERT_NE(tool, list.end());
      const Json& text = l.arg ? (*tool)["inputSchema"]["properties"][l.arg]["description"]
                               : (*tool)["description"];
      ASSERT_TRUE(text.is_string());
      EXPECT_EQ(text.get<std::string>().size(), english ? l.en : l.zh);
    }
    // The instructions belong to no tool, so their two sizes stand outside the table.
    EXPECT_EQ(mcp::instructions().size(), english ? 403u : 330u);
  }
}

TEST(McpCatalogue, NineToolsInOrderWithTheirSchemas) {
  AgentLanguage english(true);
  const Json list = mcp::tools();
  // An assertion rather than an expectation, because the loop below uses the same index for the
  // list, kNames and schemas.
  ASSERT_EQ(list.size(), kNames.size());
  // Matched to kNames by position: schemas[3] describes history, with worktree before limit.
  const struct {
    std::vector<std::pair<std::string, std::string>> args; // name, type, in order
    // With nullopt the "required" key must be absent altogether; an empty array would fail the key
    // comparison below.
    std::optional<std::vector<std::string>> required;
  } schemas[] = {
      {{{"project", "string"}}, std::nullopt},
      {{{"path", "string"}}, std::vector<std::string>{"path"}},
      {{{"project", "string"}}, std::nullopt},
      {{{"worktree", "string"}, {"limit", "integer"}}, std::nullopt},
      {{{"query", "string"}, {"limit", "integer"}}, std::vector<std::string>{"query"}},
      {{{"worktree", "string"}, {"question", "string"}, {"model", "string"}},
       std::vector<std::string>{"worktree", "question"}},
      {{{"to", "string"}, {"message", "string"}, {"reply_to", "string"}},
       std::vector<std::string>{"to", "message"}},
      {{{"id", "string"}}, std::vector<std::string>{"id"}},
      {{{"to", "string"}, {"minutes", "number"}}, std::vector<std::string>{"to"}},
  };
  // Gives the keys in the order the object iterates them, so the comparisons below check order as
  // well as presence.
  const auto keys = [](const Json& object) {
    std::vector<std::string> k;
    for (const auto& [key, value] : object.items())
      k.push_back(key);
    return k;
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& tool = list[i];
    SCOPED_TRACE(kNames[i]);
    EXPECT_EQ(tool["name"], kNames[i]);
    // The whole key list is compared, so an extra, missing or moved member fails.
    EXPECT_EQ(keys(tool), (std::vector<std::string>{"name", "description", "inputSchema"}));
    const Json& schema = tool["inputSchema"];
    EXPECT_EQ(schema["type"], "object");
    const std::vector<std::string> schema_keys =
        schemas[i].required ? std::vector<std::string>{"type", "properties", "required"}
                            : std::vector<std::string>{"type", "properties"};
    EXPECT_EQ(keys(schema), schema_keys);
    std::vector<std::pair<std::string, std::string>> args;
    for (const auto& [name, arg] : schema["properties"].items()) {
      EXPECT_EQ(keys(arg), (std::vector<std::string>{"type", "description"}));
      // Collects name and type pairs in schema order, to be compared with the table in one step.
      args.emplace_back(name, arg["type"]);
    }
    EXPECT_EQ(args, schemas[i].args);
    // The value is read only where the table expects one; for the other tools the key list above
    // has already shown it to be absent.
    if (schemas[i].required) {
      EXPECT_EQ(schema["required"].get<std::vector<std::string>>(), *schemas[i].required);
    }
  }
}

// True when the text holds a CJK ideograph or CJK punctuation.
bool has_cjk(const std::string& s) {
  // decode_at sets len to the bytes taken by the character at i, and the loop steps by that, so
  // decoding starts on a character boundary each time.
  for (size_t i = 0, len = 0; i < s.size(); i += len) {
    const char32_t c = keel::text::decode_at(s, i, &len);
    // The second range holds the fullwidth forms, such as the colon U+FF1A used in Chinese text. A
    // dash such as U+2014 is in neither range, so English text may contain it.
    if ((c >= 0x3000 && c <= 0x9fff) || (c >= 0xff00 && c <= 0xffef))
      return true;
  }
  return false;
}

TEST(McpCatalogue, LanguageChangesDescriptionsOnly) {
  // Declared outside the blocks so that both lists outlive the language object they were made
  // under and can be compared afterwards.
  Json zh, en;
  {
    AgentLanguage chinese(false);
    zh = mcp::tools();
    EXPECT_TRUE(has_cjk(std::string(mcp::instructions())));
  }
  {
    AgentLanguage english(true);
    en = mcp::tools();
    // Searches the serialized list as a whole, so argument descriptions are covered along with
    // those of the tools.
    EXPECT_FALSE(has_cjk(keel::json::compact(en)));
    EXPECT_FALSE(has_cjk(std::string(mcp::instructions())));
  }
  ASSERT_EQ(zh.size(), en.size());
  for (size_t i = 0; i < zh.size(); ++i) {
    SCOPED_TRACE(kNames[i]);
    EXPECT_TRUE(has_cjk(zh[i]["description"].get<std::string>()));
    // Everything but the descriptions is the same in both languages.
    Json a = zh[i], b = en[i];
    // Blanks the descriptions in the copies a and b, leaving only what must not depend on the
    // language: names, types, required lists and key order.
    for (Json* t : {&a, &b}) {
      (*t)["description"] = "";
      for (auto& [name, arg] : (*t)["inputSchema"]["properties"].items())
        arg["description"] = "";
    }
    EXPECT_EQ(keel::json::compact(a), keel::json::compact(b));
  }
}

} // namespace
