// The language of a code editor: its name, which the highlighter factory builds highlighters
// for, its editing rules and the syntax context at an offset. Until languages are registered
// an editor has no rules and every offset is code.
#pragma once

#include <memory>
#include <string>

#include "plume_base/input/highlighting.h"
#include "plume_base/rope.h"

namespace plume_base::input::language {

// A language's editing rules (closing pairs, auto-close exceptions, indentation).
struct LanguageConfig;

class EditorLanguage {
public:
  // An empty name.
  EditorLanguage();

  const std::shared_ptr<const std::string>& name() const { return name_; }
  void set_name(std::string name);
  // None while no rules are known for the language.
  std::shared_ptr<const LanguageConfig> config() const { return nullptr; }
  highlighting::SyntaxContext context_at(const rope::Rope&, size_t) const {
    return highlighting::SyntaxContext::Code;
  }

private:
  std::shared_ptr<const std::string> name_;
};

} // namespace plume_base::input::language
