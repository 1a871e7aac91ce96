/*
 * Checks the path from an agent's session log to terminal text. A log line is parsed into a block,
 * `apply` folds blocks into a vector of chat entries, and `to_ansi` draws the entries with
 * colours; `clean` is checked separately as a text filter. The first tests take these stages alone
 * with small tables, the later ones load whole Claude Code and Codex logs through
 * `load_transcript` and compare the drawing with golden files. The golden files are found through
 * KELMO_TEST_SOURCE_DIR, which must be set. Within a test the entries pile up, so an index depends
 * on the calls before it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "keel/text.h"
#include "kelmo_core/claude_sessions/transcript.h"
#include "kelmo_core/transcript_blocks.h"
#include "kelmo_test/fixture.h"

namespace fs = std::filesystem;
namespace tr = kelmo_core::transcript;
namespace cs = kelmo_core::claude_sessions;
using keel::json::Json;
using tr::ToolStatus;

namespace {

// `n` counts copies, not bytes: repeat("é", 601) is 601 characters but 1202 bytes, which the
// truncation checks rely on.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out += s;
  return out;
}

// A Claude Code log line of `type` whose message content is `content`.
std::string line_of(const std::string& type, Json content, Json extra = Json::object()) {
  Json v = {{"type", type}, {"message", {{"role", type}, {"content", std::move(content)}}}};
  // The extra keys land at the top level, beside `type` and `message`, where flags such as
  // `isSidechain` belong. A key that is already there is replaced.
  for (auto& [k, x] : extra.items())
    v[k] = x;
  // `dump` without an indent escapes line feeds inside strings, so a content of several lines
  // still makes a single log line.
  return v.dump();
}

std::string describe(const std::optional<tr::Block>& b) {
  if (!b)
    return "none";
  if (const auto* t = std::get_if<tr::TextBlock>(&*b))
    return "text:" + t->text;
  if (const auto* u = std::get_if<tr::ToolUseBlock>(&*b))
    return "use:" + u->id + "/" + u->name + "/" + u->input.dump();
  // The last alternative is taken without a test: `std::get` throws if a new kind of block is
  // added and not handled above.
  const auto& r = std::get<tr::ToolResultBlock>(*b);
  return "result:" + r.tool_use_id + "/" + r.content + (r.error ? "/error" : "");
}

// Both `at` and `std::get` throw on a wrong index or kind, so a shifted entry fails the test
// instead of reading garbage. The reference points into the vector and dies when a later `apply`
// makes it grow, which is why the tests fetch entries again after adding more.
const tr::ToolEntry& tool_at(const std::vector<tr::ChatEntry>& entries, size_t i) {
  return std::get<tr::ToolEntry>(entries.at(i));
}

// KELMO_TEST_SOURCE_DIR has to be set before this is called, since a std::string cannot be built
// from the null pointer `getenv` gives for an unset variable.
std::string golden_path(const std::string& name) {
  return std::string(std::getenv("KELMO_TEST_SOURCE_DIR")) + "/tests/data/transcript/" + name;
}

// Compares with the golden file; KELMO_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = golden_path(name);
  // Only the presence of the variable counts, so KELMO_UPDATE_GOLDEN=0 rewrites too. Such a run
  // returns before the comparison and proves nothing about the output; the changed files have to
  // be read as a diff.
  if (std::getenv("KELMO_UPDATE_GOLDEN")) {
    kelmo_test::write_file(path, actual);
    return;
  }
  EXPECT_EQ(kelmo_test::read_file(path), actual) << "golden file " << path;
}

} // namespace

// The rows pin which block wins and how loose fields are read. Thinking, blank text and a user's
// own text are passed over, but a text that is kept keeps its outer spaces. In a result, text
// parts are joined by a line feed and an image is left out. `is_error` must be the boolean true:
// "yes" does not count.
TEST(TranscriptParseLine, GivesTheFirstBlockThatMatters) {
  const Json thinking = {{"type", "thinking"}, {"thinking", "hmm"}};
  const Json use = {{"type", "tool_use"}, {"id", "t1"}, {"name", "Bash"}, {"input", {{"command", "ls"}}}};
  const struct {
    std::string line;
    std::string want;
  } cases[] = {
      {"not json", "none"},
      {R"({"type":"assistant","message":{"content":"a string"}})", "none"},
      {R"({"type":"assistant"})", "none"},
      {line_of("system", Json::array({{{"type", "text"}, {"text", "x"}}})), "none"},
      {line_of("assistant", Json::array({{{"type", "text"}, {"text", "  \n"}}, use})),
       R"(use:t1/Bash/{"command":"ls"})"},
      {line_of("assistant", Json::array({thinking, {{"type", "text"}, {"text", " Hi \n"}}})),
       "text: Hi \n"},
      {line_of("assistant", Json::array({{{"type", "tool_use"}, {"id", 7}}})), "use://null"},
      {"  " + line_of("user", Json::array({{{"type", "text"}, {"text", "x"}},
                                           {{"type", "tool_result"},
                                            {"tool_use_id", "t1"},
                                            {"content", "out"},
                                            {"is_error", true}}})) + " \n",
       "result:t1/out/error"},
      {line_of("user", Json::array({{{"type", "tool_result"},
                                     {"tool_use_id", "t2"},
                                     {"content", Json::array({{{"type", "text"}, {"text", "a"}},
                                                              {{"type", "image"}},
                                                              {{"type", "text"}, {"text", "b"}}})},
                                     {"is_error", "yes"}}})),
       "result:t2/a\nb"},
      {line_of("user", Json::array({{{"type", "tool_result"}, {"content", 3}}})), "result:/"},
      {line_of("user", Json::array({{{"type", "text"}, {"text", "prompt"}}})), "none"},
  };
  for (const auto& c : cases) {
    // The line is printed on failure because the rows have no names.
    EXPECT_EQ(describe(tr::parse_line(c.line)), c.want) << c.line;
    // The same line with its keys read already.
    const Json value = Json::parse(c.line, nullptr, false);
    // `message_block` needs a type and a message to be called with, so the rows "not json" and the
    // one without `message` stop here. Parsing with exceptions off gives a discarded value for bad
    // JSON, which `is_object` rejects.
    if (!value.is_object() || !value.contains("message") || !value.contains("type") ||
        !value.at("type").is_string())
      continue;
    // The message goes in as JSON text, not as a parsed value, and must lead to the same block as
    // the whole line did.
    EXPECT_EQ(describe(tr::message_block(value.at("type").get<std::string>(),
                                         value.at("message").dump())),
              c.want)
        << c.line;
  }
}

TEST(TranscriptApply, TextsMergeToolsCompleteAndEditsGiveHunks) {
  std::vector<tr::ChatEntry> entries;
  const fs::path folder = "/work/repo";
  // The return value tells whether the entries changed; an unmatched result further down gives
  // false.
  EXPECT_TRUE(tr::apply(entries, tr::TextBlock{"one"}, folder));
  EXPECT_TRUE(tr::apply(entries, tr::TextBlock{"two"}, folder));
  // The size is asserted, not expected, because the next line indexes the vector.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::get<tr::AssistantEntry>(entries[0]).text, "one\ntwo");

  // A Write of a new three-line file, inside the folder.
  tr::apply(entries,
            tr::ToolUseBlock{"w", "Write", {{"file_path", "/work/repo/src/a.txt"}, {"content", "a\nb\nc\n"}}},
            folder);
  // This reference is good only until the next `apply` adds an entry, so all checks on it come
  // before that.
  const auto& write = tool_at(entries, 1);
  // The summary and `file` both show the path relative to the folder: /work/repo/src/a.txt becomes
  // src/a.txt.
  EXPECT_EQ(write.input, "编辑 src/a.txt");
  EXPECT_EQ(write.file, "src/a.txt");
  EXPECT_EQ(write.result, ToolStatus::Pending);
  ASSERT_EQ(write.hunks.size(), 1u);
  // The line feed that ends "a\nb\nc\n" closes the third line and does not open an empty fourth
  // one.
  EXPECT_EQ(write.hunks[0].added, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(write.hunks[0].removed.empty());

  // A text after a tool call starts a new entry.
  tr::apply(entries, tr::TextBlock{"three"}, folder);
  EXPECT_EQ(std::get<tr::AssistantEntry>(entries.at(2)).text, "three");

  // The second edit is too big to diff; only the first one's hunks stay.
  const std::string big_old = repeat("x\n", 20000), big_new = repeat("y\n", 20000);
  tr::apply(entries,
            tr::ToolUseBlock{"m", "MultiEdit",
                             {{"file_path", "/elsewhere/b.txt"},
                              {"edits", Json::array({{{"old_string", "p\n"}, {"new_string", "q\n"}},
                                                     {{"old_string", big_old}, {"new_string", big_new}}})}}},
            folder);
  const auto& multi = tool_at(entries, 3);
  // /elsewhere/b.txt lies outside the folder, so there is no relative path to give, yet its hunks
  // are still built.
  EXPECT_EQ(multi.file, std::nullopt);
  ASSERT_EQ(multi.hunks.size(), 1u);
  EXPECT_EQ(multi.hunks[0].removed, std::vector<std::string>{"p"});
  EXPECT_EQ(multi.hunks[0].added, std::vector<std::string>{"q"});

  // A path equal to the folder, and inputs without texts, give no file and no hunks.
  tr::apply(entries, tr::ToolUseBlock{"e", "Edit", {{"file_path", "/work/repo/"}}}, folder);
  // The trailing slash must not turn the folder itself into a file with an empty name.
  EXPECT_EQ(tool_at(entries, 4).file, std::nullopt);
  EXPECT_TRUE(tool_at(entries, 4).hunks.empty());

  // Results: an unknown id changes nothing; 601 characters keep 600 and the cut mark; an
  // error marks the call failed and keeps its hunks.
  const auto before = entries;
  EXPECT_FALSE(tr::apply(entries, tr::ToolResultBlock{"nobody", "x", false}, folder));
  EXPECT_EQ(entries, before);
  const std::string long_output = repeat("é", 601);
  EXPECT_TRUE(tr::apply(entries, tr::ToolResultBlock{"w", long_output, false}, folder));
  // The limit counts characters, not bytes: 600 two-byte characters stay, and the 601st gives way
  // to the mark. A limit in bytes would keep just 300.
  EXPECT_EQ(tool_at(entries, 1).output, repeat("é", 600) + "…(输出已截断)");
  EXPECT_EQ(tool_at(entries, 1).result, ToolStatus::Ok);
  tr::apply(entries, tr::ToolResultBlock{"m", "no match", true}, folder);
  // The result finds its call by id, not by position: "m" is entry 3 although entry 4 came later.
  EXPECT_EQ(tool_at(entries, 3).result, ToolStatus::Failed);
  EXPECT_EQ(tool_at(entries, 3).output, "no match");
  EXPECT_EQ(tool_at(entries, 3).hunks.size(), 1u);
}

TEST(TranscriptClean, DropsControlsAndEscapeSequencesButKeepsTabsAndLineFeeds) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"\x1b[31mred\x1b[0m\tok\r\n\x07", "red\tok\n"},
      {"a\x1b]0;title\x07" "b", "a0;titleb"}, // ESC and one character go; the rest is text
      {"a\x1b[", "a"},                         // an unfinished sequence goes to the end
      {"end\x1b", "end"},
      {"\u0085c1\u009b\x7f", "c1"},
      {"日本\x1b[1;2Hok", "日本ok"},
      {"bad \xff byte", "bad \uFFFD byte"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tr::clean(c.in), c.want) << c.in;
}

namespace {

// The character-by-character reading of what `clean` keeps, to compare the fast one with.
std::string clean_by_characters(std::string_view input) {
  // Bad bytes are replaced first, so all positions below refer to the repaired text and not to the
  // input.
  const std::string s = keel::text::utf8_lossy(input);
  std::string out;
  size_t i = 0, len = 1;
  while (i < s.size()) {
    // `decode_at` reports the character's length in bytes through `len`, and `i` has to move by it
    // before anything else is decoded.
    const char32_t c = keel::text::decode_at(s, i, &len);
    i += len;
    if (c == 0x1B) {
      if (i >= s.size())
        break;
      // Whatever follows ESC is swallowed whole, even a line feed or a character of several bytes.
      const char32_t next = keel::text::decode_at(s, i, &len);
      i += len;
      // `next` never changes in here, so the condition on it works as an `if`, and the loop ends
      // at a final character or at the end of the text. In "\x1b[1;2H" it passes 1 (49), ; (59)
      // and 2 (50) and stops after H (72).
      while (next == U'[' && i < s.size()) {
        const char32_t f = keel::text::decode_at(s, i, &len);
        i += len;
        if (f >= 64 && f <= 126)
          break;
      }
    } else if ((c >= 32 && (c < 127 || c > 159)) || c == U'\t' || c == U'\n') {
      // Kept are tab, line feed and all from 32 up except 127 to 159. U+009F (159) therefore goes
      // and U+00A0 (160) stays.
      keel::text::append_utf8(out, c);
    }
  }
  return out;
}

} // namespace

TEST(TranscriptClean, KeepsWhatAReadingCharacterByCharacterKeeps) {
  // The pieces sit on the borders of the rules: controls next to kept characters, parts of escape
  // sequences, and cut UTF-8 such as the first two of the three bytes of 日. No piece starts with a
  // continuation byte, so a cut character is never completed by its neighbour.
  const std::string_view pieces[] = {"a",    "m",    "[",      "\x1b",     "\t",     "\n",     "\r",
                                     "\x07", "\x7f", "\u0080", "\u009f",   "\u00a0", "\u00c2", "日",
                                     "😀",    "\xff", "\xc2",   "\xe6\x97", ";",      "0"};
  // The seed is fixed and the generator's output is set by the C++ standard, so a failure comes
  // back on the next run. A standard distribution in place of `%` could differ between libraries.
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string in;
    // From 0 to 23 pieces, so the empty string is tried as well.
    const size_t n = rng() % 24;
    for (size_t k = 0; k < n; ++k)
      in += pieces[rng() % std::size(pieces)];
    ASSERT_EQ(tr::clean(in), clean_by_characters(in)) << testing::PrintToString(in);
  }
}

TEST(TranscriptToAnsi, CutsLongBodiesAndMarksCallsWithoutResult) {
  const auto render = [](tr::ChatEntry e) { return tr::to_ansi({std::move(e)}); };

  tr::ToolEntry diff_call{.id = "d", .name = "Edit", .input = "编辑 a", .result = ToolStatus::Ok};
  kelmo_core::diff::DiffHunk hunk;
  // 25 removed and 25 added lines make 50. The first 40 are drawn, all the removed ones and new0
  // to new14, and the other 10 are only counted.
  for (int i = 0; i < 25; ++i) {
    hunk.removed.push_back("old" + std::to_string(i));
    hunk.added.push_back("new" + std::to_string(i));
  }
  diff_call.hunks = {hunk};
  diff_call.output = "not shown";
  const std::string diff_text = render(diff_call);
  // A call with hunks shows its diff in place of its output.
  EXPECT_EQ(diff_text.find("not shown"), std::string::npos);
  EXPECT_NE(diff_text.find("\x1b[2m… 还有 10 行\x1b[0m\r\n"), std::string::npos);
  EXPECT_NE(diff_text.find("     \x1b[32m+ new14\x1b[0m\r\n"), std::string::npos);
  EXPECT_EQ(diff_text.find("new15"), std::string::npos);

  tr::ToolEntry out_call{.id = "o", .name = "Bash", .input = "$ seq 9", .result = ToolStatus::Failed};
  out_call.output = "1\n2\n3\n4\n5\n6\n7\n8\n9\n";
  // Plain output is cut sooner than a diff: 6 of the 9 lines are drawn and 3 counted, and the
  // final line feed adds no tenth. The corner sign stands before the first line only; the rest are
  // indented to match.
  EXPECT_EQ(render(out_call), "\x1b[31m⏺\x1b[0m \x1b[1m$ seq 9\x1b[0m\r\n"
                              "  ⎿  \x1b[2m1\x1b[0m\r\n"
                              "     \x1b[2m2\x1b[0m\r\n"
                              "     \x1b[2m3\x1b[0m\r\n"
                              "     \x1b[2m4\x1b[0m\r\n"
                              "     \x1b[2m5\x1b[0m\r\n"
                              "     \x1b[2m6\x1b[0m\r\n"
                              "     \x1b[2m… 还有 3 行\x1b[0m\r\n"
                              "\r\n");

  tr::ToolEntry missing{.id = "m", .name = "Bash", .input = "$ sleep", .result = ToolStatus::Missing};
  EXPECT_EQ(render(missing), "\x1b[2m⏺\x1b[0m \x1b[1m$ sleep\x1b[0m\r\n"
                             "  ⎿  \x1b[2m(没有结果:会话在它执行时结束了)\x1b[0m\r\n\r\n");
  // Output of nothing but white space draws no body at all, not even the corner sign.
  tr::ToolEntry quiet{.id = "q", .name = "Bash", .input = "$ true", .output = " \n", .result = ToolStatus::Ok};
  EXPECT_EQ(render(quiet), "\x1b[32m⏺\x1b[0m \x1b[1m$ true\x1b[0m\r\n\r\n");

  // Bold is closed and opened again around each line, so no style runs across a line break.
  EXPECT_EQ(render(tr::UserEntry{"fix it\nplease"}),
            "\x1b[1m❯\x1b[0m \x1b[1mfix it\x1b[0m\r\n  \x1b[1mplease\x1b[0m\r\n\r\n");
  EXPECT_EQ(render(tr::NoteEntry{"note\n"}), "\x1b[2m※\x1b[0m \x1b[2mnote\x1b[0m\r\n\r\n");
  // An empty text still gives the blank line that ends an entry.
  EXPECT_EQ(render(tr::AssistantEntry{""}), "\r\n");
}

TEST(LoadTranscript, ClaudeCodeLog) {
  kelmo_test::TempDir dir;
  const std::string cwd = "/home/dev/proj";
  // `load_transcript` is given only the file, so the folder that shortens paths to src/lib.rs has
  // to come from this key on the lines.
  const Json at = {{"cwd", cwd}};
  const auto tool_use = [&](const std::string& id, const std::string& name, Json input) {
    return line_of("assistant", Json::array({{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}}}), at);
  };
  const auto result = [&](const std::string& id, Json content, bool error = false) {
    return line_of("user", Json::array({{{"type", "tool_result"}, {"tool_use_id", id}, {"content", content}, {"is_error", error}}}), at);
  };
  // 18 lines become 10 entries: the 5 results go into their calls, and the side chain, the meta
  // line and the broken JSON line leave nothing.
  std::vector<std::string> lines = {
      line_of("user", "Rename the \x1b[31mhelper\x1b[0m\nand run the tests", at),
      line_of("assistant", Json::array({{{"type", "thinking"}, {"thinking", "plan"}},
                                        {{"type", "text"}, {"text", "I'll look first."}}}), at),
      tool_use("e1", "Edit", {{"file_path", cwd + "/src/lib.rs"}, {"old_string", "fn helper() {}\n"}, {"new_string", "fn assist() {}\n"}}),
      result("e1", "edited"),
      tool_use("w1", "Write", {{"file_path", cwd + "/NOTES.md"}, {"content", "one\ntwo\n"}}),
      result("w1", Json::array({{{"type", "text"}, {"text", "written"}}})),
      tool_use("m1", "MultiEdit", {{"file_path", "/tmp/other.txt"}, {"edits", Json::array({{{"old_string", "a\n"}, {"new_string", "b\n"}}, {{"old_string", "c\n"}, {"new_string", ""}}})}}),
      result("m1", "String not found", true),
      R"({"type":"user","isCompactSummary":true,"message":{"role":"user","content":"This session is being continued"}})",
      tool_use("b1", "Bash", {{"command", "cargo test"}}),
      result("b1", "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9"),
      line_of("assistant", Json::array({{{"type", "tool_use"}, {"id", "s1"}, {"name", "Bash"}, {"input", {{"command", "side"}}}}}), {{"cwd", cwd}, {"isSidechain", true}}),
      tool_use("r1", "Read", {{"file_path", cwd + "/big.txt"}}),
      result("r1", repeat("x", 601)),
      line_of("user", "<command-name>/clear</command-name>", {{"isMeta", true}}),
      "{not json",
      line_of("assistant", Json::array({{{"type", "text"}, {"text", "Done."}}}), at),
      tool_use("g1", "Grep", {{"pattern", "TODO"}}),
  };
  std::string log;
  for (const auto& l : lines)
    log += l + "\n";
  // The final Grep call must be read although no line feed closes it.
  log.pop_back(); // the last line has no line feed
  kelmo_test::write_file(dir / "session.jsonl", log);

  auto loaded = cs::load_transcript(dir / "session.jsonl");
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  const auto& e = *loaded;
  ASSERT_EQ(e.size(), 10u);
  // Loading keeps the escape sequences of a prompt as they were logged.
  EXPECT_EQ(std::get<tr::UserEntry>(e[0]).text, "Rename the \x1b[31mhelper\x1b[0m\nand run the tests");
  EXPECT_EQ(std::get<tr::AssistantEntry>(e[1]).text, "I'll look first.");
  EXPECT_EQ(tool_at(e, 2).file, "src/lib.rs");
  EXPECT_EQ(tool_at(e, 2).result, ToolStatus::Ok);
  EXPECT_EQ(tool_at(e, 3).hunks.size(), 1u);
  EXPECT_EQ(tool_at(e, 3).output, "written");
  EXPECT_EQ(tool_at(e, 4).result, ToolStatus::Failed);
  EXPECT_EQ(tool_at(e, 4).file, std::nullopt);
  // The compaction summary itself is not shown; a fixed note takes its place.
  EXPECT_EQ(std::get<tr::NoteEntry>(e[5]).text, "上下文已压缩,以下接着之前的对话");
  EXPECT_EQ(tool_at(e, 6).input, "$ cargo test");
  EXPECT_EQ(tool_at(e, 7).output, repeat("x", 600) + "…(输出已截断)");
  EXPECT_EQ(std::get<tr::AssistantEntry>(e[8]).text, "Done.");
  EXPECT_EQ(tool_at(e, 9).input, "搜索 TODO");
  // `apply` leaves a call Pending; once the whole log is read, a call that never got a result is
  // Missing.
  EXPECT_EQ(tool_at(e, 9).result, ToolStatus::Missing);
  expect_golden("claude.ansi", tr::to_ansi(e));
}

// A log with every shape of line the reader meets (keys in another order, odd elements, keys
// given twice, escapes, controls, surrogates, a bad byte, a cut last line): what the replay
// shows of it must not change.
TEST(LoadTranscript, EveryShapeOfLineRendersAsTheGoldenReplay) {
  auto loaded = cs::load_transcript(golden_path("replay.jsonl"));
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  // Update mode rewrites replay.ansi only; replay.jsonl is purely input.
  expect_golden("replay.ansi", tr::to_ansi(*loaded));
}

TEST(TranscriptToAnsi, ShowsEveryToolSummaryThroughTheDetailFunction) {
  auto loaded = cs::load_transcript(golden_path("replay.jsonl"));
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  const auto detail = [](std::string_view d) { return "<" + std::string(d) + ">"; };
  // The summaries are changed in a copy because the untouched entries are drawn too, with `detail`
  // passed in.
  std::vector<tr::ChatEntry> mapped = *loaded;
  size_t tools = 0;
  for (auto& entry : mapped)
    if (auto* call = std::get_if<tr::ToolEntry>(&entry)) {
      call->input = detail(call->input);
      ++tools;
    }
  // Without enough tool calls in the log both drawings would agree for lack of anything to map.
  ASSERT_GT(tools, 5u);
  EXPECT_EQ(tr::to_ansi(*loaded, detail), tr::to_ansi(mapped));
}

TEST(LoadTranscript, CodexRolloutOutsideTheCodexFolder) {
  kelmo_test::TempDir dir;
  const auto item = [](const std::string& type, Json payload) {
    return Json{{"timestamp", "2026-01-02T03:04:05.000Z"}, {"type", type}, {"payload", payload}}.dump();
  };
  // The path lies under the folder of the later `turn_context`, not that of `session_meta`, so
  // getting src/new.rs below proves that the later one wins.
  const std::string patch = "*** Begin Patch\n*** Add File: /home/dev/proj/src/new.rs\n+fn main() {}\n*** End Patch\n";
  std::vector<std::string> lines = {
      item("session_meta", {{"id", "abc"}, {"cwd", "/home/dev/first"}}),
      item("turn_context", {{"cwd", "/home/dev/proj"}}),
      item("event_msg", {{"type", "user_message"}, {"message", "  list the files  \n"}}),
      item("event_msg", {{"type", "agent_message"}, {"message", "Looking."}}),
      item("event_msg", {{"type", "agent_message"}, {"message", "Listing now."}}),
      item("response_item", {{"type", "function_call"}, {"name", "shell"}, {"call_id", "c1"},
                             {"arguments", Json{{"command", Json::array({"bash", "-lc", "ls -la"})}}.dump()}}),
      item("response_item", {{"type", "function_call_output"}, {"call_id", "c1"},
                             {"output", "Exit code: 0\nWall time: 0.1 seconds\nOutput:\nREADME.md\nsrc\n"}}),
      item("response_item", {{"type", "function_call"}, {"name", "exec_command"}, {"call_id", "c2"},
                             {"arguments", R"({"cmd":"cargo build"})"}}),
      item("response_item", {{"type", "function_call_output"}, {"call_id", "c2"},
                             {"output", "Chunk ID: 1\nProcess exited with code 101\nOutput:\nerror[E0425]"}}),
      item("response_item", {{"type", "custom_tool_call"}, {"name", "apply_patch"}, {"call_id", "c3"}, {"input", patch}}),
      item("response_item", {{"type", "custom_tool_call_output"}, {"call_id", "c3"},
                             {"output", "a\nb\nc\nd\nExit code: 1\n"}}),
      item("response_item", {{"type", "function_call"}, {"name", "shell"}, {"call_id", "c4"},
                             {"arguments", R"({"command":["cat","log.txt"]})"}}),
      item("response_item", {{"type", "function_call_output"}, {"call_id", "c4"},
                             {"output", "Output:\n" + repeat("0123456789", 100)}}),
      item("response_item", {{"type", "function_call_output"}, {"call_id", "nobody"}, {"output", "lost"}}),
      item("event_msg", {{"type", "agent_message"}, {"message", "Built with one error."}}),
      item("response_item", {{"type", "function_call"}, {"name", "shell"}, {"call_id", "c5"},
                             {"arguments", "not json"}}),
  };
  std::string log;
  for (const auto& l : lines)
    log += l + "\r\n";
  // The line of invalid UTF-8 ends the reading: the entries before it are kept, and the message
  // after it must not appear among the 8.
  log += "\xff\xfe not utf-8\n" + item("event_msg", {{"type", "user_message"}, {"message", "after the bad line"}}) + "\n";
  // The "rollout-" name selects the Codex reader, since the temporary folder gives no hint of the
  // format.
  const fs::path file = dir / "rollout-2026-01-02T03-04-05-abc.jsonl";
  kelmo_test::write_file(file, log);

  auto loaded = cs::load_transcript(file);
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  const auto& e = *loaded;
  ASSERT_EQ(e.size(), 8u);
  EXPECT_EQ(std::get<tr::UserEntry>(e[0]).text, "list the files");
  // Consecutive agent messages merge just as Claude Code texts do.
  EXPECT_EQ(std::get<tr::AssistantEntry>(e[1]).text, "Looking.\nListing now.");
  EXPECT_EQ(tool_at(e, 2).name, "Bash");
  EXPECT_EQ(tool_at(e, 2).input, "$ bash -lc ls -la");
  EXPECT_EQ(tool_at(e, 2).result, ToolStatus::Ok);
  // The header up to and including "Output:" is dropped; its exit code has already set the status.
  // Code 101 in the next call makes that one Failed.
  EXPECT_EQ(tool_at(e, 2).output, "README.md\nsrc\n");
  EXPECT_EQ(tool_at(e, 3).input, "$ cargo build");
  EXPECT_EQ(tool_at(e, 3).result, ToolStatus::Failed);
  EXPECT_EQ(tool_at(e, 4).name, "apply_patch");
  EXPECT_EQ(tool_at(e, 4).file, "src/new.rs");
  EXPECT_TRUE(tool_at(e, 4).hunks.empty());
  EXPECT_EQ(tool_at(e, 4).result, ToolStatus::Ok); // the exit line on line 5 is not read
  // Codex output is also cut at 600 characters, 60 copies of ten, but here without a cut mark.
  EXPECT_EQ(tool_at(e, 5).output, repeat("0123456789", 60));
  EXPECT_EQ(std::get<tr::AssistantEntry>(e[6]).text, "Built with one error.");
  // Arguments that are not JSON do not lose the call; it gets a general summary instead of a
  // command.
  EXPECT_EQ(tool_at(e, 7).input, "执行命令");
  EXPECT_EQ(tool_at(e, 7).result, ToolStatus::Missing);
  expect_golden("codex.ansi", tr::to_ansi(e));
}

TEST(LoadTranscript, FilesThatCannotBeReadGiveTheSystemError) {
  kelmo_test::TempDir dir;
  auto missing = cs::load_transcript(dir / "gone.jsonl");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().to_string().find("No such file or directory"), std::string::npos);
  // A Codex log that cannot even be opened is still an error; the leniency below covers only
  // reading that fails after opening.
  EXPECT_FALSE(cs::load_transcript(dir / "rollout-gone.jsonl"));

  // A folder opens but cannot be read: an error for a Claude Code log, the (empty) entries
  // so far for a Codex one.
  fs::create_directories(dir / "folder.jsonl");
  // The two folders differ in name alone, so the different outcomes come from the reader that the
  // name selects.
  fs::create_directories(dir / "rollout-folder.jsonl");
  auto claude = cs::load_transcript(dir / "folder.jsonl");
  ASSERT_FALSE(claude);
  EXPECT_NE(claude.error().to_string().find("Is a directory"), std::string::npos);
  auto codex = cs::load_transcript(dir / "rollout-folder.jsonl");
  ASSERT_TRUE(codex);
  EXPECT_TRUE(codex->empty());
}
