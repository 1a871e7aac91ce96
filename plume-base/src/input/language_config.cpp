/*
 * Answers what the editor asks while text is typed: which pairs close themselves, whether a line
 * opens or closes an indent, and whether the next character prevents closing. Explicit settings
 * come first, and the bracket list stands in for missing closing pairs or a missing increase
 * pattern.
 */
#include "plume_base/input/language_config.h"

#include <algorithm>

#include <re2/re2.h>

#include "plume_base/unicode.h"
#include "plume_base/utf8.h"

namespace plume_base::input::language_config {

namespace {
// Has static lifetime because closing pairs made from brackets keep a pointer to it.
const std::vector<SyntaxContext> kNoContexts;
}

bool ClosingPair::excludes(SyntaxContext context) const {
  return std::find(not_in->begin(), not_in->end(), context) != not_in->end();
}

LanguageConfig::LanguageConfig()
    : brackets{{"(", ")"}, {"[", "]"}, {"{", "}"}}, autoclose_before(";:.,=}])>") {
  std::vector<AutoClosingPair> pairs;
  // These are the contexts in which a pair is not closed; the list ends up in not_in.
  const std::vector<SyntaxContext> outside_text = {SyntaxContext::String, SyntaxContext::Comment};
  for (const BracketPair& b : brackets)
    pairs.push_back({b.open, b.close, outside_text});
  pairs.push_back({"\"", "\"", outside_text});
  pairs.push_back({"'", "'", outside_text});
  auto_closing_pairs = std::move(pairs);
}

// The results point at the not_in lists inside this config, so they must not outlive it. A list
// that is set but empty gives no pairs and does not fall back to the brackets.
std::vector<ClosingPair> LanguageConfig::closing_pairs() const {
  std::vector<ClosingPair> out;
  if (auto_closing_pairs) {
    for (const AutoClosingPair& p : *auto_closing_pairs)
      if (!p.open.empty() && !p.close.empty())
        out.push_back({p.open, p.close, &p.not_in});
  } else {
    for (const BracketPair& b : brackets)
      if (!b.open.empty() && !b.close.empty())
        out.push_back({b.open, b.close, &kNoContexts});
  }
  return out;
}

// With an increase pattern, the pattern alone decides. Otherwise the text must end in an opening
// bracket once trailing white space is cut, so "if (x) {  " opens an indent.
bool LanguageConfig::opens_indent(std::string_view before) const {
  if (indentation_rules && indentation_rules->increase_indent_pattern)
    return re2::RE2::PartialMatch(re2::StringPiece(before.data(), before.size()),
                                  *indentation_rules->increase_indent_pattern);
  size_t end = before.size();
  while (end > 0) {
    // Steps back by whole UTF-8 characters, so white space longer than one byte is recognized too.
    size_t start = utf8::previous_start(before, end);
    if (!unicode::is_white_space(utf8::decode(before, start)))
      break;
    end = start;
  }
  std::string_view trimmed = before.substr(0, end);
  return std::any_of(brackets.begin(), brackets.end(), [&](const BracketPair& b) {
    return !b.open.empty() && trimmed.size() >= b.open.size() &&
           trimmed.substr(trimmed.size() - b.open.size()) == b.open;
  });
}

// There is no fallback to brackets here: without a decrease pattern the answer is false.
bool LanguageConfig::closes_indent(std::string_view after) const {
  return indentation_rules && indentation_rules->decrease_indent_pattern &&
         re2::RE2::PartialMatch(re2::StringPiece(after.data(), after.size()),
                                *indentation_rules->decrease_indent_pattern);
}

// With the default set, a following ")" or a space allows closing, while a letter blocks it.
bool LanguageConfig::blocks_auto_close(char32_t next) const {
  if (unicode::is_white_space(next))
    return false;
  // The step is at least one byte, so a sequence length of 0 can't stall the loop.
  for (size_t i = 0; i < autoclose_before.size();
       i += std::max<size_t>(utf8::sequence_len(autoclose_before[i]), 1))
    if (utf8::decode(autoclose_before, i) == next)
      return false;
  return true;
}

std::shared_ptr<const LanguageConfig> LanguageConfig::shared_default() {
  static const auto config = std::make_shared<const LanguageConfig>();
  return config;
}

} // namespace plume_base::input::language_config
