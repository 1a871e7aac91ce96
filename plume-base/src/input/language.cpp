/*
 * Finds the language rules and the syntax context for an editor through a provider that the
 * application can swap. The settings live in one shared cell, held as a global, so a new provider
 * reaches the editors bound to that cell. Each editor adds its language name and a cached syntax
 * provider, which is looked up again after the name or the provider changes.
 */
#include "plume_base/input/language.h"

#include "keel/text.h"
#include "uifw/app.h"

namespace plume_base::input::language {

// ---- The default provider

DefaultLanguages::DefaultLanguages() : default_(std::make_shared<const LanguageConfig>()) {}

// Names differ only by case for this provider: "Rust" and "rust" give the same result.
std::shared_ptr<const std::string> DefaultLanguages::language_name(std::string_view name) const {
  return std::make_shared<const std::string>(keel::text::to_lower(name));
}

std::shared_ptr<const LanguageConfig> DefaultLanguages::config(std::string_view) const {
  return default_;
}

std::shared_ptr<const SyntaxContextProvider>
DefaultLanguages::syntax_context_provider(std::string_view) const {
  return nullptr;
}

// ---- The application's settings

SharedLanguageSettings Languages::global(uifw::App& cx) {
  if (const Languages* languages = cx.try_global<Languages>())
    return languages->settings;
  Languages made{std::make_shared<highlighting::BorrowCell<LanguageSettings>>()};
  // The pointer is copied out first, because the next line moves made into the app.
  SharedLanguageSettings settings = made.settings;
  cx.set_global(std::move(made));
  return settings;
}

// Changes the content of the shared cell and not the cell itself, so bound editors see the new
// provider on their next call.
void set_language_provider(std::shared_ptr<const LanguageProvider> provider, uifw::App& cx) {
  Languages::global(cx)->borrow_mut(
      [&](LanguageSettings& settings) { settings.provider = std::move(provider); });
}

// ---- One editor's language

EditorLanguage::EditorLanguage() : EditorLanguage(nullptr) {}

EditorLanguage::EditorLanguage(SharedLanguageSettings settings)
    : name_(std::make_shared<const std::string>()), languages_(std::move(settings)),
      syntax_(std::make_shared<highlighting::BorrowCell<std::optional<LanguageSyntax>>>()) {}

// The first binding stays: once settings are held, later calls change nothing.
void EditorLanguage::bind(const SharedLanguageSettings& settings) {
  if (!languages_)
    languages_ = settings;
}

void EditorLanguage::set_name(std::string name) {
  name_ = std::make_shared<const std::string>(std::move(name));
  // A fresh cell is made instead of emptying the old one, so whoever still shares the old cell
  // keeps the result for the old name.
  syntax_ = std::make_shared<highlighting::BorrowCell<std::optional<LanguageSyntax>>>();
}

std::shared_ptr<const LanguageProvider> EditorLanguage::provider() const {
  if (!languages_) {
    static const auto unbound = std::make_shared<const DefaultLanguages>();
    return unbound;
  }
  // The provider is handed out as a shared pointer by value, so it stays alive for the caller even
  // if the settings change right afterwards.
  return languages_->borrow_mut([](const LanguageSettings& s) { return s.provider; });
}

std::shared_ptr<const LanguageConfig> EditorLanguage::config() const {
  const std::shared_ptr<const LanguageProvider> p = provider();
  return p->config(*p->language_name(*name_));
}

SyntaxContext EditorLanguage::context_at(const rope::Rope& text, size_t offset) const {
  const std::shared_ptr<const LanguageProvider> p = provider();
  const std::shared_ptr<const SyntaxContextProvider> syntax =
      syntax_->borrow_mut([&](std::optional<LanguageSyntax>& cache) {
        // The cache is valid for one provider object. A null syntax provider is cached too, so the
        // lookup is not repeated on each call.
        if (!cache || cache->provider != p)
          cache = LanguageSyntax{p, p->syntax_context_provider(*p->language_name(*name_))};
        return cache->syntax;
      });
  // Without a syntax provider every offset counts as code.
  return syntax ? syntax->context_at(text, offset) : SyntaxContext::Code;
}

} // namespace plume_base::input::language
