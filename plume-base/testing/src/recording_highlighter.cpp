#include "plume_base_testing/recording_highlighter.h"

namespace plume_base::input::testing {

RecordingHighlighter::RecordingHighlighter(std::string language,
                                           std::shared_ptr<HighlighterLog> log)
    : language_(std::make_shared<const std::string>(std::move(language))), log_(std::move(log)) {}

void RecordingHighlighter::update(std::optional<highlighting::HighlighterEdit> edit,
                                  const rope::Rope& text, bool, uifw::Window&, uifw::App&) {
  log_->updates.push_back(edit);
  log_->texts.push_back(text.to_string());
}

void RecordingHighlighter::update_batch(
    const std::vector<std::pair<highlighting::HighlighterEdit, rope::Rope>>& edits, bool,
    uifw::Window&, uifw::App&) {
  std::vector<highlighting::HighlighterEdit> batch;
  std::vector<std::string> texts;
  for (const auto& [edit, text] : edits) {
    batch.push_back(edit);
    texts.push_back(text.to_string());
  }
  log_->batches.push_back(std::move(batch));
  log_->batch_texts.push_back(std::move(texts));
}

std::vector<std::pair<ByteRange, uifw::HighlightStyle>>
RecordingHighlighter::styles(ByteRange range, const highlighting::HighlightStyleResolver&) const {
  return {{range, uifw::HighlightStyle{}}};
}

std::vector<highlighting::FoldRange>
RecordingHighlighter::fold_ranges_for_edit(size_t start, size_t end, const rope::Rope&) const {
  log_->fold_requests.emplace_back(start, end);
  return log_->folds;
}

std::shared_ptr<const highlighting::HighlighterFactory>
recording_factory(std::shared_ptr<HighlighterLog> log) {
  return std::make_shared<const highlighting::HighlighterFactory>(
      [log](std::string_view language) -> std::unique_ptr<highlighting::InputHighlighter> {
        log->made_for.emplace_back(language);
        return std::make_unique<RecordingHighlighter>(std::string(language), log);
      });
}

} // namespace plume_base::input::testing
