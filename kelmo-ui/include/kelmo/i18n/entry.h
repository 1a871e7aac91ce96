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
#include <tuple>
#include <utility>
#include <vector>

#include "kelmo_core/git_op.h"

namespace kelmo::i18n {

using LineRanges = std::span<const std::pair<uint32_t, uint32_t>>;

// One call of a formatting entry with sample arguments: the arguments as a reader sees them, the
// text arguments among them, and the result.
struct Sample {
  std::string args;
  std::vector<std::string_view> texts;
  std::string result;
};

// One entry of an area: its name, whether it is a text, the text of a table (texts only), whether
// two tables hold the same value for it, and the calls of a table's function with sample
// arguments (functions only; the same arguments for every table).
template <class Area> struct Entry {
  std::string_view name;
  bool is_text;
  std::string_view (*text)(const Area&);
  bool (*same)(const Area&, const Area&);
  std::vector<Sample> (*samples)(const Area&);
};

namespace sample {

// Texts that no template holds, so that each one found in a result came from its argument.
inline constexpr std::array<std::string_view, 4> kTexts{"Anka", "wt-b7", "src/q.rs", "Zoe4"};
inline constexpr std::array<std::pair<uint32_t, uint32_t>, 2> kRanges{{{3, 3}, {5, 9}}};

// The argument at `position` of a call in `round`: counts take the round (0, 1, 2), flags its
// parity, git operations walk every code.
template <class T> T arg(size_t position, size_t round, Sample& s) {
  if (!s.args.empty())
    s.args += ", ";
  if constexpr (std::is_same_v<T, std::string_view>) {
    const std::string_view text = kTexts[position % kTexts.size()];
    s.texts.push_back(text);
    s.args += text;
    return text;
  } else if constexpr (std::is_same_v<T, bool>) {
    s.args += round % 2 ? "true" : "false";
    return round % 2 == 1;
  } else if constexpr (std::is_same_v<T, LineRanges>) {
    s.args += "lines 3, 5-9";
    return LineRanges(kRanges);
  } else if constexpr (std::is_same_v<T, kelmo_core::GitOp>) {
    s.args += "op " + std::to_string(round);
    return static_cast<kelmo_core::GitOp>(round);
  } else {
    s.args += std::to_string(round);
    return static_cast<T>(round);
  }
}

template <class R, class... A, size_t... I>
Sample call(R (*fn)(A...), size_t round, std::index_sequence<I...>) {
  Sample s;
  // Braced initialisation evaluates the arguments in order.
  const std::tuple<A...> args{arg<A>(I, round, s)...};
  s.result = std::string(std::apply(fn, args));
  return s;
}

template <class R, class... A> std::vector<Sample> calls(R (*fn)(A...)) {
  constexpr bool by_op = (std::is_same_v<A, kelmo_core::GitOp> || ...);
  const size_t rounds = by_op ? kelmo_core::kGitOpCount : 3;
  std::vector<Sample> out;
  for (size_t round = 0; round < rounds; ++round)
    out.push_back(call(fn, round, std::index_sequence_for<A...>{}));
  return out;
}

} // namespace sample

} // namespace kelmo::i18n

#define KELMO_I18N_TEXT_FIELD(name) std::string_view name;
#define KELMO_I18N_FN_FIELD(name, params) std::string(*name) params;
#define KELMO_I18N_VIEW_FN_FIELD(name, params) std::string_view(*name) params;
#define KELMO_I18N_TEXT_ENTRY(name)                                                                \
  ::kelmo::i18n::Entry<Area>{#name, true, [](const Area& a) { return a.name; },                    \
                             [](const Area& a, const Area& b) { return a.name == b.name; },        \
                             nullptr},
#define KELMO_I18N_FN_ENTRY(name, params)                                                          \
  ::kelmo::i18n::Entry<Area>{#name, false, nullptr,                                                \
                             [](const Area& a, const Area& b) { return a.name == b.name; },        \
                             [](const Area& a) { return ::kelmo::i18n::sample::calls(a.name); }},
