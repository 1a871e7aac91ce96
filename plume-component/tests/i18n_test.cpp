// The kit's own texts: lookups with their fallbacks, the built-in tables as packed, and packed
// tables that lie about their lengths.
#include "plume_component/i18n.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using plume_component::try_translate;
using plume_component::i18n::packed_table;
using plume_component::i18n::unpack_table;

TEST(KitTranslations, FallsBackFromTheRegionToItsParentsAndThenToEnglish) {
  const struct {
    const char* locale;
    const char* key;
    std::optional<std::string_view> text;
  } cases[] = {
      {"zh-TW", "DatePicker.time", "Time"}, // no zh table: straight to English
      {"it", "Input.Copy", "Copy"},         // no "-" to cut: English
      {"it", "Dialog.cancel", "Annulla"},
      {"zh-Hant-TW", "Input.Copy", "Copy"},  // zh-Hant, zh: none of them exists
      {"en-x-test", "Dialog.ok", "OK"},      // the private tail goes with its "-x"
      {"zh-CN-x-test", "Input.Cut", "剪切"}, // ... and the region behind it is found
      {"ja-JP", "Input.Paste", "貼り付け"},
      {"zh-HK", "Input.Cut", "剪切"},
      {"zh-TW", "Input.Cut", "剪下"},
      {"zh-TW", "List.search_placeholder", "搜尋..."},
      {"fr", "Carousel.slide", "Slide %{current} of %{total}"},
      {"", "Speech.Unavailable", "Dictation unavailable"},
      {"zh-CN", "No.Such.key", std::nullopt},
      {"en", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.key);
    EXPECT_EQ(try_translate(c.locale, c.key), c.text);
  }
}

TEST(KitTranslations, TheNineKeysOfTheProgramReadInJapaneseAndChinese) {
  const struct {
    const char* key;
    const char* ja;
    const char* zh;
  } cases[] = {
      {"List.search_placeholder", "検索...", "搜索..."},
      {"Input.Go to Definition", "定義へ移動", "跳转到定义"},
      {"Input.Show Code Actions", "コードアクションを表示", "显示代码操作"},
      {"Input.Cut", "切り取り", "剪切"},
      {"Input.Copy", "コピー", "复制"},
      {"Input.Paste", "貼り付け", "粘贴"},
      {"Input.Select All", "すべて選択", "全选"},
      {"Input.Replace", "置換", "替换"},
      {"Input.Replace All", "すべて置換", "全部替换"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(try_translate("ja", c.key), c.ja);
    EXPECT_EQ(try_translate("zh-CN", c.key), c.zh);
  }
}

TEST(KitTranslations, TheCurrentLocaleChoosesWhatACallSiteShows) {
  EXPECT_EQ(plume_component::current_locale(), "en");
  EXPECT_EQ(plume_component::translate("Input.Copy"), "Copy");
  plume_component::set_locale("ja");
  EXPECT_EQ(plume_component::current_locale(), "ja");
  EXPECT_EQ(plume_component::translate("Input.Copy"), "コピー");
  EXPECT_EQ(plume_component::translate("Dialog.ok"), "OK");
  // A key no table has shows as itself.
  EXPECT_EQ(plume_component::translate("Input.Frobnicate"), "Input.Frobnicate");
  plume_component::set_locale("en");
}

TEST(KitTranslations, TheBuiltInTablesArePackedWholeAndInKeyOrder) {
  std::optional<std::string_view> en = packed_table("en");
  ASSERT_TRUE(en.has_value());
  EXPECT_EQ(en->size(), 2441u);
  EXPECT_TRUE(en->starts_with("78;17,6;Attachment.RemoveRemove16,5;")) << en->substr(0, 40);
  EXPECT_FALSE(packed_table("de").has_value());
  for (const char* locale : {"en", "it", "zh-CN", "zh-HK", "zh-TW", "ja"}) {
    SCOPED_TRACE(locale);
    std::optional<std::string_view> packed = packed_table(locale);
    ASSERT_TRUE(packed.has_value());
    auto table = unpack_table(*packed);
    ASSERT_TRUE(table.ok()) << table.error().to_string();
    // Entries follow each other in byte order of their keys.
    std::string_view rest = packed->substr(packed->find(';') + 1);
    std::string previous;
    size_t entries = 0;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      size_t semicolon = rest.find(';');
      size_t key_length = std::stoul(std::string(rest.substr(0, comma)));
      size_t text_length = std::stoul(std::string(rest.substr(comma + 1, semicolon - comma - 1)));
      std::string key(rest.substr(semicolon + 1, key_length));
      EXPECT_LT(previous, key);
      previous = key;
      rest.remove_prefix(semicolon + 1 + key_length + text_length);
      ++entries;
    }
    EXPECT_EQ(entries, table->size());
  }
  EXPECT_EQ(unpack_table(*en)->size(), 78u);
}

TEST(KitTranslations, APackedTableThatLiesIsRefusedWithoutReadingPastIt) {
  const std::string_view bad[] = {
      "",
      ";",
      "x;",
      "1",
      "1;",
      "1;3,1;ab",            // the key runs past the end
      "1;1,3;ab",            // the text runs past the end
      "2;1,1;ab",            // fewer entries than counted
      "1;1,1;abc",           // bytes after the last entry
      "1;2,3;a\xe6\x97\xa5", // the key cuts a character in two
      "1;-1,1;ab",
      "1;+1,1;ab",
      "1;1;ab",
      "99999999999999999999999;", // a count no machine holds
      "1;99999999999999999999,1;a",
  };
  for (std::string_view packed : bad) {
    SCOPED_TRACE(std::string(packed));
    auto table = unpack_table(packed);
    ASSERT_FALSE(table.ok());
    EXPECT_EQ(table.error().to_string(), "malformed translation table");
  }
  // A repeated key keeps the later text; an empty table is a table.
  auto repeated = unpack_table("2;1,1;ab1,1;ac");
  ASSERT_TRUE(repeated.ok());
  EXPECT_EQ(repeated->size(), 1u);
  EXPECT_EQ(repeated->at("a"), "c");
  EXPECT_TRUE(unpack_table("0;")->empty());
}

} // namespace
