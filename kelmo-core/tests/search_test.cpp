// Find in files through a streaming git grep, on repositories made by the tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <stop_token>
#include <thread>
#include <tuple>

#include "kelmo_core/search.h"
#include "kelmo_test/processes.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
using namespace kelmo_core::search;
using kelmo_test::git;
using kelmo_test::write_file;
using Ranges = std::vector<std::pair<size_t, size_t>>;

namespace {

// A small worktree with the things that trip a reader: an untracked file, a binary file,
// a non-ASCII and a spaced path, CRLF lines, mixed case and words glued by "_".
struct Corpus {
  kelmo_test::TempDir tmp;
  fs::path dir = tmp / "repo";

  Corpus() {
    // Runs before the first git command so that it applies to all of them.
    kelmo_test::isolate_git();
    kelmo_test::init_repo(dir);
    write_file(dir / "src/main.c", "int foo(void);\nint main() { return foo(); }\n");
    write_file(dir / "src/lib.c", "/* FOO is foo_bar's friend */\nstatic int Foo = 1;\n");
    write_file(dir / "tests/foo_test.c", "foo();\nfoo_bar();\n");
    write_file(dir / "docs/guide.md", "Use foo.\r\nThen FOO again.\r\n");
    write_file(dir / "docs/notes.txt", "foo in a text file\n");
    write_file(dir / "数据/说明.md", "中文 foo 说明\n");
    write_file(dir / "with space.txt", "a foo b\n");
    // The length of 8 is given because a string built from the bare literal would stop at the NUL,
    // and the NUL is what makes git treat the file as binary.
    write_file(dir / "blob.bin", std::string("foo\0bar\n", 8));
    git(dir, {"add", "-A"});
    git(dir, {"commit", "-q", "-m", "corpus"});
    // Written after the commit, so these files stay untracked. The .gitignore is itself untracked,
    // and it hides ignored.txt from both the search and the git grep it is compared with.
    write_file(dir / "untracked.txt", "foo untracked\n");
    write_file(dir / ".gitignore", "ignored.txt\n");
    write_file(dir / "ignored.txt", "foo ignored\n");
  }
};

using PathLines = std::set<std::pair<std::string, uint32_t>>;

// What git grep itself finds, read from its NUL-separated output.
PathLines git_grep(const fs::path& dir, std::vector<std::string> flags, const std::string& query) {
  std::vector<std::string> args = {"-c", "core.quotePath=false", "grep", "-n", "-I",
                                   "-F", "--untracked",          "-z"};
  args.insert(args.end(), flags.begin(), flags.end());
  // Following -e, a query that starts with "-" is still read as a pattern and not as an option.
  args.insert(args.end(), {"-e", query});
  PathLines found;
  const std::string out = git(dir, args);
  for (std::string_view line : keel::text::lines(out)) {
    // A record is path, NUL, line number, NUL, text. The NULs let a path contain ":" or spaces
    // without confusing the split.
    const size_t a = line.find('\0');
    const size_t b = line.find('\0', a + 1);
    found.emplace(std::string(line.substr(0, a)),
                  std::stoul(std::string(line.substr(a + 1, b - a - 1))));
  }
  return found;
}

PathLines path_lines(const SearchResult& result) {
  PathLines found;
  for (const auto& hit : result.hits)
    found.emplace(hit.path, hit.line);
  return found;
}

} // namespace

TEST(Search, FindsWhatGitGrepFindsWithEachSwitch) {
  Corpus c;
  struct Case {
    bool case_sensitive, whole_word;
    std::vector<std::string> flags;
  };
  for (const Case& k : std::vector<Case>{{true, false, {}},
                                         {false, false, {"-i"}},
                                         {true, true, {"-w"}},
                                         {false, true, {"-i", "-w"}}}) {
    SCOPED_TRACE(::testing::Message() << "case " << k.case_sensitive << " word " << k.whole_word);
    auto got = search(c.dir.string(), "foo",
                      {.case_sensitive = k.case_sensitive, .whole_word = k.whole_word});
    ASSERT_TRUE(got) << got.error().to_string();
    const PathLines expected = git_grep(c.dir, k.flags, "foo");
    EXPECT_EQ(path_lines(*got), expected);
    // The comparison above is between sets and would hide a line reported twice; comparing the
    // total with the set's size brings it out. The corpus is small enough that no hit is dropped,
    // so the total also equals the number of hits.
    EXPECT_EQ(got->total, expected.size());
    EXPECT_EQ(got->total, got->hits.size());
  }
}

// Output-shaping settings of the user's own git configuration change nothing the search reads.
TEST(Search, TheUsersGrepSettingsDoNotShapeTheOutput) {
  Corpus c;
  // Taken before any setting is changed, as the result that the later searches must repeat.
  const auto before = search(c.dir.string(), "foo", {.case_sensitive = true});
  ASSERT_TRUE(before) << before.error().to_string();
  ASSERT_FALSE(before->hits.empty());
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::string>>{{"grep.column", "true"},
                                                        {"grep.fullName", "true"},
                                                        {"grep.lineNumber", "false"},
                                                        {"grep.patternType", "perl"},
                                                        {"grep.extendedRegexp", "true"},
                                                        {"color.grep", "always"},
                                                        {"color.ui", "always"},
                                                        {"core.quotePath", "true"}})
    git(c.dir, {"config", key, value});
  for (const std::string& folder : {c.dir.string(), (c.dir / "src").string()}) {
    SCOPED_TRACE(folder);
    // "foo()" would be a group in a regular expression; the query stays a fixed string.
    for (const std::string query : {"foo", "foo()"}) {
      // Read as an extended or Perl pattern, "foo()" would match a bare "foo" and return lines
      // such as "int foo(void);", which do not contain the query and so fail the check on the text
      // below.
      auto got = search(folder, query, {.case_sensitive = true});
      ASSERT_TRUE(got) << got.error().to_string();
      if (query == "foo" && folder == c.dir.string()) {
        EXPECT_EQ(got->hits, before->hits);
        EXPECT_EQ(got->total, before->total);
      }
      for (const SearchHit& hit : got->hits) {
        EXPECT_NE(hit.text.find(query), std::string::npos) << hit.path << ": " << hit.text;
        // An escape character in the text would mean that git's colour codes got into the snippet.
        EXPECT_EQ(hit.text.find('\x1b'), std::string::npos) << hit.text;
        // Paths must be relative to the searched folder. From src, a hit has to say main.c; with
        // grep.fullName obeyed it would say src/main.c, and src/src/main.c does not exist.
        EXPECT_TRUE(fs::exists(fs::path(folder) / hit.path)) << hit.path;
      }
    }
  }
}

TEST(Search, HitsCarrySnippetsRangesAndGitGrepOrder) {
  Corpus c;
  auto got = search(c.dir.string(), "foo", {});
  ASSERT_TRUE(got) << got.error().to_string();
  std::vector<std::tuple<std::string, uint32_t, std::string, Ranges>> hits;
  for (const auto& h : got->hits)
    hits.emplace_back(h.path, h.line, h.text, h.ranges);
  using T = decltype(hits)::value_type;
  // Ranges are half-open byte offsets into the snippet: "中文 " takes 3 + 3 + 1 bytes, so foo lies
  // at [7,10). The carriage returns of guide.md are gone. With default options case is ignored and
  // foo_bar counts as a match, and untracked.txt takes its place in path order among the tracked
  // files.
  EXPECT_THAT(hits, ::testing::ElementsAre(
                        T{"docs/guide.md", 1, "Use foo.", {{4, 7}}},
                        T{"docs/guide.md", 2, "Then FOO again.", {{5, 8}}},
                        T{"docs/notes.txt", 1, "foo in a text file", {{0, 3}}},
                        T{"src/lib.c", 1, "/* FOO is foo_bar's friend */", {{3, 6}, {10, 13}}},
                        T{"src/lib.c", 2, "static int Foo = 1;", {{11, 14}}},
                        T{"src/main.c", 1, "int foo(void);", {{4, 7}}},
                        T{"src/main.c", 2, "int main() { return foo(); }", {{20, 23}}},
                        T{"tests/foo_test.c", 1, "foo();", {{0, 3}}},
                        T{"tests/foo_test.c", 2, "foo_bar();", {{0, 3}}},
                        T{"untracked.txt", 1, "foo untracked", {{0, 3}}},
                        T{"with space.txt", 1, "a foo b", {{2, 5}}},
                        T{"数据/说明.md", 1, "中文 foo 说明", {{7, 10}}}));
}

// Spaces, tabs and commas separate the words, and leading "./" parts are removed however many
// there are. A word without a wildcard is wrapped in "*" to match anywhere in a path, while one
// with "*", "?" or "[" is passed on as written. "!" turns a word into an exclusion, and a lone "!"
// gives nothing.
TEST(Search, IncludePatternsBecomePathspecs) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"src, !tests *.md", {"*src*", ":(exclude)*tests*", "*.md"}},
      {"./docs", {"*docs*"}},
      {"././a/b.c", {"*a/b.c*"}},
      {"!", {}},
      {" ,, \t", {}},
      {"!./gen src/*.h", {":(exclude)*gen*", "src/*.h"}},
      {"a?c,[xy]z", {"a?c", "[xy]z"}},
      {"docs\u3000src", {"*docs*", "*src*"}}, // an ideographic space separates too
  };
  for (const auto& [include, expected] : cases)
    EXPECT_EQ(pathspecs(include), expected) << include;
}

TEST(Search, IncludeAndOnlyNarrowTheFiles) {
  Corpus c;
  auto included = search(c.dir.string(), "foo", {.include = "src, !tests *.md"});
  ASSERT_TRUE(included) << included.error().to_string();
  std::set<std::string> paths;
  for (const auto& h : included->hits)
    paths.insert(h.path);
  // "*.md" also finds files in subfolders because "*" in a git pathspec crosses slashes.
  // docs/notes.txt drops out as it matches neither src nor *.md.
  EXPECT_EQ(paths,
            (std::set<std::string>{"docs/guide.md", "src/lib.c", "src/main.c", "数据/说明.md"}));

  auto only =
      search(c.dir.string(), "foo", {.only = std::set<std::string>{"src/lib.c", "数据/说明.md"}});
  ASSERT_TRUE(only);
  EXPECT_EQ(path_lines(*only),
            (PathLines{{"src/lib.c", 1}, {"src/lib.c", 2}, {"数据/说明.md", 1}}));
  EXPECT_EQ(only->total, 3u);

  // An empty set means that no file may be searched, which differs from leaving the option unset,
  // where every file may be.
  auto none = search(c.dir.string(), "foo", {.only = std::set<std::string>{}});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->hits.empty());
  EXPECT_EQ(none->total, 0u);
}

// A line far longer than one read of git grep's output, between short ones and before a file
// whose last line has no line feed, is one hit whose snippet is its start.
TEST(Search, ALineLongerThanManyReadsIsOneHit) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  kelmo_test::init_repo(tmp.path());
  // The line is 7 + 307200 + 7 = 307214 bytes. Its snippet keeps the first 300, "needle " and 293
  // x's, so the second needle falls beyond the cut, and the line still counts once.
  const std::string long_line = "needle " + std::string(300 * 1024, 'x') + " needle";
  write_file(tmp / "a.txt", "needle one\n" + long_line + "\nneedle three\n");
  write_file(tmp / "b.txt", "needle last");
  auto got = search(tmp.str(), "needle", {.case_sensitive = true});
  ASSERT_TRUE(got) << got.error().to_string();
  std::vector<std::tuple<std::string, uint32_t, std::string>> hits;
  for (const auto& h : got->hits)
    hits.emplace_back(h.path, h.line, h.text);
  using T = decltype(hits)::value_type;
  EXPECT_THAT(hits, ::testing::ElementsAre(
                        T{"a.txt", 1, "needle one"}, T{"a.txt", 2, long_line.substr(0, 300) + "…"},
                        T{"a.txt", 3, "needle three"}, T{"b.txt", 1, "needle last"}));
  EXPECT_EQ(got->total, 4u);
}

TEST(Search, KeepsFiveHundredHitsAndStopsCountingAtTenThousand) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  kelmo_test::init_repo(tmp.path());
  std::string six_hundred, twenty_thousand;
  for (int i = 0; i < 600; ++i)
    six_hundred += "needle " + std::to_string(i) + "\n";
  for (int i = 0; i < 20000; ++i)
    twenty_thousand += "pin " + std::to_string(i) + "\n";
  write_file(tmp / "a.txt", six_hundred);
  write_file(tmp / "b.txt", twenty_thousand);

  auto some = search(tmp.str(), "needle", {.case_sensitive = true});
  ASSERT_TRUE(some) << some.error().to_string();
  EXPECT_EQ(some->total, 600u);
  ASSERT_EQ(some->hits.size(), kMaxHits);
  for (size_t i = 0; i < kMaxHits; ++i)
    ASSERT_EQ(some->hits[i].line, i + 1);
  EXPECT_EQ(some->hits.back().text, "needle 499");

  auto many = search(tmp.str(), "pin", {.case_sensitive = true});
  ASSERT_TRUE(many) << many.error().to_string();
  // b.txt has twice as many matching lines as the count allows, so the total stops at the limit
  // and is then a lower bound, not the true number.
  EXPECT_EQ(many->total, kMaxLines);
  EXPECT_EQ(many->hits.size(), kMaxHits);
}

TEST(Search, NothingFoundBlankQueriesAndFailures) {
  Corpus c;
  // git grep exits with 1 when nothing matches; that must come back as an empty result and not as
  // an error.
  auto missing = search(c.dir.string(), "no such text anywhere", {});
  ASSERT_TRUE(missing) << missing.error().to_string();
  EXPECT_TRUE(missing->hits.empty());
  EXPECT_EQ(missing->total, 0u);

  {
    kelmo_test::GitLog log(c.tmp.path());
    // A program argument ends at its first NUL, so "foo\0bar" would reach git as "foo" and find
    // lines nobody asked for. It is treated like a blank query, and the log shows that no grep was
    // started for any of them.
    for (const std::string& blank :
         std::vector<std::string>{"", "   ", "\t \n", "\u3000", std::string("foo\0bar", 7)}) {
      auto got = search(c.dir.string(), blank, {});
      ASSERT_TRUE(got);
      EXPECT_TRUE(got->hits.empty());
      EXPECT_EQ(got->total, 0u);
    }
    EXPECT_EQ(log.take("grep"), 0);
  }

  // A folder that is gone: git's own words, naming it.
  auto gone = search((c.tmp / "gone").string(), "foo", {});
  ASSERT_FALSE(gone);
  EXPECT_THAT(gone.error().message(), ::testing::StartsWith("git grep: "));
  EXPECT_THAT(gone.error().message(), ::testing::HasSubstr((c.tmp / "gone").string()));

  kelmo_test::TempDir plain;
  auto outside = search(plain.str(), "foo", {});
  ASSERT_FALSE(outside);
  EXPECT_THAT(outside.error().message(), ::testing::StartsWith("git grep: "));
  EXPECT_THAT(outside.error().message(), ::testing::HasSubstr("not a git repository"));
  EXPECT_THAT(outside.error().message(), ::testing::Not(::testing::EndsWith("\n")));
}

namespace {

// Waits up to 20 s for `done`.
template <class F> bool eventually(F done) {
  // done is called again after the loop, so it must be a check that can be repeated, and the
  // answer reflects the state after the last wait.
  for (int i = 0; i < 2000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

} // namespace

// A stop ends the search's git greps at once, even ones busy finding nothing yet: with the
// untracked files unknown one walks the worktree, with them known a second one reads them.
TEST(Search, AStoppedSearchKillsItsGitGrepsAndSaysCancelled) {
  Corpus c;
  const fs::path pids = c.tmp / "grep.pids";
  // Each git grep writes its process id, then works a minute without a word.
  kelmo_test::GitLog log(c.tmp / "wrap", "case \"$*\" in *' grep '*) echo $$ >> '" + pids.string() +
                                             "'; sleep 60 ;; esac");
  for (const bool known : {false, true}) {
    SCOPED_TRACE(::testing::Message() << "untracked known " << known);
    // The script appends to this file, so ids left from the first round would upset the count in
    // the second.
    fs::remove(pids);
    SearchOpts opts;
    if (known)
      opts.untracked = std::vector<std::string>{"untracked.txt", ".gitignore"};
    const size_t greps = known ? 2 : 1;
    std::stop_source stop;
    // Written by the searching thread and read only after join. It is optional because there is no
    // result to put in it before the search returns.
    std::optional<keel::Result<SearchResult>> got;
    std::thread searching(
        [&] { got.emplace(search(c.dir.string(), "foo", opts, stop.get_token())); });
    const auto started = [&] {
      return fs::exists(pids) && keel::text::lines(kelmo_test::read_file(pids)).size() == greps;
    };
    // The answer is stored and asserted only after join. A failed ASSERT returns from the test at
    // once, and destroying a thread that was not joined would end the whole program.
    const bool all_started = eventually(started);
    stop.request_stop();
    searching.join();
    ASSERT_TRUE(all_started);
    ASSERT_TRUE(got.has_value());
    ASSERT_FALSE(*got);
    EXPECT_EQ(got->error().message(), kCancelled);
    const std::string listed = kelmo_test::read_file(pids);
    for (std::string_view pid : keel::text::lines(listed)) {
      // The script's process id is used as a group id, which holds only if the search starts each
      // git grep as the leader of its own group. Checking the group also covers the sleep that the
      // script started.
      const pid_t group = std::stoi(std::string(pid));
      EXPECT_TRUE(eventually([&] { return !kelmo_test::group_alive(group); })) << group;
    }
  }
  // Clears what the two rounds logged, so the count at the end belongs to the search that was
  // stopped beforehand.
  log.take("grep");

  // Stopped before it starts, it runs nothing.
  std::stop_source early;
  early.request_stop();
  auto none = search(c.dir.string(), "foo", {}, early.get_token());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), kCancelled);
  EXPECT_EQ(log.take("grep"), 0);
}

TEST(Search, SnippetsAndRanges) {
  // Each 中 is 3 bytes and two columns wide, so cjk40 is 120 bytes but 80 columns. Cases built on
  // it tell byte limits from column limits.
  const std::string x100(100, 'x'), cjk40 = [] {
    std::string s;
    for (int i = 0; i < 40; ++i)
      s += "中";
    return s;
  }();
  // The text and ranges are what make_hit should return; the ranges count bytes in the finished
  // snippet, including a leading "…", which takes 3.
  struct Case {
    const char* what;
    std::string line, query;
    bool case_sensitive, whole_word;
    std::string text;
    Ranges ranges;
  };
  // A first match more than 60 columns in moves the start to 24 columns before it: 3 bytes of "…"
  // plus 24 x's put foo at [27,30). With wide characters, 24 columns are 12 characters or 36
  // bytes, giving [39,42). The cut at 300 bytes never splits a character: 4 + 120 + 120 = 244
  // leaves 56, which holds 18 whole characters, or 54 bytes. In "Ä ä" the first letter and the
  // space take 3 bytes, so the match is [3,5).
  const std::vector<Case> cases = {
      {"indentation dropped", "    foo bar", "foo", true, false, "foo bar", {{0, 3}}},
      {"first match 100 columns in",
       x100 + "foo",
       "foo",
       true,
       false,
       "…" + std::string(24, 'x') + "foo",
       {{27, 30}}},
      {"60 columns in: no move",
       std::string(60, 'x') + "foo",
       "foo",
       true,
       false,
       std::string(60, 'x') + "foo",
       {{60, 63}}},
      {"61 columns in: moved",
       std::string(61, 'x') + "foo",
       "foo",
       true,
       false,
       "…" + std::string(24, 'x') + "foo",
       {{27, 30}}},
      {"wide characters count two columns",
       cjk40 + "foo",
       "foo",
       true,
       false,
       "…" + cjk40.substr(0, 36) + "foo",
       {{39, 42}}},
      {"long line cut at 300 bytes",
       "foo" + std::string(997, 'y'),
       "foo",
       true,
       false,
       "foo" + std::string(297, 'y') + "…",
       {{0, 3}}},
      {"cut moves back to a character boundary",
       "fooa" + cjk40 + cjk40 + cjk40,
       "foo",
       true,
       false,
       "fooa" + cjk40 + cjk40 + cjk40.substr(0, 54) + "…",
       {{0, 3}}},
      {"match beyond the cut dropped",
       "foo" + std::string(400, 'y') + "foo",
       "foo",
       true,
       false,
       "foo" + std::string(297, 'y') + "…",
       {{0, 3}}},
      {"whole word skips foo_bar", "foo_bar foo", "foo", true, true, "foo_bar foo", {{8, 11}}},
      {"whole word needs both edges",
       "afoo foo1 foo.",
       "foo",
       true,
       true,
       "afoo foo1 foo.",
       {{10, 13}}},
      {"ASCII folding without case",
       "FOO Foo fOo",
       "foo",
       false,
       false,
       "FOO Foo fOo",
       {{0, 3}, {4, 7}, {8, 11}}},
      {"case kept", "FOO Foo", "Foo", true, false, "FOO Foo", {{4, 7}}},
      {"matches never overlap", "aaaaa", "aa", true, false, "aaaaa", {{0, 2}, {2, 4}}},
      {"non-ASCII letters are not folded", "Ä ä", "ä", false, false, "Ä ä", {{3, 5}}},
      {"query inside the indentation", "    foo", "  foo", true, false, "  foo", {{0, 5}}},
      {"no range where git folded beyond ASCII", "ÉTÉ", "été", false, false, "ÉTÉ", {}},
  };
  // Indentation is dropped only as far as the query allows: "  foo" keeps the two spaces it needs.
  // Matches are taken left to right without overlap, so "aaaaa" holds "aa" twice and a letter is
  // left over. Folding covers ASCII only, so a line that git matched through É and é is still a
  // hit, only without a range.
  for (const Case& k : cases) {
    const SearchHit hit = make_hit("p", 7, k.line, k.query, k.case_sensitive, k.whole_word);
    EXPECT_EQ(hit.text, k.text) << k.what;
    EXPECT_EQ(hit.ranges, k.ranges) << k.what;
    EXPECT_EQ(hit.path, "p");
    EXPECT_EQ(hit.line, 7u);
  }
}

namespace {

// What one `git grep --untracked` over the whole worktree gives, read as the search reads a
// stream: the single walking command the search once ran, kept here to hold the search to it.
SearchResult walking_grep(const fs::path& folder, const std::string& query, const SearchOpts& o) {
  keel::process::Command cmd{.program = "git", .args = {}, .cwd = folder.string()};
  cmd.args = {"-c",          "core.quotePath=false",
              "grep",        "--no-color",
              "--no-column", "--no-full-name",
              "-I",          "-n",
              "-z",          "-F",
              "--untracked"};
  if (!o.case_sensitive)
    cmd.args.push_back("-i");
  if (o.whole_word)
    cmd.args.push_back("-w");
  cmd.args.insert(cmd.args.end(), {"-e", query});
  // Everything after "--" is read as a path, so a pattern cannot be mistaken for an option.
  // Without patterns the whole folder is searched.
  if (auto specs = pathspecs(o.include); !specs.empty()) {
    cmd.args.push_back("--");
    cmd.args.insert(cmd.args.end(), specs.begin(), specs.end());
  }
  auto out = keel::process::run(cmd);
  // Exit code 1 means that nothing matched and gives an empty result; only higher codes are
  // failures.
  if (!out || out->exit_code > 1)
    throw std::runtime_error("git grep --untracked failed");
  SearchResult r;
  for (std::string_view rec : keel::text::lines(out->out)) {
    const size_t a = rec.find('\0'), b = rec.find('\0', a + 1);
    const std::string path = keel::text::utf8_lossy(rec.substr(0, a));
    // Lines of files left out are skipped before they are counted, so neither the hits nor the
    // total include them.
    if (o.only && !o.only->count(path))
      continue;
    std::string_view line = rec.substr(b + 1);
    while (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    // Hits stop being kept at kMaxHits while the count below goes on until it reaches kMaxLines.
    if (r.hits.size() < kMaxHits)
      r.hits.push_back(
          make_hit(path, uint32_t(std::stoul(std::string(rec.substr(a + 1, b - a - 1)))),
                   keel::text::utf8_lossy(line), query, o.case_sensitive, o.whole_word));
    if (++r.total == kMaxLines)
      break;
  }
  return r;
}

// Each hit as one readable line.
std::vector<std::string> shown(const std::vector<SearchHit>& hits) {
  // Plain strings make a mismatch readable in the test's output, for example "a/c.c:1:foo c
  // [0,3)".
  std::vector<std::string> out;
  for (const auto& h : hits) {
    std::string line = h.path + ":" + std::to_string(h.line) + ":" + h.text;
    for (const auto& [s, e] : h.ranges)
      line += " [" + std::to_string(s) + "," + std::to_string(e) + ")";
    out.push_back(std::move(line));
  }
  return out;
}

// Tracked and untracked files whose names interleave in every way git orders paths ("-" and
// "." sort before "/", capitals before small letters), untracked files in tracked folders and
// folders of their own, and the untracked things a walk leaves out or cannot read: ignored
// files, a binary file, a nested repository, a symbolic link, a deleted tracked file.
struct Mixed {
  kelmo_test::TempDir tmp;
  fs::path dir = tmp / "repo";
  std::vector<std::string> untracked; // as `git status --porcelain -uall` lists them

  Mixed() {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(dir);
    std::string many;
    // 300 lines in each of three files make 900, more than the 500 hits kept but well below the
    // counting limit.
    for (int i = 0; i < 300; ++i)
      many += "pin " + std::to_string(i) + "\n";
    const std::vector<std::pair<std::string, std::string>> tracked = {
        {"a/b.c", "int foo;\n"},
        {"a-b.c", "foo-b\n"},
        {"a/d/e.c", "Foo e\n"},
        {"B.txt", "FOO big\n"},
        {"src/one.c", "foo(1);\nbar\n"},
        {"src/three.c", "foo(3);\n"},
        {"many/1.txt", many},
        {"many/3.txt", many},
        {"gone.txt", "foo gone\n"},
        {"数据/甲.md", "甲 foo\n"},
        {"link-target.txt", "foo target\n"}};
    for (const auto& [path, text] : tracked)
      write_file(dir / path, text);
    git(dir, {"add", "-A"});
    git(dir, {"commit", "-q", "-m", "tracked"});
    // Deleted after the commit, so the file is still in git's index but there is nothing on disk
    // to read.
    fs::remove(dir / "gone.txt");
    const std::vector<std::pair<std::string, std::string>> others = {
        {"a.b.c", "foo dot\n"},
        {"a/c.c", "foo c\n"},
        {"aa/x.c", "x foo_bar foo\n"},
        {"b.txt", "foo small\n"},
        {"src/two.c", "foo(2);\r\n"},
        {"many/2.txt", many},
        {"new dir/with space.txt", "a foo b\n"},
        {"数据/乙.md", "乙 FOO\n"},
        {"zz.bin", std::string("foo\0bin\n", 8)},
        {".gitignore", "*.log\nbuild/\n"}};
    for (const auto& [path, text] : others)
      write_file(dir / path, text);
    write_file(dir / "skip.log", "foo ignored\n");
    write_file(dir / "build/out.c", "foo built\n");
    // git status lists a nested repository as the single entry "nested/" and does not name the
    // files inside it, so the list holds a folder among its files.
    kelmo_test::init_repo(dir / "nested");
    write_file(dir / "nested/inner.txt", "foo inside\n");
    fs::create_symlink("link-target.txt", dir / "link.txt");
    // -uall names every untracked file instead of only its folder, and -z ends each entry with a
    // NUL and leaves odd names unquoted.
    const std::string status = git(dir, {"status", "--porcelain", "-uall", "-z"});
    for (size_t at = 0; at < status.size();) {
      const size_t end = status.find('\0', at);
      if (status.compare(at, 3, "?? ") == 0)
        untracked.push_back(status.substr(at + 3, end - at - 3));
      at = end + 1;
    }
  }
};

} // namespace

// The search reads tracked and untracked files apart and merges them; what it gives must be
// what one walking git grep over the whole worktree gives, hit for hit and in its order.
TEST(Search, TrackedAndUntrackedApartGiveWhatOneWalkingGrepGives) {
  Mixed m;
  // Makes sure the list really has the folder entry, or the runs that use the list would not cover
  // it.
  ASSERT_THAT(m.untracked, ::testing::Contains("nested/"));
  struct Case {
    std::string query;
    SearchOpts opts;
  };
  const std::vector<Case> cases = {
      {"foo", {.case_sensitive = true}},
      {"foo", {}},
      {"foo", {.whole_word = true}},
      {"FOO", {.case_sensitive = true, .whole_word = true}},
      {"foo", {.include = "a, !src"}},
      {"foo", {.include = "*.c"}},
      {"foo", {.include = "!a"}},
      {"foo", {.only = std::set<std::string>{"a/c.c", "b.txt", "src/one.c"}}},
      {"pin", {.case_sensitive = true}}, // 900 lines: the kept hits end in an untracked file
      {"nowhere at all", {}},
  };
  // The list holds paths from the top of the repository, and it is passed unchanged when searching
  // from "a", so the search has to relate it to the folder it was given.
  for (const std::string sub : {"", "a"})
    for (const Case& k : cases)
      for (const bool known : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "'" << k.query << "' include '" << k.opts.include
                                          << "' in '" << sub << "' list known " << known);
        SearchOpts opts = k.opts;
        if (known)
          opts.untracked = m.untracked;
        const fs::path folder = m.dir / sub;
        auto got = search(folder.string(), k.query, opts);
        ASSERT_TRUE(got) << got.error().to_string();
        const SearchResult old = walking_grep(folder, k.query, k.opts);
        // Compared as lists, so the order counts too. For "pin" the 500 kept hits are the 300 of
        // many/1.txt and the first 200 of the untracked many/2.txt, which comes out right only if
        // the two sources are merged before the cut.
        EXPECT_EQ(shown(got->hits), shown(old.hits));
        EXPECT_EQ(got->total, old.total);
      }
}

// Where the two part ways: with the untracked files known, a tracked file that an ignore rule
// also matches is searched (the walk skips it, as if it were not in the repository).
TEST(Search, TrackedFilesAreSearchedEvenWhenAnIgnoreRuleMatchesThem) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  kelmo_test::init_repo(tmp.path());
  write_file(tmp / "kept.log", "foo kept\n");
  git(tmp.path(), {"add", "kept.log"});
  git(tmp.path(), {"commit", "-q", "-m", "log"});
  // Written after kept.log was committed: an ignore rule does not untrack a file, so kept.log
  // stays in the index although "*.log" matches it.
  write_file(tmp / ".gitignore", "*.log\n");
  write_file(tmp / "new.log", "foo new\n");
  write_file(tmp / "new.txt", "foo new\n");
  auto got =
      search(tmp.str(), "foo", {.untracked = std::vector<std::string>{".gitignore", "new.txt"}});
  ASSERT_TRUE(got) << got.error().to_string();
  // new.log is neither tracked nor in the list, so it is not searched. The .gitignore is in the
  // list but does not contain foo.
  EXPECT_EQ(path_lines(*got), (PathLines{{"kept.log", 1}, {"new.txt", 1}}));
}
