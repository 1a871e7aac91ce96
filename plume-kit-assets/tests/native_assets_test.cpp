// The kit's icon store: lookups by path (a backslash read as a slash), listings in byte
// order, the loads the framework makes and their errors, and the digests stored per entry.
#include "plume_kit_assets/native_assets.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <string>
#include <vector>

using plume_kit_assets::native_assets::Assets;

TEST(Assets, ListsByPrefixInByteOrder) {
  Assets assets;
  const std::vector<std::string> battery = assets.list("icons/battery");
  ASSERT_EQ(battery.size(), 6u);
  EXPECT_EQ(battery.front(), "icons/battery-charging.svg");
  // The plain name comes last because '-' (0x2D) sorts before '.' (0x2E), so
  // "battery-charging.svg" precedes "battery.svg".
  EXPECT_EQ(battery.back(), "icons/battery.svg");

  const std::vector<std::string> all = assets.list("icons/");
  EXPECT_EQ(all.size(), 106u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  // Equal lists show that no entry lies outside "icons/".
  EXPECT_EQ(assets.list(""), all);
  EXPECT_TRUE(assets.list("images/").empty());
}

TEST(Assets, FindsAPathWrittenWithABackslashAndAnswersNothingForOthers) {
  auto slash = Assets::get("icons/check.svg");
  auto backslash = Assets::get("icons\\check.svg");
  ASSERT_TRUE(slash);
  ASSERT_TRUE(backslash);
  // Comparing addresses rather than contents proves that neither lookup copied the data.
  EXPECT_EQ(backslash->data.data(), slash->data.data()) << "the same static bytes";
  EXPECT_TRUE(slash->data.starts_with("<!--") || slash->data.starts_with("<svg"));
  EXPECT_EQ(slash->metadata.last_modified, slash->metadata.created);
  EXPECT_TRUE(slash->metadata.last_modified.has_value());
  // The binary search stops at a longer path starting with "icons/check"; only the equality test
  // after it turns this into a miss.
  EXPECT_FALSE(Assets::get("icons/check"));
  EXPECT_FALSE(Assets::get("icons/nope.svg"));
}

TEST(Assets, LoadFailsWithThePathForAMissingFileAndGivesNothingForTheEmptyPath) {
  Assets assets;
  std::string error;
  EXPECT_EQ(assets.load("icons/nope.svg", &error), nullptr);
  EXPECT_EQ(error, "could not find asset at path \"icons/nope.svg\"");

  // The empty path leaves `error` as it was, so the earlier message must go first or the check
  // below would see it.
  error.clear();
  EXPECT_EQ(assets.load("", &error), nullptr);
  EXPECT_EQ(error, "") << "the empty path is no failure";

  auto bytes = assets.load("icons\\close.svg", &error);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(*bytes, Assets::get("icons/close.svg")->data);
  EXPECT_EQ(error, "");
}

TEST(Assets, EveryEntryStoresTheDigestOfItsBytes) {
  // sodium_init gives 0 the first time, 1 when already initialised and -1 on failure, so both
  // non-negative results pass.
  ASSERT_GE(sodium_init(), 0);
  for (std::string_view path : Assets::paths()) {
    auto file = Assets::get(path);
    ASSERT_TRUE(file) << path;
    std::array<uint8_t, 32> digest{};
    // Hashing the bytes afresh also catches a digest table whose order has drifted from the path
    // table, since each entry would then carry another file's digest.
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(file->data.data()),
                       file->data.size());
    EXPECT_EQ(digest, file->metadata.sha256) << path;
  }
}
