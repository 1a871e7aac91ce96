/*
 * Does the blocking work behind the network state and builds its texts. overview() reads the
 * ledger and its projects are then handed to worktrees(), which lists their folders and renews the
 * edges; both use the kept connection under its mutex. ask() opens a connection of its own,
 * records a link, waits for the agent and closes the link with the outcome. Both overview() and
 * ask() number their link reads from one shared counter. place() and the dep_ functions work on
 * the model passed to them.
 */
#include "state/network_load.h"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "kelmo/i18n.h"
#include "kelmo_core/clock.h"
#include "kelmo_net/ask.h"
#include "kelmo_net/deps.h"
#include "kelmo_net/lang.h"

namespace kelmo::state::network::load {
namespace fs = std::filesystem;
namespace look = kelmo_net::look;
using kelmo_net::ledger::Ledger;
using kelmo_net::ledger::LinkAction;
using kelmo_net::ledger::LinkStatus;

namespace {

// The user asks from no session and no worktree: that is how the inbox tells the user's own
// questions from those between agents.
std::string user_asker() {
  return std::string(kelmo_net::tr("用户(在协作视图里)", "the user, via the collaboration view"));
}

// The ledger keeps project roots and edge ends resolved alike, so components decide.
std::string project_name(const std::vector<ProjectNode>& nodes, const fs::path& root) {
  for (const ProjectNode& node : nodes)
    if (kelmo_core::paths::equal(node.project.root, root))
      return node.project.name;
  return kelmo_core::paths::to_text(root);
}

} // namespace

Overview overview(Shared& shared) {
  Overview out;
  // Held to the end because get() returns a pointer into the shared connection, which another
  // caller could otherwise reset while it is being read.
  std::lock_guard lock(shared.ledger.mu);
  auto ledger = shared.ledger.get();
  if (!ledger) {
    out.error = ledger.error().to_string();
    return out;
  }
  // A connection that failed a read is opened afresh next time.
  const auto failed = [&](const keel::Error& e) {
    shared.ledger.drop();
    out.error = e.to_string();
    return std::move(out);
  };
  auto projects = (*ledger)->projects();
  if (!projects)
    return failed(projects.error());
  auto edges = (*ledger)->deps();
  if (!edges)
    return failed(edges.error());
  // Numbered before reading, so a number above an ask's means this read began after that ask had
  // finished its link. Numbered afterwards, an older list could end up with the higher number and
  // replace the newer one.
  out.links_read = ++shared.link_reads;
  auto links = (*ledger)->recent_links(kRecentLinks);
  if (!links)
    return failed(links.error());
  // Filled only once all three reads succeeded, so an overview with a ledger error carries no
  // partial lists. The sessions below are looked up from out.projects, so the move has to come
  // first.
  out.projects = std::move(*projects);
  out.edges = std::move(*edges);
  out.links = std::move(*links);
  for (const AgentEntry& session : look::sessions(out.projects, kelmo_core::clock::now_secs()))
    out.live.insert(session.state.workdir);
  return out;
}

Worktrees worktrees(const std::vector<Project>& projects, Shared& shared) {
  Worktrees out;
  std::vector<WorktreeEntry> entries =
      look::worktrees(projects, kelmo_core::clock::now_secs(), false);
  // The listing keeps the projects' order; a project whose folder is gone lists nothing.
  auto next = entries.begin();
  // With projects A, B, C and entries from A, A, C, A takes two, B none because next already
  // stands at C, and C one. next moves only on a match, so entries in another order would leave
  // later projects empty.
  for (const Project& project : projects) {
    ProjectNode node{project, {}};
    for (; next != entries.end() && kelmo_core::paths::equal(next->root, project.root); ++next)
      node.worktrees.push_back(std::move(*next));
    out.nodes.push_back(std::move(node));
  }
  // Locked only now, as the listing above needs no ledger.
  std::lock_guard lock(shared.ledger.mu);
  auto ledger = shared.ledger.get();
  if (!ledger)
    return out;
  // Has to precede deps(), which reads the edges back. If that read fails, edges stays empty and
  // the connection is dropped.
  kelmo_net::refresh_deps(**ledger, projects);
  if (auto edges = (*ledger)->deps())
    out.edges = std::move(*edges);
  else
    shared.ledger.drop();
  return out;
}

Asked ask(const fs::path& worktree, const std::string& question, Shared& shared) {
  namespace ask = kelmo_net::ask;
  Asked out;
  // The lambda limits the lock to the lookup. Held any longer, it would make asks to other
  // worktrees wait until this agent has answered.
  const auto target = [&] {
    std::lock_guard lock(shared.sessions_mu);
    return ask::target_of(worktree, shared.sessions ? &*shared.sessions : nullptr);
  }();
  if (!target) {
    out.error = ask::no_session_error(worktree).to_string();
    return out;
  }
  // The kept connection serves one thread under its mutex, and using it here would hold up
  // refreshes for as long as the agent takes.
  auto ledger = Ledger::open_default();
  if (!ledger) {
    out.error = ledger.error().to_string();
    return out;
  }
  // Written as Running before the agent is asked, so refreshes can show the question while it is
  // pending. If it cannot be recorded, it is not asked.
  auto link = ledger->start_link({.from_session = {},
                                  .from_workdir = {},
                                  .action = LinkAction::Ask,
                                  .to_session = target->session_id,
                                  .to_workdir = worktree,
                                  .question = question,
                                  .status = LinkStatus::Running});
  if (!link) {
    out.error = link.error().to_string();
    return out;
  }
  auto answer = ask::ask_fork(*target, ask::fork_prompt(user_asker(), question),
                              ask::model_from_env(), std::chrono::seconds(kAskTimeoutSecs));
  // Asked has no field for the answer; it reaches the model through the links read below.
  if (answer) {
    (void)ledger->finish_link(*link, LinkStatus::Done, answer->text,
                              static_cast<int64_t>(answer->duration_ms), answer->cost_usd,
                              answer->fork_session);
  } else {
    out.error = answer.error().to_string();
    (void)ledger->finish_link(*link, LinkStatus::Failed, *out.error, 0, 0.0, "");
  }
  // Taken after finish_link, so the list under this number was read once the outcome had been
  // handed to the ledger.
  out.links_read = ++shared.link_reads;
  if (auto links = ledger->recent_links(kRecentLinks))
    out.links = std::move(*links);
  return out;
}

std::string place(const std::vector<ProjectNode>& nodes, const fs::path& path) {
  // Worktree folders come from git already resolved, so the path alone is resolved, and only
  // when its components match none: this runs on the UI thread for every link end, and
  // resolving each pair (as same_path does) would cost a disk lookup per worktree.
  const auto find = [&nodes](const fs::path& p) -> std::optional<std::string> {
    // The worktrees that contain the path all begin it, so the deepest sorts last.
    const ProjectNode* best_node = nullptr;
    const WorktreeEntry* best = nullptr;
    for (const ProjectNode& node : nodes)
      for (const WorktreeEntry& wt : node.worktrees) {
        if (kelmo_core::paths::equal(wt.path, p))
          return fmt::format("{} / {}", node.project.name, wt.name);
        // For /r/wt/x/src, with worktrees /r and /r/wt/x, both contain the path; /r/wt/x compares
        // greater and wins, whichever order they are listed in.
        if (kelmo_core::paths::starts_with(p, wt.path) &&
            (!best || kelmo_core::paths::compare(wt.path, best->path) > 0)) {
          best_node = &node;
          best = &wt;
        }
      }
    if (!best)
      return std::nullopt;
    return fmt::format("{} / {}", best_node->project.name, best->name);
  };
  if (auto found = find(path))
    return *found;
  // A second search is worth it only if resolving changed the path, for example through a symbolic
  // link.
  if (const auto resolved = kelmo_core::paths::canonical(path);
      resolved && !kelmo_core::paths::equal(*resolved, path))
    if (auto found = find(*resolved))
      return *found;
  std::string last = look::last_component(path);
  return last.empty() ? kelmo_core::paths::to_text(path) : last;
}

std::string dep_description(const std::vector<ProjectNode>& nodes,
                            const std::vector<DepEdge>& edges, const fs::path& root) {
  // neighbors() gives the dependents first, while dep_line() takes them second. Both have the same
  // type, so a swap would compile and reverse the meaning of the line.
  const auto [dependents, dependencies] = kelmo_net::deps::neighbors(edges, root);
  return dep_line(dependencies, dependents,
                  [&](const fs::path& end) { return project_name(nodes, end); });
}

std::string dep_line(std::span<const DepEdge* const> dependencies,
                     std::span<const DepEdge* const> dependents,
                     const std::function<std::string(const fs::path&)>& name) {
  const auto& texts = i18n::messages().network;
  std::string line;
  // The separator goes in only before a part that follows another, so no edges give an empty line.
  const auto add = [&line](std::string part) {
    line += line.empty() ? std::move(part) : " · " + part;
  };
  for (const DepEdge* e : dependencies)
    add(texts.depends_on(name(e->to), texts.via(e->via)));
  for (const DepEdge* e : dependents)
    add(texts.used_by(name(e->from), texts.via(e->via)));
  return line;
}

} // namespace kelmo::state::network::load
