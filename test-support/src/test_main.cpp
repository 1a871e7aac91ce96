// The main of every test binary: GoogleTest's, run under a home folder of the process's own.
//
// Tests switch the language, remember repositories and fill the ledger, all of which kelmo keeps
// under $HOME/.kelmo. Parallel test processes sharing the user's home would read each other's
// choices (a language chosen by one test showing up in another) and leave them behind for the
// user. A test that needs a particular home still sets one of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Set to the home this main made. A test binary started by a test (a death test runs in a fresh
// copy of the binary) keeps the environment it is given and leaves the removal to the owner.
constexpr const char* kOwnHome = "KELMO_TEST_OWN_HOME";

} // namespace

int main(int argc, char** argv) {
  if (std::getenv(kOwnHome)) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  }
  std::string home = (std::filesystem::temp_directory_path() / "kelmo-test-home-XXXXXX").string();
  if (!::mkdtemp(home.data())) {
    std::perror("kelmo tests: cannot make a home folder");
    return 2;
  }
  ::setenv("HOME", home.c_str(), 1);
  ::setenv(kOwnHome, home.c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::permissions(home, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(home, ec);
  return rc;
}
