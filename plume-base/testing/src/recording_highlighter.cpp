/*
 * Logs each call and answers from what the log holds at that moment, so a test can change words,
 * rules or folds while the editor is running. Updates keep the newest text, because `styles` is
 * given only a range and cuts its piece from that text. The log is shared between the test, the
 * factory and every highlighter the factory makes.
 */
#include "plume_base_testing/recording_highlighter.h"

#include <algorithm>
#include <cctype>

namespace plume_base::input::testing {

RecordingHighlighter::RecordingHighlighter(std::string language,
                                           std::shared_ptr<HighlighterLog> log)
    : language_(std::make_shared<const std::string>(std::move(language))), log_(std::move(log)) {}

void RecordingHighlighter::update(std::optional<highlighting::HighlighterEdit> edit,
                                  const rope::Rope& text, bool, uifw::Window&,
                                  highlighting::EditorContext&) {
  log_->updates.push_back(edit);
  if (log_->keep_texts)
    log_->texts.push_back(text.to_string());
  // Kept even when `keep_texts` is off, since `styles` reads from it.
  text_ = text;
  ++revision_;
}

// Compares the scripted words and rules with those seen at the last call and moves the revision on
// if they differ. With words set before the first call and no update yet, it returns 1 and not 0.
std::optional<uint64_t> RecordingHighlighter::output_revision() const {
  if (answered_words_ != log_->words ||
      answered_comments_and_strings_ != log_->comments_and_strings) {
    answered_words_ = log_->words;
    answered_comments_and_strings_ = log_->comments_and_strings;
    ++revision_;
  }
  return revision_;
}

void RecordingHighlighter::update_batch(
    const std::vector<std::pair<highlighting::HighlighterEdit, rope::Rope>>& edits, bool,
    uifw::Window&, highlighting::EditorContext&) {
  std::vector<highlighting::HighlighterEdit> batch;
  std::vector<std::string> texts;
  for (const auto& [edit, text] : edits) {
    batch.push_back(edit);
    if (log_->keep_texts)
      texts.push_back(text.to_string());
  }
  log_->batches.push_back(std::move(batch));
  // One entry is added per batch even with `keep_texts` off, when it is empty, so `batches` and
  // `batch_texts` keep matching indexes.
  log_->batch_texts.push_back(std::move(texts));
  // The text paired with the last edit becomes the current one. An empty batch keeps the old text
  // but still moves the revision on.
  if (!edits.empty())
    text_ = edits.back().second;
  ++revision_;
}

std::vector<std::pair<ByteRange, uifw::HighlightStyle>>
RecordingHighlighter::styles(ByteRange range,
                             const highlighting::HighlightStyleResolver& resolver) const {
  // With nothing scripted, the whole range is one unstyled run.
  if (log_->words.empty() && !log_->comments_and_strings)
    return {{range, uifw::HighlightStyle{}}};
  const std::string text = text_.text_in(range);
  std::vector<std::pair<ByteRange, uifw::HighlightStyle>> out;
  size_t plain = 0; // where the unstyled stretch before the next styled one starts
  // Offsets here are relative to the start of the range. For a range starting at 10 with the text
  // "a if", styling 2 to 4 adds a plain run 10 to 12 and a styled run 12 to 14.
  auto styled = [&](size_t a, size_t b, std::string_view name) {
    if (a > plain)
      out.push_back({{range.start + plain, range.start + a}, {}});
    // A name the resolver does not know still gets a run of its own, with the default style.
    out.push_back({{range.start + a, range.start + b},
                   resolver.style(name).value_or(uifw::HighlightStyle{})});
    plain = b;
  };
  auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (log_->comments_and_strings && c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      const size_t end = std::min(text.find('\n', i), text.size());
      styled(i, end, "comment");
      i = end;
    } else if (log_->comments_and_strings && c == '"') {
      size_t end = text.find_first_of("\"\n", i + 1);
      // The closing quote belongs to the string but a line feed does not: for "ab" in quotes at 0
      // the quote is found at 3 and the end becomes 4.
      end = end == std::string::npos ? text.size() : end + (text[end] == '"');
      styled(i, end, "string");
      i = end;
    } else if (is_word(c)) {
      // The word is taken whole before it is compared, so "if" does not match inside "iffy". If a
      // word is listed twice, the first entry wins.
      size_t end = i;
      while (end < text.size() && is_word(text[end]))
        ++end;
      const std::string_view word(text.data() + i, end - i);
      for (const auto& [w, name] : log_->words)
        if (w == word) {
          styled(i, end, name);
          break;
        }
      i = end;
    } else {
      ++i;
    }
  }
  // Adds the unstyled tail, so the runs cover the range without gaps. An empty range still yields
  // one empty run.
  if (plain < text.size() || out.empty())
    out.push_back({{range.start + plain, range.end}, {}});
  return out;
}

std::vector<highlighting::FoldRange>
RecordingHighlighter::fold_ranges_for_edit(size_t start, size_t end, const rope::Rope&) const {
  log_->fold_requests.emplace_back(start, end);
  return log_->folds;
}

std::shared_ptr<const highlighting::HighlighterFactory>
recording_factory(std::shared_ptr<HighlighterLog> log) {
  // The factory holds the log by shared pointer, so the log lives at least as long as the factory.
  return std::make_shared<const highlighting::HighlighterFactory>(
      [log](std::string_view language) -> std::unique_ptr<highlighting::InputHighlighter> {
        log->made_for.emplace_back(language);
        return std::make_unique<RecordingHighlighter>(std::string(language), log);
      });
}

} // namespace plume_base::input::testing
