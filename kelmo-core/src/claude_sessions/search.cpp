#include "kelmo_core/claude_sessions/search.h"

#include <algorithm>
#include <cstring>

#include "kelmo_core/text.h"

namespace kelmo_core::claude_sessions {
namespace fs = std::filesystem;

namespace {

bool under_any(const fs::path& folder, const std::vector<fs::path>& roots) {
  return std::any_of(roots.begin(), roots.end(),
                     [&](const fs::path& root) { return paths::starts_with(folder, root); });
}

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The start of the character that byte i falls in.
size_t char_start(std::string_view s, size_t i) {
  while (i > 0 && i < s.size() && is_continuation(s[i]))
    --i;
  return i;
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '/' || c == '.' || c == '`';
}

// The query's words, ASCII letters in lower case.
std::vector<std::string> query_words(std::string_view query) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < query.size()) {
    size_t len = 0;
    const char32_t c = text::decode_at(query, i, &len);
    if (text::is_unicode_space(c)) {
      i += len;
      continue;
    }
    size_t end = i;
    while (end < query.size()) {
      const char32_t d = text::decode_at(query, end, &len);
      if (text::is_unicode_space(d))
        break;
      end += len;
    }
    std::string w(query.substr(i, end - i));
    for (char& ch : w)
      if (ch >= 'A' && ch <= 'Z')
        ch = static_cast<char>(ch + ('a' - 'A'));
    words.push_back(std::move(w));
    i = end;
  }
  return words;
}

bool contains(std::string_view hay, std::string_view needle) {
  return ::memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
}

} // namespace

std::vector<fs::path> expand_roots(const std::vector<fs::path>& folders) {
  std::vector<fs::path> roots;
  auto add = [&](const fs::path& p) {
    if (std::none_of(roots.begin(), roots.end(),
                     [&](const fs::path& r) { return paths::equal(r, p); }))
      roots.push_back(p);
  };
  for (const fs::path& folder : folders) {
    add(folder);
    if (auto real = paths::canonical(folder))
      add(*real);
  }
  return roots;
}

std::optional<SessionSummary> summarize(const fs::path& file, const FileState& state,
                                        const std::vector<fs::path>& roots,
                                        std::optional<std::string> title) {
  std::optional<SessionSummary> out;
  const std::string* first_prompt_ts = nullptr;
  for (const auto& [dir, acc] : state.dirs) {
    if (!under_any(dir, roots))
      continue;
    if (!out) {
      out.emplace();
      out->session_id = session_id_of(file, state);
      out->file = file;
      out->title = std::move(title);
      out->started = acc.first_ts;
      out->ended = acc.last_ts;
      out->last_cwd = dir;
      out->total_prompts = state.prompts;
      out->codex = state.codex;
    }
    if (acc.first_ts < out->started)
      out->started = acc.first_ts;
    if (acc.last_ts > out->ended) {
      out->ended = acc.last_ts;
      out->last_cwd = dir;
    }
    out->branches.insert(acc.branches.begin(), acc.branches.end());
    out->cwds.insert(dir);
    out->prompts += acc.prompts;
    if (acc.first_prompt && (!first_prompt_ts || acc.first_prompt->first < *first_prompt_ts)) {
      first_prompt_ts = &acc.first_prompt->first;
      out->first_prompt = acc.first_prompt->second;
    }
  }
  return out;
}

std::optional<std::string> SessionIndex::title_of(const fs::path& file,
                                                  const FileState& state) const {
  if (state.codex) {
    if (auto it = thread_names.find(session_id_of(file, state)); it != thread_names.end())
      return it->second;
  }
  return state.title;
}

std::vector<SessionSummary>
SessionIndex::sessions_under(const std::vector<fs::path>& folders) const {
  const std::vector<fs::path> roots = expand_roots(folders);
  std::vector<SessionSummary> out;
  for (const auto& [file, state] : files) {
    if (state.spawned)
      continue;
    auto summary = summarize(file, state, roots, title_of(file, state));
    if (summary && summary->prompts != 0)
      out.push_back(std::move(*summary));
  }
  std::stable_sort(out.begin(), out.end(), [](const SessionSummary& a, const SessionSummary& b) {
    if (a.ended != b.ended)
      return a.ended > b.ended;
    return a.session_id < b.session_id;
  });
  return out;
}

std::optional<SessionSummary> SessionIndex::session(std::string_view id) const {
  for (const auto& [file, state] : files) {
    if (session_id_of(file, state) != id)
      continue;
    std::vector<fs::path> own;
    for (const auto& entry : state.dirs)
      own.push_back(entry.first);
    return summarize(file, state, own, title_of(file, state));
  }
  return std::nullopt;
}

std::vector<SessionHit> SessionIndex::search(const std::vector<fs::path>& folders,
                                             std::string_view query, size_t max) const {
  const std::vector<std::string> words = query_words(query);
  if (words.empty())
    return {};
  // Longer words first: they rule a message out sooner. Every word must match anyway.
  std::vector<std::string_view> order(words.begin(), words.end());
  std::stable_sort(order.begin(), order.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  const std::vector<fs::path> roots = expand_roots(folders);

  struct Found {
    const fs::path* file;
    const FileState* state;
    const Message* message;
  };
  std::vector<Found> found;
  for (const auto& [file, state] : files) {
    if (state.spawned)
      continue;
    for (const auto& [dir, acc] : state.dirs) {
      if (!under_any(dir, roots))
        continue;
      for (const Message& m : acc.messages) {
        const std::string_view lower = m.lower();
        if (std::all_of(order.begin(), order.end(),
                        [&](std::string_view w) { return contains(lower, w); }))
          found.push_back({&file, &state, &m});
      }
    }
  }
  // Ordering and the limit come before the snippets, which only the kept hits need.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    const std::string_view ta = a.message->ts(), tb = b.message->ts();
    if (ta != tb)
      return ta > tb;
    return a.message->line() < b.message->line();
  });
  if (found.size() > max)
    found.resize(max);

  std::vector<SessionHit> hits;
  hits.reserve(found.size());
  for (const Found& f : found) {
    const Message& m = *f.message;
    Snippet s = snippet(m.text(), m.lower(), words.front());
    hits.push_back({session_id_of(*f.file, *f.state), *f.file, title_of(*f.file, *f.state),
                    m.role(), std::string(m.ts()), m.line(), std::move(s.text), s.match_range,
                    f.state->codex});
  }
  return hits;
}

Snippet snippet(std::string_view text, std::string_view lower, std::string_view word) {
  const size_t at = lower.find(word);
  const size_t found = at == std::string_view::npos ? 0 : at;
  const size_t match_start = char_start(text, std::min(found, text.size()));
  const size_t match_end = char_start(text, std::min(found + word.size(), text.size()));

  size_t start = match_start;
  int back = 0;
  while (start > 0 && back < 12) {
    start = char_start(text, start - 1);
    ++back;
  }
  if (start != 0 && is_word_char(text[start - 1]))
    while (start < match_start && is_word_char(text[start]))
      ++start;

  size_t end = match_end;
  for (int ahead = 0; ahead < 80 && end < text.size(); ++ahead) {
    size_t len = 1;
    while (end + len < text.size() && is_continuation(text[end + len]))
      ++len;
    end += len;
  }

  Snippet out;
  const std::string_view ellipsis = "…";
  const size_t lead = start != 0 ? ellipsis.size() : 0;
  if (start != 0)
    out.text += ellipsis;
  for (char c : text.substr(start, end - start))
    out.text += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
  if (end < text.size())
    out.text += ellipsis;
  out.match_range = {match_start - start + lead, match_end - start + lead};
  return out;
}

} // namespace kelmo_core::claude_sessions
