/*
 * Tests how folders become projects in the ledger and how dependency edges compare. Each project
 * test runs on a real git repository with a linked worktree, registers or renames paths through
 * the ledger, and reads back what was stored. The recurring rule is that a linked worktree stands
 * for its main folder, whichever path is given. A raw connection prepares rows the ledger would
 * refuse and counts those it hides.
 */
#include <gtest/gtest.h>

#include "ledger_fixture.h"

namespace fs = std::filesystem;
using namespace ledger_test;
using ledger::DepEdge;

namespace {

// A repository "main" with a linked worktree "wt" on branch "feature", inside the fixture's
// temporary folder.
class ProjectTest : public LedgerTest {
protected:
  // The base fixture is set up first, and the repository must exist before git can add a worktree
  // to it. git creates the linked folder itself.
  void SetUp() override {
    LedgerTest::SetUp();
    kelmo_test::init_repo(main_);
    kelmo_test::git(main_, {"worktree", "add", "-q", "-b", "feature", linked_.string()});
  }

  // Counts the table directly, because projects() leaves some rows out.
  int64_t count_projects() {
    auto conn = raw(file());
    return scalar(conn, "SELECT COUNT(*) FROM projects");
  }

  // Both paths are built from the fixture's folder at construction, before SetUp creates anything
  // there.
  fs::path main_ = dir_ / "main";
  fs::path linked_ = dir_ / "wt";
};

} // namespace

// Only the top folder of a linked worktree gives an answer. The lookup does not climb to parent
// folders, and a missing path gives nullopt like an ordinary one.
TEST_F(ProjectTest, MainRootOfLinkedNamesTheMainFolderOnlyForLinkedWorktrees) {
  fs::create_directories(dir_ / "plain");
  fs::create_directories(linked_ / "src");
  EXPECT_EQ(ledger::main_root_of_linked(linked_), main_);
  EXPECT_EQ(ledger::main_root_of_linked(main_), std::nullopt);
  EXPECT_EQ(ledger::main_root_of_linked(linked_ / "src"), std::nullopt); // no ".git" of its own
  EXPECT_EQ(ledger::main_root_of_linked(dir_ / "plain"), std::nullopt);
  EXPECT_EQ(ledger::main_root_of_linked(dir_ / "missing"), std::nullopt);
}

TEST_F(ProjectTest, LinkedWorktreeAndSymlinkedFolderRegisterTheMainProject) {
  // The worktree is registered first, so the row is created from its path and must still carry the
  // main folder as root.
  auto from_linked = db().upsert_project(linked_);
  ASSERT_TRUE(from_linked) << from_linked.error().to_string();
  fs::create_directory_symlink(main_, dir_ / "alias");
  EXPECT_EQ(*db().upsert_project(main_), *from_linked);
  EXPECT_EQ(*db().upsert_project(dir_ / "alias"), *from_linked);
  EXPECT_EQ(*db().upsert_project(linked_.string() + "/"), *from_linked);

  auto projects = db().projects();
  ASSERT_TRUE(projects);
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_EQ(projects->at(0).id, *from_linked);
  EXPECT_EQ(projects->at(0).root, main_);
  EXPECT_EQ(projects->at(0).name, "main");
  EXPECT_EQ(db().project_name(linked_), "main");
}

// Renaming can register a project, so it has to refuse the same paths; the count of 0 covers both
// calls for all cases.
TEST_F(ProjectTest, PathsThatCannotBeProjectsAreRefusedAndWriteNothing) {
  struct Case {
    fs::path path;
    std::string error;
  };
  const Case cases[] = {
      {"no/such/folder", "项目路径不是绝对路径:no/such/folder"},
      {"/", "不能把根目录当项目:/"},
      {"//", "不能把根目录当项目:/"}, // made canonical first
  };
  for (const auto& c : cases) {
    auto r = db().upsert_project(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().to_string(), c.error);
    EXPECT_FALSE(db().rename_project(c.path, "x"));
  }
  EXPECT_EQ(count_projects(), 0);

  // An absolute folder that does not exist is registered as given.
  auto missing = db().upsert_project("/no/such/app/");
  ASSERT_TRUE(missing);
  EXPECT_EQ(db().projects()->at(0).root, "/no/such/app/");
  // The trailing slash leaves an empty last component, so the name has to come from the one before
  // it.
  EXPECT_EQ(db().project_name("/no/such/app/"), "app");
}

TEST_F(ProjectTest, FirstRegistrationKeepsItsTimeAndRenameTrimsOrRestoresTheName) {
  auto conn = raw(file());
  auto id = db().upsert_project(main_);
  ASSERT_TRUE(id);
  // A value the clock would not give, so a second registration that wrote the time anew would be
  // noticed.
  exec(conn, "UPDATE projects SET added_at = 42");
  ASSERT_TRUE(db().rename_project(linked_, "  Shop front \t"));
  EXPECT_EQ(*db().upsert_project(main_), *id);
  EXPECT_EQ(db().project_name(main_), "Shop front");
  EXPECT_EQ(db().projects()->at(0).added_at, 42);

  // U+3000 is the ideographic space. It is trimmed like ASCII blanks, and the empty rest brings
  // back the folder's name.
  ASSERT_TRUE(db().rename_project(main_, " \u3000 "));
  EXPECT_EQ(db().project_name(main_), "main");

  // Renaming registers a project not known yet.
  ASSERT_TRUE(db().rename_project("/srv/api", "API"));
  EXPECT_EQ(db().project_name("/srv/api"), "API");
  // Asking for a name gives nullopt for an unknown project.
  EXPECT_EQ(db().project_name("/srv/other"), std::nullopt);
}

TEST_F(ProjectTest, ProjectsHidesFoldersThatBecameLinkedWorktreesAndRootRows) {
  fs::create_directories(dir_ / "later");
  // Still an ordinary folder at this point, so it gets a row of its own.
  auto later = db().upsert_project(dir_ / "later");
  auto kept = db().upsert_project(main_);
  ASSERT_TRUE(later && kept);
  auto conn = raw(file());
  // upsert_project refuses the root folder, so such rows have to be written by hand.
  exec(conn, "INSERT INTO projects (root, name, added_at) VALUES ('/', 'root', 1), "
             "('', 'empty', 1)");

  // git accepts an existing folder as long as it is empty; from now on "later" is a linked
  // worktree of main.
  kelmo_test::git(main_, {"worktree", "add", "-q", "-b", "later", (dir_ / "later").string()});
  auto projects = db().projects();
  ASSERT_TRUE(projects);
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_EQ(projects->at(0).id, *kept);
  // The four are later, main, '/' and the empty root.
  EXPECT_EQ(count_projects(), 4); // hidden, not deleted
}

TEST(DepEdgeEquality, PathsCompareByComponentsAndEveryOtherFieldExactly) {
  // Each unequal case below departs from this edge in one respect: the manual flag, a trailing
  // blank in via, the direction, or a "..". Doubled slashes, a final slash and "." do not count as
  // differences.
  const DepEdge base{.from = "/r/app", .to = "/r/lib", .manual = false, .via = "lib = 1"};
  struct Case {
    DepEdge other;
    bool equal;
  };
  const Case cases[] = {
      {{.from = "/r//app/", .to = "/r/./lib", .manual = false, .via = "lib = 1"}, true},
      {{.from = "/r/app", .to = "/r/lib", .manual = true, .via = "lib = 1"}, false},
      {{.from = "/r/app", .to = "/r/lib", .manual = false, .via = "lib = 1 "}, false},
      {{.from = "/r/lib", .to = "/r/app", .manual = false, .via = "lib = 1"}, false},
      {{.from = "/r/app/..", .to = "/r/lib", .manual = false, .via = "lib = 1"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base == c.other, c.equal) << c.other.from << " " << c.other.to << " " << c.other.via;
}
