// How a message area is declared. Each area lists its entries once, as TEXT(name) or
// FN(name, (parameters)); the list gives the area's record (a string per text, a plain
// function per formatting entry) and a table of its entries that tests walk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kelmo_core/git_op.h"

namespace kelmo::i18n {

using LineRanges = std::span<const std::pair<uint32_t, uint32_t>>;

// One entry of an area: its name, whether it is a text, the text of a table (texts only), and
// whether two tables hold the same value for it.
template <class Area> struct Entry {
  std::string_view name;
  bool is_text;
  std::string_view (*text)(const Area&);
  bool (*same)(const Area&, const Area&);
};

} // namespace kelmo::i18n

#define KELMO_I18N_TEXT_FIELD(name) std::string_view name;
#define KELMO_I18N_FN_FIELD(name, params) std::string(*name) params;
#define KELMO_I18N_VIEW_FN_FIELD(name, params) std::string_view(*name) params;
#define KELMO_I18N_TEXT_ENTRY(name)                                                                \
  ::kelmo::i18n::Entry<Area>{#name, true, [](const Area& a) { return a.name; },                    \
                             [](const Area& a, const Area& b) { return a.name == b.name; }},
#define KELMO_I18N_FN_ENTRY(name, params)                                                          \
  ::kelmo::i18n::Entry<Area>{#name, false, nullptr,                                                \
                             [](const Area& a, const Area& b) { return a.name == b.name; }},
