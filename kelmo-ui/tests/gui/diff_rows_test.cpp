// The diff pane's row model as tables: the rows `build_rows` gives for the shapes of changes a
// diff holds (context around hunks, gaps of one and of more lines, files without hunks, new,
// binary, expanded and collapsed files, several files), the memo key, the selection's order and
// each row's part of it, the text a copy takes, and the gutter width.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kelmo/i18n.h"
#include "kelmo/views/diff_view.h"
#include "kelmo/views/selectable_line.h"

namespace diff_rows_test {

using kelmo_core::diff::DiffHunk;
using kelmo_core::diff::FileDiff;
using namespace kelmo::views::diff_view;

// `n` old lines "o1" … "on", each ended by a line feed.
std::shared_ptr<const std::string> old_lines(size_t n) {
  std::string text;
  for (size_t i = 1; i <= n; ++i)
    text += fmt::format("o{}\n", i);
  return std::make_shared<const std::string>(std::move(text));
}

// A hunk replacing `removed` old lines from `old_start` with `added` new lines from `new_start`.
DiffHunk hunk(uint32_t old_start, uint32_t new_start, size_t removed, size_t added) {
  // Both starts count the lines before the hunk, so they are zero-based, while the rows show
  // one-based numbers. hunk(8, 8, 1, 1) takes out the ninth old line: its text is "r9" and its row
  // reads "- 9 . r9".
  DiffHunk h{old_start, new_start, {}, {}};
  for (size_t i = 0; i < removed; ++i)
    h.removed.push_back(fmt::format("r{}", old_start + i + 1));
  // Added texts are numbered by the new side and removed ones by the old side, so a row that mixed
  // up the two sides would show a number that does not fit its text.
  for (size_t i = 0; i < added; ++i)
    h.added.push_back(fmt::format("a{}", new_start + i + 1));
  return h;
}

// A null `old` stands for a file with no text to compare, which gives the note row. An empty but
// non-null text with hunks is a new file instead, and the two must not be confused.
FileDiff file(std::string path, std::shared_ptr<const std::string> old,
              std::vector<DiffHunk> hunks) {
  FileDiff f;
  f.path = std::move(path);
  f.old_text = std::move(old);
  // The totals are summed while `hunks` still holds its elements; the move below leaves nothing to
  // count.
  for (const DiffHunk& h : hunks) {
    f.added += uint32_t(h.added.size());
    f.removed += uint32_t(h.removed.size());
  }
  f.hunks = std::move(hunks);
  return f;
}

// One row as a short text: kind letter, old and new numbers ("." when absent), text.
std::string show(const DiffLine& l) {
  auto num = [](const std::optional<uint32_t>& n) { return n ? std::to_string(*n) : "."; };
  // The letter is picked by the numeric value of the row's kind, so this string must keep the
  // order of the enumerators of `DiffLineKind`. A kind inserted in the middle of the enum shifts
  // every letter after it.
  const char* kinds = "GC+-H_SN";
  // A row without numbers and text still gets its separators, so it ends in a blank: a file's
  // closing row reads "S . . ". The expected strings below carry that blank too.
  return fmt::format("{} {} {} {}", kinds[size_t(l.kind)], num(l.old_line), num(l.new_line),
                     l.text);
}

std::vector<std::string> shown(const DiffRows& rows) {
  std::vector<std::string> out;
  for (const DiffLine& l : *rows.lines)
    out.push_back(show(l));
  return out;
}

// The first six characters, "N . . ", are what `show` puts before the text. The language test cuts
// them off with substr(6) to get the bare English note.
const std::string kNote = "N . . No text differences in this file (binary, too large, or renamed)";

struct BuildRows : ::testing::Test {
  // The language outlives a test: one test of this fixture switches to Japanese and does not
  // switch back. Setting English before each test keeps the expected gap and note texts
  // independent of the order they run in.
  void SetUp() override { kelmo::i18n::set_language(kelmo::Lang::En); }
};

TEST_F(BuildRows, ContextGapsAndNotesByTheShapeOfTheChanges) {
  struct Case {
    const char* what;
    std::vector<FileDiff> files;
    PathSet expanded, collapsed;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"no files", {}, {}, {}, {}},
      {"binary file",
       {file("b.png", nullptr, {})},
       {},
       {},
       {"H . . b.png", "_ . . ", kNote, "S . . "}},
      {"new file of five lines",
       {file("n.txt", std::make_shared<const std::string>(), {hunk(0, 0, 0, 5)})},
       {},
       {},
       {"H . . n.txt", "_ . . ", "+ . 1 a1", "+ . 2 a2", "+ . 3 a3", "+ . 4 a4", "+ . 5 a5",
        "S . . "}},
      {"hunks 7 apart: the whole stretch shown",
       {file("f", old_lines(9), {hunk(0, 0, 1, 1), hunk(8, 8, 1, 1)})},
       {},
       {},
       {"H . . f", "_ . . ", "- 1 . r1", "+ . 1 a1", "C 2 2 o2", "C 3 3 o3", "C 4 4 o4", "C 5 5 o5",
        "C 6 6 o6", "C 7 7 o7", "C 8 8 o8", "- 9 . r9", "+ . 9 a9", "S . . "}},
      {"hunks 8 apart: a gap of two",
       {file("f", old_lines(10), {hunk(0, 0, 1, 1), hunk(9, 9, 1, 1)})},
       {},
       {},
       {"H . . f", "_ . . ", "- 1 . r1", "+ . 1 a1", "C 2 2 o2", "C 3 3 o3", "C 4 4 o4",
        "G . . ⋯ 2 unchanged lines", "C 7 7 o7", "C 8 8 o8", "C 9 9 o9", "- 10 . r10", "+ . 10 a10",
        "S . . "}},
      {"first hunk after one line: the line shown",
       {file("f", old_lines(2), {hunk(1, 1, 1, 0)})},
       {},
       {},
       {"H . . f", "_ . . ", "C 1 1 o1", "- 2 . r2", "S . . "}},
      {"first hunk after five lines: a gap of two, three lines",
       {file("f", old_lines(6), {hunk(5, 5, 0, 1)})},
       {},
       {},
       {"H . . f", "_ . . ", "G . . ⋯ 2 unchanged lines", "C 3 3 o3", "C 4 4 o4", "C 5 5 o5",
        "+ . 6 a6", "C 6 7 o6", "S . . "}},
      {"tail of three and a gap after the last hunk; numbers follow the new side",
       {file("f", old_lines(8), {hunk(0, 0, 0, 2)})},
       {},
       {},
       {"H . . f", "_ . . ", "+ . 1 a1", "+ . 2 a2", "C 1 3 o1", "C 2 4 o2", "C 3 5 o3",
        "G . . ⋯ 5 unchanged lines", "S . . "}},
      {"tail of four: all shown rather than a gap of one",
       {file("f", old_lines(5), {hunk(0, 0, 1, 0)})},
       {},
       {},
       {"H . . f", "_ . . ", "- 1 . r1", "C 2 1 o2", "C 3 2 o3", "C 4 3 o4", "C 5 4 o5", "S . . "}},
      {"no hunks, ten lines: one gap",
       {file("f", old_lines(10), {})},
       {},
       {},
       {"H . . f", "_ . . ", "G . . ⋯ 10 unchanged lines", "S . . "}},
      {"no hunks, one line: the line",
       {file("f", old_lines(1), {})},
       {},
       {},
       {"H . . f", "_ . . ", "C 1 1 o1", "S . . "}},
      {"no hunks, empty old text: the note",
       {file("f", std::make_shared<const std::string>(), {})},
       {},
       {},
       {"H . . f", "_ . . ", kNote, "S . . "}},
      {"expanded: every line, no gap",
       {file("f", old_lines(9), {hunk(4, 4, 1, 1)})},
       {"f"},
       {},
       {"H . . f", "_ . . ", "C 1 1 o1", "C 2 2 o2", "C 3 3 o3", "C 4 4 o4", "- 5 . r5", "+ . 5 a5",
        "C 6 6 o6", "C 7 7 o7", "C 8 8 o8", "C 9 9 o9", "S . . "}},
      {"collapsed: header only",
       {file("f", old_lines(9), {hunk(4, 4, 1, 1)})},
       {},
       {"f"},
       {"H . . f", "_ . . ", "S . . "}},
      {"carriage returns dropped, no line after the final line feed",
       {file("f", std::make_shared<const std::string>("x\r\ny\r\n"), {hunk(1, 1, 1, 1)})},
       {},
       {},
       {"H . . f", "_ . . ", "C 1 1 x", "- 2 . r2", "+ . 2 a2", "S . . "}},
      {"two files: one separator between, one after",
       {file("a", old_lines(1), {hunk(0, 0, 1, 1)}), file("b", nullptr, {})},
       {},
       {},
       {"H . . a", "_ . . ", "- 1 . r1", "+ . 1 a1", "S . . ", "H . . b", "_ . . ", kNote,
        "S . . "}},
  };
  // The comparison takes the whole list, so a missing, additional or misplaced row fails as well
  // as a wrong one.
  for (const Case& c : cases)
    EXPECT_EQ(shown(build_rows(c.files, c.expanded, c.collapsed)), c.want) << c.what;
}

TEST_F(BuildRows, FileStartsSummariesAndTheLargestNumber) {
  // Three files with different fates: "a" has a hunk and a long tail, "bin" has no text, and "c"
  // will be collapsed, so that its contents must not reach the row count or the largest number.
  const std::vector<FileDiff> files = {file("a", old_lines(12), {hunk(0, 0, 1, 2)}),
                                       file("bin", nullptr, {}),
                                       file("c", old_lines(30), {hunk(20, 20, 1, 0)})};
  const DiffRows rows = build_rows(files, {}, {"c"});
  // a: header, gap row, -1 +2, three context lines, a gap; then the separator.
  EXPECT_EQ(*rows.file_starts, (std::vector<size_t>{0, 10, 14}));
  // The summaries are made from the files and not from the rows: collapsed "c" still reports its
  // one removed line. The last field is false for "bin", whose old text is null.
  EXPECT_EQ(*rows.files,
            (std::vector<FileSummary>{{"a", 2, 1, true}, {"bin", 0, 0, false}, {"c", 0, 1, true}}));
  EXPECT_EQ(rows.max_line, 5u); // "c" is collapsed: its line 21 is not shown
  EXPECT_EQ(rows.file_of_row(0), 0u);
  // A separator belongs to the file above it: row 9 is still "a", and row 10 is the header of
  // "bin".
  EXPECT_EQ(rows.file_of_row(9), 0u);
  EXPECT_EQ(rows.file_of_row(10), 1u);
  EXPECT_EQ(rows.file_of_row(rows.size() - 1), 2u);
  // A copy shares the arrays.
  const DiffRows copy = rows;
  // Comparing the pointers shows that the copy took over the same array; comparing contents would
  // also pass for a deep copy.
  EXPECT_EQ(copy.lines.get(), rows.lines.get());
}

TEST_F(BuildRows, GapAndNoteTextsFollowTheLanguage) {
  // The switch comes after SetUp and before the rows are built, because the gap and note texts are
  // stored in the rows at that time.
  kelmo::i18n::set_language(kelmo::Lang::Ja);
  const DiffRows rows = build_rows(
      std::vector<FileDiff>{file("f", old_lines(4), {}), file("g", nullptr, {})}, {}, {});
  // Row 2 is the first after the header and its gap row. Four lines without a hunk have no context
  // to show, so all of them go into one gap.
  EXPECT_EQ((*rows.lines)[2].text, "⋯ 変更のない 4 行");
  // "f" takes rows 0 to 3, and "g" adds a header and a gap row, which puts its note at row 6. The
  // test asks only for a text other than the English one; the kind checked next proves it is the
  // note.
  EXPECT_NE((*rows.lines)[6].text, kNote.substr(6));
  EXPECT_EQ((*rows.lines)[6].kind, DiffLineKind::Notice);
}

TEST(DiffMemoKey, SameFilesMeansSamePathsAndTheSameBuffers) {
  auto text = std::make_shared<const std::string>("x\n");
  const std::vector<FileDiff> files = {file("a", text, {}), file("b", nullptr, {})};
  const std::vector<FileKey> key = key_of(files);
  std::vector<FileDiff> equal_text = files;
  // The characters are the same, but the allocation is new. The key compares addresses and not
  // text, so this counts as a change.
  equal_text[0].old_text = std::make_shared<const std::string>("x\n");
  std::vector<FileDiff> renamed = files;
  renamed[1].path = "c";
  // A shorter list whose remaining entry matches must still differ, so the number of files is part
  // of the comparison.
  std::vector<FileDiff> fewer = {files[0]};
  EXPECT_TRUE(same_files(key, files));
  EXPECT_FALSE(same_files(key, equal_text)) << "equal text in another buffer";
  EXPECT_FALSE(same_files(key, renamed));
  EXPECT_FALSE(same_files(key, fewer));
  // The key keeps the buffer alive, so its address cannot come back for another text.
  std::weak_ptr<const std::string> watch;
  std::vector<FileKey> kept;
  {
    const std::vector<FileDiff> gone = {file("t", std::make_shared<const std::string>("y"), {})};
    // A weak pointer does not keep the buffer alive. When `gone` is destroyed at the end of the
    // block, only the key in `kept` can still own the text.
    watch = gone[0].old_text;
    kept = key_of(gone);
  }
  EXPECT_FALSE(watch.expired());
}

TEST(DiffSelection, OrderAndEachRowsPart) {
  const SelPos a{3, 2}, b{5, 4};
  EXPECT_FALSE(ordered(a, std::nullopt));
  EXPECT_FALSE(ordered(std::nullopt, b));
  // A drag may go up or down. Both orders have to give the same range, with the earlier position
  // as its start.
  const auto down = ordered(a, b), up = ordered(b, a);
  ASSERT_TRUE(down && up);
  EXPECT_EQ(down->start, up->start);
  EXPECT_EQ(down->end, up->end);
  struct Case {
    std::optional<SelRange> range;
    size_t row, len;
    std::optional<RowSelection> want;
  };
  // The flag in a row's part says that the selection goes on into the next row. For the range (3,
  // 2) to (5, 4), row 3 has 2 to its end with true, row 4 is whole with true, and row 5 has 0 to 4
  // with false. A start past the text is pulled back to its length and the flag stays, while a
  // part that is empty on the last row gives no value.
  const std::vector<Case> cases = {
      {down, 2, 10, std::nullopt},
      {down, 3, 10, RowSelection{2, 10, true}},
      {down, 4, 0, RowSelection{0, 0, true}}, // an empty row inside still reaches the edge
      {down, 5, 10, RowSelection{0, 4, false}},
      {down, 5, 3, RowSelection{0, 3, false}}, // an end past the text ends at its length
      {down, 6, 10, std::nullopt},
      {SelRange{{3, 8}, {5, 0}}, 3, 4, RowSelection{4, 4, true}},
      {SelRange{{3, 8}, {5, 0}}, 5, 4, std::nullopt}, // nothing of the last row
      {SelRange{{3, 1}, {3, 1}}, 3, 4, std::nullopt},
      {std::nullopt, 3, 4, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(row_selection(c.range, c.row, c.len), c.want) << c.row << " " << c.len;
}

TEST_F(BuildRows, ACopyTakesOnlyCodeLinesClampedToTheRows) {
  // Rows: 0 header a, 1 gap row, 2 "-1 r1", 3 "+1 a1", 4 "C o2", 5 separator, 6 header b,
  // 7 gap row, 8 "+1 日本語", 9 separator.
  FileDiff b = file("b", std::make_shared<const std::string>(), {});
  // Written out because `hunk` makes only ASCII texts. Each of the three characters takes three
  // bytes in UTF-8, so row 8 is nine bytes long and a cut may fall only at 0, 3, 6 or 9.
  b.hunks = {DiffHunk{0, 0, {}, {"日本語"}}};
  const DiffRows rows =
      build_rows(std::vector<FileDiff>{file("a", old_lines(2), {hunk(0, 0, 1, 1)}), b}, {}, {});
  // The cases address rows by number, so the layout has to hold before any of them means
  // something.
  ASSERT_EQ(rows.size(), 10u);
  struct Case {
    const char* what;
    SelRange range;
    std::string want;
  };
  // Offsets are bytes. (2, 1) to (3, 1) takes "1" from "r1" and "a" from "a1", joined by a line
  // feed. Rows that hold no code add neither text nor an empty line, so (4, 1) to (8, 3) gives "2"
  // and "日" on adjacent lines. A start past a short line still gives its empty piece, hence the
  // leading line feed in "\na1". A row past the end becomes the last one, the separator at row 9,
  // which has no code.
  const std::vector<Case> cases = {
      {"middle of removed to middle of added", {{2, 1}, {3, 1}}, "1\na"},
      {"across header, gap row and separator", {{4, 1}, {8, 3}}, "2\n日"},
      {"only header and spacer rows", {{5, 0}, {7, 0}}, ""},
      {"start beyond a short line: an empty piece", {{2, 9}, {3, 2}}, "\na1"},
      {"end inside a character runs to the text's end", {{8, 0}, {8, 4}}, "日本語"},
      {"start inside a character moves to the next one", {{8, 1}, {8, 9}}, "本語"},
      {"rows past the end are clamped", {{8, 3}, {40, 2}}, "本語"},
      {"both rows past the end: the last row", {{30, 0}, {40, 2}}, ""},
      {"one row, both cuts", {{4, 0}, {4, 1}}, "o"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(selected_text(rows, c.range), c.want) << c.what;
  // Rows built by default leave no last row to clamp to, so this case has to be settled before any
  // row is looked up.
  EXPECT_EQ(selected_text(DiffRows{}, {{0, 0}, {3, 3}}), "");
}

TEST(DiffGutter, SevenAndAHalfPixelsADigitAndEight) {
  // Zero counts as one digit: 1 × 7.5 + 8 = 15.5. The width grows only when the number gains a
  // digit, so 0 to 9 share one width and 10 moves on to 23.
  EXPECT_FLOAT_EQ(gutter_width(0), 15.5f);
  EXPECT_FLOAT_EQ(gutter_width(9), 15.5f);
  EXPECT_FLOAT_EQ(gutter_width(10), 23.0f);
  EXPECT_FLOAT_EQ(gutter_width(999), 30.5f);
  EXPECT_FLOAT_EQ(gutter_width(1000), 38.0f);
  EXPECT_FLOAT_EQ(gutter_width(99999), 45.5f);
}

} // namespace diff_rows_test

namespace diff_rows_test {

using kelmo::views::selectable_line::DisplayText;

TEST(DiffLineText, ControlsAndBadBytesAreDrawnVisiblyAndOffsetsMapBack) {
  struct Case {
    const char* what;
    std::string text;
    size_t max_chars;
    std::string shown;
    std::vector<std::pair<size_t, size_t>> to_display; // text offset -> shown offset
    std::vector<std::pair<size_t, size_t>> to_text;    // shown offset -> text offset
  };
  // An offset inside a replaced character goes to its nearer end. In "a\tb\tc" the first tab
  // covers shown offsets 1 to 4, so 2 maps back to 1, before the tab, and 3 maps to 2, after it.
  // The picture of a control character and U+FFFD take three bytes each for a single byte of text,
  // which moves the later offsets by two for each of them.
  const std::vector<Case> cases = {
      {"plain text is itself", "日本 x", 99, "日本 x", {{3, 3}, {7, 7}}, {{6, 6}, {7, 7}}},
      {"a tab runs to the next stop of four",
       "a\tb\tc",
       99,
       "a   b   c",
       {{1, 1}, {2, 4}, {3, 5}, {4, 8}},
       {{2, 1}, {3, 2}, {4, 2}, {8, 4}, {9, 5}}},
      {"NUL, a control and DEL as their pictures",
       std::string("x\0y\x1b\x7f", 5),
       99,
       "x\u2400y\u241b\u2421",
       {{1, 1}, {2, 4}, {3, 5}, {4, 8}, {5, 11}},
       {{2, 1}, {3, 2}, {4, 2}, {11, 5}}},
      {"bytes that are not UTF-8 as U+FFFD",
       "a\xff\xc3(",
       99,
       "a\uFFFD\uFFFD(",
       {{3, 7}},
       {{4, 2}, {7, 3}, {8, 4}}},
      {"a long line keeps only what can be seen",
       std::string(1 << 20, 'x'),
       5,
       "xxxxx",
       {{3, 3}, {900000, 5}},
       {{5, 5}}},
  };
  for (const Case& c : cases) {
    const DisplayText d(c.text, c.max_chars);
    EXPECT_EQ(d.text(), c.shown) << c.what;
    // The two directions are checked apart, as one does not simply undo the other: several shown
    // offsets can lead to one text offset, and text offsets beyond the kept part all end at the
    // shown end, as 900000 does at 5.
    for (auto [from, to] : c.to_display)
      EXPECT_EQ(d.to_display(from), to) << c.what << " text " << from;
    for (auto [from, to] : c.to_text)
      EXPECT_EQ(d.to_text(from), to) << c.what << " shown " << from;
  }
}

TEST(DiffLineText, PressesAndDragsMoveTheSelection) {
  namespace sl = kelmo::views::selectable_line;
  // Both positions start without a value, the state before any press.
  std::optional<SelPos> anchor, head;
  sl::press(anchor, head, {3, 2}, true); // shift without an anchor: both there
  EXPECT_EQ(anchor, (SelPos{3, 2}));
  EXPECT_EQ(head, (SelPos{3, 2}));
  // The result tells whether the head moved, so a drag that stays at the same position returns
  // false.
  EXPECT_FALSE(sl::drag(anchor, head, {3, 2}));
  EXPECT_TRUE(sl::drag(anchor, head, {5, 4}));
  EXPECT_EQ(head, (SelPos{5, 4}));
  sl::press(anchor, head, {7, 0}, true); // shift with an anchor: the head alone
  EXPECT_EQ(anchor, (SelPos{3, 2}));
  EXPECT_EQ(head, (SelPos{7, 0}));
  // A press without shift drops the old selection: anchor and head meet at the new position, which
  // selects nothing.
  sl::press(anchor, head, {1, 1}, false);
  EXPECT_EQ(anchor, (SelPos{1, 1}));
  EXPECT_EQ(head, (SelPos{1, 1}));
  std::optional<SelPos> none, moved;
  EXPECT_FALSE(sl::drag(none, moved, {2, 2})); // no anchor: a drag changes nothing
  EXPECT_FALSE(moved);
}

} // namespace diff_rows_test
