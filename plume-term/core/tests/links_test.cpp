// Links under the pointer, hyperlinks the program attached, and the texts built from user
// input: search terms, trimmed URLs, dropped paths.
#include <gtest/gtest.h>

#include "plume_term/terminal/text.h"
#include "plume_term/vt/links.h"
#include "vt_fixture.h"

namespace {

using namespace plume_term::vt;
using plume_term::terminal::dropped_paths_text;
using plume_term::terminal::escape_regex;
using plume_term::terminal::trim_url;
using vt_test::Vt;

// Wraps uri in an OSC 8 sequence ended by ESC \. An empty uri ends the link, so text after it is
// plain.
std::string osc8(const std::string& params, const std::string& uri) {
  return "\x1b]8;" + params + ";" + uri + "\x1b\\";
}

// Gives "uri line:column-line:column" with both ends inclusive, or "none".
std::string link_text(const std::optional<Link>& link) {
  if (!link)
    return "none";
  return link->uri + " " + std::to_string(link->start.line) + ":" +
         std::to_string(link->start.column) + "-" + std::to_string(link->end.line) + ":" +
         std::to_string(link->end.column);
}

} // namespace

TEST(Hyperlinks, CellsCarryTheProgramsLinkWhateverTheirText) {
  Vt vt(20, 5);
  LinkFinder links;
  vt.feed(osc8("", "http://example.com/") + "click here" + osc8("", "") + " plain");
  // The text is ten cells, so the link ends at column 9; its URI appears nowhere on the screen.
  EXPECT_EQ(link_text(links.link_at(vt.term, 0, 3)), "http://example.com/ 0:0-0:9");
  EXPECT_EQ(link_text(links.link_at(vt.term, 0, 12)), "none");

  // Different ids end a link where the id changes; equal given ids with equal URIs are one
  // link; links without an id printed apart stay apart.
  vt.feed("\r\n" + osc8("id=a", "http://x/") + "AAA" + osc8("id=b", "http://x/") + "BBB" +
          osc8("id=a", "http://x/") + "CC" + osc8("", ""));
  // CC shares the id and URI of AAA, but BBB lies between, so only the adjoining cells are
  // reported.
  EXPECT_EQ(link_text(links.link_at(vt.term, 1, 1)), "http://x/ 1:0-1:2");
  EXPECT_EQ(link_text(links.link_at(vt.term, 1, 4)), "http://x/ 1:3-1:5");
  vt.feed("\r\n" + osc8("", "http://y/") + "DD" + osc8("", "") + osc8("", "http://y/") + "EE" +
          osc8("", ""));
  // DD and EE touch and share a URI, yet without an id each sequence opens a link of its own.
  EXPECT_EQ(link_text(links.link_at(vt.term, 2, 0)), "http://y/ 2:0-2:1");
  vt.feed("\r\n" + osc8("id=a", "http://x/") + "F" + osc8("", ""));
  EXPECT_EQ(link_text(links.link_at(vt.term, 1, 0)), "http://x/ 1:0-1:2");

  // A URI over 8 KiB leaves the cells without a link.
  vt.feed(osc8("", "http://long/" + std::string(9000, 'a')) + "G" + osc8("", ""));
  EXPECT_EQ(link_text(links.link_at(vt.term, 3, 1)), "none");
}

TEST(Hyperlinks, ALongLinkIsCutFourThousandCellsFromThePointer) {
  Vt vt(100, 60);
  LinkFinder links;
  vt.feed(osc8("", "http://long/") + std::string(5000, 'x') + osc8("", ""));
  // 4096 cells after (0, 0) is (40, 96).
  EXPECT_EQ(link_text(links.link_at(vt.term, 0, 0)), "http://long/ 0:0-40:96");
  // The last x is cell 4999; 4096 cells back is 903, or row 9, column 3.
  EXPECT_EQ(link_text(links.link_at(vt.term, 49, 99)), "http://long/ 9:3-49:99");
}

TEST(Hyperlinks, TheTableStaysBoundedAndReusesEntriesNoCellNeeds) {
  Vt vt(10, 2);
  LinkFinder links;
  std::string stream;
  // Each round overwrites the same cell with a new URI, so no cell shows the earlier links and
  // their entries can be reused.
  for (int i = 0; i < 70000; ++i)
    stream += "\r" + osc8("", "http://h/" + std::to_string(i)) + "L" + osc8("", "");
  vt.feed(stream);
  EXPECT_LE(vt.term.hyperlink_count(), kMaxHyperlinks);
  // The last of the 70000 links must still get an entry.
  EXPECT_EQ(link_text(links.link_at(vt.term, 0, 0)), "http://h/69999 0:0-0:0");
}

TEST(Links, UrlsBrokenOverRowsAndFoundByThePattern) {
  Vt vt(30, 12);
  LinkFinder links;
  // A URL printed over three rows with indented continuations, the first two reaching the
  // last column.
  vt.feed("see https://example.com/aaaaaa\r\n"
          "    bbbbbbbbbbbbbbbbbbbbbbbbbb\r\n"
          "    cccc.html.\r\n");
  // The first two rows fill all 30 columns, which lets the indented row below count as a
  // continuation; the final full stop is cut, so the link ends at column 12.
  const std::string whole =
      "https://example.com/aaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbcccc.html 0:4-2:12";
  // Ends and middles of the rows: a hit on any of these cells must give the whole link.
  for (const auto& [row, col] : {std::pair{0, 4}, {0, 29}, {1, 4}, {1, 20}, {2, 6}, {2, 12}})
    EXPECT_EQ(link_text(links.link_at(vt.term, row, col)), whole) << row << ":" << col;
  EXPECT_EQ(link_text(links.link_at(vt.term, 2, 13)), "none"); // the trimmed full stop
  EXPECT_EQ(link_text(links.link_at(vt.term, 0, 1)), "none");

  // A short URL followed by an unrelated indented row.
  vt.feed("go http://a.com/x\r\n    next\r\n");
  // This row stops at column 16, short of the last column, so the indented row below is not
  // joined.
  EXPECT_EQ(link_text(links.link_at(vt.term, 3, 5)), "http://a.com/x 3:3-3:16");
  EXPECT_EQ(link_text(links.link_at(vt.term, 4, 5)), "none");

  // A URL the terminal soft-wrapped, from either row.
  vt.feed("xx https://example.com/path/to/thing ok\r\n");
  // The 33 characters from column 3 run past column 29, leaving six on the next row, columns 0 to
  // 5.
  EXPECT_EQ(link_text(links.link_at(vt.term, 5, 5)), "https://example.com/path/to/thing 5:3-6:5");
  EXPECT_EQ(link_text(links.link_at(vt.term, 6, 2)), "https://example.com/path/to/thing 5:3-6:5");

  vt.feed("mail mailto:dev@example.com\r\nhost example.com\r\n");
  EXPECT_EQ(link_text(links.link_at(vt.term, 7, 8)), "mailto:dev@example.com 7:5-7:26");
  EXPECT_EQ(link_text(links.link_at(vt.term, 8, 8)), "none");
}

TEST(Links, TrailingPunctuationIsNotPartOfTheLink) {
  const struct {
    std::string line;
    // Column under the pointer; in the last case it is the trailing full stop itself, which gives
    // no link.
    size_t column;
    std::string want;
  } cases[] = {
      {"(see http://a.com/b).", 8, "http://a.com/b 0:5-0:18"},
      {"at http://a.com/x_(y), ok", 6, "http://a.com/x_(y) 0:3-0:20"},
      {"'http://a.com/q',", 3, "http://a.com/q 0:1-0:14"},
      {"end http://a.com/.", 17, "none"},
  };
  for (const auto& c : cases) {
    Vt vt(40, 3);
    LinkFinder links;
    vt.feed(c.line);
    EXPECT_EQ(link_text(links.link_at(vt.term, 0, c.column)), c.want) << c.line;
  }
}

TEST(TerminalText, EscapeTrimAndDroppedPaths) {
  // In a raw string \n is a backslash and an n, so the backslash is what gets escaped.
  EXPECT_EQ(escape_regex(R"(a.b+c*d?(e)|[f]{g}^h$i#j&k-l~m\n é)"),
            R"(a\.b\+c\*d\?\(e\)\|\[f\]\{g\}\^h\$i\#j\&k\-l\~m\\n é)");

  const std::pair<std::string, std::string> trims[] = {
      {"http://a/b.", "http://a/b"},     {"http://a/b,\"'", "http://a/b"},
      {"http://a/(b)", "http://a/(b)"},  {"http://a/b)", "http://a/b"},
      {"http://a/b).;)", "http://a/b"},  {"http://a/b?!:", "http://a/b"},
  };
  for (const auto& [in, want] : trims)
    EXPECT_EQ(trim_url(in), want) << in;

  const std::vector<std::filesystem::path> paths{"/tmp/my file.txt", "/tmp/(draft).md",
                                                 "/tmp/café_v1-2.txt"};
  // Each path ends with a space, the last one too, which keeps it apart from what is typed next.
  EXPECT_EQ(dropped_paths_text(paths),
            "/tmp/my\\ file.txt /tmp/\\(draft\\).md /tmp/café_v1-2.txt ");
  // The byte 0xff is not valid UTF-8 and comes out as U+FFFD.
  const std::vector<std::filesystem::path> risky{"/tmp/$HOME;rm *\nx", std::string("/tmp/\xff")};
  EXPECT_EQ(dropped_paths_text(risky), "/tmp/\\$HOME\\;rm\\ \\*\\\nx /tmp/\uFFFD ");
  EXPECT_EQ(dropped_paths_text({}), "");
}
