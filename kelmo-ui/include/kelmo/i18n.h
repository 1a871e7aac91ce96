// The interface language and the message tables.
//
// Every text a person sees, or that a subcommand prints for a person, comes from one of
// three static tables with the same entries: English, Japanese and Chinese, indexed by
// `Lang`. A text entry is a literal; a formatting entry is a plain function that places
// its arguments where its language needs them (arguments are never format strings).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelmo/i18n/ai.h"
#include "kelmo/i18n/cards.h"
#include "kelmo/i18n/claude.h"
#include "kelmo/i18n/common.h"
#include "kelmo/i18n/diff.h"
#include "kelmo/i18n/entry.h"
#include "kelmo/i18n/file.h"
#include "kelmo/i18n/find.h"
#include "kelmo/i18n/graph.h"
#include "kelmo/i18n/menu.h"
#include "kelmo/i18n/network.h"
#include "kelmo/i18n/overview.h"
#include "kelmo/i18n/root.h"
#include "kelmo/i18n/settings.h"
#include "kelmo/i18n/sidebar.h"
#include "kelmo/i18n/status.h"
#include "kelmo/i18n/timeline.h"
#include "kelmo/i18n/workspace.h"

namespace kelmo {

struct Lang {
  enum Value : uint8_t { En = 0, Ja = 1, Zh = 2 };

  constexpr Lang(Value v) : value(v) {}
  constexpr operator Value() const { return value; }

  // A language code or locale name: trimmed, ASCII folded to lower case, then decided by
  // its first two letters ("en", "ja", "zh"); none for anything else or a single letter.
  static std::optional<Lang> from_code(std::string_view code);
  // "en", "ja" or "zh".
  std::string_view code() const;

  Value value;
};

namespace i18n {

// One language's table: an area per part of the interface, in table order.
struct Messages {
  const ::kelmo::i18n::common::Common& common;
  const ::kelmo::i18n::menu::Menu& menu;
  const ::kelmo::i18n::sidebar::Sidebar& sidebar;
  const ::kelmo::i18n::settings::Settings& settings;
  const ::kelmo::i18n::claude::Claude& claude;
  const ::kelmo::i18n::cards::Cards& cards;
  const ::kelmo::i18n::root::Root& root;
  const ::kelmo::i18n::workspace::Workspace& workspace;
  const ::kelmo::i18n::overview::Overview& overview;
  const ::kelmo::i18n::graph::Graph& graph;
  const ::kelmo::i18n::diff::Diff& diff;
  const ::kelmo::i18n::timeline::Timeline& timeline;
  const ::kelmo::i18n::file::File& file;
  const ::kelmo::i18n::ai::Ai& ai;
  const ::kelmo::i18n::network::Network& network;
  const ::kelmo::i18n::find::Find& find;
  const ::kelmo::i18n::status::Status& status;
};

extern const Messages EN;
extern const Messages JA;
extern const Messages ZH;

// The current interface language, decided once per process: KELMO_LANG, else the saved
// preference "language", else the system's first preferred language, else English.
Lang lang();

// Makes `lang` current for this process, sets the agent-language flag to match (English agent
// texts for every language but Chinese), saves it as the preference "language" and runs the
// hooks registered with `on_language_changed`.
void set_language(Lang lang);

// Runs `hook` after each later `set_language` (the application rebuilds its menu bar and
// redraws its windows); subcommands register none.
void on_language_changed(std::function<void()> hook);

// The user's preferred languages, most preferred first, from LANGUAGE (a colon list),
// LC_ALL, LC_MESSAGES and LANG, in that order.
std::vector<std::string> system_language_codes();

// The table of a language, and of the current one.
const Messages& table(Lang lang);
inline const Messages& messages() {
  return table(lang());
}

} // namespace i18n
} // namespace kelmo
