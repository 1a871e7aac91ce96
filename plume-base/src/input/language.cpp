#include "plume_base/input/language.h"

namespace plume_base::input::language {

EditorLanguage::EditorLanguage()
    : name_(std::make_shared<const std::string>()), config_(LanguageConfig::shared_default()) {}

void EditorLanguage::set_name(std::string name) {
  name_ = std::make_shared<const std::string>(std::move(name));
}

void EditorLanguage::set_config(std::shared_ptr<const LanguageConfig> config) {
  config_ = config ? std::move(config) : LanguageConfig::shared_default();
}

void EditorLanguage::set_context_provider(
    std::shared_ptr<const highlighting::SyntaxContextProvider> provider) {
  context_ = std::move(provider);
}

highlighting::SyntaxContext EditorLanguage::context_at(const rope::Rope& text,
                                                       size_t offset) const {
  return context_ ? context_->context_at(text, offset) : highlighting::SyntaxContext::Code;
}

} // namespace plume_base::input::language
