/*
 * Saves rounds of a git worktree, each holding the text of the paths that differ from HEAD, and
 * lists, compares and restores them. The operations on a folder start in open_worktree, which
 * finds the working folder and the JSON store named after it in the common git folder. record
 * takes the present state from build_current, whose paths come from changed_paths, and appends it
 * to the store under a file lock. Comparing and restoring load a round back and ask HeadTree about
 * paths it lacks. Saving, comparing and restoring must agree that a path absent from a round is
 * taken as HEAD has it, and that the empty text stands for no file.
 */
#include "kelmo_core/snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "diff_git.h"
#include "keel/text.h"
#include "kelmo_core/clock.h"
#include "kelmo_core/file_lock.h"
#include "kelmo_core/fsutil.h"
#include "kelmo_core/json_strict.h"
#include "kelmo_core/paths.h"
#include "snapshot_git.h"

namespace kelmo_core::snapshot {
using keel::Error;
using keel::ok;
using keel::Result;
namespace text = keel::text;
namespace json = keel::json;

namespace fs = std::filesystem;
using json::Json;

namespace {

// ---- store file ----

std::optional<Files> files_of(const Json& v) {
  // One value of the wrong type rejects the whole object, and through parse_round and parse_store
  // the whole store, so a half-read round is never offered for restoring.
  if (!v.is_object())
    return std::nullopt;
  Files out;
  for (const auto& [path, text] : v.items()) {
    if (!text.is_string())
      return std::nullopt;
    out.emplace(path, text.get<std::string>());
  }
  return out;
}

std::optional<std::vector<std::string>> strings_of(const Json& v) {
  if (!v.is_array())
    return std::nullopt;
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& item : v) {
    if (!item.is_string())
      return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

// A round from its five values, in key order.
std::optional<Snapshot> round_of(const Json* ts, const Json* label, const Json* head,
                                 const Json* files, const Json* skipped) {
  // A null pointer stands for a key that parse_round did not find, so a missing key and a wrong
  // type are refused in the same way.
  if (!ts || !label || !head || !files || !skipped || !label->is_string() || !head->is_string())
    return std::nullopt;
  auto when = json_strict::as_i64(*ts);
  auto saved = files_of(*files);
  auto passed = strings_of(*skipped);
  if (!when || !saved || !passed)
    return std::nullopt;
  return Snapshot{*when, label->get<std::string>(), head->get<std::string>(), std::move(*saved),
                  std::move(*passed)};
}

// A round comes in two shapes: an array of exactly five values in the order ts, label, head,
// files, skipped, or an object with those names. Only the object can carry links; a round from an
// array has none, so each of its files is restored as plain text. store_json writes the object
// shape.
std::optional<Snapshot> parse_round(const Json& v) {
  if (v.is_array()) {
    if (v.size() != 5)
      return std::nullopt;
    return round_of(&v[0], &v[1], &v[2], &v[3], &v[4]);
  }
  if (!v.is_object())
    return std::nullopt;
  const auto member = [&](const char* key) -> const Json* {
    const auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  };
  auto round =
      round_of(member("ts"), member("label"), member("head"), member("files"), member("skipped"));
  // The key is optional because store_json leaves it out when a round has no links. When present,
  // the list must be sorted, since holds_link searches it by halves, and each path in it must also
  // be in files, where the link's target is kept.
  if (const Json* links = member("links"); round && links) {
    auto paths = strings_of(*links);
    if (!paths || !std::is_sorted(paths->begin(), paths->end()) ||
        std::any_of(paths->begin(), paths->end(),
                    [&](const std::string& p) { return round->files.count(p) == 0; }))
      return std::nullopt;
    round->links = std::move(*paths);
  }
  return round;
}

// Reads both store shapes: an array whose single element is the list of rounds, or an object with
// "rounds" and perhaps "workdir". A store without "workdir" names no owner, and owned_by then
// accepts it for whichever worktree opens it. One bad round makes the result none.
std::optional<Store> parse_store(std::string_view bytes) {
  auto parsed = json_strict::parse(bytes);
  if (!parsed)
    return std::nullopt;
  const Json& v = *parsed;
  const Json* rounds = nullptr;
  Store store;
  if (v.is_array()) {
    if (v.size() != 1)
      return std::nullopt;
    rounds = &v[0];
  } else if (v.is_object()) {
    const auto it = v.find("rounds");
    if (it == v.end())
      return std::nullopt;
    rounds = &*it;
    if (const auto owner = v.find("workdir"); owner != v.end()) {
      if (!owner->is_string())
        return std::nullopt;
      store.workdir = owner->get<std::string>();
    }
  } else {
    return std::nullopt;
  }
  if (!rounds->is_array())
    return std::nullopt;
  for (const Json& r : *rounds) {
    auto round = parse_round(r);
    if (!round)
      return std::nullopt;
    store.rounds.push_back(std::move(*round));
  }
  return store;
}

// ---- reading the repository ----

// The content as a round saves it: none when too long or holding a zero byte.
std::optional<std::string> saved_text(std::string_view content) {
  // A content of exactly kMaxSavedBytes is still saved. The same test serves worktree files and
  // HEAD blobs, so both sides of a comparison follow one rule.
  if (content.size() > kMaxSavedBytes || std::memchr(content.data(), 0, content.size()))
    return std::nullopt;
  return text::utf8_lossy(content);
}

enum class UntrackedMode { None, Folders, Files };

// What `status.showUntrackedFiles` asks for: "no" (or false) none, "all" every file, and
// anything else untracked folders as one entry, as git status shows them.
UntrackedMode untracked_mode(git_repository* repo) {
  git_config* raw = nullptr;
  // git_config_get_string hands out a pointer owned by the configuration and works only on a
  // snapshot, not on the live configuration. The snapshot must therefore outlive the last use of
  // value.
  if (git_repository_config_snapshot(&raw, repo) < 0)
    return UntrackedMode::Folders;
  const std::unique_ptr<git_config, void (*)(git_config*)> config(raw, git_config_free);
  const char* value = nullptr;
  if (git_config_get_string(&value, config.get(), "status.showUntrackedFiles") < 0)
    return UntrackedMode::Folders;
  const std::string_view v(value);
  if (v == "all")
    return UntrackedMode::Files;
  int on = 1;
  // The number is looked at only when parsing succeeded. So "false" or "0" gives None, "true"
  // parses to 1 and falls through to Folders, and "normal" does not parse and ends in Folders too.
  if (v == "no" || (git_config_parse_bool(&on, value) == 0 && !on))
    return UntrackedMode::None;
  return UntrackedMode::Folders;
}

// ---- opening a worktree ----

struct Opened {
  gitlib::Repo repo;
  // Empty for a repository without a working folder. record and open_round refuse that case, while
  // list, check_owner and diff_rounds go on without it.
  std::optional<fs::path> workdir;
  fs::path store;
};

// Opening also creates the store's folder through store_path, even for callers that only read. The
// working folder and the store path are worked out first because the repository handle is moved
// into the result at the end.
Result<Opened> open_worktree(const fs::path& folder) {
  auto repo = gitlib::open_exact(folder);
  if (!repo)
    return std::move(repo).error().context("open repo");
  auto workdir = gitlib::workdir(repo->get());
  fs::path store = store_path(repo->get());
  return Opened{std::move(*repo), std::move(workdir), std::move(store)};
}

// The store's file name comes from sanitize, which can map two folders to one name: "/a/b" and
// "/a-b" both become "-a-b". The full path kept inside the store tells them apart.
bool owned_by(const Store& store, const std::optional<fs::path>& workdir) {
  return !store.workdir || (workdir && *store.workdir == paths::to_text(*workdir));
}

Error foreign_store(const Store& store) {
  return Error::format("snapshot store belongs to another worktree: {}",
                       store.workdir.value_or(""));
}

// The rounds of the opened worktree's store; a store of another worktree has none for it.
std::vector<Snapshot> own_rounds(const Opened& opened) {
  Store store = load_store(opened.store);
  if (!owned_by(store, opened.workdir))
    return {};
  return std::move(store.rounds);
}

// Keeps the repository handle alive beside the round, because callers take a raw git_repository
// pointer from it and use it until they return.
struct OpenRound {
  Opened opened;
  fs::path workdir;
  Snapshot round;
};

// The worktree at `folder`, which must have a working folder, and its round `index`.
Result<OpenRound> open_round(const fs::path& folder, size_t index) {
  auto opened = open_worktree(folder);
  if (!opened)
    return std::move(opened).error();
  if (!opened->workdir)
    return Error("repo has no workdir");
  std::vector<Snapshot> rounds = own_rounds(*opened);
  // Rounds are counted from 0, oldest first. An index holds only for the store as just loaded:
  // once record drops old rounds, the same number names a later round.
  if (index >= rounds.size())
    return Error("round out of range");
  fs::path workdir = *opened->workdir;
  return OpenRound{std::move(*opened), std::move(workdir), std::move(rounds[index])};
}

// ---- restoring ----

// A path from a store or a caller names a file below the working folder: relative, naming
// something, never leaving the folder ("..") nor reaching into a git folder (".git").
Result<void> check_path(std::string_view path) {
  bool names_file = false;
  bool safe = !path.empty() && path.front() != '/';
  // Walks the parts between slashes; the bound includes path.size() so that a trailing slash
  // yields a last, empty part. "a//./b" passes, as "a" names something and empty or "." parts are
  // let through. "./" fails because no part names anything, and "a/../b" stops at its second part.
  for (size_t start = 0; safe && start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    // Parts are compared whole, so ".gitignore" and "..a" are accepted.
    safe = part != ".." && part != ".git";
    names_file = names_file || (!part.empty() && part != ".");
    start = end + 1;
  }
  if (!safe || !names_file)
    return Error::format("unsafe path: {}", path);
  return ok();
}

Result<void> write_text(const fs::path& workdir, const std::string& path, std::string_view text) {
  return fsutil::write_atomic(workdir / path, text).context(fmt::format("write {}", path));
}

// Puts a symbolic link to `target` at the path, its missing folders created first.
Result<void> write_link(const fs::path& workdir, const std::string& path, std::string_view target) {
  const fs::path file = workdir / path;
  std::error_code ec;
  // The error code is not looked at here; the result comes from the link write that follows.
  fs::create_directories(file.parent_path(), ec);
  return fsutil::write_symlink_atomic(file, target).context(fmt::format("write {}", path));
}

// Needs round.links sorted. build_current fills it in the order of changed_paths, and parse_round
// refuses an unsorted list.
bool holds_link(const Snapshot& round, const std::string& path) {
  return std::binary_search(round.links.begin(), round.links.end(), path);
}

// Writes the round's saved text of a path: a link where the round had a link.
Result<void> write_saved(const fs::path& workdir, const Snapshot& round, const std::string& path,
                         std::string_view text) {
  return holds_link(round, path) ? write_link(workdir, path, text)
                                 : write_text(workdir, path, text);
}

// Removes the file; false when it could not be removed (a folder with content, already gone).
bool remove_file(const fs::path& workdir, const std::string& path) {
  std::error_code ec;
  // fs::remove takes away a symbolic link itself, not what it points to, and removes a folder only
  // when it is empty.
  return fs::remove(workdir / path, ec) && !ec;
}

// Puts a path that the round does not hold back to HEAD: HEAD's text, or no file when HEAD
// lacks it; a binary or large HEAD entry stays as it is. True when the file was put back.
bool restore_from_head(const fs::path& workdir, const HeadTree& head, const std::string& path,
                       Result<void>* failed_write) {
  // has and text are asked separately because text gives none for an absent path as well as for
  // one whose content cannot be given. Without this first question a tracked binary file would be
  // taken for one that HEAD lacks and be removed.
  if (!head.has(path))
    return remove_file(workdir, path);
  const auto text = head.text(path);
  if (!text)
    return false;
  auto written =
      head.link(path) ? write_link(workdir, path, *text) : write_text(workdir, path, *text);
  // Read before the result is moved out on the next lines. failed_write is assigned only when a
  // write was tried, so after a removal or a passed-over entry the caller's value is unchanged.
  const bool ok = written.ok();
  if (failed_write)
    *failed_write = std::move(written);
  return ok;
}

} // namespace

// ---- key ----

std::string sanitize(std::string_view text) {
  // Declared outside the branch because text is made to view it and is read until the end of the
  // loop.
  std::string lossy;
  if (!text::is_valid_utf8(text)) {
    lossy = text::utf8_lossy(text);
    text = lossy;
  }
  std::string mapped;
  mapped.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    const char32_t c = text::decode_at(text, i, &len);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // One byte is written per character, not per input byte, so a two-byte "é" becomes a single
    // "-". The result is plain ASCII, which lets the shortening below cut at any byte.
    mapped.push_back(keep ? static_cast<char>(c) : '-');
    i += len;
  }
  if (mapped.size() <= 60)
    return mapped;
  // Keeps the last 50 bytes, the end of the path, and adds the full length: 80 mapped bytes give
  // 50 + "-80", 53 in all. Paths that share both the tail and the length still get one key, which
  // owned_by sorts out.
  return fmt::format("{}-{}", std::string_view(mapped).substr(mapped.size() - 50), mapped.size());
}

std::string worktree_key(const fs::path& workdir) {
  return sanitize(paths::to_text(workdir));
}

// ---- store ----

bool same_state(const Snapshot& a, const Snapshot& b) {
  // The time and the label are left out on purpose: record uses this to skip a round when the tree
  // has not changed, even under a new label.
  return a.head == b.head && a.files == b.files && a.skipped == b.skipped && a.links == b.links;
}

// The keys written here are the ones parse_round and parse_store look up, so a change to one side
// needs the same change in the other.
std::string store_json(const Store& store) {
  Json rounds = Json::array();
  for (const Snapshot& s : store.rounds) {
    Json files = Json::object();
    for (const auto& [path, text] : s.files) // std::map keeps the paths in byte order
      files[path] = text;
    Json round = Json::object();
    round["ts"] = s.ts;
    round["label"] = s.label;
    round["head"] = s.head;
    round["files"] = std::move(files);
    round["skipped"] = s.skipped;
    if (!s.links.empty())
      round["links"] = s.links;
    rounds.push_back(std::move(round));
  }
  Json doc = Json::object();
  doc["rounds"] = std::move(rounds);
  if (store.workdir)
    doc["workdir"] = *store.workdir;
  return json::compact(doc);
}

// An absent, unreadable or malformed file gives an empty store without an owner. The next record
// then starts from no rounds and replaces the file.
Store load_store(const fs::path& file) {
  auto bytes = fsutil::read_file(file);
  if (!bytes)
    return {};
  auto store = parse_store(*bytes);
  return store ? std::move(*store) : Store{};
}

// The common folder is shared by all linked worktrees of a repository, so the key in the name
// keeps their rounds apart. Without a working folder the name is "snap-default.json".
fs::path store_path(git_repository* repo) {
  const auto workdir = gitlib::workdir(repo);
  const std::string key = workdir ? worktree_key(*workdir) : std::string("default");
  const fs::path dir = gitlib::commondir(repo) / "kelmo";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir / fmt::format("snap-{}.json", key);
}

// ---- the working tree ----

std::vector<std::string> changed_paths(git_repository* repo) {
  // Explicit options: the library's defaults report ignored entries, which would save
  // ignored secrets into the store and let a restore delete ignored files. Renames are not
  // paired, so a renamed file's old path stays a changed path (held with the empty text).
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  switch (untracked_mode(repo)) {
  case UntrackedMode::None:
    options.flags = 0;
    break;
  case UntrackedMode::Folders:
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED;
    break;
  case UntrackedMode::Files:
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
    break;
  }
  git_status_list* raw = nullptr;
  if (git_status_list_new(&raw, repo, &options) < 0)
    return {};
  const std::unique_ptr<git_status_list, void (*)(git_status_list*)> list(raw,
                                                                          git_status_list_free);
  std::vector<std::string> out;
  const size_t count = git_status_list_entrycount(list.get());
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const git_status_entry* e = git_status_byindex(list.get(), i);
    if (!e || e->status == GIT_STATUS_CURRENT || (e->status & GIT_STATUS_IGNORED))
      continue;
    // A change that is only staged has no index_to_workdir part, so its path comes from
    // head_to_index.
    const git_diff_delta* d = e->index_to_workdir ? e->index_to_workdir : e->head_to_index;
    const char* where = d ? (d->new_file.path ? d->new_file.path : d->old_file.path) : nullptr;
    if (where)
      out.push_back(text::utf8_lossy(where));
  }
  // Byte order is a promise to callers: build_current fills links in this order and holds_link
  // depends on it. Duplicates are dropped because utf8_lossy can turn two different names into the
  // same text.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Puts each changed path in either files or skipped, never both; a link whose target was saved is
// in links as well. The time and label stay unset for the caller: record fills them in, and a
// comparison does not need them.
Snapshot build_current(git_repository* repo, const fs::path& workdir) {
  Snapshot round;
  git_oid id;
  // A repository without a first commit has no id for HEAD, and round.head then stays empty.
  if (git_reference_name_to_id(&id, repo, "HEAD") == 0) {
    char hex[GIT_OID_HEXSZ + 1];
    git_oid_tostr(hex, sizeof hex, &id);
    round.head.assign(hex, 7);
  }
  for (std::string& path : changed_paths(repo)) {
    // A link is held by its target, as git stores it, never by what it points to: that may
    // be outside the worktree, missing, or a folder.
    const fs::path file = workdir / path;
    // The braces zero the structure. When lstat fails, as for a deleted file, st_mode is therefore
    // 0, neither a link nor a regular file, and the path falls to the empty text below instead of
    // being judged by leftover bytes.
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      std::error_code ec;
      const std::string target = fs::read_symlink(file, ec).native();
      if (ec)
        round.files.emplace(std::move(path), std::string());
      else if (!text::is_valid_utf8(target)) // would come back as another name
        round.skipped.push_back(std::move(path));
      else {
        // The path is copied here before the next line moves it into files.
        round.links.push_back(path); // changed paths come sorted
        round.files.emplace(std::move(path), target);
      }
      continue;
    }
    // Only regular files are read (a FIFO would block); a folder, a gone file or an
    // unreadable one is held with the empty text.
    if (!S_ISREG(st.st_mode)) {
      round.files.emplace(std::move(path), std::string());
      continue;
    }
    // Checked before reading so that a huge file is never loaded. saved_text checks the length
    // again on the bytes actually read, since the file may have grown in between.
    if (static_cast<uint64_t>(st.st_size) > kMaxSavedBytes) {
      round.skipped.push_back(std::move(path));
      continue;
    }
    auto content = fsutil::read_file(file);
    if (!content) {
      round.files.emplace(std::move(path), std::string());
      continue;
    }
    if (auto text = saved_text(*content))
      round.files.emplace(std::move(path), std::move(*text));
    else
      round.skipped.push_back(std::move(path));
  }
  return round;
}

// Keeps the raw repository pointer for later blob lookups, so the repository must outlive this
// object. Without a tree the three queries answer as if HEAD held nothing.
HeadTree::HeadTree(git_repository* repo) : repo_(repo), tree_(diff::head_tree(repo)) {}

// Gives none for an absent path, a folder or a submodule, and for content that saved_text refuses.
// For a symbolic link the text is its target, because that is what git stores in the blob.
std::optional<std::string> HeadTree::text(std::string_view path) const {
  if (!tree_)
    return std::nullopt;
  auto entry = gitlib::make<gitlib::TreeEntry>(git_tree_entry_bypath, tree_.get(),
                                               std::string(path).c_str());
  if (!entry || git_tree_entry_type(entry->get()) != GIT_OBJECT_BLOB)
    return std::nullopt;
  auto blob = gitlib::make<gitlib::Blob>(git_blob_lookup, repo_, git_tree_entry_id(entry->get()));
  if (!blob)
    return std::nullopt;
  const auto* data = static_cast<const char*>(git_blob_rawcontent(blob->get()));
  // The view points into the blob's own memory; saved_text makes its copy before blob is released
  // on return.
  return saved_text(std::string_view(data, static_cast<size_t>(git_blob_rawsize(blob->get()))));
}

bool HeadTree::link(std::string_view path) const {
  if (!tree_)
    return false;
  auto entry = gitlib::make<gitlib::TreeEntry>(git_tree_entry_bypath, tree_.get(),
                                               std::string(path).c_str());
  return entry && git_tree_entry_filemode(entry->get()) == GIT_FILEMODE_LINK;
}

// True for an entry of whatever kind, folders and submodules included, where text would give none.
bool HeadTree::has(std::string_view path) const {
  if (!tree_)
    return false;
  return gitlib::make<gitlib::TreeEntry>(git_tree_entry_bypath, tree_.get(),
                                         std::string(path).c_str())
      .ok();
}

// Left is the old side and right the new one. Only paths held by at least one side are looked at;
// paths whose texts turn out equal are dropped.
std::vector<diff::FileDiff> diff_two(git_repository* repo, const Files& left, const Files& right) {
  std::vector<std::string> all;
  all.reserve(left.size() + right.size());
  for (const auto& [path, text] : left)
    all.push_back(path);
  for (const auto& [path, text] : right)
    all.push_back(path);
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());

  const HeadTree head(repo);
  // A path one side does not hold counts as unchanged there, so HEAD's text stands in. With left
  // {a: "1"}, right empty and "0" in HEAD, the result is a modification from "1" to "0". HEAD is
  // read at the time of the call, not at the commit named in a round.
  const auto side = [&](const Files& files, const std::string& path) {
    if (const auto it = files.find(path); it != files.end())
      return it->second;
    return head.text(path).value_or(std::string());
  };
  std::vector<diff::FileDiff> out;
  for (std::string& path : all) {
    std::string old_text = side(left, path);
    const std::string new_text = side(right, path);
    if (old_text == new_text)
      continue;
    // Both texts cannot be empty here, since equal ones were passed over above, so an empty old
    // side surely means added and an empty new side deleted.
    const auto status = old_text.empty()   ? diff::ChangeStatus::Added
                        : new_text.empty() ? diff::ChangeStatus::Deleted
                                           : diff::ChangeStatus::Modified;
    diff::LineHunks h = diff::line_hunks(old_text, new_text);
    out.push_back(diff::FileDiff{std::move(path), status, std::move(h.hunks), h.added, h.removed,
                                 false, std::make_shared<const std::string>(std::move(old_text))});
  }
  return out;
}

// ---- operations on a worktree folder ----

Result<std::optional<Recorded>> record(const fs::path& folder, std::string_view label) {
  // The time and the tree are both taken before the lock. A recording that has to wait therefore
  // saves the state from when it was called, and the lock is not held while files are read.
  const int64_t now = clock::now_secs();
  auto opened = open_worktree(folder);
  if (!opened)
    return std::move(opened).error();
  if (!opened->workdir)
    return Error("repo has no workdir");
  const fs::path& workdir = *opened->workdir;
  // For "/w/app" the name is "app". A path ending in a slash has an empty last component, and the
  // full path is used instead.
  std::string name = text::utf8_lossy(workdir.filename().native());
  if (name.empty())
    name = paths::to_text(workdir);

  Snapshot round = build_current(opened->repo.get(), workdir);
  round.ts = now;
  round.label = text::utf8_lossy(label);

  // Recordings of one worktree read, change and replace the store one at a time.
  auto lock = file_lock::acquire(opened->store);
  if (!lock)
    return std::move(lock).error().context("lock snapshot store");
  // Must come after the lock: a store loaded earlier could lack a round that another recording
  // wrote meanwhile, and writing it back would drop that round.
  Store store = load_store(opened->store);
  if (!owned_by(store, opened->workdir))
    return foreign_store(store);
  // Only the newest round is compared, so returning to an older state is recorded again. The empty
  // optional means nothing new, as distinct from an error.
  if (!store.rounds.empty() && same_state(store.rounds.back(), round))
    return std::optional<Recorded>();

  // Counted before round is moved into the store. Links are not added, as their paths are already
  // in files.
  const auto paths = static_cast<uint32_t>(round.files.size() + round.skipped.size());
  store.rounds.push_back(std::move(round));
  // Drops from the front, the oldest rounds, as many as are over the limit; this shifts the index
  // of those that remain.
  if (store.rounds.size() > kMaxRounds)
    store.rounds.erase(store.rounds.begin(),
                       store.rounds.end() - static_cast<ptrdiff_t>(kMaxRounds));
  // Also gives an owner to a store that had none, after which owned_by refuses it to other
  // worktrees.
  store.workdir = paths::to_text(workdir);
  if (auto written = fsutil::write_atomic(opened->store, store_json(store)); !written)
    return std::move(written).error().context("write snapshot store");
  return std::optional<Recorded>(
      Recorded{std::move(name), paths, static_cast<uint32_t>(store.rounds.size())});
}

Result<std::vector<Snapshot>> list(const fs::path& folder) {
  auto opened = open_worktree(folder);
  if (!opened)
    return std::move(opened).error();
  return own_rounds(*opened);
}

// list returns no rounds for a store that belongs to another worktree, just as for an empty one;
// this call tells the two apart by failing.
Result<void> check_owner(const fs::path& folder) {
  auto opened = open_worktree(folder);
  if (!opened)
    return std::move(opened).error();
  const Store store = load_store(opened->store);
  if (!owned_by(store, opened->workdir))
    return foreign_store(store);
  return ok();
}

Result<std::vector<diff::FileDiff>> diff_rounds(const fs::path& folder, size_t left, size_t right) {
  auto opened = open_worktree(folder);
  if (!opened)
    return std::move(opened).error();
  const std::vector<Snapshot> rounds = own_rounds(*opened);
  if (left >= rounds.size())
    return Error("left round out of range");
  if (right >= rounds.size())
    return Error("right round out of range");
  return diff_two(opened->repo.get(), rounds[left].files, rounds[right].files);
}

// The round is the old side and the present tree the new one, so text added since the round shows
// as added.
Result<std::vector<diff::FileDiff>> diff_round_vs_worktree(const fs::path& folder, size_t index) {
  auto at = open_round(folder, index);
  if (!at)
    return std::move(at).error();
  git_repository* repo = at->opened.repo.get();
  const fs::path& workdir = at->workdir;
  const Snapshot& round = at->round;
  const Snapshot present = build_current(repo, workdir);
  return diff_two(repo, round.files, present.files);
}

Result<size_t> restore(const fs::path& folder, size_t index) {
  auto at = open_round(folder, index);
  if (!at)
    return std::move(at).error();
  git_repository* repo = at->opened.repo.get();
  const fs::path& workdir = at->workdir;
  const Snapshot& round = at->round;
  // All paths are checked before the first change, so one refused path in the round leaves the
  // worktree untouched.
  for (const auto& [path, text] : round.files)
    if (auto checked = check_path(path); !checked)
      return std::move(checked).error();

  const HeadTree head(repo);
  size_t count = 0;
  // Changes made after the round go back to HEAD; failures here are passed over.
  for (const std::string& path : changed_paths(repo)) {
    // A path in skipped counts as held although its content was not saved: it is left as it is now
    // instead of being put back to HEAD.
    const bool held =
        round.files.count(path) != 0 ||
        std::find(round.skipped.begin(), round.skipped.end(), path) != round.skipped.end();
    // This pass must run before the saved texts are written. If a new file "a" now stands where
    // the round holds "a/b", it has to be removed before the folder "a" can exist.
    if (!held && restore_from_head(workdir, head, path, nullptr))
      ++count;
  }
  // Counts the round's paths whatever becomes of each: two paths put back to HEAD and a round of
  // five files give 7.
  count += round.files.size();
  for (const auto& [path, text] : round.files) {
    if (text.empty()) {
      remove_file(workdir, path);
      continue;
    }
    // The first failed write ends the restore; changes already made stay in place.
    if (auto written = write_saved(workdir, round, path, text); !written)
      return std::move(written).error();
  }
  return count;
}

Result<void> restore_file(const fs::path& folder, size_t index, std::string_view path_text) {
  auto at = open_round(folder, index);
  if (!at)
    return std::move(at).error();
  git_repository* repo = at->opened.repo.get();
  const fs::path& workdir = at->workdir;
  const Snapshot& round = at->round;
  if (auto checked = check_path(path_text); !checked)
    return std::move(checked).error();

  const std::string path(path_text);
  // A path the round holds is settled here and never reaches the HEAD fallback below. For the
  // empty text the call succeeds even when there was no file to remove.
  if (const auto it = round.files.find(path); it != round.files.end()) {
    if (it->second.empty()) {
      remove_file(workdir, path);
      return ok();
    }
    return write_saved(workdir, round, path, it->second);
  }
  // Reported as an error instead of falling back to HEAD, whose text need not be what the round
  // had. The message counts rounds from 1, so index 0 is called round 1.
  if (std::find(round.skipped.begin(), round.skipped.end(), path) != round.skipped.end())
    return Error::format("该文件在第 {} 轮为二进制/过大,未保存内容,无法回滚", index + 1);
  // Starts as success and is replaced only when restore_from_head tries a write, so a failed write
  // is the one outcome of that call that becomes an error.
  Result<void> written;
  restore_from_head(workdir, HeadTree(repo), path, &written);
  return written;
}

} // namespace kelmo_core::snapshot
