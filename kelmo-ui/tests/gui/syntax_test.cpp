// The language a file view highlights with, from the path alone.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "kelmo/syntax.h"

TEST(Syntax, LanguageOfJudgesTheFileNameOnly) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> language;
  };
  const Case cases[] = {
      {"src/main.rs", "rust"},
      {"a/b/c.tsx", "tsx"},
      {"lib.mjs", "javascript"},
      {"x.hpp", "cpp"},
      {"notes.markdown", "markdown"},
      {"config.jsonc", "json"},
      {"archive.tar.toml", "toml"},   // the last "." decides
      {"src/Makefile", "make"},
      {"Dockerfile", "dockerfile"},
      {"Makefile.am", std::nullopt},  // extension "am"
      {"makefile", std::nullopt},     // names are case-sensitive
      {"main.RS", std::nullopt},      // and so are extensions
      {".zsh", "bash"},               // a name that is only an extension
      {".bashrc", std::nullopt},
      {"dir.d/file", std::nullopt},   // a "." in a folder does not count
      {"trailing.", std::nullopt},    // an empty extension
      {"", std::nullopt},
      {"src/", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(kelmo::syntax::language_of(c.path), c.language);
  }
}
