/*
 * Settles which interface language is in force and hands out the matching table of texts. A lookup
 * tries the calling thread's scoped override first, then the process-wide choice, and only when
 * neither is set works one out from the environment and the saved preference, keeping the result
 * for later lookups. An explicit switch replaces the process-wide choice, saves it and then runs
 * the registered hooks.
 */
#include "kelmo/i18n.h"
#include "kelmo/i18n_scope.h"

#include <atomic>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "kelmo/prefs.h"
#include "keel/json.h"
#include "keel/text.h"
#include "kelmo_net/lang.h"

namespace kelmo {

// Only the first two letters after trimming count, in either case, so "ja_JP.UTF-8" gives Ja,
// while the one-letter locale "C" gives nothing.
std::optional<Lang> Lang::from_code(std::string_view code) {
  const std::string_view trimmed = keel::text::trim(code);
  if (trimmed.size() < 2)
    return std::nullopt;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const char a = lower(trimmed[0]), b = lower(trimmed[1]);
  if (a == 'e' && b == 'n')
    return Lang(En);
  if (a == 'j' && b == 'a')
    return Lang(Ja);
  if (a == 'z' && b == 'h')
    return Lang(Zh);
  return std::nullopt;
}

std::string_view Lang::code() const {
  switch (value) {
  case Ja:
    return "ja";
  case Zh:
    return "zh";
  default:
    return "en";
  }
}

namespace i18n {
namespace {

// Values 0 to 2 are a decided language; anything above means undecided.
std::atomic<uint8_t> g_current{255};

// The list is built on first use, so a hook can be registered even while other static objects are
// still being initialized.
std::vector<std::function<void()>>& language_hooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

// A source with an unrecognized code falls through to the next, so KELMO_LANG=fr still lets the
// saved preference decide.
Lang decide() {
  if (const char* env = std::getenv("KELMO_LANG"); env && keel::text::is_valid_utf8(env))
    if (auto l = Lang::from_code(env))
      return *l;
  if (auto pref = prefs::get_str("language"))
    if (auto l = Lang::from_code(*pref))
      return *l;
  // Only the first system entry is considered: LANGUAGE=fr:ja ends in English, not Japanese.
  const auto system = system_language_codes();
  if (!system.empty())
    if (auto l = Lang::from_code(system.front()))
      return *l;
  return Lang::En;
}

} // namespace

const Messages EN{
    .common = common::EN,
    .menu = menu::EN,
    .sidebar = sidebar::EN,
    .settings = settings::EN,
    .claude = claude::EN,
    .cards = cards::EN,
    .root = root::EN,
    .workspace = workspace::EN,
    .overview = overview::EN,
    .graph = graph::EN,
    .diff = diff::EN,
    .timeline = timeline::EN,
    .file = file::EN,
    .ai = ai::EN,
    .network = network::EN,
    .find = find::EN,
    .status = status::EN,
};

const Messages JA{
    .common = common::JA,
    .menu = menu::JA,
    .sidebar = sidebar::JA,
    .settings = settings::JA,
    .claude = claude::JA,
    .cards = cards::JA,
    .root = root::JA,
    .workspace = workspace::JA,
    .overview = overview::JA,
    .graph = graph::JA,
    .diff = diff::JA,
    .timeline = timeline::JA,
    .file = file::JA,
    .ai = ai::JA,
    .network = network::JA,
    .find = find::JA,
    .status = status::JA,
};

const Messages ZH{
    .common = common::ZH,
    .menu = menu::ZH,
    .sidebar = sidebar::ZH,
    .settings = settings::ZH,
    .claude = claude::ZH,
    .cards = cards::ZH,
    .root = root::ZH,
    .workspace = workspace::ZH,
    .overview = overview::ZH,
    .graph = graph::ZH,
    .diff = diff::ZH,
    .timeline = timeline::ZH,
    .file = file::ZH,
    .ai = ai::ZH,
    .network = network::ZH,
    .find = find::ZH,
    .status = status::ZH,
};

const Messages& table(Lang lang) {
  switch (lang) {
  case Lang::Ja:
    return JA;
  case Lang::Zh:
    return ZH;
  default:
    return EN;
  }
}

namespace {
// The language of a ScopedLanguage on this thread; 3 for none.
thread_local uint8_t t_scoped = 3;
} // namespace

// Saving the previous value lets scopes nest; they must end in reverse order on the thread that
// opened them.
ScopedLanguage::ScopedLanguage(Lang lang) : outer_(t_scoped) {
  t_scoped = lang.value;
}

ScopedLanguage::~ScopedLanguage() {
  t_scoped = outer_;
}

bool ScopedLanguage::in_force() {
  return t_scoped < 3;
}

Lang lang() {
  if (t_scoped < 3)
    return Lang(static_cast<Lang::Value>(t_scoped));
  const uint8_t current = g_current.load(std::memory_order_relaxed);
  if (current < 3)
    return Lang(static_cast<Lang::Value>(current));
  const Lang decided = decide();
  // Relaxed order is enough because the number stands alone and guards no other data.
  g_current.store(decided.value, std::memory_order_relaxed);
  return decided;
}

// The new value is stored before the hooks run, so a hook calling lang() sees it unless its thread
// has a scoped language.
void set_language(Lang lang) {
  g_current.store(lang.value, std::memory_order_relaxed);
  kelmo_net::set_english(lang != Lang::Zh);
  // A failure to save leaves the switch in force for this process.
  (void)prefs::set("language", keel::json::Json(std::string(lang.code())));
  for (const auto& hook : language_hooks())
    hook();
}

// Hooks are never removed, so whatever one captures must outlive the last switch. A hook must not
// register another, as growing the vector would invalidate the loop running it.
void on_language_changed(std::function<void()> hook) {
  language_hooks().push_back(std::move(hook));
}

std::vector<std::string> system_language_codes() {
  std::vector<std::string> out;
  if (const char* language = std::getenv("LANGUAGE")) {
    std::string_view rest(language);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string_view item = rest.substr(0, colon);
      if (!item.empty())
        out.emplace_back(item);
      if (colon == std::string_view::npos)
        break;
      // Skips the item and its colon; empty items are dropped, so "ja::en" yields "ja" and "en".
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(name); value && *value)
      out.emplace_back(value);
  return out;
}

} // namespace i18n
} // namespace kelmo
