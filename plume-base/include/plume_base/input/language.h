// The language of a code editor: its name, which the highlighter factory builds highlighters
// for, its editing rules and the syntax context at an offset.
//
// The base layer knows no language itself: it asks the application's installed language
// provider. Until one is installed, the default provider answers the default rules for every
// name and code at every offset. Every code editor keeps the application's settings handle from
// its creation on, so a provider installed later reaches existing editors at their next query.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plume_base/input/highlighting.h"
#include "plume_base/input/language_config.h"
#include "plume_base/rope.h"

namespace uifw {
class App;
}

namespace plume_base::input::language {

using highlighting::SyntaxContext;
using highlighting::SyntaxContextProvider;
using language_config::LanguageConfig;

// What the application knows about languages, asked in this order.
class LanguageProvider {
public:
  virtual ~LanguageProvider() = default;
  // The canonical name of a name as an editor's owner set it.
  virtual std::shared_ptr<const std::string> language_name(std::string_view name) const = 0;
  // The editing rules of a canonical name; never null.
  virtual std::shared_ptr<const LanguageConfig> config(std::string_view canonical) const = 0;
  // What tells code from strings and comments in that language; none: everything is code.
  virtual std::shared_ptr<const SyntaxContextProvider>
  syntax_context_provider(std::string_view canonical) const = 0;
};

// The provider of an application nobody configured: names lower-cased, the default rules for
// all, no syntax context.
class DefaultLanguages final : public LanguageProvider {
public:
  DefaultLanguages();
  std::shared_ptr<const std::string> language_name(std::string_view name) const override;
  std::shared_ptr<const LanguageConfig> config(std::string_view canonical) const override;
  std::shared_ptr<const SyntaxContextProvider>
  syntax_context_provider(std::string_view canonical) const override;

private:
  std::shared_ptr<const LanguageConfig> default_;
};

struct LanguageSettings {
  std::shared_ptr<const LanguageProvider> provider = std::make_shared<const DefaultLanguages>();
};
using SharedLanguageSettings = std::shared_ptr<highlighting::BorrowCell<LanguageSettings>>;

// The application's language settings, one shared handle.
struct Languages {
  SharedLanguageSettings settings;
  // The handle, made with the default provider on first use.
  static SharedLanguageSettings global(uifw::App& cx);
};

// Installs `provider` application-wide; editors use it from their next query on.
void set_language_provider(std::shared_ptr<const LanguageProvider> provider, uifw::App& cx);

class EditorLanguage {
public:
  // An empty name, not yet bound to settings (the default provider answers meanwhile).
  EditorLanguage();
  // Bound to `settings` (tests give an editor its own).
  explicit EditorLanguage(SharedLanguageSettings settings);

  // Binds to the settings unless already bound; a code editor binds to the application's when
  // it is made.
  void bind(const SharedLanguageSettings& settings);

  const std::shared_ptr<const std::string>& name() const { return name_; }
  // A new name (the same one too) forgets the cached syntax context provider.
  void set_name(std::string name);
  // The installed provider's rules for the name.
  std::shared_ptr<const LanguageConfig> config() const;
  // The installed provider's context at the offset; code without a context provider. The
  // provider is asked for the language's context provider once, and again only after it or
  // the name changed.
  SyntaxContext context_at(const rope::Rope& text, size_t offset) const;

private:
  struct LanguageSyntax {
    std::shared_ptr<const LanguageProvider> provider; // the one it was asked of
    std::shared_ptr<const SyntaxContextProvider> syntax;
  };
  std::shared_ptr<const LanguageProvider> provider() const;

  std::shared_ptr<const std::string> name_;
  SharedLanguageSettings languages_;
  std::shared_ptr<highlighting::BorrowCell<std::optional<LanguageSyntax>>> syntax_;
};

} // namespace plume_base::input::language
