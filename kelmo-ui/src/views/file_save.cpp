// Saving the file tab's document: explicit saves (forced or not) and the autosave of a file
// being left. Writes go through one queue, run on the background executor one at a time, and
// never replace a file whose content changed on disk since the text was loaded unless forced.
#include "kelmo/views/root.h"

#include <utility>

#include "kelmo/i18n/translate.h"
#include "kelmo_core/filetree.h"
#include "kelmo_core/paths.h"

namespace kelmo::views::root {

using file::FileNote;
using file::SaveJob;
using Cx = uifw::Context<RootView>;

namespace {

// What a write gave: an error message (the core's), or whether the text was written.
struct SaveOutcome {
  std::optional<std::string> error{};
  bool written = false;
};

SaveOutcome write_job(const SaveJob& job) {
  const std::string root = kelmo_core::paths::to_text(job.root);
  if (job.kind == SaveJob::Kind::Forced) {
    auto done = kelmo_core::filetree::write_text(root, job.path, job.text);
    return done ? SaveOutcome{.written = true} : SaveOutcome{.error = done.error().message()};
  }
  auto done = kelmo_core::filetree::write_text_if_unchanged(root, job.path, job.expected, job.text);
  return done ? SaveOutcome{.written = *done} : SaveOutcome{.error = done.error().message()};
}

bool names_doc(const RootView& v, const SaveJob& job) {
  return v.file_tab.doc && v.file_tab.doc->path == job.path &&
         kelmo_core::paths::equal(v.file_tab.doc->root, job.root);
}

void run_next_save(RootView& view, Cx& cx);

void apply_save(RootView& v, const SaveJob& job, const SaveOutcome& got, Cx& cx) {
  file::FileTab& tab = v.file_tab;
  const bool same_doc = names_doc(v, job);
  if (got.error) {
    tab.note = FileNote{FileNote::Kind::SaveFailed, i18n::core_message(*got.error)};
  } else if (!got.written) {
    // The file changed on disk since its text was loaded. The open document says so and
    // keeps its edits; a file already left keeps its edits for its next opening.
    if (job.kind == SaveJob::Kind::Save && same_doc) {
      tab.note = FileNote{FileNote::Kind::Conflict, {}};
    } else {
      tab.kept[{job.root, job.path}] = file::KeptEdits{job.expected, job.text};
      tab.note = FileNote{FileNote::Kind::NotSavedOnLeave, job.path};
    }
  } else {
    tab.saves.written(job);
    tab.kept.erase({job.root, job.path});
    if (same_doc) {
      tab.doc->saved = job.text;
      v.repo.file_dirty = v.fields.file_editor->read(cx).value() != job.text;
      if (job.kind != SaveJob::Kind::Leave)
        tab.note.reset();
    }
    v.projects.ws->update(cx, [&](WorkspaceState& ws, uifw::Context<WorkspaceState>& wc) {
      // The editor is not filled again: the load count stays.
      if (ws.open_file == job.path && kelmo_core::paths::equal(ws.file_text_root, job.root))
        ws.file_text = job.text;
      ws.reload_status(wc);
    });
  }
  cx.notify();
}

void run_next_save(RootView& view, Cx& cx) {
  file::SaveQueue& queue = view.file_tab.saves;
  if (queue.running || queue.waiting.empty())
    return;
  queue.running = true;
  SaveJob job = std::move(queue.waiting.front());
  queue.waiting.pop_front();
  cx.spawn([job = std::move(job)](uifw::WeakEntity<RootView> self,
                                  uifw::AsyncApp acx) -> uifw::Async<void> {
      // A named task: g++ 12 destroys a temporary of the awaited expression twice.
      uifw::Task<SaveOutcome> write =
          acx.background_executor().spawn([job] { return write_job(job); });
      const SaveOutcome got = co_await std::move(write);
      self.update(acx, [&](RootView& v, Cx& c) {
        v.file_tab.saves.running = false;
        apply_save(v, job, got, c);
        run_next_save(v, c);
      });
    }).detach();
}

void queue_save(RootView& view, SaveJob job, Cx& cx) {
  view.file_tab.saves.waiting.push_back(std::move(job));
  run_next_save(view, cx);
}

} // namespace

void RootView::save_file(bool force, Cx& cx) {
  if (!file_tab.doc || !file_tab.doc->writable)
    return;
  std::string text = fields.file_editor->read(cx).value();
  if (!force && text == file_tab.doc->saved)
    return;
  queue_save(*this,
             SaveJob{force ? SaveJob::Kind::Forced : SaveJob::Kind::Save, file_tab.doc->root,
                     file_tab.doc->path, file_tab.doc->saved, std::move(text)},
             cx);
}

void RootView::autosave_leaving(Cx& cx) {
  if (!file_tab.doc || !file_tab.doc->writable || !repo.file_dirty)
    return;
  queue_save(*this,
             SaveJob{SaveJob::Kind::Leave, file_tab.doc->root, file_tab.doc->path,
                     file_tab.doc->saved, fields.file_editor->read(cx).value()},
             cx);
}

} // namespace kelmo::views::root
