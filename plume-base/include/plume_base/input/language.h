// The language of a code editor: its name, which the highlighter factory builds highlighters
// for, its editing rules and the syntax context at an offset. A language nobody configured has
// the default rules, and every offset of it is code.
#pragma once

#include <memory>
#include <string>

#include "plume_base/input/highlighting.h"
#include "plume_base/input/language_config.h"
#include "plume_base/rope.h"

namespace plume_base::input::language {

using language_config::LanguageConfig;

class EditorLanguage {
public:
  // An empty name and the default rules.
  EditorLanguage();

  const std::shared_ptr<const std::string>& name() const { return name_; }
  void set_name(std::string name);
  const std::shared_ptr<const LanguageConfig>& config() const { return config_; }
  // The rules and the context provider the language registry found for the name.
  void set_config(std::shared_ptr<const LanguageConfig> config);
  void set_context_provider(std::shared_ptr<const highlighting::SyntaxContextProvider> provider);
  highlighting::SyntaxContext context_at(const rope::Rope& text, size_t offset) const;

private:
  std::shared_ptr<const std::string> name_;
  std::shared_ptr<const LanguageConfig> config_;
  std::shared_ptr<const highlighting::SyntaxContextProvider> context_;
};

} // namespace plume_base::input::language
