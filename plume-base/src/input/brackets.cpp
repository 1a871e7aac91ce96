// The code editor's bracket and quote pairs: closing a typed opener, stepping over a closer
// typed where it already stands, and the pair Backspace deletes together.
#include <algorithm>
#include <iterator>

#include "plume_base/input/state.h"
#include "plume_base/unicode.h"
#include "plume_base/utf8.h"

namespace plume_base::input::state {

using highlighting::SyntaxContext;
using rope::Direction;

namespace {

// The rules when the field is a code editor with auto-closing on.
template <class S>
std::shared_ptr<const language_config::LanguageConfig> auto_close_rules(const S& s) {
  // A non-null result also proves that the layout holds a CodeEditorLayout, which is why callers
  // can use std::get on it without a check.
  const auto* editor = std::get_if<CodeEditorLayout>(&s.layout);
  return editor && editor->auto_close ? editor->language.config() : nullptr;
}

bool is_one_character(std::string_view s) {
  // The first byte gives the sequence length, so a two-byte é passes and "ab" does not.
  return !s.empty() && utf8::sequence_len(s[0]) == s.size();
}

} // namespace

// Tells whether s ends exactly at offset. An empty s matches anywhere, even past the text's end;
// otherwise the size test comes first so that offset - s.size() cannot wrap below zero.
template <class M>
bool InputBaseState<M>::text_before_matches(size_t offset, std::string_view s) const {
  if (s.empty())
    return true;
  if (offset < s.size() || offset > text.len() || !text.is_char_boundary(offset - s.size()))
    return false;
  return text.text_in({offset - s.size(), offset}) == s;
}

template <class M>
bool InputBaseState<M>::text_after_matches(size_t offset, std::string_view s) const {
  // Comparing s.size() with the room left, once offset is known to be inside the text, avoids a
  // sum that could overflow.
  if (offset > text.len() || s.size() > text.len() - offset ||
      !text.is_char_boundary(offset + s.size()))
    return false;
  return text.text_in({offset, offset + s.size()}) == s;
}

// Counts the run of backslashes just before offset. An odd run escapes the character there; in an
// even run the backslashes escape one another.
template <class M> bool InputBaseState<M>::is_escaped_at(size_t offset) const {
  size_t backslashes = 0;
  for (char32_t c : text.chars(std::min(offset, text.len()), Direction::Backward)) {
    if (c != U'\\')
      break;
    ++backslashes;
  }
  return backslashes % 2 == 1;
}

template <class M> SyntaxContext InputBaseState<M>::syntax_context_at(size_t offset) const {
  return kind::InputModeKind<M>::editing_syntax_context(*this, offset)
      .value_or(SyntaxContext::Code);
}

template <class M>
std::optional<size_t> InputBaseState<M>::skip_over_target(std::string_view typed) const {
  const auto rules = auto_close_rules(*this);
  if (!rules || !is_one_character(typed))
    return std::nullopt;
  size_t caret = selections.active().caret();
  const auto& recorded = std::get<CodeEditorLayout>(layout).auto_closed_pairs;
  for (const auto& pair : rules->closing_pairs()) {
    // A closer of several characters may be stepped over from any of its boundaries.
    for (size_t k = 0; k < pair.close.size(); k += utf8::sequence_len(pair.close[k])) {
      std::string_view rest = pair.close.substr(k);
      if (rest.substr(0, typed.size()) != typed ||
          !text_before_matches(caret, pair.close.substr(0, k)) ||
          !text_after_matches(caret, rest) || caret < k)
        continue;
      // A recorded closer is stepped over whatever the syntax context says.
      bool allowed = recorded.contains_closer(caret, static_cast<int64_t>(k), pair.close.size());
      if (!allowed) {
        SyntaxContext context = syntax_context_at(caret);
        // A quote that ends a string is stepped over even where the pair is not closed.
        allowed = !pair.excludes(context) ||
                  (pair.open == pair.close && context == SyntaxContext::String);
      }
      // The escape test looks at the closer's start, caret - k, not at the caret, which may be
      // inside the closer.
      if (allowed && !is_escaped_at(caret - k))
        return caret + typed.size();
    }
  }
  return std::nullopt;
}

template <class M>
std::optional<std::string> InputBaseState<M>::auto_close_target(std::string_view typed) const {
  if (auto pair = auto_close_pair(typed))
    return std::string(pair->close);
  return std::nullopt;
}

template <class M>
std::optional<language_config::ClosingPair>
InputBaseState<M>::auto_close_pair(std::string_view typed) const {
  const auto rules = auto_close_rules(*this);
  if (!rules || !is_one_character(typed))
    return std::nullopt;
  size_t caret = selections.active().caret();
  if (auto next = text.char_at(caret); next && rules->blocks_auto_close(*next))
    return std::nullopt;
  for (const auto& pair : rules->closing_pairs()) {
    if (pair.open.size() < typed.size() || !pair.open.ends_with(typed))
      continue;
    std::string_view before = pair.open.substr(0, pair.open.size() - typed.size());
    if (!text_before_matches(caret, before))
      continue;
    size_t start = caret - before.size();
    // With equal opener and closer the character may just as well end something, so it is not
    // paired after a backslash, letter, digit or underscore: the apostrophe in don't stays single.
    if (pair.open == pair.close) {
      if (is_escaped_at(start))
        continue;
      auto it = text.chars(start, Direction::Backward).begin();
      if (it != std::default_sentinel &&
          (unicode::is_alphabetic(*it) || unicode::is_numeric(*it) || *it == U'_'))
        continue;
    }
    if (pair.excludes(syntax_context_at(start)))
      continue;
    return pair;
  }
  return std::nullopt;
}

// Covers both halves of a pair with the lone caret between them. For () with the caret at 5, start
// is 4 and the result runs from 4 to 6.
template <class M> std::optional<ByteRange> InputBaseState<M>::pair_deletion_range() const {
  const auto rules = auto_close_rules(*this);
  if (!rules || selections.size() != 1 || !selections.active().empty())
    return std::nullopt;
  size_t caret = selections.active().caret();
  const auto& recorded = std::get<CodeEditorLayout>(layout).auto_closed_pairs;
  for (const auto& pair : rules->closing_pairs()) {
    if (!text_before_matches(caret, pair.open) || !text_after_matches(caret, pair.close))
      continue;
    size_t start = caret - pair.open.size();
    ByteRange both{start, caret + pair.close.size()};
    // A record counts when both its ranges fit exactly. It lets the pair go even in a context
    // where the pair would not be closed, though the escape test below still applies.
    bool inserted = std::any_of(recorded.pairs.begin(), recorded.pairs.end(), [&](const auto& p) {
      return p.opener == ByteRange{start, caret} &&
             p.closer == ByteRange{caret, caret + pair.close.size()};
    });
    if (is_escaped_at(start))
      continue;
    if (inserted || !pair.excludes(syntax_context_at(start)))
      return both;
  }
  return std::nullopt;
}

// The template bodies are in a .cpp, so code elsewhere can link only to the modes instantiated
// here. A new mode needs its own line, and a new member its own entry.
#define PLUME_BRACKETS_INSTANTIATE(M)                                                              \
  template bool InputBaseState<M>::text_before_matches(size_t, std::string_view) const;            \
  template bool InputBaseState<M>::text_after_matches(size_t, std::string_view) const;             \
  template bool InputBaseState<M>::is_escaped_at(size_t) const;                                    \
  template SyntaxContext InputBaseState<M>::syntax_context_at(size_t) const;                       \
  template std::optional<size_t> InputBaseState<M>::skip_over_target(std::string_view) const;      \
  template std::optional<std::string> InputBaseState<M>::auto_close_target(std::string_view)       \
      const;                                                                                       \
  template std::optional<language_config::ClosingPair> InputBaseState<M>::auto_close_pair(         \
      std::string_view) const;                                                                     \
  template std::optional<ByteRange> InputBaseState<M>::pair_deletion_range() const;
PLUME_BRACKETS_INSTANTIATE(mode::InputMode)
PLUME_BRACKETS_INSTANTIATE(mode::TextareaMode)
PLUME_BRACKETS_INSTANTIATE(mode::EditorMode)
#undef PLUME_BRACKETS_INSTANTIATE

} // namespace plume_base::input::state
