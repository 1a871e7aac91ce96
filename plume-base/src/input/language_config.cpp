#include "plume_base/input/language_config.h"

#include <algorithm>

#include "plume_base/unicode.h"
#include "plume_base/utf8.h"

namespace plume_base::input::language_config {

namespace {
const std::vector<SyntaxContext> kNoContexts;
}

bool ClosingPair::excludes(SyntaxContext context) const {
  return std::find(not_in->begin(), not_in->end(), context) != not_in->end();
}

LanguageConfig::LanguageConfig()
    : brackets{{"(", ")"}, {"[", "]"}, {"{", "}"}}, autoclose_before(";:.,=}])>") {
  std::vector<AutoClosingPair> pairs;
  const std::vector<SyntaxContext> outside_text = {SyntaxContext::String, SyntaxContext::Comment};
  for (const BracketPair& b : brackets)
    pairs.push_back({b.open, b.close, outside_text});
  pairs.push_back({"\"", "\"", outside_text});
  pairs.push_back({"'", "'", outside_text});
  auto_closing_pairs = std::move(pairs);
}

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

bool LanguageConfig::blocks_auto_close(char32_t next) const {
  if (unicode::is_white_space(next))
    return false;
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
