/*
 * Gives the tools their common groundwork: an opened ledger with the projects that can be looked
 * at now, arguments read from JSON, and worktrees found by path or name. open_ledger comes first,
 * because the project list it returns is what resolve_worktree searches. The optional argument
 * readers answer with nothing, not an error, when a value is absent or of the wrong type, and
 * leave the wording to the tool.
 */
#include "kelmo_net/mcp/dispatch.h"

#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "keel/text.h"
#include "kelmo_core/worktree.h"
#include "kelmo_net/ask.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/look.h"

namespace kelmo_net::mcp {

namespace {

namespace text = keel::text;

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return text::ascii_lower(a) == text::ascii_lower(b);
}

// A root whose metadata cannot be read (deleted, or its folder unreachable) takes no part in
// a call; the ledger keeps it for when it comes back.
bool examinable(const fs::path& root) {
  std::error_code ec;
  const fs::file_status status = fs::status(root, ec);
  return !ec && fs::exists(status);
}

} // namespace

// The caller's own project is upserted before projects() is read, so a new one is in the list at
// once. A failed upsert is ignored and the call goes on with what is recorded.
Result<OpenLedger> open_ledger(const Caller& caller) {
  auto db = ledger::Ledger::open_default();
  if (!db)
    return std::move(db).error();
  // An unreadable working directory is empty: discovery would then search the current one.
  if (!caller.workdir.empty())
    if (auto root = kelmo_core::worktree::discover_workspace_root(caller.workdir))
      (void)db->upsert_project(*root);
  auto projects = db->projects();
  if (!projects)
    return std::move(projects).error();
  std::erase_if(*projects, [](const ledger::Project& p) { return !examinable(p.root); });
  return OpenLedger{std::move(*db), std::move(*projects)};
}

// The ledger is asked only when inside_fork() says no; a lookup that fails counts as not a fork.
bool caller_is_fork(ToolContext& c) {
  return ask::inside_fork() || c.ledger.is_fork(c.caller.session).value_or(false);
}

keel::Error missing(std::string_view name) {
  return keel::Error(
      fmt::format(fmt::runtime(tr("缺参数 {}", "missing parameter {}")), name));
}

std::optional<std::string> text_arg(const Json& args, std::string_view name) {
  return keel::json::trimmed_text(args, name);
}

// For example 30 gives 30, while -1, "30" and 2.0 give none.
std::optional<int64_t> count_arg(const Json& args, std::string_view name) {
  if (!args.is_object())
    return std::nullopt;
  const auto it = args.find(std::string(name));
  if (it == args.end())
    return std::nullopt;
  // Floats never count, not even 2.0 or 1e2: a count is written as an integer.
  if (it->is_number_unsigned()) {
    // Values above the int64 maximum are capped, as a plain cast would turn them negative.
    const uint64_t n = it->get<uint64_t>();
    return n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? std::numeric_limits<int64_t>::max()
               : static_cast<int64_t>(n);
  }
  if (it->is_number_integer() && it->get<int64_t>() >= 0)
    return it->get<int64_t>();
  return std::nullopt;
}

// history with a limit of 5 becomes history {"limit":5}; without arguments the trim removes the
// space left after the name.
std::string look_question(std::string_view name, const Json& args) {
  const std::string arguments =
      args.is_object() && !args.empty() ? keel::json::compact(args) : std::string();
  return std::string(text::trim(fmt::format("{} {}", name, arguments)));
}

// An existing directory wins over a worktree name, so a subfolder called main under workdir is
// chosen before any worktree named main.
Result<fs::path> resolve_worktree(const std::vector<ledger::Project>& projects,
                                  const fs::path& workdir, std::string_view given, int64_t now) {
  const fs::path folder = abs(workdir, given);
  std::error_code ec;
  if (fs::is_directory(folder, ec))
    return folder;

  std::optional<std::string_view> project;
  std::string_view name = given;
  // Splits at the first slash: api/fix/login means project api, name fix/login.
  if (const size_t slash = given.find('/'); slash != std::string_view::npos) {
    project = given.substr(0, slash);
    name = given.substr(slash + 1);
  }
  std::vector<look::WorktreeEntry> found;
  for (look::WorktreeEntry& entry : look::worktrees(projects, now, false))
    if (equal_ignoring_ascii_case(entry.name, name) &&
        (!project || equal_ignoring_ascii_case(entry.project, *project)))
      found.push_back(std::move(entry));

  if (found.size() == 1)
    return found.front().path;
  if (found.empty())
    return keel::Error(
        is_english()
            ? fmt::format("Can't find worktree \"{}\". Use who_is_working to see which exist.",
                          given)
            : fmt::format("找不到 worktree「{}」。用 who_is_working 看看有哪些。", given));
  // More than one match is an error that lists them, such as api/main, shop/main, since picking
  // one could reach the wrong worktree.
  std::vector<std::string> pairs;
  for (const look::WorktreeEntry& entry : found)
    pairs.push_back(fmt::format("{}/{}", entry.project, entry.name));
  return keel::Error(
      is_english() ? fmt::format("\"{}\" matches several: {}. Write it as \"project/worktree\".",
                                 given, fmt::join(pairs, ", "))
                   : fmt::format("「{}」有多个:{}。请写成「项目/worktree」。", given,
                                 fmt::join(pairs, "、")));
}

} // namespace kelmo_net::mcp
