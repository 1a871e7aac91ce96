// A code editor's highlighter for tests: it records every call into a log the test keeps, and
// answers fold candidates and styles the test chose. Installed through the layout's factory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plume_base/input/highlighting.h"

namespace plume_base::input::testing {

struct HighlighterLog {
  std::vector<std::string> made_for; // the factory's languages
  std::vector<std::optional<highlighting::HighlighterEdit>> updates;
  std::vector<std::string> texts; // the text of each update
  std::vector<std::vector<highlighting::HighlighterEdit>> batches;
  std::vector<std::vector<std::string>> batch_texts;
  std::vector<std::pair<size_t, size_t>> fold_requests; // fold_ranges_for_edit spans
  std::vector<highlighting::FoldRange> folds;           // what it answers for any span
  // The styles it answers, by the resolver's names: these words wherever they stand whole,
  // "comment" from "//" to the line's end and "string" between double quotes on a line.
  std::vector<std::pair<std::string, std::string>> words; // (word, style name)
  bool comments_and_strings = false;
  bool keep_texts = true; // off: `texts` stays empty (a large text is not copied every edit)
};

class RecordingHighlighter final : public highlighting::InputHighlighter {
public:
  RecordingHighlighter(std::string language, std::shared_ptr<HighlighterLog> log);

  std::shared_ptr<const std::string> language() const override { return language_; }
  void update(std::optional<highlighting::HighlighterEdit> edit, const rope::Rope& text,
              bool folding, uifw::Window& window, highlighting::EditorContext& cx) override;
  void update_batch(const std::vector<std::pair<highlighting::HighlighterEdit, rope::Rope>>& edits,
                    bool folding, uifw::Window& window, highlighting::EditorContext& cx) override;
  std::vector<std::pair<ByteRange, uifw::HighlightStyle>>
  styles(ByteRange range, const highlighting::HighlightStyleResolver& resolver) const override;
  // Moves on with every update, and when the test changed the words or rules it answers by.
  std::optional<uint64_t> output_revision() const override;
  std::vector<highlighting::FoldRange> fold_ranges() const override { return log_->folds; }
  std::vector<highlighting::FoldRange> fold_ranges_for_edit(size_t start, size_t end,
                                                            const rope::Rope& text) const override;

private:
  std::shared_ptr<const std::string> language_;
  std::shared_ptr<HighlighterLog> log_;
  rope::Rope text_;
  mutable uint64_t revision_ = 0;
  mutable std::vector<std::pair<std::string, std::string>> answered_words_;
  mutable bool answered_comments_and_strings_ = false;
};

// A factory making recording highlighters that log into `log`.
std::shared_ptr<const highlighting::HighlighterFactory>
recording_factory(std::shared_ptr<HighlighterLog> log);

} // namespace plume_base::input::testing
