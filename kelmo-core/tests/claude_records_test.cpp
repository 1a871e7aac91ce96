/*
 * Checks how one line of a JSONL session log becomes a record, and how that record becomes a
 * prompt, an assistant text or nothing. A line goes through RecordReader and then the text
 * functions, and the prompt table also sends it through a SessionIndex built on a real file, so
 * the two routes must agree. Record fields that hold raw JSON are parsed only by the text
 * functions, which is why a line can be readable and still give no text. The tests share no state;
 * the helpers build a new reader or a new temporary folder on each call.
 */
#include <gtest/gtest.h>

#include "kelmo_core/claude_sessions/index.h"
#include "kelmo_core/claude_sessions/records.h"
#include "kelmo_test/fixture.h"

namespace fs = std::filesystem;
namespace cs = kelmo_core::claude_sessions;

namespace {

// Keeps two failures apart: a line the reader refuses gives the marker text, while a line that
// reads well but holds no human prompt gives nullopt. An expected nullopt therefore also proves
// that the line was readable.
std::optional<std::string> human_of(const std::string& line) {
  cs::RecordReader reader;
  auto r = reader.read(line);
  if (!r)
    return std::string("<unreadable>");
  return cs::human_text(*r);
}

// What the index makes of a one-line log: the text it keeps and whether it counted a prompt.
struct Indexed {
  std::optional<std::string> text;
  bool prompt = false;
  bool operator==(const Indexed&) const = default;
};

// The index scans a folder of project folders, so the line is written to projects/p/s.jsonl.
// Taking begin() relies on refresh() having recorded that one file, even when its line yields no
// text.
Indexed index_one(const std::string& line) {
  kelmo_test::TempDir dir;
  kelmo_test::write_file(dir / "projects" / "p" / "s.jsonl", line + "\n");
  cs::SessionIndex index(dir / "projects");
  index.refresh();
  const cs::FileState& st = index.files.begin()->second;
  Indexed out;
  // Compared with exactly 1, so a line counted twice shows up as false and fails the rows that
  // expect a prompt.
  out.prompt = st.prompts == 1;
  // Messages are grouped by working directory. A later message would overwrite an earlier one
  // here, which is enough for a log of one line.
  for (const auto& [_, acc] : st.dirs)
    for (const auto& m : acc.messages)
      out.text = std::string(m.text());
  return out;
}

// A line with the usual envelope; `type` first or last, to take both the one-pass and the
// second-parse road through the index.
std::string line(const std::string& type, const std::string& member, bool type_last = false,
                 const std::string& extra = "") {
  // `extra` follows the timestamp directly, so it must bring its own leading comma, as in
  // `,"isMeta":true`.
  const std::string env = R"("cwd":"/w","timestamp":"2025-03-04T05:06:07Z")" + extra;
  const std::string t = R"("type":")" + type + "\"";
  return type_last ? "{" + env + "," + member + "," + t + "}"
                   : "{" + t + "," + env + "," + member + "}";
}

} // namespace

TEST(ClaudeRecords, UnixSecs) {
  // The day is checked only against 1 to 31, not against the month, so 31 February runs on three
  // days past the 28th. Hour 25 likewise carries over: midnight of 4 March is 1741046400, and
  // adding 25 * 3600 gives 1741136400, which is 01:00 on 5 March. Fractions of a second are
  // dropped, and a numeric offset is refused even when it is +00:00.
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"2025-03-04T05:06:07Z", 1741064767},
      {"2025-03-04T05:06:07.123456Z", 1741064767},
      {"1970-01-01T00:00:00Z", 0},
      {"0000-03-01T00:00:00Z", -719468LL * 86400},
      {"-001-03-01T00:00:00Z", (-719468LL - 366) * 86400}, // year 0 is a leap year
      {"2025-02-31T00:00:00Z", 1740960000},                // = 3 March
      {"2025-03-04T25:00:00Z", 1741136400},                // hours are not range-checked
      {"2025-03-04T05:06:07+00:00", std::nullopt},
      {"2025-03-04T05:06:07.1+01", std::nullopt},
      {"2025-13-04T05:06:07Z", std::nullopt},
      {"2025-00-04T05:06:07Z", std::nullopt},
      {"2025-03-32T05:06:07Z", std::nullopt},
      {"2025-03-04T05:06Z", std::nullopt},
      {"2025/03/04T05:06:07Z", std::nullopt},
      {"2025-0a-04T05:06:07Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [ts, want] : cases)
    EXPECT_EQ(cs::unix_secs(ts), want) << ts;
}

TEST(ClaudeRecords, ReadsKeysAndRefusesAmbiguousLines) {
  // One reader serves the whole test, so the good line at the end also shows that refused lines do
  // not spoil later reads.
  cs::RecordReader reader;
  auto r = reader.read(
      R"({"type":"user","cwd":"/a\/b\u00e9","gitBranch":"main","timestamp":"T","aiTitle":"t",)"
      R"("isMeta":true,"isSidechain":false,"other":[1,{"x":2}],"message":{"content":"hi"} ,)"
      R"("attachment":null})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, "user");
  EXPECT_EQ(r->cwd, "/a/bé");
  EXPECT_EQ(r->git_branch, "main");
  EXPECT_EQ(r->ai_title, "t");
  EXPECT_FALSE(r->summary);
  EXPECT_TRUE(r->is_meta);
  EXPECT_FALSE(r->is_sidechain);
  // Kept as raw JSON text, cut right after the closing brace: the space before the comma in the
  // input is not part of it.
  EXPECT_EQ(r->message, R"({"content":"hi"})");
  EXPECT_FALSE(r->attachment); // null reads as absent

  const std::vector<std::string> unreadable = {
      R"({"type":"user","cwd":"/a","cwd":"/b"})",     // a read key twice
      R"({"type":"user","message":{},"message":{}})", // also for raw members
      R"({"type":"user","cwd":5})",                   // another type
      R"({"type":"user","isMeta":"yes"})",
      R"({"type":"user","isSidechain":null})", // a flag is never null
      R"({"type":"user"} {"type":"user"})",    // two values
      R"({"type":"user",)",                    // cut off
      R"([{"type":"user"}])",                  // not an object
      "",
      R"({"type":"user","cwd":"\ud800"})", // a lone surrogate is not text
  };
  for (const auto& l : unreadable)
    EXPECT_FALSE(reader.read(l)) << l;
  // Keys that are not read may repeat.
  EXPECT_TRUE(reader.read(R"({"type":"user","uuid":1,"uuid":2})"));
}

// Every case goes through the public functions and through the index, with the line's type
// before and after its message (the index reads the message in the same pass only when the
// type came first).
TEST(ClaudeRecords, PromptsAndAssistantTexts) {
  struct Case {
    std::string type;
    std::string member;
    // Nullopt means that the line must read well and yet give no prompt.
    std::optional<std::string> human;
    std::optional<std::string> assistant;
    std::string extra = "";
  };
  // The rows fix these rules. A tool_result block rules out a prompt even with text after it, an
  // image block is passed over, and an empty first text block is not replaced by the next one. For
  // queued commands an origin outweighs commandMode: "human" is accepted with "bash" and "agent"
  // refused with "prompt". Prompts are trimmed; assistant texts are not, blank ones are dropped
  // and the rest joined by a newline, so " One" and "Two " give " One\nTwo ".
  const std::vector<Case> cases = {
      {"user",
       R"("message":{"role":"user","content":"  \n Fix the parser\n "})",
       "Fix the parser",
       {}},
      {"user",
       R"("message":{"content":[{"type":"tool_result","content":"x"},{"type":"text","text":"hi"}]})",
       {},
       {}},
      {"user",
       R"("message":{"content":[{"type":"text","text":""},{"type":"text","text":"hi"}]})",
       {},
       {}},
      {"user",
       R"("message":{"content":[{"type":"image"},{"type":"text","text":" Look "}]})",
       "Look",
       {}},
      {"user", R"("message":{"content":"<command-name>/clear</command-name>"})", {}, {}},
      {"user", R"("message":{"content":"[Request interrupted by user]"})", {}, {}},
      {"user", R"("message":{"content":"Fix it"})", {}, {}, R"(,"isMeta":true)"},
      {"user", R"("message":{"content":"Fix it"})", {}, {}, R"(,"isSidechain":true)"},
      {"user", R"("message":{"content":"Fix it"})", {}, {}, R"(,"isCompactSummary":true)"},
      {"user", R"("message":{"content":[]})", {}, {}},
      {"user", R"("message":{"content":["text"]})", {}, {}},
      {"user", R"("message":{"content":[{"type":"text","text":null}]})", {}, {}},
      {"user", R"("message":{"content":[{"type":"text","text":"a","text":"b"}]})", {}, {}},
      {"user", R"("message":{"content":"a","content":"b"})", {}, {}},
      {"user", R"("message":{"content":null})", {}, {}},
      {"user", R"("message":"Fix it")", {}, {}},
      {"attachment",
       R"("attachment":{"type":"queued_command","commandMode":"prompt","prompt":" Next step "})",
       "Next step",
       {}},
      {"attachment",
       R"("attachment":{"type":"queued_command","commandMode":"prompt","origin":{"kind":"agent"},"prompt":"x"})",
       {},
       {}},
      {"attachment",
       R"("attachment":{"prompt":[{"type":"text","text":"Go"}],"origin":{"kind":"human"},"commandMode":"bash","type":"queued_command"})",
       "Go",
       {}},
      {"attachment",
       R"("attachment":{"type":"queued_command","commandMode":"bash","prompt":"x"})",
       {},
       {}},
      {"attachment", R"("attachment":{"type":"queued_command","commandMode":"prompt"})", {}, {}},
      {"assistant",
       R"("message":{"content":[{"type":"thinking","thinking":"hm"},{"type":"text","text":"Done."},{"type":"text","text":"  "}]})",
       {},
       "Done."},
      {"assistant",
       R"("message":{"content":[{"type":"text","text":" One"},{"type":"tool_use","input":{}},{"type":"text","text":"Two "}]})",
       {},
       " One\nTwo "},
      {"assistant", R"("message":{"content":"Plain string"})", {}, {}},
      {"assistant",
       R"("message":{"content":[{"type":"text","text":"Aside"}]})",
       {},
       {},
       R"(,"isSidechain":true)"},
      {"summary", R"("summary":"A title")", {}, {}},
  };
  for (const Case& c : cases) {
    for (bool type_last : {false, true}) {
      const std::string l = line(c.type, c.member, type_last, c.extra);
      // Rows with a broken message, such as a repeated "content" key, must give nullopt here and
      // not the marker: repeated keys inside a raw member do not make the line itself unreadable.
      EXPECT_EQ(human_of(l), c.human) << l;
      // No row expects both texts, so the index must hold whichever one is set, and count a prompt
      // only for the human one.
      EXPECT_EQ(index_one(l), (Indexed{c.human ? c.human : c.assistant, c.human.has_value()})) << l;
    }
    cs::RecordReader reader;
    const auto r = reader.read(line(c.type, c.member, false, c.extra));
    ASSERT_TRUE(r);
    // assistant_text gets only the raw message and cannot see the envelope's isSidechain flag, so
    // the sidechain row is left to the index check above.
    if (c.type == "assistant" && !r->is_sidechain) {
      EXPECT_EQ(cs::assistant_text(*r->message), c.assistant) << c.member;
    }
  }
}

// These functions take raw JSON at different depths: prompt_text the content value itself,
// user_prompt the whole message object. The quotes inside the raw literals are thus part of the
// input, and a bare number or a second value after the first gives nullopt.
TEST(ClaudeRecords, RawContentFunctions) {
  EXPECT_EQ(cs::prompt_text(R"("  hi  ")"), "hi");
  EXPECT_EQ(cs::prompt_text(R"([{"type":"text","text":"hi"}])"), "hi");
  EXPECT_EQ(cs::prompt_text("42"), std::nullopt);
  EXPECT_EQ(cs::prompt_text(R"("hi" "there")"), std::nullopt);
  EXPECT_EQ(cs::user_prompt(R"({"content":"\u00e9t\u00e9"})"), "été");
  EXPECT_EQ(cs::queued_prompt("not json"), std::nullopt);
}
