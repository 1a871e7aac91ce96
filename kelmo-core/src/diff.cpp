#include "kelmo_core/diff.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "diff_git.h"
#include "kelmo_core/fsutil.h"
#include "kelmo_core/git_ops/status.h"
#include "keel/text.h"

namespace kelmo_core::diff {
using keel::Result;
using keel::Error;
namespace text = keel::text;

namespace fs = std::filesystem;
namespace {

std::shared_ptr<const std::string> shared(std::optional<std::string> text) {
  return std::make_shared<const std::string>(text ? std::move(*text) : std::string());
}

FileDiff text_entry(std::string path, ChangeStatus status, std::optional<std::string> old_text,
                    const std::optional<std::string>& new_text) {
  LineHunks h = line_hunks(old_text ? *old_text : std::string_view(),
                           new_text ? *new_text : std::string_view());
  return FileDiff{std::move(path), status, std::move(h.hunks),         h.added,
                  h.removed,       false,  shared(std::move(old_text))};
}

// The repository of a worktree folder: found by searching upwards, or else the folder
// itself opened as one.
Result<gitlib::Repo> open_worktree_repo(const fs::path& root) {
  if (auto repo = gitlib::discover(root))
    return repo;
  return gitlib::open_exact(root);
}

// The texts of HEAD's files, for one diff. Each folder's tree is read once: the git library
// keeps no tree above 4 KiB in its cache, and the trees near the top of a large repository
// are far above that, so a lookup by path would read and parse each of them again for every
// file.
class HeadFiles {
public:
  explicit HeadFiles(git_repository* repo) : repo_(repo) {}

  std::optional<std::string> text(const std::string& path) {
    const size_t slash = path.rfind('/');
    git_tree* folder = tree(slash == std::string::npos ? "" : path.substr(0, slash));
    if (!folder)
      return std::nullopt;
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const git_tree_entry* entry = git_tree_entry_byname(folder, name.c_str());
    if (!entry || git_tree_entry_type(entry) != GIT_OBJECT_BLOB)
      return std::nullopt;
    return blob_text(repo_, *git_tree_entry_id(entry));
  }

private:
  // The tree of `folder` ("" for the top), none when HEAD has no such folder.
  git_tree* tree(const std::string& folder) {
    if (const auto known = trees_.find(folder); known != trees_.end())
      return known->second.get();
    git_tree* found = nullptr;
    if (folder.empty()) {
      found = head_tree(repo_).release(); // read when first needed: most diffs never need it
    } else {
      const size_t slash = folder.rfind('/');
      git_tree* parent = tree(slash == std::string::npos ? "" : folder.substr(0, slash));
      const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
      const git_tree_entry* entry = parent ? git_tree_entry_byname(parent, name.c_str()) : nullptr;
      if (entry && git_tree_entry_type(entry) == GIT_OBJECT_TREE)
        if (auto t = gitlib::make<gitlib::Tree>(git_tree_lookup, repo_, git_tree_entry_id(entry)))
          found = t->release();
    }
    trees_.emplace(folder, gitlib::Tree(found)); // a missing folder is remembered as missing
    return found;
  }

  git_repository* repo_;
  std::map<std::string, gitlib::Tree> trees_{};
};

// The working copy's text. Only regular files are read (a FIFO would block the read), and
// one larger than the text rule allows is not read at all.
std::optional<std::string> disk_text(const fs::path& file, bool* missing) {
  struct stat st {};
  *missing = ::stat(file.c_str(), &st) != 0;
  if (*missing || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxTextBytes)
    return std::nullopt;
  auto content = fsutil::read_file(file);
  if (!content)
    return std::nullopt;
  return as_text(*content);
}

bool is_file_mode(uint16_t mode) {
  return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE ||
         mode == GIT_FILEMODE_LINK;
}

// One change of the revision diff; none for folders, submodules and kinds a tree diff
// does not report.
std::optional<FileDiff> ref_entry(git_repository* repo, const git_diff_delta& d) {
  ChangeStatus status;
  switch (d.status) {
  case GIT_DELTA_ADDED:
    status = ChangeStatus::Added;
    break;
  case GIT_DELTA_DELETED:
    status = ChangeStatus::Deleted;
    break;
  case GIT_DELTA_MODIFIED:
  case GIT_DELTA_RENAMED:
  case GIT_DELTA_COPIED:
  case GIT_DELTA_TYPECHANGE:
    status = ChangeStatus::Modified;
    break;
  default:
    return std::nullopt;
  }
  const bool has_old = status != ChangeStatus::Added;
  const bool has_new = status != ChangeStatus::Deleted;
  const git_diff_file& side = has_new ? d.new_file : d.old_file;
  if (!is_file_mode(side.mode))
    return std::nullopt;

  std::string path = text::utf8_lossy(side.path ? side.path : "");
  std::optional<std::string> old_text, new_text;
  if (has_old)
    old_text = blob_text(repo, d.old_file.id);
  if (has_new)
    new_text = blob_text(repo, d.new_file.id);
  if ((has_old && !old_text) || (has_new && !new_text))
    return FileDiff{std::move(path), status, {}, 0, 0, true, nullptr};
  return text_entry(std::move(path), status, std::move(old_text), new_text);
}

void sort_by_path(std::vector<FileDiff>& files) {
  std::stable_sort(files.begin(), files.end(),
                   [](const FileDiff& a, const FileDiff& b) { return a.path < b.path; });
}

} // namespace

std::optional<std::string> as_text(std::string_view content) {
  if (content.size() > kMaxTextBytes || std::memchr(content.data(), 0, content.size()))
    return std::nullopt;
  return text::utf8_lossy(content);
}

gitlib::Tree head_tree(git_repository* repo) {
  git_oid id;
  if (git_reference_name_to_id(&id, repo, "HEAD") < 0)
    return nullptr;
  auto commit = gitlib::make<gitlib::Commit>(git_commit_lookup, repo, &id);
  if (!commit)
    return nullptr;
  auto tree = gitlib::make<gitlib::Tree>(git_commit_tree, commit->get());
  return tree ? std::move(*tree) : nullptr;
}

std::optional<std::string> blob_text(git_repository* repo, const git_oid& id) {
  auto blob = gitlib::make<gitlib::Blob>(git_blob_lookup, repo, &id);
  if (!blob)
    return std::nullopt;
  const auto* data = static_cast<const char*>(git_blob_rawcontent(blob->get()));
  return as_text(std::string_view(data, static_cast<size_t>(git_blob_rawsize(blob->get()))));
}

Result<ResolvedTree> resolve_tree(git_repository* repo, std::string_view revision) {
  auto object =
      gitlib::make<gitlib::Object>(git_revparse_single, repo, std::string(revision).c_str());
  if (!object)
    return std::move(object).error();
  git_object* peeled = nullptr;
  if (const int rc = git_object_peel(&peeled, object->get(), GIT_OBJECT_COMMIT); rc < 0)
    return gitlib::last_error(rc);
  const gitlib::Commit commit(reinterpret_cast<git_commit*>(peeled));
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, git_commit_id(commit.get()));
  auto tree = gitlib::make<gitlib::Tree>(git_commit_tree, commit.get());
  if (!tree)
    return std::move(tree).error();
  return ResolvedTree{std::move(*tree), std::string(hex, 7)};
}

Result<DiffResult> compute_worktree_diff(const fs::path& root) {
  auto repo = open_worktree_repo(root);
  if (!repo)
    return std::move(repo).error();
  const auto workdir = gitlib::workdir(repo->get());
  if (!workdir)
    return Error("无工作区(bare 仓库)");
  HeadFiles head(repo->get());

  std::vector<git_ops::ChangedPath> paths = git_ops::changed_against_head(root.string());
  // A path listed twice (taken out of the index and back as an untracked file) is one
  // change; a listing that named HEAD's blob there is kept.
  std::stable_sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) {
    return std::tie(a.path, b.head_known) < std::tie(b.path, a.head_known);
  });
  paths.erase(std::unique(paths.begin(), paths.end(),
                          [](const auto& a, const auto& b) { return a.path == b.path; }),
              paths.end());

  DiffResult out;
  out.left_label = "HEAD";
  out.right_label = "工作区";
  out.truncated = paths.size() > kMaxChanges;
  paths.resize(std::min(paths.size(), kMaxChanges));
  out.files.reserve(paths.size());
  // The paths are sorted and unique, so the entries come out in path order.
  for (git_ops::ChangedPath& changed : paths) {
    // The status named HEAD's blob for most changes; the trees are read only for the others.
    std::optional<std::string> old_text;
    git_oid id;
    if (!changed.head_known)
      old_text = head.text(changed.disk_path());
    else if (!changed.head_blob.empty() && git_oid_fromstr(&id, changed.head_blob.c_str()) == 0)
      old_text = blob_text(repo->get(), id);
    bool missing = false;
    const std::optional<std::string> new_text = disk_text(*workdir / changed.disk_path(), &missing);
    const ChangeStatus status = !old_text ? ChangeStatus::Added
                                : missing ? ChangeStatus::Deleted
                                          : ChangeStatus::Modified;
    out.files.push_back(
        text_entry(std::move(changed.path), status, std::move(old_text), new_text));
  }
  return out;
}

Result<DiffResult> compute_ref_diff(const fs::path& folder, std::string_view left,
                                    std::string_view right) {
  auto repo = gitlib::discover(folder);
  if (!repo)
    return std::move(repo).error();
  // An empty left side is the empty tree a root commit grows from.
  auto old_side = left.empty() ? Result<ResolvedTree>(ResolvedTree{gitlib::Tree(nullptr), ""})
                               : resolve_tree(repo->get(), left);
  if (!old_side)
    return std::move(old_side).error();
  auto new_side = resolve_tree(repo->get(), right);
  if (!new_side)
    return std::move(new_side).error();

  // No options: the repository's configuration decides, rename tracking included.
  auto diff = gitlib::make<gitlib::Diff>(git_diff_tree_to_tree, repo->get(), old_side->tree.get(),
                                         new_side->tree.get(), nullptr);
  if (!diff)
    return std::move(diff).error();
  if (const int rc = git_diff_find_similar(diff->get(), nullptr); rc < 0)
    return gitlib::last_error(rc);

  DiffResult out;
  out.left_label = std::move(old_side->label);
  out.right_label = std::move(new_side->label);
  const size_t changes = git_diff_num_deltas(diff->get());
  out.truncated = changes > kMaxChanges;
  for (size_t i = 0; i < std::min(changes, kMaxChanges); ++i)
    if (auto entry = ref_entry(repo->get(), *git_diff_get_delta(diff->get(), i)))
      out.files.push_back(std::move(*entry));
  sort_by_path(out.files);
  return out;
}

} // namespace kelmo_core::diff
