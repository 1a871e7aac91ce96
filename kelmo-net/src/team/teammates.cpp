/*
 * Lists what each trusted teammate is working on, from the live commits found under the team refs,
 * and caches that list as JSON. teammates lists the refs in one git call, trims them by count and
 * by known handle, parses the remaining lines with read_line and passes each to verify. That
 * checks the signature and turns the diff into files and line ranges. write_cache stores the
 * result, and the two cache readers return it without asking git for refs or checking signatures
 * again. Records read back from JSON may be objects or arrays, which Fields hides from the parsing
 * functions.
 */
#include "kelmo_net/team/teammates.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo_core/fsutil.h"
#include "kelmo_core/json_strict.h"
#include "keel/number.h"
#include "keel/text.h"
#include "kelmo_net/look.h"
#include "kelmo_net/team/identity.h"
#include "kelmo_net/team/live.h"
#include "kelmo_net/team/text_clean.h"
#include "kelmo_net/team/transport.h"
#include "kelmo_net/team/trust.h"
#include "team/cache_read.h"

namespace kelmo_net::team {

using keel::Error;
using keel::json::Json;
namespace text = keel::text;

namespace {

// Reads the fields of one record given as an object (by key) or as an array (by position).
class Fields {
public:
  // Keeps a reference to the value, which must outlive this object. The order of the keys defines
  // the positions of the array form, whose length must match exactly.
  Fields(const Json& value, std::vector<std::string_view> keys)
      : value_(value), keys_(std::move(keys)) {
    if (value_.is_array() && value_.size() != keys_.size())
      error_ =
          Error::format("invalid length {}, expected {} elements", value_.size(), keys_.size());
    else if (!value_.is_object() && !value_.is_array())
      error_ = Error("expected an object or an array");
  }

  // The value of field `index`; none (and the error kept) when it is missing.
  const Json* get(size_t index) {
    // The first error sticks: after it every get returns null, so error() names the original
    // cause.
    if (error_)
      return nullptr;
    if (value_.is_array())
      return &value_[index];
    const auto it = value_.find(std::string(keys_[index]));
    if (it == value_.end()) {
      error_ = Error::format("missing field `{}`", keys_[index]);
      return nullptr;
    }
    return &*it;
  }

  std::optional<std::string> string(size_t index) {
    const Json* v = get(index);
    if (!v)
      return std::nullopt;
    if (!v->is_string())
      return wrong_type(index, "a string");
    return v->get<std::string>();
  }

  // Returns an empty optional so that string() can return it directly. Other callers ignore it,
  // using the comma operator to record the error and then return error().
  std::optional<std::string> wrong_type(size_t index, std::string_view expected) {
    error_ = Error::format("invalid type for field `{}`: expected {}", keys_[index], expected);
    return std::nullopt;
  }

  Error error() const { return error_ ? *error_ : Error("unreadable record"); }

private:
  const Json& value_;
  std::vector<std::string_view> keys_;
  std::optional<Error> error_;
};

// Negative numbers, fractions and anything from 4294967296 up give none instead of being cut to 32
// bits.
std::optional<uint32_t> as_u32(const Json& v) {
  if (!v.is_number_unsigned() || v.get<uint64_t>() > UINT32_MAX)
    return std::nullopt;
  return static_cast<uint32_t>(v.get<uint64_t>());
}

// Used to count parent ids: an empty text gives 0, one id 1, and a merge such as "a b" gives 2.
size_t word_count(std::string_view s) {
  size_t words = 0;
  bool in_word = false;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    words += !blank && !in_word;
    in_word = !blank;
  }
  return words;
}

// One listed reference: the fields of a for-each-ref line.
struct Candidate {
  std::string handle;
  std::string branch;
  std::string oid;
  // None when the listed size is not a number; verify then refuses the commit.
  std::optional<int64_t> size; // bytes of the object
  std::string parents;
};

// The listing's fields, separated by NUL bytes; the parents come last and may be absent. The
// size and the parents come with the listing, so checking them costs no git process per
// live commit.
constexpr std::string_view kListFormat = "%(refname)%00%(objectname)%00%(authorname)%00"
                                         "%(committerdate:unix)%00%(objectsize)%00%(parent)";

// Splits a line at its NUL bytes. After the namespace, the first slash ends the handle and the
// rest is the branch, so "ab12/feature/login" gives handle "ab12" and branch "feature/login".
std::optional<Candidate> read_line(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t nul = line.find('\0', start);
    fields.push_back(line.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (nul == std::string_view::npos)
      break;
    // Empty fields are kept, so the positions stay fixed.
    start = nul + 1;
  }
  if (fields.size() < 5)
    return std::nullopt;
  const std::string_view ref = fields[0];
  if (ref.size() < 16 || !ref.starts_with(kTeamNs))
    return std::nullopt;
  const std::string_view rest = ref.substr(kTeamNs.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos)
    return std::nullopt;
  // The committer date only has to be a number here. The time shown to users comes from the signed
  // stamp in verify.
  if (!keel::number::parse_i64(fields[3]))
    return std::nullopt;
  return Candidate{std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1)),
                   std::string(fields[1]), keel::number::parse_i64(fields[4]),
                   fields.size() > 5 ? std::string(fields[5]) : ""};
}

// The handle a listed reference belongs to: up to the next "/" or the end.
std::string_view handle_of(std::string_view line) {
  const std::string_view ref = line.substr(0, line.find('\0'));
  if (!ref.starts_with(kTeamNs))
    return {};
  const std::string_view rest = ref.substr(kTeamNs.size());
  return rest.substr(0, rest.find('/'));
}

struct Context {
  // A reference, so the context must not outlive the caller's path.
  const fs::path& dir;
  int64_t now;
  std::string repo_id;
  // None when origin/HEAD does not resolve; verify then diffs against the commit's parent.
  std::optional<std::string> origin_head;
  // The trusted identity of every known handle, checked once per listing rather than once
  // per live commit.
  std::map<std::string, team_crypto::PublicIdentity, std::less<>> known;
};

// Gives none for anything that fails a check. The checks on data already at hand come first, and
// the diff runs only for a commit whose signature and age have passed.
std::optional<Teammate> verify(const Context& cx, const Candidate& c) {
  const auto identity = cx.known.find(c.handle);
  if (identity == cx.known.end())
    return std::nullopt;
  if (!c.size || *c.size < 0 || static_cast<uint64_t>(*c.size) > kMaxLiveCommit)
    return std::nullopt;
  if (word_count(c.parents) != 1) // a root commit or a merge
    return std::nullopt;
  const auto stamp = live_stamp(cx.dir, c.oid);
  if (!stamp || stamp->time - cx.now > kMaxFuture)
    return std::nullopt;
  // The handle and branch come from the ref name and the repo id from this repository, so a signed
  // commit placed under another branch, handle or repository does not verify.
  const std::string bytes =
      live_signed_bytes(cx.repo_id, c.handle, c.branch, stamp->tree, stamp->parent, stamp->time);
  if (!team_crypto::verify_hex(identity->second.sign_pk, bytes, stamp->sig))
    return std::nullopt;
  if (cx.now - stamp->time > kMaxAge)
    return std::nullopt;

  // Starts from the parent and prefers the merge base with origin's head, so that the diff covers
  // all the work since leaving the main line and not only the last step.
  std::string base = c.parents;
  if (cx.origin_head)
    if (auto merge_base = git(cx.dir, {"merge-base", *cx.origin_head, c.oid}))
      base = std::move(*merge_base);
  // -U0 leaves out context lines, so the hunks span only changed lines. The other options keep
  // colour settings and external diff programs from altering the text that is parsed. A failed
  // diff lists the teammate with no files.
  const std::string diff =
      git(cx.dir, {"diff", "-U0", "--no-color", "--no-ext-diff", base, c.oid}).value_or("");

  Teammate t;
  t.who = c.handle;
  t.name = clean(identity->second.name, 40, false);
  t.email = clean(identity->second.email, 100, false);
  t.branch = clean(c.branch, 100, false);
  t.oid = c.oid;
  t.base = std::move(base);
  // A path of more than 300 characters is skipped too, since cleaning would shorten it. Files and
  // ranges are filled together, so equal indexes mean the same file.
  for (FileRanges& f : parse_hunks(diff)) {
    // Quoted paths and paths cleaning would alter are never shown to anyone.
    if (f.path.empty() || f.path.starts_with('"') || clean(f.path, 300, false) != f.path)
      continue;
    t.files.push_back(f.path);
    t.ranges.push_back(std::move(f));
  }
  t.updated_at = stamp->time;
  return t;
}

} // namespace

Json to_json(const FileRanges& f) {
  Json lines = Json::array();
  for (const auto& [first, last] : f.lines)
    lines.push_back(Json::array({first, last}));
  Json out = Json::object();
  out["path"] = f.path;
  out["lines"] = std::move(lines);
  return out;
}

Json to_json(const Teammate& t) {
  Json ranges = Json::array();
  for (const FileRanges& f : t.ranges)
    ranges.push_back(to_json(f));
  Json out = Json::object();
  out["who"] = t.who;
  out["name"] = t.name;
  out["email"] = t.email;
  out["branch"] = t.branch;
  out["oid"] = t.oid;
  out["base"] = t.base;
  out["files"] = t.files;
  out["ranges"] = std::move(ranges);
  out["updated_at"] = t.updated_at;
  return out;
}

// Accepts {"path":"a.c","lines":[[3,5]]} as well as ["a.c",[[3,5]]].
Result<FileRanges> file_ranges_from_json(const Json& value) {
  Fields fields(value, {"path", "lines"});
  FileRanges f;
  auto path = fields.string(0);
  if (!path)
    return fields.error();
  f.path = std::move(*path);
  const Json* lines = fields.get(1);
  if (!lines)
    return fields.error();
  if (!lines->is_array())
    return fields.wrong_type(1, "a list of pairs"), fields.error();
  for (const Json& pair : *lines) {
    // A pair needs exactly two unsigned 32-bit numbers. One bad pair such as [3] or [3,-1] rejects
    // the whole record.
    const auto first = pair.is_array() && pair.size() == 2 ? as_u32(pair[0]) : std::nullopt;
    const auto last = first ? as_u32(pair[1]) : std::nullopt;
    if (!last)
      return fields.wrong_type(1, "a list of pairs"), fields.error();
    f.lines.emplace_back(*first, *last);
  }
  return f;
}

Result<Teammate> teammate_from_json(const Json& value) {
  // The numeric indexes below refer to this order, so a key added or moved here shifts them and
  // the array form alike.
  Fields fields(value,
                {"who", "name", "email", "branch", "oid", "base", "files", "ranges", "updated_at"});
  Teammate t;
  // Must follow the order of the first six keys.
  std::string* texts[] = {&t.who, &t.name, &t.email, &t.branch, &t.oid, &t.base};
  for (size_t i = 0; i < std::size(texts); ++i) {
    auto s = fields.string(i);
    if (!s)
      return fields.error();
    *texts[i] = std::move(*s);
  }
  const Json* files = fields.get(6);
  if (!files)
    return fields.error();
  if (!files->is_array())
    return fields.wrong_type(6, "a list of texts"), fields.error();
  for (const Json& f : *files) {
    if (!f.is_string())
      return fields.wrong_type(6, "a list of texts"), fields.error();
    t.files.push_back(f.get<std::string>());
  }
  const Json* ranges = fields.get(7);
  if (!ranges)
    return fields.error();
  if (!ranges->is_array())
    return fields.wrong_type(7, "a list of file ranges"), fields.error();
  for (const Json& r : *ranges) {
    auto f = file_ranges_from_json(r);
    if (!f)
      return std::move(f).error().context("field `ranges`");
    t.ranges.push_back(std::move(*f));
  }
  const Json* updated = fields.get(8);
  if (!updated)
    return fields.error();
  const auto time = kelmo_core::json_strict::as_i64(*updated);
  if (!time)
    return fields.wrong_type(8, "an integer"), fields.error();
  t.updated_at = *time;
  return t;
}

// Returns the verified teammates other than oneself, newest first. A failed listing gives an empty
// list, the same as having no teammates.
std::vector<Teammate> teammates(const fs::path& dir, int64_t now) {
  const auto mine = me(dir);
  const auto listed =
      git(dir, {"for-each-ref", fmt::format("--format={}", kListFormat), std::string(kTeamNs)});
  if (!listed)
    return {};
  Context cx{dir, now, "", std::nullopt, {}};
  // If two identities share a handle, emplace keeps the first.
  for (auto& id : known_teammates(dir))
    cx.known.emplace(id.who, std::move(id));
  if (cx.known.empty())
    return {};

  // These lines are views into the listing's text, as are the handles and candidates below, so
  // listed must stay alive and unchanged until the loop ends.
  std::vector<std::string_view> lines = text::lines(*listed);
  if (lines.size() > kMaxLiveRefs)
    lines.resize(kMaxLiveRefs);
  std::map<std::string_view, size_t, std::less<>> per_handle;
  std::vector<std::string_view> candidates;
  for (std::string_view line : lines) {
    const std::string_view handle = handle_of(line);
    // The cap counts per handle, so one teammate with many branches cannot crowd out the others.
    // Testing known first keeps strangers' handles out of the map.
    if (cx.known.contains(handle) && per_handle[handle]++ < kMaxBranchesPerTeammate)
      candidates.push_back(line);
  }
  if (candidates.empty())
    return {};

  // Looked up only once there are candidates, and a single time for all of them.
  cx.repo_id = repo_id(dir);
  if (auto head = git(dir, {"rev-parse", "-q", "--verify", "refs/remotes/origin/HEAD"}))
    cx.origin_head = std::move(*head);
  std::vector<Teammate> out;
  for (std::string_view line : candidates) {
    const auto c = read_line(line);
    if (!c || c->handle == mine)
      continue;
    if (auto t = verify(cx, *c))
      out.push_back(std::move(*t));
  }
  // Equal times keep the order of the listing.
  std::stable_sort(out.begin(), out.end(), [](const Teammate& a, const Teammate& b) {
    return a.updated_at > b.updated_at;
  });
  return out;
}

// Without a common directory there is no cache: the readers return an empty list and write_cache
// does nothing.
std::optional<fs::path> cache_path(const fs::path& dir) {
  const auto common = look::common_dir(dir);
  if (!common)
    return std::nullopt;
  return *common / "kelmo" / "team.json";
}

namespace {

// The text of the cache file; none without one.
std::optional<std::string> cache_text(const fs::path& dir) {
  const auto path = cache_path(dir);
  if (!path)
    return std::nullopt;
  auto bytes = kelmo_core::fsutil::read_file(*path);
  return bytes ? std::optional(std::move(*bytes)) : std::nullopt;
}

} // namespace

std::vector<Teammate> read_cache(const fs::path& dir) {
  const auto text = cache_text(dir);
  return text ? parse_cache(*text) : std::vector<Teammate>();
}

// Looks for the file name in the raw text first, so a cache that does not mention it is never
// parsed. The search includes the JSON quotes, so "a.c" does not hit "aa.c", and it relies on
// write_cache escaping names in the same way.
std::vector<Teammate> read_cache_listing(const fs::path& dir, std::string_view file) {
  const auto text = cache_text(dir);
  // A listed file appears in the text as the JSON string write_cache wrote for it.
  if (!text || text->find(keel::json::compact(Json(std::string(file)))) == std::string::npos)
    return {};
  std::vector<Teammate> listing = parse_cache(*text);
  // The hit may come from another field or belong to just one teammate, so each record's file list
  // is compared exactly.
  std::erase_if(listing, [&](const Teammate& t) {
    return std::find(t.files.begin(), t.files.end(), file) == t.files.end();
  });
  return listing;
}

// Replaces the whole cache with the given list, so an empty list is stored as an empty array.
void write_cache(const fs::path& dir, const std::vector<Teammate>& list) {
  const auto path = cache_path(dir);
  if (!path)
    return;
  Json doc = Json::array();
  for (const Teammate& t : list)
    doc.push_back(to_json(t));
  (void)kelmo_core::fsutil::write_atomic(*path, keel::json::compact(doc),
                                         {.create_parents = true, .sync = false});
}

} // namespace kelmo_net::team
