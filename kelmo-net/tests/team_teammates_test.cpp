// Teammates' live work read on a real clone after a real fetch: what verifies, what is dropped,
// the team cache, and the hunk reader the ranges come from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "kelmo_net/team/hunks.h"
#include "kelmo_net/team/teammates.h"
#include "team_work_fixture.h"

namespace fs = std::filesystem;
namespace team = kelmo_net::team;
namespace tc = kelmo_net::team_crypto;
using kelmo_test::read_file;
using kelmo_test::write_file;
using team::FileRanges;
using team::LineRange;
using team_test::kAlice;
using team_test::numbered;
using team_test::TeamWorkFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class TeammatesTest : public ::testing::Test, protected TeamWorkFixture {
protected:
  // The guard has to live until teammates returns, because the listing is made from the point of
  // view of the person it selects.
  std::vector<team::Teammate> bobs_view(int64_t now) {
    const auto guard = as(bob_);
    return team::teammates(bob_.repo, now);
  }
  // Keeps the order of the list, so the ElementsAre checks below also test the sorting.
  std::vector<std::string> branches(const std::vector<team::Teammate>& list) {
    std::vector<std::string> out;
    for (const auto& t : list)
      out.push_back(t.branch);
    return out;
  }
};

} // namespace

TEST_F(TeammatesTest, ListsVerifiedLiveWorkAndCachesIt) {
  write_file(alice_.repo / "f.txt", numbered(20, {5, 6, 7}));
  write_file(alice_.repo / "new.txt", "fresh\n");
  write_file(alice_.repo / "tab\there.txt", "hidden\n");
  const std::string live = publish_alice();
  {
    const auto guard = as(bob_); // Bob's own live work never lists himself
    write_file(bob_.repo / "f.txt", numbered(20, {1}));
    ASSERT_TRUE(team::publish(bob_.repo));
  }
  fetch_bob();
  // The time is read from the published commit instead of the clock, so updated_at can be compared
  // exactly and the listing can be asked for five seconds later.
  const int64_t time = std::stoll(
      git(alice_.repo, {"log", "-1", "--format=%(trailers:key=Kelmo-Time,valueonly)", live}));

  const auto list = bobs_view(time + 5);
  ASSERT_EQ(list.size(), 1u);
  const team::Teammate& alice = list[0];
  EXPECT_EQ(alice.who, kAlice);
  EXPECT_EQ(alice.name, "Alice");
  EXPECT_EQ(alice.email, "alice@example.com");
  EXPECT_EQ(alice.branch, "main");
  EXPECT_EQ(alice.oid, live);
  EXPECT_EQ(alice.base, git(bob_.repo, {"rev-parse", "origin/main"}));
  EXPECT_EQ(alice.updated_at, time);
  // The path with a tab is quoted by git and left out; a new file carries no line position.
  EXPECT_THAT(alice.files, ElementsAre("f.txt", "new.txt"));
  EXPECT_THAT(alice.ranges,
              ElementsAre(FileRanges{"f.txt", {{5, 7}}}, FileRanges{"new.txt", {{0, 0}}}));

  team::write_cache(bob_.repo, list);
  const fs::path cache = bob_.repo / ".git" / "kelmo" / "team.json";
  fs::create_directories(bob_.repo / "sub-folder");
  // A folder inside the clone leads to the same cache file as its root.
  EXPECT_EQ(team::cache_path(bob_.repo / "sub-folder"), cache);
  const std::string written = read_file(cache);
  // Pins the key order and the lack of spaces in the written JSON, not just its meaning.
  EXPECT_TRUE(written.starts_with(
      R"([{"who":"alice-example-com","name":"Alice","email":"alice@example.com","branch":"main",)"))
      << written;
  EXPECT_THAT(written, HasSubstr(R"("ranges":[{"path":"f.txt","lines":[[5,7]]},)"));
  EXPECT_NE(written.back(), '\n');
  EXPECT_EQ(team::read_cache(bob_.repo), list);
  for (const auto& entry : fs::directory_iterator(cache.parent_path()))
    EXPECT_EQ(entry.path().filename(), "team.json") << "a temporary file was left behind";
}

// Every candidate below but the three kept ones fails exactly one check.
TEST_F(TeammatesTest, DropsWhatDoesNotVerify) {
  write_file(alice_.repo / "f.txt", numbered(20, {3}));
  // A fixed clock lets the time limits be tested to the second. Both are inclusive: 3600 seconds
  // ahead and 604800 seconds old are kept, one second more is dropped.
  const int64_t now = 1'800'000'000;
  const std::string ok = forge({"ok", now});
  forge({"ahead-3600", now + 3600});
  forge({"ahead-3601", now + 3601});
  forge({"old-604800", now - 604800});
  forge({"old-604801", now - 604801});
  forge({"merge", now, "", "", true});
  forge({"other-repo", now, "", "0123456789abcdef0123456789abcdef01234567"});
  forge({"signed-for-ok", now, "ok"});
  forge({"big", now, "", "", false, 65536});
  // Pushes the valid commit of branch "ok" a second time under the name "copy". The commit is the
  // same, but its signature was made for another branch, so only "ok" may be listed.
  git(alice_.repo,
      {"push", "-q", "origin", ok + ":refs/kelmo/live/" + std::string(kAlice) + "/copy"});
  fetch_bob();
  // Newest first: the commit from the future, then the present one, then the oldest that is still
  // allowed.
  EXPECT_THAT(branches(bobs_view(now)), ElementsAre("ahead-3600", "ok", "old-604800"));
}

TEST_F(TeammatesTest, AtMostTenBranchesPerTeammate) {
  const int64_t now = 1'800'000'000;
  // Later names get later times, so b11 is the newest. The result nevertheless runs from b09 down
  // to b00: the limit of ten is applied before the sort by time, and b10 and b11 fall outside it.
  for (int i = 0; i < 12; ++i)
    forge({fmt::format("b{:02}", i), now + i});
  fetch_bob();
  // Started after the fetch, so only the git calls of the listing are counted. The bound is 8 + 3
  // * 10 = 38 calls; reading the identity again for every commit would go over it.
  kelmo_test::GitLog log(tmp_ / "git-log");
  EXPECT_THAT(branches(bobs_view(now + 20)),
              ElementsAre("b09", "b08", "b07", "b06", "b05", "b04", "b03", "b02", "b01", "b00"));
  // The listing, my handle, Alice's identity (read once, not per live commit), the repository
  // id and the remote head, then three per considered live commit: its message, its base
  // and its diff.
  EXPECT_LE(log.take(""), 8 + 3 * 10);
}

TEST_F(TeammatesTest, ChangedKeyIsIgnoredUntilAccepted) {
  write_file(alice_.repo / "f.txt", numbered(20, {2}));
  const int64_t now = 1'800'000'000;
  forge({"main", now});
  fetch_bob();
  ASSERT_EQ(bobs_view(now).size(), 1u);

  // Moves Alice to an empty home beside the old one, so ensure_identity makes a new key for the
  // same handle.
  alice_.db = alice_.db.parent_path().parent_path() / "alice-new-home" / "kelmo.db";
  {
    const auto guard = as(alice_);
    ASSERT_TRUE(team::ensure_identity(alice_.repo));
  }
  // One second ahead is well within the time limit, so the commit is dropped because of its key
  // and not its age.
  forge({"main", now + 1});
  fetch_bob();
  EXPECT_TRUE(bobs_view(now).empty());
  // The guard is held to the end of the test because the next three team calls all act as Bob.
  // teammates is therefore called directly instead of through bobs_view.
  const auto guard = as(bob_);
  const auto changed = team::changed_identities(bob_.repo);
  ASSERT_EQ(changed.size(), 1u);
  // Accepting the new key is enough: the same commit is listed afterwards without another fetch.
  tc::accept_identity(changed[0].second);
  EXPECT_THAT(branches(team::teammates(bob_.repo, now)), ElementsAre("main"));
}

TEST(TeamCache, ReadsStrictlyAndFallsBackToEmpty) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  kelmo_test::init_repo(tmp / "r");
  const fs::path cache = tmp / "r" / ".git" / "kelmo" / "team.json";
  // The closing brace is left off so that a case can append further keys before it ends the
  // object.
  const std::string record =
      R"({"who":"a","name":"A","email":"a@x","branch":"b","oid":"1","base":"0",)"
      R"("files":["f"],"ranges":[{"path":"f","lines":[[1,2]]}],"updated_at":7)";
  // Filled by position. The array form of a record in the cases below uses this same field order.
  team::Teammate expected{"a", "A", "a@x", "b", "1", "0", {"f"}, {{"f", {{1, 2}}}}, 7};
  // A record may be an object or an array. Unknown keys of an object are skipped, but an array
  // must have exactly its nine elements. One bad record empties the whole result, even when the
  // one before it is good. Line numbers must fit 32 unsigned bits, so -2 and 4294967296 are
  // refused. The "-1.5" case cuts the final 7 off the record and puts a fraction in its place.
  struct Case {
    std::string text;
    bool readable;
  } cases[] = {
      {"[" + record + "}]", true},
      {"[" + record + R"(,"extra":1})" + "]", true},
      {R"([["a","A","a@x","b","1","0",["f"],[["f",[[1,2]]]],7]])", true},
      {"[" + record + R"(,"who":"z"})" + "]", false}, // repeated key
      {R"([{"who":"a","name":"A","email":"a@x","branch":"b","oid":"1","base":"0",)"
       R"("files":["f"],"updated_at":7}])",
       false}, // no ranges
      {"[" + record + "}," + R"({"who":"b"}])", false},
      {R"([["a","A","a@x","b","1","0",["f"],[["f",[[1,2]]]]]])", false},
      {"[" + record.substr(0, record.size() - 1) + "-1.5}]", false},
      {"{}", false},
      {"", false},
      // Keys in any order, a range as an array, unknown values of any shape.
      {R"([{"updated_at":7,"x":[{"k":[1,{}]},null,true],"ranges":[["f",[[1,2]]]],"base":"0",)"
       R"("oid":"1","branch":"b","email":"a@x","name":"A","files":["f"],"who":"a"}])",
       true},
      {"[" + record + R"(,"x":{"k":1,"k":2}})" + "]", false}, // repeated key in an unknown value
      {"[" + record + "}] x", false},
      {R"([["a","A","a@x","b","1","0",["f"],[["f",[[1,2]]]],7,8]])", false},
      {R"([["a","A","a@x","b","1","0",["f"],[["f",[[1,2,3]]]],7]])", false},
      {R"([["a","A","a@x","b","1","0",["f"],[["f",[[1,-2]]]],7]])", false},
      {R"([["a","A","a@x","b","1","0",["f"],[["f",[[1,4294967296]]]],7]])", false},
      {R"([["a","A","a@x","b","1","0","f",[["f",[[1,2]]]],7]])", false},
  };
  for (const Case& c : cases) {
    write_file(cache, c.text);
    const auto read = team::read_cache(tmp / "r");
    if (c.readable)
      EXPECT_THAT(read, ElementsAre(expected)) << c.text;
    else
      EXPECT_TRUE(read.empty()) << c.text;
  }
  EXPECT_EQ(team::file_ranges_from_json(nlohmann::ordered_json::parse(R"({"lines":[]})"))
                .error()
                .to_string(),
            "missing field `path`");

  // Outside a repository there is no cache at all.
  EXPECT_FALSE(team::cache_path(tmp / "plain"));
  // Without a repository the write does nothing and does not fail, and the read finds an empty
  // list.
  team::write_cache(tmp.path(), {expected});
  EXPECT_TRUE(team::read_cache(tmp.path()).empty());
}

TEST(TeamCache, TheListingOfAFileReadsLikeTheWholeCache) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  kelmo_test::init_repo(tmp / "r");
  // Gives every file one range so that files and ranges agree. The loop has to run before files is
  // moved into the record.
  const auto mate = [](std::string who, std::string branch, std::vector<std::string> files) {
    team::Teammate t{.who = who, .name = who, .branch = std::move(branch)};
    for (const auto& f : files)
      t.ranges.push_back({f, {{1, 1}}});
    t.files = std::move(files);
    return t;
  };
  // Names that JSON escapes or writes as they are; a branch and a longer path that hold a name.
  const std::vector<team::Teammate> mates = {
      mate("a", "main", {"f.txt", "src/\"q\"\\x.txt"}), mate("b", "f.txt", {"af.txt"}),
      mate("c", "main", {"ü/目录.txt", "f.txt"}), mate("d", "main", {"tab\t.txt"})};
  team::write_cache(tmp / "r", mates);
  ASSERT_EQ(team::read_cache(tmp / "r"), mates);
  // Joins the owners in cache order, so "ac" means that a and c have the file, with a stored
  // first.
  const auto whose = [&](std::string_view file) {
    std::string out;
    for (const auto& t : team::read_cache_listing(tmp / "r", file))
      out += t.who;
    return out;
  };
  // Only a whole, exact path counts. "f.txt" finds neither b's branch of that name nor "af.txt", a
  // branch name such as "main" finds nobody, and case matters. The quoted, tab and non-ASCII names
  // have to match although JSON may store them escaped.
  const struct {
    std::string file, who;
  } cases[] = {{"f.txt", "ac"},     {"src/\"q\"\\x.txt", "a"},
               {"ü/目录.txt", "c"}, {"tab\t.txt", "d"},
               {"af.txt", "b"},     {"main", ""},
               {".txt", ""},        {"F.txt", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(whose(c.file), c.who) << c.file;

  // A broken record anywhere leaves no listing, as it leaves no cache.
  const fs::path cache = tmp / "r" / ".git" / "kelmo" / "team.json";
  // The records themselves stay intact; the stray character after the array is enough to reject
  // all of them.
  write_file(cache, read_file(cache) + "x");
  EXPECT_EQ(whose("f.txt"), "");
  fs::remove(cache);
  EXPECT_EQ(whose("f.txt"), "");
}

TEST(ParseHunks, OldSideRangesPerFile) {
  // Wraps one hunk header in a minimal diff. {99, 99} stands for any result other than one file
  // with one range, and no case expects it.
  const auto one = [](std::string_view header) {
    const auto files = team::parse_hunks("diff --git a/f b/f\n--- a/f\n+++ b/f\n" +
                                         std::string(header) + "\n-x\n+y\n");
    return files.size() == 1 && files[0].lines.size() == 1 ? files[0].lines[0] : LineRange{99, 99};
  };
  // A range runs from start to start + count - 1, so "-10,2" gives 10 to 11. A count that is
  // missing, zero or unreadable gives a single line, as in "-7,0" and "-4,y". A start that is
  // unreadable or too large for 32 bits becomes 0, so "-x,3" gives 0 to 2.
  const std::pair<std::string_view, LineRange> headers[] = {
      {"@@ -10,2 +10,3 @@", {10, 11}}, {"@@ -5 +5 @@", {5, 5}},         {"@@ -7,0 +8,2 @@", {7, 7}},
      {"@@ -0,0 +1,4 @@", {0, 0}},     {"@@ -x,3 +1 @@", {0, 2}},       {"@@ -4,y +4 @@", {4, 4}},
      {"@@ -+3,2 +3 @@", {3, 4}},      {"@@ -4294967296,1 @@", {0, 0}},
  };
  for (const auto& [header, range] : headers)
    EXPECT_EQ(one(header), range) << header;

  // Line ends may be CRLF or LF, and the last line needs none. Once a hunk has begun, content that
  // looks like a "---" or "+++" header must not change the file name. A deleted file is listed
  // under its old path, since the new one is /dev/null. A binary file has no hunks and no entry,
  // and a quoted path keeps its quotes and prefix.
  const std::string diff = "diff --git a/new.txt b/new.txt\r\n"
                           "new file mode 100644\r\n"
                           "--- /dev/null\r\n"
                           "+++ b/new.txt\r\n"
                           "@@ -0,0 +1,2 @@\r\n"
                           "--- a/not-a-header\r\n"
                           "+++ b/not-a-header\r\n"
                           "diff --git a/gone.txt b/gone.txt\n"
                           "deleted file mode 100644\n"
                           "--- a/gone.txt\n"
                           "+++ /dev/null\n"
                           "@@ -1,3 +0,0 @@\n"
                           "diff --git a/img.png b/img.png\n"
                           "Binary files a/img.png and b/img.png differ\n"
                           "diff --git \"a/t\\tb\" \"b/t\\tb\"\n"
                           "--- \"a/t\\tb\"\n"
                           "+++ \"b/t\\tb\"\n"
                           "@@ -2 +2 @@\n"
                           "@@ -9,2 +9 @@";
  EXPECT_THAT(team::parse_hunks(diff),
              ElementsAre(FileRanges{"new.txt", {{0, 0}}}, FileRanges{"gone.txt", {{1, 3}}},
                          FileRanges{"\"b/t\\tb\"", {{2, 2}, {9, 10}}}));
  // A hunk before the first file header belongs to no file and is ignored. A file with headers but
  // no hunks still gets an entry, with no ranges.
  EXPECT_TRUE(team::parse_hunks("@@ -1,2 +1 @@\ndiff --git a/f b/f\n--- a/f\n+++ b/f\n")
                  .at(0)
                  .lines.empty());
  EXPECT_TRUE(team::parse_hunks("").empty());
}
