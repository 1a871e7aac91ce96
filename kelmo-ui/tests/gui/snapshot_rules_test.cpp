// The turn timeline's rules without a window: the display texts of a recorded turn, the rows of
// the turn list with their session separators and counts, and the reply box's height.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kelmo/i18n.h"
#include "kelmo/views/snapshot.h"
#include "kit_scene.h"

namespace snapshot_rules_test {

namespace snap = kelmo::views::snapshot;
using kelmo_net::ledger::Turn;

// One row of a text table: `in` goes to the function under test, its result must equal `out` byte
// for byte, and `name` is printed with a failure to tell which row it was.
struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};

class SnapshotRules : public ::testing::Test {
protected:
  // The fixture is built anew for each test, so the language is set before each body runs; the
  // expected texts below are the English ones.
  Language en_{kelmo::Lang::En};
};

TEST_F(SnapshotRules, DisplayPromptCleansNotificationsTagsAndImageMarkers) {
  // Tags are cut only when the trimmed text begins with one, which is why "word <tag> later" stays
  // whole. Cutting counts depth: in "<a<b>c>d" the depth goes 1, 2, 1, 0, and only "d" is left. An
  // image marker goes without the spaces around it, so "one [Image #1] two" keeps two spaces. A
  // notification is reduced to its label and, if not blank, its summary.
  const std::vector<TextCase> cases = {
      {"trimmed", "  word \n", "word"},
      {"empty", "", ""},
      {"blank", " \t\n ", ""},
      {"unicode white space", "\u3000全角\u00a0", "全角"},
      {"task with summary",
       "<task-notification>\n<task-id>7</task-id><summary> two words </summary>"
       "</task-notification> and more",
       "Background task finished: two words"},
      {"task without summary", "<task-notification><status>done</status>",
       "Background task finished"},
      {"task with empty summary", "<task-notification><summary>  </summary>",
       "Background task finished"},
      {"task summary never closed", "<task-notification><summary>half", "Background task finished"},
      {"the task tag alone", "<task-notification>", "Background task finished"},
      {"a shorter tag is only a tag", "<task-notif>", ""},
      {"leading tag block", "<context>word</context> second", "word second"},
      {"nested brackets go with their tag", "<a<b>c>d", "d"},
      {"an unmatched < drops the rest", "<x>kept <open to the end", "kept"},
      {"a > outside a tag stays", "<b>a</b> > c", "a > c"},
      {"tags after a word stay", "word <tag> later", "word <tag> later"},
      {"two image markers", "one [Image #1] two [Image #2] three", "one  two  three"},
      {"an open image marker takes the rest", "look [Image #3 and", "look"},
      {"only an image marker", " [Image #12] ", ""},
      {"tags, then a marker", "<ide>x</ide>fix [Image #1] it", "xfix  it"},
      {"invalid UTF-8 is replaced", "a\xff b", "a\xEF\xBF\xBD b"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(snap::display_prompt(c.in), c.out) << c.name;

  // This comes after the English table because labels made from here on are Chinese; the summary
  // itself passes through untranslated.
  Language zh(kelmo::Lang::Zh);
  EXPECT_EQ(snap::display_prompt("<task-notification><summary>构建</summary>"),
            "后台任务结束:构建");
}

TEST_F(SnapshotRules, FirstLineAndStripMarkdown) {
  // The first line with something on it wins, trimmed at both ends, which also takes the \r of a
  // Windows line break. A lone lead byte such as \xc3 comes out as the three bytes of U+FFFD.
  const std::vector<TextCase> first = {
      {"after blank lines", "\n\n  word  \r\nmore\n", "word"},
      {"all blank", "  \n\t\r\n", ""},
      {"empty", "", ""},
      {"one line", "only", "only"},
      {"invalid UTF-8", "\n\xc3", "\xEF\xBF\xBD"},
  };
  for (const TextCase& c : first)
    EXPECT_EQ(snap::first_line(c.in), c.out) << c.name;

  // Leading # marks are dropped before the line's indentation is, so "   # word" loses its spaces
  // but keeps its #. Markers go in pairs: of three stars two are removed and one stays. White
  // space at a line's end is kept, while the \r and the final line break are not.
  const std::vector<TextCase> stripped = {
      {"heading and bold", "## **word**", "word"},
      {"code and underscores", "`code` and __bold__", "code and bold"},
      {"# after spaces stays", "   # word", "# word"},
      {"heading without space", "#heading", "heading"},
      {"single markers stay", "* item\n> quote\n_one_ *two*", "* item\n> quote\n_one_ *two*"},
      {"line breaks", "a\r\n  b\n", "a\nb"},
      {"three stars leave one", "***x***", "*x*"},
      {"trailing white space stays", "x  ", "x  "},
      {"empty", "", ""},
      {"blank lines stay", "a\n\nb", "a\n\nb"},
  };
  for (const TextCase& c : stripped)
    EXPECT_EQ(snap::strip_markdown(c.in), c.out) << c.name;
}

Turn turn(std::string session, std::string prompt, std::string checkpoint,
          std::vector<std::string> files) {
  // Fields not named here keep their defaults, so a row rule that reads another field of Turn
  // needs it added to this helper.
  return Turn{.session = std::move(session),
              .prompt = std::move(prompt),
              .checkpoint = std::move(checkpoint),
              .files = std::move(files)};
}

TEST_F(SnapshotRules, TurnRowsFilterTitleAndSeparate) {
  // The order matters: the rows are checked by position, and each separator depends on the session
  // of the row before.
  const std::vector<Turn> turns = {
      turn("s2", "quiet", "", {"x.txt"}),
      turn("s1", "<ide>only a tag</ide>", "c1", {"src/deep/a.rs", "b.rs"}),
      turn("s1", "  \n fix the bug\nsecond line", "c2", {"README"}),
      turn("s3", "[Image #1]", "c3", {}),
  };
  EXPECT_EQ(snap::changed_turns(turns), 3u);

  // The checkpoint decides who is shown, not the files: "quiet" has a file but no checkpoint and
  // is hidden, while the s3 turn has a checkpoint but no files and stays.
  const std::vector<size_t> shown = snap::shown_turns(turns, false);
  // Fatal on a mismatch, since rows[0] to rows[2] are read below.
  ASSERT_EQ(shown.size(), 3u);
  std::vector<snap::TurnRow> rows;
  // `i` is a position in `shown`, but the selected 2 is a position in `turns`: shown is {1, 2, 3},
  // so it is rows[1] that comes out selected.
  for (size_t i = 0; i < shown.size(); ++i)
    rows.push_back(snap::turn_row(turns, shown, i, 2));
  EXPECT_EQ(rows[0].index, 1u);
  EXPECT_EQ(rows[0].title, "only a tag");
  EXPECT_EQ(rows[0].first_file, "a.rs");
  EXPECT_EQ(snap::files_line(rows[0]), "2 files · a.rs and more");
  EXPECT_EQ(rows[1].title, "fix the bug");
  EXPECT_TRUE(rows[1].selected);
  EXPECT_FALSE(rows[0].selected);
  EXPECT_EQ(snap::files_line(rows[1]), "1 file · README");
  // The prompt is only an image marker, so nothing is left of it and a placeholder takes its
  // place.
  EXPECT_EQ(rows[2].title, "(no prompt text)");
  EXPECT_EQ(snap::files_line(rows[2]), "· no files changed");
  // The first row follows a hidden turn of another session: no line above it.
  EXPECT_FALSE(rows[0].starts_session);
  EXPECT_FALSE(rows[1].starts_session);
  EXPECT_TRUE(rows[2].starts_session);

  const std::vector<size_t> all = snap::shown_turns(turns, true);
  ASSERT_EQ(all.size(), 4u);
  const snap::TurnRow quiet = snap::turn_row(turns, all, 0, std::nullopt);
  EXPECT_EQ(quiet.title, "quiet");
  EXPECT_FALSE(quiet.selected);
  EXPECT_EQ(snap::files_line(quiet), "1 file · x.txt"); // files without a checkpoint count
  // The same turn had no separator above; now the s2 turn is shown before it, so its session
  // starts here.
  EXPECT_TRUE(snap::turn_row(turns, all, 1, std::nullopt).starts_session);
}

TEST_F(SnapshotRules, LongRepliesAndTheReplyBox) {
  // Three runs of 50, one of 47 and three line breaks make 200 characters on four lines, inside
  // both limits.
  const std::string four_lines = std::string(50, 'a') + "\n" + std::string(50, 'b') + "\n" +
                                 std::string(50, 'c') + "\n" + std::string(47, 'd');
  EXPECT_EQ(four_lines.size(), 200u);
  EXPECT_FALSE(snap::is_long_reply(four_lines));
  // 241 characters, one over the limit of 240, still on four lines.
  EXPECT_TRUE(snap::is_long_reply(four_lines + std::string(41, 'e')));
  // Only nine characters, but a fifth line is enough to make a reply long.
  EXPECT_TRUE(snap::is_long_reply("1\n2\n3\n4\n5"));
  std::string cjk;
  for (int i = 0; i < 240; ++i)
    cjk += "字"; // 720 bytes, 240 characters
  // Exactly at the limit when counted in characters; counted in bytes it would be long.
  EXPECT_FALSE(snap::is_long_reply(cjk));

  struct Case {
    bool long_reply;
    float progress, measured;
    std::optional<float> height;
    bool scrolls, clips;
  };
  // A long reply's height runs from 80 to its measured height, held between 80 and 320, as
  // progress goes from 0 to 1: at 0.5 with 600 measured it is 80 + 240 * 0.5 = 200. Progress above
  // 1 counts as 1. The box scrolls only when fully open with more than 320 to show, and clips
  // otherwise. A short reply gets no height at all.
  const std::vector<Case> cases = {
      {false, 0.0f, 50.0f, std::nullopt, false, false},
      {true, 0.0f, 150.0f, 80.0f, false, true},
      {true, 1.0f, 150.0f, 150.0f, false, true},
      {true, 1.0f, 600.0f, 320.0f, true, false},
      {true, 0.5f, 600.0f, 200.0f, false, true},
      {true, 0.999f, 600.0f, 319.76f, false, true},
      {true, 1.0f, 0.0f, 80.0f, false, true},
      {true, 1.5f, 150.0f, 150.0f, false, true},
  };
  for (const Case& c : cases) {
    const snap::ReplyBox box = snap::reply_box(c.long_reply, c.progress, c.measured);
    // Fatal on a mismatch, because the next check reads both heights once the expected one is set.
    ASSERT_EQ(box.height.has_value(), c.height.has_value()) << c.progress << " " << c.measured;
    if (c.height) {
      EXPECT_NEAR(*box.height, *c.height, 0.01f) << c.progress << " " << c.measured;
    }
    EXPECT_EQ(box.scrolls, c.scrolls) << c.progress << " " << c.measured;
    EXPECT_EQ(box.clips, c.clips) << c.progress << " " << c.measured;
  }
}

} // namespace snapshot_rules_test
