#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>

#include "kelmo_core/file_lock.h"
#include "kelmo_test/fixture.h"

namespace {

// Whether another open of the side file could take the lock now.
bool free_to_take(const std::filesystem::path& side) {
  const int fd = ::open(side.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return taken;
}

} // namespace

TEST(FileLock, HeldUntilTheLastOwnerGoesAway) {
  kelmo_test::TempDir dir;
  const auto store = dir / "store.json";
  const auto side = dir / "store.json.lock";
  std::optional<keel::Result<kelmo_core::file_lock::Lock>> moved_to;
  {
    auto lock = kelmo_core::file_lock::acquire(store);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(free_to_take(side));
    moved_to.emplace(std::move(lock));
  }
  // The moved-from lock released nothing on its way out.
  EXPECT_FALSE(free_to_take(side));
  moved_to.reset();
  EXPECT_TRUE(free_to_take(side));
  EXPECT_FALSE(std::filesystem::exists(store)); // only the side file is touched
}

TEST(FileLock, MissingFolderIsAnError) {
  kelmo_test::TempDir dir;
  auto lock = kelmo_core::file_lock::acquire(dir / "absent" / "store.json");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().message(), "No such file or directory");
}
