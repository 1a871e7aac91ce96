/*
 * Compares, strips and resolves paths by their components instead of their bytes. Tables of path
 * pairs drive compare, equal, starts_with and strip_prefix, which must agree with one another, and
 * Less must sort by the same order. The last test turns paths into valid UTF-8 text and resolves
 * them on a real temporary folder.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kelmo_core/paths.h"
#include "kelmo_test/fixture.h"

namespace paths = kelmo_core::paths;
namespace fs = std::filesystem;

TEST(Paths, ComparesByComponents) {
  struct Case {
    const char* a;
    const char* b;
    int order; // sign of compare(a, b)
  } cases[] = {
      {"/r/a", "/r/a", 0},
      {"/r//a/", "/r/a", 0},
      {"/r/./a/.", "/r/a", 0},
      {"r/a", "r//a//", 0},
      {"/r/a/.", "/r/a", 0},
      {"/r/a", "/r/a/", 0},
      {".", "./", 0},
      {"/r/a", "/r/b", -1},
      {"/", "//", 0},
      // A leading "." and ".." are components of their own.
      {"./a", "a", -1},
      {"/r/../a", "/a", 1},
      // The separator does not sort as a byte: a path comes before what continues it.
      {"/r/a", "/r/a.b", -1},
      {"/r/a/b", "/r/a.b", -1},
      {"/r/a", "/r/a/b", -1},
      {"/r/wt-b", "/r/wt-a", 1},
      // Absolute paths come before relative ones.
      {"/z", "a", -1},
      {"", "/", -1},
      {"", ".", -1},
  };
  for (const auto& c : cases) {
    const auto got = paths::compare(c.a, c.b);
    const int sign = got < 0 ? -1 : got > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.order) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, which std::sort needs from the order behind Less.
    const auto back = paths::compare(c.b, c.a);
    EXPECT_EQ(back < 0 ? -1 : back > 0 ? 1 : 0, -c.order) << c.b << " vs " << c.a;
    EXPECT_EQ(paths::equal(c.a, c.b), c.order == 0);
  }

  // As bytes "." sorts before "/", which would put /r/a.b ahead of /r/a/b. By components "a" is
  // shorter than "a.b", so everything under /r/a stays together.
  std::vector<fs::path> list = {"/r/a.b", "/r/a/b", "/r/a", "/r//a/c/"};
  std::sort(list.begin(), list.end(), paths::Less{});
  EXPECT_EQ(list, (std::vector<fs::path>{"/r/a", "/r/a/b", "/r//a/c/", "/r/a.b"}));
}

TEST(Paths, PrefixTestIsComponentWise) {
  struct Case {
    const char* path;
    const char* prefix;
    const char* rest; // what strip_prefix leaves; nullptr when `prefix` does not begin `path`
  } cases[] = {
      {"/r/a/b", "/r/a", "b"},       {"/r/a", "/r/a/", ""},
      {"/r/a", "/r/a", ""},          {"/r/ab", "/r/a", nullptr},
      {"/r/a", "/r/a/b", nullptr},   {"/r/./a/x//y/", "/r//a", "x/y"},
      {"r/a", "/r", nullptr},        {"/r", "", "/r"},
      {"/r/a/../b", "/r", "a/../b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths::starts_with(c.path, c.prefix), c.rest != nullptr)
        << c.path << " / " << c.prefix;
    const auto rest = paths::strip_prefix(c.path, c.prefix);
    EXPECT_EQ(rest.has_value(), c.rest != nullptr) << c.path << " / " << c.prefix;
    if (rest && c.rest) {
      // Compares the stored text, because path equality would also accept "x//y" for "x/y".
      EXPECT_EQ(rest->native(), c.rest) << c.path << " / " << c.prefix;
    }
  }
}

TEST(Paths, TextAndCanonicalForm) {
  EXPECT_EQ(paths::to_text("/r/\xe6\x96\x87/a"), "/r/文/a");
  // 0xff can never occur in UTF-8, so it is replaced by U+FFFD, which is the bytes EF BF BD.
  EXPECT_EQ(paths::to_text("/r/bad\xff"), "/r/bad\xEF\xBF\xBD");

  kelmo_test::TempDir dir;
  fs::create_directories(dir / "real" / "sub");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // The link, the "." and the ".." must all be gone from the result.
  const auto got = paths::canonical(dir / "link" / "." / "sub" / ".." / "sub");
  ASSERT_TRUE(got.ok()) << got.error().to_string();
  EXPECT_EQ(*got, dir / "real" / "sub");

  const auto missing = paths::canonical(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_string(),
            (dir / "missing").string() + ": No such file or directory");
}
