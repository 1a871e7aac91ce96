/*
 * Writes files through write_atomic in fresh temporary folders and checks the result by reading it
 * back. Success must create missing parents, replace old content and keep the old mode, while
 * failure must leave the target untouched. Counting the entries of the folder reveals a temporary
 * file that was left behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "kelmo_core/fsutil.h"
#include "kelmo_test/fixture.h"

namespace fs = std::filesystem;
using kelmo_core::fsutil::write_atomic;

namespace {
size_t entry_count(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}
} // namespace

TEST(WriteAtomic, CreatesParentsReplacesAndLeavesNoTemporaryFile) {
  kelmo_test::TempDir dir;
  const auto target = dir / "a" / "b" / "state.json";
  ASSERT_TRUE(write_atomic(target, "one"));
  EXPECT_EQ(kelmo_test::read_file(target), "one");
  ASSERT_TRUE(write_atomic(target, "two"));
  EXPECT_EQ(kelmo_test::read_file(target), "two");
  // Two writes, one entry: both temporary files became the target.
  EXPECT_EQ(entry_count(target.parent_path()), 1u);
  auto back = kelmo_core::fsutil::read_file(target);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "two");
}

TEST(WriteAtomic, KeepsTheModeOfAReplacedFile) {
  kelmo_test::TempDir dir;
  const auto script = dir / "hook.sh";
  kelmo_test::write_file(script, "old");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  ASSERT_TRUE(write_atomic(script, "#!/bin/sh\n"));
  struct stat st;
  ASSERT_EQ(::stat(script.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(WriteAtomic, FailureLeavesTargetAndFolderAsTheyWere) {
  kelmo_test::TempDir dir;
  // The target is a non-empty folder: rename cannot replace it.
  kelmo_test::write_file(dir / "busy" / "inner", "x");
  auto r = write_atomic(dir / "busy", "data");
  ASSERT_FALSE(r);
  // The error text has to name the target, so that a user can tell which write failed.
  EXPECT_NE(r.error().to_string().find("busy"), std::string::npos);
  EXPECT_EQ(entry_count(dir.path()), 1u);
  EXPECT_EQ(kelmo_test::read_file(dir / "busy" / "inner"), "x");

  auto missing = kelmo_core::fsutil::read_file(dir / "nope");
  ASSERT_FALSE(missing);
  // The message carries the full path.
  EXPECT_EQ(missing.error().message(), "读取 " + (dir / "nope").string());
}
