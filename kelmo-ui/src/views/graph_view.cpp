// The commit graph's rows: the row items and their rules, the lane painter, the reference chips
// and the commit and reference menus.
#include "kelmo/views/graph_view.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/root.h"
#include "kelmo/views/root_actions.h"
#include "kelmo/views/text_line.h"
#include "plume_base/styled.h"
#include "plume_base/text/text_view.h"
#include "plume_component/icon.h"
#include "plume_component/menu/context_menu.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

namespace kelmo::views::graph_view {

namespace text = keel::text;
using kelmo_core::GitOp;
using plume_base::styled::h_flex;
using plume_component::icon::Icon;
using plume_component::menu::context_menu::ContextMenuExt;
using plume_component::menu::popup_menu::PopupMenu;
using uifw::AnyElement;
using uifw::px;
using Cx = uifw::Context<root::RootView>;

// ---- What the list shows

std::optional<int64_t> time_window(uint8_t choice) {
  // These are 1, 7, 30 and 90 times 86'400, in the unit of CommitNode::time, since passes_lowered
  // and passes_at subtract the chosen one from `now` and compare the result with a commit's time.
  static constexpr int64_t kWindows[] = {86'400, 604'800, 2'592'000, 7'776'000};
  // Choices 1 to 4 map to indices 0 to 3, so choice 2 gives 604'800. Zero and anything above 4
  // mean no window, which also keeps the index inside the array.
  if (choice == 0 || choice > 4)
    return std::nullopt;
  return kWindows[choice - 1];
}

// Keyed by branch so that row_item can look up a label's worktree by name. If two worktrees report
// the same branch, the later one in the span wins.
std::map<std::string, std::string>
branch_worktrees(std::span<const kelmo_core::worktree::WorktreeInfo> worktrees) {
  std::map<std::string, std::string> out;
  for (const kelmo_core::worktree::WorktreeInfo& wt : worktrees)
    out[wt.branch] = wt.name;
  return out;
}

namespace {

// The filters on a commit whose author is already lowered.
bool passes_lowered(const CommitNode& commit, std::string_view author, const FilterContext& ctx) {
  // Only the commit's side is lowered by the callers, so ctx.author must arrive in lower case or
  // it will not be found.
  if (!ctx.author.empty() && author.find(ctx.author) == std::string_view::npos)
    return false;
  // The edge is inclusive: with now 1'000'000 and a window of 86'400, a commit at 913'600 still
  // passes and one at 913'599 does not.
  return !ctx.window || commit.time >= ctx.now - *ctx.window;
}

// The query must be in lower case already. An empty one would be found in every text, which is why
// matches rejects it before coming here.
bool holds(std::string_view lowered_text, const FilterContext& ctx) {
  return lowered_text.find(ctx.query) != std::string_view::npos;
}

} // namespace

// The author is lowered only when there is an author filter to test. The temporary string lives
// until the call returns, so the view passed on stays valid.
bool passes(const CommitNode& commit, const FilterContext& ctx) {
  return passes_lowered(commit, ctx.author.empty() ? std::string() : text::to_lower(commit.author),
                        ctx);
}

// An empty query matches nothing rather than everything, so no row is marked when nobody is
// searching. A commit that fails the author or time filter is no match either, whatever its text
// says.
bool matches(const CommitNode& commit, const FilterContext& ctx) {
  if (ctx.query.empty() || !passes(commit, ctx))
    return false;
  const auto in = [&](std::string_view field) { return holds(text::to_lower(field), ctx); };
  return in(commit.subject) || in(commit.id) || in(commit.author) ||
         std::any_of(commit.labels.begin(), commit.labels.end(),
                     [&](const RefLabel& l) { return in(l.name); });
}

// Joins the searchable fields of all commits into one lowered string, each field closed by a NUL
// so that a hit cannot run from one field into the next. Subject "Fix A", id "ab12", author "Bo"
// and label "main" give 6 + 5 + 3 + 5 bytes: the author starts at 11 and the next commit at 19.
// `starts`, `authors` and `times` are indexed by commit and must stay in step.
void ListCache::index(std::span<const CommitNode> commits) {
  text.clear();
  starts.clear();
  authors.clear();
  times.clear();
  // 96 bytes a commit is only a first reservation; the string grows past it when the fields are
  // longer.
  text.reserve(commits.size() * 96);
  starts.reserve(commits.size() + 1);
  authors.reserve(commits.size());
  times.reserve(commits.size());
  const auto field = [&](std::string_view lowered_text) {
    text.append(lowered_text);
    text.push_back('\0');
  };
  for (const CommitNode& c : commits) {
    starts.push_back(text.size());
    field(keel::text::to_lower(c.subject));
    field(c.id); // lower-case hexadecimal already
    authors.push_back(text.size());
    field(keel::text::to_lower(c.author));
    for (const RefLabel& l : c.labels)
      field(keel::text::to_lower(l.name));
    times.push_back(c.time);
  }
  // One extra entry closes the last commit, so starts[i + 1] exists for every commit. It also
  // makes the size commits + 1, by which refresh tells a built index from a cleared one.
  starts.push_back(text.size());
}

// The same rule as passes_lowered, read from the index instead of the commit, so nothing is
// lowered again for each hit. It needs index() to have run for the current commits, and the two
// must be changed together.
bool ListCache::passes_at(size_t i, const FilterContext& next) const {
  if (!next.author.empty()) {
    const std::string_view all = text;
    // The author field runs up to its closing NUL; without this bound the filter could also find
    // its text in the labels that follow.
    const size_t end = all.find('\0', authors[i]);
    if (all.substr(authors[i], end - authors[i]).find(next.author) == std::string_view::npos)
      return false;
  }
  return !next.window || times[i] >= next.now - *next.window;
}

// Drops cached items outside the shown range [first, end), taking the one farthest from it first.
// A call frees at most kTrimStep items or as many as are shown, whichever is more, so a large
// surplus goes over several calls. The inner min keeps the unsigned difference from wrapping when
// `first` lies past `end`.
void ListCache::trim(size_t first, size_t end) {
  const size_t step = std::max(kTrimStep, end - std::min(first, end));
  for (size_t freed = 0; items.size() > kMaxItems && freed < step; ++freed) {
    // `items` is ordered by row index, so its two ends are the only candidates for the farthest
    // item. The loop condition guarantees that it is not empty here.
    const size_t low = items.begin()->first, high = std::prev(items.end())->first;
    // With rows 100 to 129 shown (first 100, end 130) and items 40 to 149 kept, `below` is 60 and
    // `above` is 20, so row 40 goes first. On a tie the low end goes.
    const size_t below = low < first ? first - low : 0;
    const size_t above = high >= end ? high - end + 1 : 0;
    if (below == 0 && above == 0)
      break; // every kept item is shown
    items.erase(below >= above ? items.begin() : std::prev(items.end()));
  }
}

void ListCache::refresh(uint64_t project_id, uint64_t graph_version,
                        std::span<const CommitNode> commits, std::span<const GraphRow> rows,
                        const FilterContext& next) {
  // Project, graph version and filters together are the key of everything cached here. While none
  // of them changes, the kept items and matches stay as they are.
  const bool same_graph = built && project == project_id && version == graph_version;
  if (same_graph && ctx == next)
    return;
  // A new graph only empties the search index; it is built again below when a query first needs
  // it. A change of filters alone keeps the index, so typing a query does not lower every commit
  // again.
  if (!same_graph) {
    widest = 0;
    for (const GraphRow& r : rows)
      widest = std::max(widest, r.width);
    text.clear();
    starts.clear();
    authors.clear();
    times.clear();
  }
  // Items hold results of the filters, such as `matched`, `dimmed` and the visible references, so
  // they are stale after a filter change even on the same graph.
  items.clear();
  matches.clear();
  if (!next.query.empty()) {
    // A cleared index has size 0, which can never equal commits + 1, so this holds even for an
    // empty history.
    if (starts.size() != commits.size() + 1)
      index(commits);
    const std::string_view all = text;
    // Inside this method the plain name `matches` is the member vector, so the free function has
    // to be called through its namespace.
    if (next.query.find('\0') != std::string::npos) {
      // Fields end in NULs: such a text is looked for commit by commit.
      for (size_t i = 0; i < commits.size(); ++i)
        if (graph_view::matches(commits[i], next))
          matches.push_back(i);
    } else {
      // `i` only moves forward along with the hits, so the whole text is walked once and `matches`
      // comes out ascending and without duplicates.
      size_t i = 0;
      for (size_t at = all.find(next.query); at != std::string_view::npos;
           at = all.find(next.query, at)) {
        // Finds the commit that owns the hit. With starts 0, 19, 40 a hit at 25 moves `i` to 1.
        // The query is not empty, so `at` lies before the end of the text, which is the last entry
        // of `starts`, and the loop stops in time.
        while (starts[i + 1] <= at)
          ++i;
        if (passes_at(i, next))
          matches.push_back(i);
        // One hit settles a commit, whether it was recorded or filtered out, so further hits in it
        // are skipped. After the last commit this is the text's length, where a non-empty query
        // finds nothing and the loop ends.
        at = starts[i + 1]; // the next commit's fields
      }
    }
  }
  project = project_id;
  version = graph_version;
  ctx = next;
  built = true;
}

// Moves from one match to another and wraps at both ends; with no matches there is nowhere to go.
std::optional<size_t> step_match(uint64_t current, int step, size_t count) {
  if (count == 0)
    return std::nullopt;
  const int64_t n = int64_t(count);
  // Brings a position left over from a longer match list back into range: current 7 with 5 matches
  // counts as 2.
  const int64_t at = int64_t(current % count);
  // The remainder keeps the sign of a negative left side, so `n` is added before the second one.
  // From 0 with step -1 and 5 matches: -1 % 5 is -1, plus 5 is 4, the last match.
  return size_t(((at + step) % n + n) % n);
}

// Counts kinds of filter, not values: an author, three chosen branches and no time choice give 2.
size_t active_filters(std::string_view author, size_t branches_chosen, uint8_t time_filter) {
  return size_t(!author.empty()) + size_t(branches_chosen > 0) + size_t(time_filter != 0);
}

// Keeps the given order and the names' own case; only the comparison is lowered. A search of
// nothing but blanks trims to empty and lists every branch.
std::vector<std::string> branch_options(std::span<const kelmo_core::branch::BranchInfo> branches,
                                        std::string_view search) {
  const std::string needle = text::to_lower(text::trim(search));
  std::vector<std::string> out;
  for (const kelmo_core::branch::BranchInfo& b : branches)
    if (needle.empty() || text::to_lower(b.name).find(needle) != std::string::npos)
      out.push_back(b.name);
  return out;
}

namespace {

// One line as it can be drawn: control characters (C0, DEL, C1) become U+FFFD; the text is
// valid UTF-8 already.
std::string drawable(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  // The loop advances by the length of each decoded character, so a multi-byte one is tested and
  // copied whole. A tab counts as a control character too: "a", tab, "b" becomes five bytes, three
  // of them for U+FFFD.
  for (size_t i = 0; i < line.size();) {
    size_t len = 1;
    const char32_t c = text::decode_at(line, i, &len);
    if (c < 0x20 || (c >= 0x7f && c < 0xa0))
      text::append_utf8(out, 0xfffd);
    else
      out.append(line.substr(i, len));
    i += len;
  }
  return out;
}

} // namespace

// Turns a commit and its layout row into what the row elements draw. The result depends on the
// filters, which is why ListCache::refresh throws the items away when the filters change.
GraphRowItem row_item(const CommitNode& commit, const GraphRow* row, const FilterContext& ctx) {
  GraphRowItem item;
  // Without a layout row the item keeps its default edges, lane and colour, and the rest is still
  // filled in.
  if (row) {
    item.edges = row->edges;
    item.lane = row->lane;
    item.color = row->color;
  }
  item.short_id = std::string(text::first_chars(commit.id, 7));
  item.id = commit.id;
  for (const RefLabel& label : commit.labels) {
    const bool merged = ctx.merged.contains(label.name);
    // The conditional binds last, so this reads as two rules: tags depend on `show_tags` alone,
    // and every other kind is dropped when it is merged and merged ones are hidden. A merged tag
    // therefore stays visible while tags are shown.
    if (label.kind == RefKind::Tag ? !ctx.show_tags : ctx.hide_merged && merged)
      continue;
    RowRef ref{label, std::nullopt, merged};
    // Only local branches look up a worktree; a remote branch or tag of the same name gets none.
    if (label.kind == RefKind::LocalBranch)
      if (auto wt = ctx.worktree_of.find(label.name); wt != ctx.worktree_of.end())
        ref.worktree = wt->second;
    item.refs.push_back(std::move(ref));
  }
  item.subject = drawable(commit.subject);
  item.author = drawable(commit.author);
  item.time = commit.time;
  // `head` may be a shortened id, hence the prefix test. The check for empty matters because every
  // id starts with the empty string, which would mark all rows as HEAD.
  item.is_head = !ctx.head.empty() && commit.id.starts_with(ctx.head);
  // This tests the commit itself, not the item, so a query can match a label that was hidden
  // above, or text that drawable has replaced.
  item.matched = matches(commit, ctx);
  // With neither an author nor a window set, passes is true anyway, so the call is spared. Since
  // matches also demands passes, an item is never both matched and dimmed.
  item.dimmed = (!ctx.author.empty() || ctx.window) && !passes(commit, ctx);
  return item;
}

// Asks for more once the end of the shown range is within 30 rows of the loaded end: with 100
// rows, at 70 but not at 69. It is an addition because rows - 30 would wrap for short lists.
bool wants_more(bool has_more, size_t end, size_t rows) {
  return has_more && end + 30 >= rows;
}

float lane_area_width(uint32_t widest_lanes) {
  // A graph without lanes still gets a narrow strip. Otherwise the width grows with the lanes up
  // to 14, so a history of 20 lanes takes no more room than one of 14 and the subjects keep
  // theirs.
  if (widest_lanes == 0)
    return 24.0f;
  return static_cast<float>(std::min<uint32_t>(widest_lanes, 14)) * kLaneWidth + 8.0f;
}

// ---- The lane painter

uifw::Hsla lane_colour(uint32_t colour_lane) {
  // Every stroke of every row asks: the palette is converted once.
  static const std::array<uifw::Hsla, kLanePalette.size()> kColours = [] {
    std::array<uifw::Hsla, kLanePalette.size()> out;
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = uifw::rgb(kLanePalette[i]).to_hsla();
    return out;
  }();
  // The remainder makes any colour number valid: one equal to the palette's size starts again at
  // the first colour.
  return kColours[colour_lane % kColours.size()];
}

// Works out the geometry only and touches no window; graph_canvas does the painting. Positions are
// absolute, counted from `origin`, the top left corner of the row's lane area.
LanePaint lane_paint(std::span<const GraphEdge> edges, uint32_t lane, uint32_t colour_lane,
                     bool is_head, uifw::Point<uifw::Pixels> origin) {
  const float left = origin.x.value, top = origin.y.value;
  // The centre of lane `k`. Clamping here puts the edges and the node of a far lane on the same
  // capped position, so they still meet.
  const auto x = [&](uint32_t k) {
    return left + kLaneWidth * float(std::min(k, kMaxLane)) + 8.0f;
  };
  const auto at = [](float px_x, float px_y) {
    return uifw::Point<uifw::Pixels>{px(px_x), px(px_y)};
  };
  // Lanes past the cap are drawn on it, so a row of a wide history holds tens of pieces on the
  // same place: only the last of each, the one that shows, is drawn.
  struct Place {
    // Lanes are stored after the cap and the colour is left out on purpose: pieces of different
    // colours on the same place hide each other just the same.
    uint32_t from, to;
    float y0, y1;
    bool operator==(const Place&) const = default;
  };
  std::vector<Place> places;
  std::vector<const GraphEdge*> shown;
  places.reserve(edges.size());
  shown.reserve(edges.size());
  // Going backwards meets the piece painted last first and keeps that one. For A, B, A2 with A and
  // A2 on one place, `shown` becomes A2, B; the second loop walks it backwards again and paints B,
  // then A2, as in the original order.
  for (auto e = edges.rbegin(); e != edges.rend(); ++e) {
    const Place place{std::min(e->from, kMaxLane), std::min(e->to, kMaxLane), e->y0, e->y1};
    if (std::find(places.begin(), places.end(), place) != places.end())
      continue;
    places.push_back(place);
    shown.push_back(&*e);
  }
  LanePaint out;
  out.strokes.reserve(shown.size());
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    const GraphEdge& e = **it;
    // Edge heights are fractions of the row, 0 at its top and 1 at its bottom. The range test
    // below is a negated "all hold", so a NaN height, which fails every comparison, is left out as
    // well.
    const float y0 = top + e.y0 * kRowHeight, y1 = top + e.y1 * kRowHeight;
    const float x0 = x(e.from), x1 = x(e.to);
    // A piece out of any sane range (a broken layout) is left out; the rest is still drawn.
    if (!(e.y0 >= 0.0f && e.y1 <= 1.0f && e.y0 <= e.y1))
      continue;
    // A straight piece is the rectangle a 2 px stroke with flat ends covers, without a path
    // to build: most pieces of a wide history are lanes passing by.
    if (x0 == x1) {
      // Starting 1 px to the left centres the 2 px bar on the lane. Two different lanes past the
      // cap also end up here, because the clamp gives them exactly the same x.
      out.strokes.push_back({std::nullopt, {at(x0 - 1.0f, y0), {px(2), px(y1 - y0)}}, e.color});
      continue;
    }
    // Both control points lie at half height, each straight above or below its own end. The curve
    // therefore leaves and arrives vertically and joins a neighbouring row's straight piece
    // without a kink.
    const float ym = top + (e.y0 + e.y1) / 2.0f * kRowHeight;
    uifw::PathBuilder path;
    path.move_to(at(x0, y0));
    path.cubic_to(at(x0, ym), at(x1, ym), at(x1, y1));
    out.strokes.push_back({path.build(), {}, e.color});
  }
  // The node is a 9 px box reaching 4.5 px to each side of this centre, and the HEAD mark a 4 px
  // box on the same centre.
  const float cx = x(lane), cy = top + kRowHeight / 2.0f;
  out.node = {at(cx - 4.5f, cy - 4.5f), {px(9), px(9)}};
  out.node_colour_lane = colour_lane;
  if (is_head)
    out.head_mark = uifw::Bounds<uifw::Pixels>{at(cx - 2.0f, cy - 2.0f), {px(4), px(4)}};
  return out;
}

// The closure shares ownership of the item, so the edges are still there at paint time even if the
// cache has dropped the item since. The first callback has nothing to prepare, and its 0 is
// ignored.
AnyElement graph_canvas(std::shared_ptr<const GraphRowItem> item, uifw::Hsla ring, float width) {
  return AnyElement(
      uifw::canvas(
          [](uifw::Bounds<uifw::Pixels>, uifw::Window&, uifw::App&) { return 0; },
          [item = std::move(item), ring](uifw::Bounds<uifw::Pixels> bounds, int&, uifw::Window& w,
                                         uifw::App&) {
            // Painted in layers: strokes first, then the node over the lanes' ends, then the HEAD
            // mark on the node. Changing the order would draw lanes across the dots.
            LanePaint paint =
                lane_paint(item->edges, item->lane, item->color, item->is_head, bounds.origin);
            for (LaneStroke& s : paint.strokes)
              if (s.path)
                w.paint_stroke(std::move(*s.path), lane_colour(s.colour_lane),
                               uifw::StrokeStyle{px(2), {}});
              else
                w.paint_quad(uifw::Quad{.bounds = s.bar, .background = lane_colour(s.colour_lane)});
            // A radius of half the 9 px side turns the square into a disc.
            w.paint_quad(uifw::Quad{.bounds = paint.node,
                                    .corner_radii = uifw::Corners<uifw::Pixels>::all(px(4.5f)),
                                    .background = lane_colour(paint.node_colour_lane)});
            if (paint.head_mark)
              w.paint_quad(uifw::Quad{.bounds = *paint.head_mark,
                                      .corner_radii = uifw::Corners<uifw::Pixels>::all(px(2)),
                                      .background = ring});
          })
          .w(px(width))
          .h(px(kRowHeight))
          .flex_none());
}

// ---- Reference chips

std::string display_name(const RefLabel& label) {
  // Only "origin/" is dropped, so "origin/main" reads "main" while "upstream/main" keeps its
  // remote in view. A local branch whose own name starts this way is left alone.
  constexpr std::string_view kOrigin = "origin/";
  if (label.kind == RefKind::RemoteBranch && label.name.starts_with(kOrigin))
    return label.name.substr(kOrigin.size());
  return label.name;
}

// The branch name without its remote, whichever remote that is. The cut is at the first slash, so
// "upstream/feature/x" gives "feature/x"; a name without a slash is returned whole.
std::string target_name(const RefLabel& label) {
  if (label.kind != RefKind::RemoteBranch)
    return label.name;
  const size_t slash = label.name.find('/');
  return slash == std::string::npos ? label.name : label.name.substr(slash + 1);
}

namespace {

Icon lucide(std::string_view name) {
  return Icon().path(fmt::format("lucide/{}.svg", name));
}

std::string_view kind_icon(RefKind kind) {
  // There is no default label, so a compiler that checks enum switches can point out a new kind.
  // Until it gets a case of its own, such a kind falls through to the "bot" icon.
  switch (kind) {
  case RefKind::LocalBranch:
    return "git-branch";
  case RefKind::RemoteBranch:
    return "cloud";
  case RefKind::Tag:
    return "tag";
  case RefKind::AgentCheckpoint:
    break;
  }
  return "bot";
}

// Scales the alpha the colour already has rather than setting it, so fading a half transparent
// colour by 0.5 leaves a quarter. The parameter is a copy and the caller's colour stays as it is.
uifw::Hsla faded(uifw::Hsla colour, float factor) {
  colour.a *= factor;
  return colour;
}

// A 12 px icon in `colour`.
uifw::Div icon_box(std::string_view name, uifw::Hsla colour) {
  return uifw::div().flex_none().text_color(colour).child(common::box_icon(name, 0.75f));
}

// The reference operations of `label` into `menu`; `with_mr` adds the merge request of the
// chip's own menu.
PopupMenu ref_items(PopupMenu menu, const RefLabel& label, bool with_mr, size_t worktree) {
  const auto& t = i18n::messages().graph;
  // The two names differ for remote branches. For "origin/x", switching and deleting get "x",
  // while merge and rebase get "origin/x" so that they act on the remote's branch and not on a
  // local one of that name.
  const std::string target = target_name(label), full = label.name;
  // An entry runs nothing itself: it carries a RefMenu action holding the name, the worktree and
  // the operation.
  const auto op = [worktree](GitOp code, const std::string& name) {
    return uifw::AnyAction(root::actions::RefMenu{name, worktree, code});
  };
  switch (label.kind) {
  case RefKind::LocalBranch:
  case RefKind::RemoteBranch: {
    const bool local = label.kind == RefKind::LocalBranch;
    // std::move is only a cast here. The builder calls change `menu` in place, which is why their
    // results are dropped and the later lines go on using it.
    std::move(menu).add_menu_item(t.switch_to_this_branch, lucide("arrow-left-right"),
                                  op(GitOp::BranchSwitch, target), false);
    if (local)
      std::move(menu).add_menu_item(t.push_this_branch, lucide("arrow-up-from-line"),
                                    op(GitOp::PushBranch, target), false);
    if (with_mr)
      std::move(menu).add_menu_item(t.create_merge_request_this_branch, lucide("git-pull-request"),
                                    op(GitOp::CreateMr, target), false);
    std::move(menu)
        .separator()
        .add_menu_item(t.merge_into_current_branch, lucide("git-merge"), op(GitOp::Merge, full),
                       false)
        .add_menu_item(t.rebase_current_branch_onto_this, lucide("list-restart"),
                       op(GitOp::Rebase, full), false)
        .separator();
    // A local branch is offered all three deletions, a remote one only the remote deletion. For a
    // local branch that entry uses the branch's own name.
    if (local)
      std::move(menu).add_menu_item(t.delete_local_branch, lucide("trash-2"),
                                    op(GitOp::BranchDelete, target), false);
    std::move(menu).add_menu_item(t.delete_remote_branch, lucide("trash-2"),
                                  op(GitOp::BranchDeleteRemote, target), false);
    if (local)
      std::move(menu).add_menu_item(t.delete_local_remote, lucide("trash-2"),
                                    op(GitOp::BranchDeleteBoth, target), false);
    break;
  }
  case RefKind::Tag:
    std::move(menu)
        .add_menu_item(t.push_tag_to_remote, lucide("arrow-up-from-line"),
                       op(GitOp::PushTag, target), false)
        .separator()
        .add_menu_item(t.delete_tag, lucide("trash-2"), op(GitOp::TagDelete, target), false)
        .add_menu_item(t.delete_remote_tag, lucide("trash-2"), op(GitOp::TagDeleteRemote, target),
                       false)
        .add_menu_item(t.delete_local_remote, lucide("trash-2"), op(GitOp::TagDeleteBoth, target),
                       false);
    break;
  // Checkpoints add no entries, so the menu comes back as it was passed in.
  case RefKind::AgentCheckpoint:
    break;
  }
  return menu;
}

} // namespace

PopupMenu ref_menu(PopupMenu menu, const RefLabel& label, size_t worktree, uifw::Window&,
                   uifw::Context<PopupMenu>&) {
  return ref_items(std::move(menu), label, true, worktree);
}

PopupMenu commit_menu(PopupMenu menu, const std::string& id, const std::vector<RowRef>& refs,
                      size_t worktree, uifw::Window& window, uifw::Context<PopupMenu>& cx) {
  const auto& t = i18n::messages().graph;
  const auto item = [&id, worktree](uint8_t code) {
    return uifw::AnyAction(root::actions::CommitMenu{id, worktree, code});
  };
  // The codes are not in menu order: the rebase entry is 8 although it stands between 4 and the
  // resets, which are 5 to 7. They travel in the CommitMenu action, so moving an entry must not
  // renumber it.
  std::move(menu)
      .add_menu_item(t.copy_commit_hash, lucide("copy"), item(0), false)
      .separator()
      .add_menu_item(t.create_branch_here, lucide("git-branch-plus"), item(1), false)
      .add_menu_item(t.add_tag_here, lucide("tag"), item(2), false)
      .separator()
      .add_menu_item(t.cherry_pick_onto_current_branch, lucide("cherry"), item(3), false)
      .add_menu_item(t.revert_this_commit, lucide("undo-2"), item(4), false)
      .add_menu_item(t.rebase_current_branch_onto_this, lucide("list-restart"), item(8), false)
      .submenu_with_icon(t.reset_to_here, lucide("rotate-ccw"), window, cx,
                         [item](PopupMenu sub, uifw::Window&, uifw::Context<PopupMenu>&) {
                           // The same in every language.
                           return std::move(sub)
                               .add_menu_item("Reset --soft", std::nullopt, item(5), false)
                               .add_menu_item("Reset --mixed", std::nullopt, item(6), false)
                               .add_menu_item("Reset --hard", std::nullopt, item(7), false);
                         });
  // Returning before the separator keeps the menu of a plain commit from ending in a bare line.
  if (refs.empty())
    return menu;
  std::move(menu).separator();
  // `refs` holds what row_item let through, so hidden tags and hidden merged branches get no
  // submenu. The full name is shown here, with the remote, unlike on the chip.
  for (const RowRef& ref : refs)
    std::move(menu).submenu_with_icon(
        ref.label.name, lucide(kind_icon(ref.label.kind)), window, cx,
        [label = ref.label, worktree](PopupMenu sub, uifw::Window&, uifw::Context<PopupMenu>&) {
          return ref_items(std::move(sub), label, false, worktree);
        });
  return menu;
}

// Finds the row under the pointer from the bounds of the row elements and fills the menu for its
// commit. If the pointer is on none of the shown rows, or the row has no cached item, the menu is
// returned unchanged.
PopupMenu row_menu_at_pointer(PopupMenu menu, uifw::ItemRange shown, const ListCache& rows,
                              size_t worktree, uifw::Window& window, uifw::Context<PopupMenu>& cx) {
  const uifw::Point<uifw::Pixels> at = window.mouse_position();
  for (size_t i = shown.start; i < shown.end; ++i) {
    // The id must be the one graph_row gives its element, "graph-row" with the same index;
    // renaming it in one place alone would leave this search without a result.
    const std::optional<uifw::Bounds<uifw::Pixels>> box =
        window.element_bounds_by_id(uifw::ElementId("graph-row", i));
    if (!box || !box->contains(at))
      continue;
    const auto item = rows.items.find(i);
    // The pointer can be inside one row only, so a missing item ends the search instead of trying
    // the next row.
    if (item == rows.items.end())
      break;
    return commit_menu(std::move(menu), item->second->id, item->second->refs, worktree, window,
                       cx);
  }
  return menu;
}

// ---- Row elements

namespace {

std::string html_escaped(std::string_view s) {
  std::string out;
  // Each input character is looked at once, so the ampersands written here are not escaped again.
  // Going by bytes is fine for UTF-8, since no byte of a multi-byte character equals one of these
  // three.
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// A row's meta strip: its time, author and short id, each right-aligned in a cell of its own
// (the author cut with "…" to fit), in the secondary colour at 12 px, the id in the monospace
// family. One element in place of eight: a screen of rows is drawn every frame, and a wheel
// step builds every row anew.
class MetaStrip {
public:
  MetaStrip(std::string time, std::string author, std::string id, std::string mono,
            uifw::Hsla colour)
      : time_(std::move(time)), author_(std::move(author)), id_(std::move(id)),
        mono_(std::move(mono)), colour_(colour) {}

  using RequestLayoutState = uifw::NoState;
  // Carries the shaped lines from prepaint to paint, so painting does no shaping.
  struct PrepaintState {
    uifw::ShapedLine time, author, id;
  };
  std::optional<uifw::ElementId> id() const { return std::nullopt; }
  std::pair<uifw::LayoutId, uifw::NoState> request_layout(const uifw::GlobalElementId*,
                                                          uifw::Window& window, uifw::App&) {
    uifw::Style style;
    // The sum is 8 + 64 + 12 + 104 + 12 + 60 + 8 = 268 px, whatever the texts are. With shrinking
    // off as well, the three columns line up from row to row.
    style.size.width = px(kPad + kTime + kGap + kAuthor + kGap + kId + kPad);
    style.size.height = px(kRowHeight);
    style.flex_shrink = 0.0f;
    return {window.request_layout(style, {}), {}};
  }
  PrepaintState prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>, uifw::NoState&,
                         uifw::Window& window, uifw::App&) {
    uifw::TextStyle style = window.text_style();
    style.color = colour_;
    style.font_size = px(kTextSize);
    PrepaintState out;
    // The strings are moved out of the element, so prepaint can do its work once per strip;
    // graph_row makes a new one for each row it builds.
    out.time = text_line::shape(window, std::move(time_), style);
    out.author = text_line::shape(window, std::move(author_), style, px(kAuthor));
    // Set only after the time and the author are shaped, because `style` is shared and just the id
    // is to be monospaced.
    style.font_family = mono_;
    // Every row scrolled into view brings an id never shaped before: it is laid from the
    // glyphs of the hexadecimal digits, shaped once.
    std::optional<uifw::ShapedLine> id =
        text_line::compose(id_, text_line::shape(window, "0123456789abcdef", style), colour_);
    // compose may return nothing, in which case the id is shaped as ordinary text. It was given
    // `id_` without a move, so the string is still whole here.
    out.id = id ? std::move(*id) : text_line::shape(window, std::move(id_), style);
    return out;
  }
  void paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds, uifw::NoState&,
             PrepaintState& state, uifw::Window& window, uifw::App&) {
    // The cells start 8, 84 and 200 px from the strip's left edge. The padding and gaps must be
    // the ones request_layout added up, or the last cell would leave the strip.
    float left = bounds.origin.x.value + kPad;
    for (const auto& [line, width] : {std::pair<const uifw::ShapedLine&, float>{state.time, kTime},
                                      {state.author, kAuthor},
                                      {state.id, kId}}) {
      line.paint({px(left), bounds.origin.y}, px(kRowHeight), window, uifw::TextAlign::Right,
                 px(width));
      left += width + kGap;
    }
  }

private:
  static constexpr float kPad = 8.0f, kGap = 12.0f, kTime = 64.0f, kAuthor = 104.0f,
                         kId = 60.0f, kTextSize = 12.0f;
  std::string time_, author_, id_, mono_;
  uifw::Hsla colour_;
};

// A row's subject on one line, cut with "…" to the room the row leaves it, at 14 px in the
// subject colour and centred on the row. One element in place of a box and its text: most rows
// show nothing else but their lanes and the meta strip.
class Subject {
public:
  Subject(size_t index, std::string text, uifw::Hsla colour, float margin_left)
      : id_(uifw::ElementId("graph-msg", index)), text_(std::move(text)), colour_(colour),
        margin_left_(margin_left) {}

  using RequestLayoutState = uifw::NoState;
  using PrepaintState = uifw::ShapedLine;
  std::optional<uifw::ElementId> id() const { return id_; }
  std::pair<uifw::LayoutId, uifw::NoState> request_layout(const uifw::GlobalElementId*,
                                                          uifw::Window& window, uifw::App&) {
    uifw::Style style;
    // Growing from a basis of 0 with a minimum of 0 makes the width depend on the free room alone,
    // never on the text's length, so a long subject cannot push the meta strip out.
    style.flex_grow = 1.0f;
    style.flex_shrink = 1.0f;
    style.flex_basis = px(0.0f);
    style.min_size.width = px(0.0f);
    style.size.height = px(kRowHeight);
    style.margin.left = px(margin_left_);
    return {window.request_layout(style, {}), {}};
  }
  uifw::ShapedLine prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds,
                            uifw::NoState&, uifw::Window& window, uifw::App&) {
    uifw::TextStyle style = window.text_style();
    style.color = colour_;
    style.font_size = px(kTextSize);
    // The text is shaped here and not earlier because the width to cut it to is known only after
    // layout. It is moved out, so this too works once per element.
    return text_line::shape(window, std::move(text_), style, bounds.size.width);
  }
  void paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds, uifw::NoState&,
             uifw::ShapedLine& line, uifw::Window& window, uifw::App&) {
    // Clipped to its box as a text box is: a first glyph reaching left of it is cut there.
    window.with_content_mask(bounds, [&] { line.paint(bounds.origin, px(kRowHeight), window); });
  }

private:
  static constexpr float kTextSize = 14.0f;
  uifw::ElementId id_;
  std::string text_;
  uifw::Hsla colour_;
  float margin_left_;
};

} // namespace

// `compact` limits the chip's width and cuts its name, for use in a row; `detailed` makes the name
// selectable and gives the chip a context menu of its own. Only branches react to clicks.
AnyElement ref_chip(const RowRef& ref, uifw::Hsla lane, uifw::Hsla chip_background, bool compact,
                    bool detailed, size_t worktree, uifw::WeakEntity<root::RootView> root) {
  const RefLabel& label = ref.label;
  const uifw::Hsla colour =
      label.kind == RefKind::AgentCheckpoint ? uifw::rgb(0x7c3aed).to_hsla() : lane;
  const bool branch = label.kind == RefKind::LocalBranch || label.kind == RefKind::RemoteBranch;
  uifw::Div chip = h_flex()
                       .id(uifw::ElementId("ref-" + label.name))
                       .items_center()
                       .gap(px(4))
                       .px(px(6))
                       .rounded(px(4))
                       .bg(chip_background)
                       .border_1()
                       .border_color(colour)
                       .text_color(colour)
                       .text_size(px(12))
                       .child(icon_box(kind_icon(label.kind), colour));
  if (ref.merged)
    std::move(chip).opacity(0.55f);
  // A chip with a worktree gets 80 px more, since the worktree's name takes up to 90 px of it.
  if (compact)
    std::move(chip).max_w(px(ref.worktree ? 230 : 150));
  if (branch)
    std::move(chip).cursor_pointer();
  // A minimum of 0 lets the name shrink below its text's width; otherwise the compact chip would
  // have nothing to cut with an ellipsis.
  uifw::Div name = uifw::div().min_w(px(0));
  if (detailed)
    // Selectable in the drawer: the kit's HTML text, the name escaped so that it shows as typed.
    std::move(name).child(plume_base::text::text_view::TextView::html(
        uifw::ElementId("ref-text-" + label.name), html_escaped(display_name(label))));
  else
    std::move(name).child(uifw::text(display_name(label)));
  if (compact)
    std::move(name).overflow_hidden().whitespace_nowrap().text_ellipsis();
  std::move(chip).child(std::move(name));
  if (label.on_origin)
    std::move(chip).child(icon_box("cloud", faded(colour, 0.55f)));
  if (ref.merged)
    std::move(chip).child(h_flex()
                              .flex_none()
                              .gap(px(2))
                              .items_center()
                              .child(icon_box("git-merge", colour))
                              .child(uifw::text(std::string(i18n::messages().graph.merged))));
  if (ref.worktree)
    std::move(chip).child(h_flex()
                              .flex_none()
                              .gap(px(2))
                              .items_center()
                              .min_w(px(0))
                              .text_color(faded(colour, 0.7f))
                              .child(icon_box("sprout", faded(colour, 0.7f)))
                              .child(uifw::div()
                                         .max_w(px(90))
                                         .overflow_hidden()
                                         .whitespace_nowrap()
                                         .text_ellipsis()
                                         .child(uifw::text(*ref.worktree))));
  // Tags and checkpoints get no click handler, so a click on them is left to the row. The name is
  // the one without its remote: a double click on "origin/main" switches to "main".
  if (branch)
    std::move(chip).on_click([root, worktree, target = target_name(label)](
                                 const uifw::ClickEvent& e, uifw::Window& w, uifw::App& app) {
      // The chip's clicks stay its own: a single click inside a row does not toggle the row.
      w.stop_propagation();
      // Propagation is stopped before this test, so even a click that does nothing here stays away
      // from the row. Switching takes a double click of the pointer; the keyboard cannot trigger
      // it.
      if (e.is_keyboard() || e.click_count() < 2)
        return;
      root.update(app, [&](root::RootView& v, Cx& c) {
        v.run_git_op(worktree, GitOp::BranchSwitch, target, std::nullopt, w, c);
      });
    });
  // A chip in a row has no menu of its own: commit_menu offers the same operations in a submenu
  // for each reference, apart from the merge request.
  if (!detailed)
    return AnyElement(std::move(chip));
  return AnyElement(ContextMenuExt::context_menu(
      std::move(chip),
      [label, worktree](PopupMenu menu, uifw::Window& w, uifw::Context<PopupMenu>& mcx) {
        return ref_menu(std::move(menu), label, worktree, w, mcx);
      }));
}

AnyElement graph_row(std::shared_ptr<const GraphRowItem> shared, size_t index, bool expanded,
                     const RowLook& look, uifw::WeakEntity<root::RootView> root) {
  const GraphRowItem& item = *shared;
  const uifw::Hsla lane = lane_colour(item.color);
  // Shared by the row and its "+N" box, so both expand and collapse the commit in the same way.
  const auto toggle = [root, index](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
    root.update(app, [&](root::RootView& v, Cx& c) { v.toggle_commit_expand(index, c); });
  };

  // Most commits carry no reference: their rows build no box for them.
  std::optional<uifw::Div> refs;
  // The box exists exactly when one of the blocks below has something to put in it, which is what
  // makes their dereferences valid.
  if (item.is_head || !item.refs.empty())
    refs.emplace(h_flex().flex_none().h(px(kRowHeight)).gap(px(4)).items_center());
  if (item.is_head)
    std::move(*refs).child(uifw::div()
                               .id(uifw::ElementId("graph-head", index))
                               .px(px(6))
                               .rounded(px(4))
                               .bg(look.badge_background)
                               .text_color(look.badge_text)
                               .text_size(px(12))
                               .child(uifw::text("HEAD")));
  if (!item.refs.empty())
    std::move(*refs).child(
        ref_chip(item.refs.front(), lane, look.chip_background, true, false, look.worktree, root));
  // Only the first reference is drawn as a chip and the others are counted: four references show
  // one chip and "+3". Clicking the count expands the row.
  if (item.refs.size() > 1)
    std::move(*refs).child(
        uifw::div()
            .id(uifw::ElementId("refs-more-" + item.short_id))
            .flex_none()
            .px(px(6))
            .rounded(px(4))
            .bg(look.chip_background)
            .border_1()
            .border_color(lane)
            .text_color(lane)
            .text_size(px(12))
            .cursor_pointer()
            .hover([bg = look.hover_background](auto s) { return s.bg(bg); })
            .on_click([toggle](const uifw::ClickEvent& e, uifw::Window& w, uifw::App& app) {
              // Once per click: the row does not toggle it back.
              w.stop_propagation();
              toggle(e, w, app);
            })
            .child(uifw::text(fmt::format("+{}", item.refs.size() - 1))));

  // Without the box the subject keeps its place after the box's gap.
  const float subject_margin = refs ? 0.0f : 8.0f;
  AnyElement subject = [&] {
    // Counts characters, not bytes, so accented or CJK subjects are not given a tooltip too early.
    // In the longer case the margin goes to the outer box and the inner Subject gets 0, otherwise
    // it would be applied twice.
    if (text::char_count(item.subject) <= 48)
      return AnyElement(Subject(index, item.subject, look.subject, subject_margin));
    // The tooltip needs a box of its own to hover.
    return AnyElement(common::with_tooltip(
        uifw::div()
            .id(uifw::ElementId("graph-msg-box", index))
            .flex_1()
            .flex_basis(px(0))
            .min_w(px(0))
            .ml(px(subject_margin))
            .child(AnyElement(Subject(index, item.subject, look.subject, 0.0f))),
        item.subject));
  }();

  MetaStrip meta(i18n::messages().common.relative_time(item.time), fmt::format("@{}", item.author),
                 item.short_id, look.mono_font, look.secondary);

  // The id doubles as the key by which row_menu_at_pointer finds this row's bounds.
  uifw::Div row = h_flex()
                      .id(uifw::ElementId("graph-row", index))
                      .w_full()
                      .h(px(kRowHeight))
                      .gap(px(8))
                      .items_center()
                      .overflow_hidden()
                      .border_b_1()
                      .border_color(look.separator)
                      .cursor_pointer()
                      .hover([bg = look.hover_background](auto s) { return s.bg(bg); })
                      .child(graph_canvas(shared, look.ring, look.lane_width));
  if (refs)
    std::move(row).child(std::move(*refs));
  // Children are laid out in the order they are added: lanes, references if there are any,
  // subject, meta strip. The subject takes up the slack, which keeps the meta strip at the right
  // edge.
  std::move(row).child(std::move(subject)).child(std::move(meta)).on_click(toggle);
  // Being expanded wins over being a match, so an open row that also matches shows the expanded
  // background.
  if (expanded)
    std::move(row).bg(look.expanded_background);
  else if (item.matched)
    std::move(row).bg(look.match_background);
  // The opacity covers the whole row, lanes and chips included. It does not meet the match
  // background, because a dimmed item is never a matched one.
  if (item.dimmed)
    std::move(row).opacity(0.32f);
  return AnyElement(std::move(row));
}

} // namespace kelmo::views::graph_view
