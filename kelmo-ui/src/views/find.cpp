// Find in files: the row model and search key (views::find), and the root view's methods that
// debounce typing, run the search in the background, stop the one it overtakes, apply a result
// and act on the selected row.
#include "kelmo/views/find.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "keel/text.h"
#include "kelmo/views/root.h"
#include "plume_base/input/state.h"
#include "state/background.h"

namespace kelmo::views::find {

namespace fs = std::filesystem;

// Turns the flat hit list into the rows on screen: a header per file, then its hits unless the
// file is collapsed. Hits of one file must be adjacent, as a path that came back later would get a
// second header. Paths a, a, b give File(0, 2), Hit 0, Hit 1, File(2, 1), Hit 2; with a collapsed,
// Hit 0 and Hit 1 are left out.
std::vector<Row> rows(const std::vector<SearchHit>& hits, const std::set<std::string>& collapsed) {
  std::vector<Row> out;
  out.reserve(hits.size() + 16);
  for (size_t i = 0; i < hits.size();) {
    size_t end = i + 1;
    while (end < hits.size() && hits[end].path == hits[i].path)
      ++end;
    out.push_back(Row{Row::Kind::File, i, end - i});
    if (!collapsed.contains(hits[i].path))
      for (size_t h = i; h < end; ++h)
        out.push_back(Row{Row::Kind::Hit, h, 0});
    i = end;
  }
  return out;
}

// Counts the places where the path changes, so it relies on the same grouping as rows(): paths a,
// a, b give 2.
size_t file_count(const std::vector<SearchHit>& hits) {
  size_t files = 0;
  for (size_t i = 0; i < hits.size(); ++i)
    files += i == 0 || hits[i].path != hits[i - 1].path;
  return files;
}

// Zero characters separate the texts so that they cannot run together: query "ab" with filter "c"
// and query "a" with filter "bc" give different keys. The three flags take one character each and
// need no separator.
std::string search_key(const fs::path& worktree, std::string_view query, std::string_view filter,
                       bool case_sensitive, bool whole_word, bool changed_only) {
  std::string key = worktree.string();
  key.push_back('\0');
  key.append(query).push_back('\0');
  key.append(filter).push_back('\0');
  key.push_back(case_sensitive ? '1' : '0');
  key.push_back(whole_word ? '1' : '0');
  key.push_back(changed_only ? '1' : '0');
  return key;
}

std::unordered_map<std::string, FileGitStatus> hit_marks(const std::vector<SearchHit>& hits,
                                                         const std::vector<FileNode>& tree) {
  std::unordered_map<std::string, FileGitStatus> marks;
  if (hits.empty())
    return marks;
  // The set holds views into the hits' own path strings, which is sound because the hits outlive
  // this function. The marks copy the path, so the returned map does not depend on the hits.
  std::unordered_set<std::string_view> paths;
  paths.reserve(hits.size());
  for (const SearchHit& hit : hits)
    paths.insert(hit.path);
  for (const FileNode& node : tree)
    if (!node.is_dir && node.status != FileGitStatus::Clean && paths.contains(node.path))
      marks.emplace(node.path, node.status);
  return marks;
}

std::set<std::string> changed_files(const std::vector<FileNode>& tree) {
  std::set<std::string> out;
  for (const FileNode& node : tree)
    if (!node.is_dir && node.status != FileGitStatus::Clean)
      out.insert(node.path);
  return out;
}

std::string scope_label(std::string_view name, const fs::path& folder) {
  if (!name.empty() && name != ".")
    return std::string(name);
  // A name that is empty or "." says nothing to the user, so the folder is resolved to its real
  // path and its last component is taken. If it cannot be resolved, the path is used as given.
  std::error_code ec;
  fs::path resolved = fs::canonical(folder, ec);
  if (ec)
    resolved = folder;
  // "/srv/repo/" names its folder after the empty last component.
  if (!resolved.has_filename())
    resolved = resolved.parent_path();
  return keel::text::utf8_lossy(resolved.filename().string());
}

size_t step(const std::vector<Row>& rows, size_t selected, int delta, bool skip_headers) {
  if (rows.empty())
    return selected;
  const auto n = static_cast<int64_t>(rows.size());
  int64_t at = std::min<int64_t>(static_cast<int64_t>(selected), n - 1);
  // The second addition of n is needed because % keeps the sign in C++. From row 0 of 5 with delta
  // -1, -1 % 5 is -1, and (-1 + 5) % 5 gives row 4.
  const auto next = [&] { at = ((at + delta) % n + n) % n; };
  next();
  if (skip_headers)
    for (int64_t tries = 1; tries < n && rows[static_cast<size_t>(at)].kind != Row::Kind::Hit;
         ++tries)
      next();
  return static_cast<size_t>(at);
}

RunningSearch::RunningSearch(RunningSearch&& other) noexcept
    : source_(std::exchange(other.source_, std::stop_source(std::nostopstate))) {}

// The search held so far is stopped before its source is overwritten, since nothing could stop it
// afterwards. The moved-from object is left without a stop state, so calling stop() on it does
// nothing.
RunningSearch& RunningSearch::operator=(RunningSearch&& other) noexcept {
  if (this != &other) {
    stop();
    source_ = std::exchange(other.source_, std::stop_source(std::nostopstate));
  }
  return *this;
}

std::stop_token RunningSearch::start() {
  stop();
  // A stop request cannot be taken back, so each search needs a fresh source; a token from the old
  // one would arrive already stopped.
  source_ = std::stop_source();
  return source_.get_token();
}

void RunningSearch::stop() {
  if (source_.stop_possible())
    source_.request_stop();
}

// Has to be called after each change of the hits or the collapsed set, because `shown` holds
// indexes into the hits. The selection is not adjusted here.
void FindState::refresh_rows() {
  shown = rows(result.hits, collapsed);
  files = file_count(result.hits);
}

} // namespace kelmo::views::find

namespace kelmo::views::root {

using Cx = uifw::Context<RootView>;
using LineState = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;
using find::Row;

namespace {

// Typing searches once the keys pause this long.
constexpr std::chrono::milliseconds kDebounce{250};

} // namespace

// Takes a snapshot of the fields and options, so the background search does not read the
// interface. The key is built from the same values, which lets callers tell whether the result on
// screen still answers the fields.
find::Query RootView::global_find_query(const uifw::App& cx) const {
  const WorkspaceState& ws = active(cx);
  find::Query q;
  q.query = fields.find_input->read(cx).value();
  q.opts.include = fields.find_files_input->read(cx).value();
  q.opts.case_sensitive = find.case_sensitive;
  q.opts.whole_word = find.whole_word;
  if (find.changed_only)
    q.opts.only = find::changed_files(ws.file_tree);
  q.worktree = ws.current_path;
  q.key = find::search_key(q.worktree, q.query, q.opts.include, find.case_sensitive,
                           find.whole_word, find.changed_only);
  return q;
}

void RootView::run_global_find(Cx& cx) {
  auto q = std::make_shared<const find::Query>(global_find_query(cx));
  // An equal key is not enough while `searching` is set. If typing stopped a search and the text
  // then returned to the last finished query, the flag is still up; running again is what brings
  // it down.
  if (q->key == find.last_key && !find.searching)
    return;
  const uint64_t generation = ++find.generation;
  // A blank query empties the result without searching. The generation has already gone up, so a
  // search that finishes late is ignored, and storing the key makes a repeated call return early.
  if (keel::text::trim(keel::text::utf8_lossy(q->query)).empty()) {
    find.running.stop();
    find.result = {};
    find.error.reset();
    find.searching = false;
    find.last_key = q->key;
    find.refresh_rows();
    cx.notify();
    return;
  }
  find.searching = true;
  cx.notify();
  std::stop_token stop = find.running.start();
  // Counted with the loads, so a picture of the window at start-up waits for the hits.
  cx.spawn([q, generation, stop = std::move(stop),
            running = std::make_shared<state::RunningLoad>()](
               uifw::WeakEntity<RootView> self, uifw::AsyncApp acx) -> uifw::Async<void> {
      // This copy lives in the coroutine's own frame, so the load stays counted until the result
      // has been applied or dropped.
      const std::shared_ptr<state::RunningLoad> counted = running;
      // A named task: g++ 12 destroys a temporary of the awaited expression twice.
      uifw::Task<keel::Result<kelmo_core::search::SearchResult>> job =
          acx.background_executor().spawn([q, stop] {
            return kelmo_core::search::search(q->worktree.string(), q->query, q->opts, stop);
          });
      keel::Result<kelmo_core::search::SearchResult> got = co_await std::move(job);
      self.update(acx, [&](RootView& v, Cx& c) {
        v.apply_global_find(generation, q->key, std::move(got), c);
      });
    }).detach();
}

void RootView::apply_global_find(uint64_t generation, std::string key,
                                 keel::Result<kelmo_core::search::SearchResult> got, Cx& cx) {
  // A newer edit or search has happened since: it stopped this one, whose result is stale.
  if (find.generation != generation)
    return;
  find.searching = false;
  find.last_key = std::move(key);
  find.collapsed.clear();
  if (got) {
    find.result = std::move(got).value();
    find.error.reset();
  } else {
    find.result = {};
    find.error = got.error().message();
  }
  find.refresh_rows();
  // The collapsed set was just cleared, so row 0 is the first file's header and row 1 its first
  // hit. The scroll goes to row 0 to keep that header in sight.
  find.selected = find.result.hits.empty() ? 0 : 1;
  find.scroll.scroll_to_item(0, uifw::ScrollStrategy::Top);
  const WorkspaceState& ws = active(cx);
  find.file_status = find::hit_marks(find.result.hits, ws.file_tree);
  const std::string_view name =
      ws.current < ws.worktrees.size() ? std::string_view(ws.worktrees[ws.current].name) : "";
  find.scope_label = find::scope_label(name, ws.current_path);
  cx.notify();
}

void RootView::schedule_global_find(Cx& cx) {
  // Each key press raises the generation, which disarms the timers before it. Keys at 0, 100 and
  // 200 ms set timers for 250, 350 and 450 ms, and only the last still finds its own number.
  const uint64_t generation = ++find.generation;
  // Its result would be dropped: the search under way ends now rather than at its end.
  find.running.stop();
  cx.spawn([generation](uifw::WeakEntity<RootView> self, uifw::AsyncApp acx) -> uifw::Async<void> {
      co_await acx.foreground_executor().timer(kDebounce);
      self.update(acx, [&](RootView& v, Cx& c) {
        if (v.find.generation == generation)
          v.run_global_find(c);
      });
    }).detach();
  cx.notify();
}

void RootView::toggle_global_find(uifw::Window& window, Cx& cx) {
  // Without a project there is no worktree to search.
  if (projects.projects.empty())
    return;
  const bool was_open = std::exchange(overlays.find_open, true);
  fields.find_input->update(cx, [&](LineState& s, uifw::Context<LineState>& fc) {
    s.focus(window, fc);
    s.on_action_select_all({}, window, fc);
  });
  // Opening always asks again, for the kept query and options.
  if (!was_open) {
    // Clearing the key gets past the early return in run_global_find, so files changed while the
    // panel was closed are searched again.
    find.last_key.clear();
    run_global_find(cx);
  }
  cx.notify();
}

void RootView::close_global_find(uifw::Window& window, Cx& cx) {
  if (!overlays.find_open)
    return;
  overlays.find_open = false;
  window.focus(focus);
  cx.notify();
}

void RootView::global_find_enter(uifw::Window&, Cx& cx) {
  if (!overlays.find_open)
    return;
  // Enter does not wait for the typing pause: if the fields changed or a search is pending, it
  // searches now, and the raised generation cancels the waiting timer. Otherwise the result is
  // current and Enter acts on the selected row.
  if (global_find_query(cx).key != find.last_key || find.searching)
    run_global_find(cx);
  else
    global_find_confirm(cx);
}

void RootView::global_find_step(int delta, bool skip_headers, Cx& cx) {
  if (find.shown.empty())
    return;
  find.selected = find::step(find.shown, find.selected, delta, skip_headers);
  find.scroll.scroll_to_item(find.selected);
  cx.notify();
}

void RootView::global_find_confirm(Cx& cx) {
  if (find.selected >= find.shown.size())
    return;
  const Row row = find.shown[find.selected];
  // A header row stores the index of its file's first hit, so this lookup gives the right path for
  // both kinds of row.
  const kelmo_core::search::SearchHit& hit = find.result.hits[row.hit];
  if (row.kind == Row::Kind::File) {
    if (!find.collapsed.erase(hit.path))
      find.collapsed.insert(hit.path);
    // Folding changes only the rows below this header, so the selected index still points at it.
    find.refresh_rows();
    cx.notify();
    return;
  }
  overlays.find_open = false;
  const std::string path = hit.path;
  file_tab.goto_line = hit.line > 0 ? hit.line - 1 : 0;
  projects.ws->update(cx, [&](WorkspaceState& ws, uifw::Context<WorkspaceState>& wc) {
    ws.open_file_as(path, true, wc);
  });
  set_tab(tab::kFile, cx);
  cx.notify();
}

} // namespace kelmo::views::root
