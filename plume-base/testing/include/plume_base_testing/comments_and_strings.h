// A syntax context provider for tests of the code editor's language rules, and a language that
// uses it: everything after "//"
// on a line is a comment, everything between two double quotes a string.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "plume_base/input/highlighting.h"
#include "plume_base/input/language.h"
#include "plume_base/rope.h"

namespace plume_base_testing {

class CommentsAndStrings final : public plume_base::input::highlighting::SyntaxContextProvider {
public:
  plume_base::input::highlighting::SyntaxContext context_at(const plume_base::rope::Rope& text,
                                                            size_t offset) const override {
    using plume_base::input::highlighting::SyntaxContext;
    std::string line = text.text_in({text.line_start(text.offset_to_point(offset).row), offset});
    if (line.find("//") != std::string::npos)
      return SyntaxContext::Comment;
    return std::count(line.begin(), line.end(), '"') % 2 ? SyntaxContext::String
                                                         : SyntaxContext::Code;
  }
};

// A language provider giving every name the same rules (the default ones when none) and
// CommentsAndStrings for its syntax context.
class FixedLanguage final : public plume_base::input::language::LanguageProvider {
public:
  explicit FixedLanguage(
      std::shared_ptr<const plume_base::input::language_config::LanguageConfig> rules)
      : rules_(rules ? std::move(rules)
                     : plume_base::input::language_config::LanguageConfig::shared_default()) {}
  std::shared_ptr<const std::string> language_name(std::string_view name) const override {
    return std::make_shared<const std::string>(name);
  }
  std::shared_ptr<const plume_base::input::language_config::LanguageConfig>
  config(std::string_view) const override {
    return rules_;
  }
  std::shared_ptr<const plume_base::input::highlighting::SyntaxContextProvider>
  syntax_context_provider(std::string_view) const override {
    return std::make_shared<CommentsAndStrings>();
  }

private:
  std::shared_ptr<const plume_base::input::language_config::LanguageConfig> rules_;
};

// An editor language with settings of its own that hold a FixedLanguage.
inline plume_base::input::language::EditorLanguage fixed_language(
    std::shared_ptr<const plume_base::input::language_config::LanguageConfig> rules = nullptr) {
  using namespace plume_base::input;
  auto settings = std::make_shared<highlighting::BorrowCell<language::LanguageSettings>>(
      language::LanguageSettings{std::make_shared<const FixedLanguage>(std::move(rules))});
  return language::EditorLanguage(std::move(settings));
}

} // namespace plume_base_testing
