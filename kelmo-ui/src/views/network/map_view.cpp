// The project map of the network tab: RootView's map area with its plane of project cards and
// the wires under them, zoomed to fit unless the user chose a zoom, panned by dragging, zoomed
// by Ctrl+wheel, pinches and double-clicks, the zoom keys acting on the zoom in force.
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../root_parts.h"
#include "../status_look.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo/i18n_scope.h"
#include "kelmo/views/common.h"
#include "kelmo/views/network/board.h"
#include "kelmo/views/root.h"
#include "kelmo/views/tokens.h"
#include "kelmo_core/clock.h"
#include "kelmo_core/paths.h"
#include "kelmo_net/look.h"
#include "places.h"
#include "plume_base/styled.h"
#include "plume_base/tooltip.h"
#include "plume_component/root.h"
#include "plume_component/theme.h"
#include "uifw/assets.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/input.h"
#include "uifw/scene.h"
#include "uifw/text.h"
#include "uifw/window.h"

#include <fmt/format.h>

namespace kelmo::views::root {

namespace fs = std::filesystem;
namespace net = views::network;
using kelmo_core::agent::AgentPhase;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::Bounds;
using uifw::Pixels;
using uifw::px;
using Cx = uifw::Context<RootView>;

namespace {

// How far beyond the viewport cards are still built, in pixels.
constexpr float kNearby = 200.0f;

// What one frame draws of the map.
struct MapFrame {
  float zoom = 1.0f;
  std::vector<net::ShownRows> shown{};
  net::MapLayout layout{};
};

// The zoom in force and the layout drawn: the first layout, for the tab's width, gives the fit;
// the second, for the width at the zoom in force, is drawn.
MapFrame map_frame(const NetworkState& ns, const std::set<fs::path>& expanded,
                   std::optional<float> chosen, float width,
                   const std::optional<Bounds<Pixels>>& viewport) {
  MapFrame f;
  std::vector<size_t> rows;
  f.shown.reserve(ns.nodes.size());
  rows.reserve(ns.nodes.size());
  for (const state::network::ProjectNode& node : ns.nodes) {
    f.shown.push_back(net::visible_rows(node, expanded.contains(node.project.root)));
    rows.push_back(net::card_rows(node, f.shown.back()));
  }
  const net::MapLayout first = net::layout(ns.nodes, rows, ns.edges, width);
  std::optional<float> viewport_height;
  if (viewport)
    viewport_height = viewport->size.width.value > 0 ? viewport->size.height.value : 0.0f;
  const float fit = net::fit_zoom(width, first, viewport_height);
  f.zoom = chosen ? net::clamp_zoom(*chosen) : fit;
  f.layout = net::layout(ns.nodes, rows, ns.edges, width / f.zoom);
  return f;
}

// The cards' dependency lines (`NetworkState::dep_description`) with the edges indexed by the
// places of their ends and the projects by their roots, once a frame: each card's line would
// scan every edge and name each end by scanning every project, a quarter of a frame's work.
// Reads the state it was made from.
class DepLines {
public:
  explicit DepLines(const NetworkState& ns) {
    for (const state::network::DepEdge& e : ns.edges) {
      starting_[key(e.from)].push_back(&e);
      ending_[key(e.to)].push_back(&e);
    }
    for (const state::network::ProjectNode& node : ns.nodes)
      names_.try_emplace(key(node.project.root), &node.project.name); // the first at a root
  }

  std::string of(const fs::path& root) const {
    std::string room;
    const std::string_view at = net::places::key_view(root.native(), room);
    return NetworkState::dep_line(
        edges(starting_, at), edges(ending_, at), [&](const fs::path& end) {
          std::string end_room;
          const auto named = names_.find(net::places::key_view(end.native(), end_room));
          return named == names_.end() ? kelmo_core::paths::to_text(end) : *named->second;
        });
  }

private:
  using Edges = std::vector<const state::network::DepEdge*>;
  static std::span<const state::network::DepEdge* const>
  edges(const std::unordered_map<std::string_view, Edges>& index, std::string_view at) {
    const auto found = index.find(at);
    return found == index.end() ? std::span<const state::network::DepEdge* const>()
                                : std::span<const state::network::DepEdge* const>(found->second);
  }
  // The path's key, kept here when the path does not spell it.
  std::string_view key(const fs::path& path) {
    std::string room;
    const std::string_view k = net::places::key_view(path.native(), room);
    if (k.data() != room.data())
      return k;
    return rooms_.emplace_back(std::move(room));
  }

  std::deque<std::string> rooms_;
  std::unordered_map<std::string_view, Edges> starting_, ending_; // edges in ledger order
  std::unordered_map<std::string_view, const std::string*> names_;
};

// ---- What pan frames share
//
// A pan moves the plane and changes nothing on it, yet each frame worked out the rows, both
// layouts, the anchors, every wire and each card's dependency line anew: a third of its work.
// They are kept under the map and reused while what they are worked out from is as it was: the
// network state, known to change by its notifications (every operation that writes it
// notifies; comparing its thousands of links and worktrees with a copy was a tenth of a frame),
// and the frame's expanded cards, zoom, width, viewport size and language, compared. The
// exchange wires are worked out again each second too, as they expire.

// The plane of the last frame and what it was worked out from.
struct PlaneMemo {
  // Set by a notification of the network state, and before anything was worked out.
  std::shared_ptr<bool> notified = std::make_shared<bool>(true);
  std::optional<uifw::EntityId> observed{}; // the network state
  uifw::Subscription observation{};
  bool valid = false;
  std::set<fs::path> expanded{};
  std::optional<float> chosen{};
  float width = 0.0f;
  std::optional<Bounds<Pixels>> viewport{};
  const i18n::Messages* language = nullptr; // the dependency lines' table
  uifw::Hsla exchange_colour{};
  int64_t exchanges_at = 0; // the second the exchange wires were worked out at
  bool exchanges_valid = false;

  MapFrame frame{};
  std::vector<net::Anchor> anchors{};
  std::vector<net::Wire> dependencies{};
  std::vector<std::string> dep_lines{}; // per project
  // The dependency wires, then the exchanges; shared with the frame's wire canvas.
  std::shared_ptr<const std::vector<net::Wire>> wires{};
};

// The plane the network state `network` gives this frame, from `memo` where nothing it was
// worked out from changed. `viewport`'s origin moves nothing on the plane; its size changes the
// fit.
const PlaneMemo& plane(PlaneMemo& memo, const uifw::Entity<NetworkState>& network,
                       const std::set<fs::path>& expanded, std::optional<float> chosen,
                       float width, const std::optional<Bounds<Pixels>>& viewport, int64_t now,
                       uifw::Hsla exchange_colour, uifw::App& cx) {
  if (memo.observed != network.entity_id()) {
    memo.observation = cx.observe(
        network, [notified = memo.notified](const uifw::Entity<NetworkState>&, uifw::App&) {
          *notified = true;
        });
    memo.observed = network.entity_id();
    *memo.notified = true;
  }
  const NetworkState& ns = network.read(cx);
  const auto room = [](const std::optional<Bounds<Pixels>>& b) {
    return b ? std::optional(b->size) : std::nullopt;
  };
  const i18n::Messages* language = &i18n::messages();
  const bool notified = std::exchange(*memo.notified, false);
  const bool same = memo.valid && !notified && memo.chosen == chosen && memo.width == width &&
                    room(memo.viewport) == room(viewport) && memo.expanded == expanded;
  if (!same) {
    memo.valid = false;
    memo.exchanges_valid = false;
    memo.frame = map_frame(ns, expanded, chosen, width, viewport);
    memo.anchors = net::anchors(ns.nodes, memo.frame.shown, memo.frame.layout, memo.frame.zoom);
    memo.dependencies =
        net::dependency_wires(ns.nodes, ns.edges, memo.frame.layout, memo.frame.zoom);
    memo.expanded = expanded;
    memo.chosen = chosen;
    memo.width = width;
    memo.viewport = viewport;
    memo.language = nullptr;
    memo.valid = true;
  }
  // Laid out ahead in another language, the map keeps the window's dependency lines (the cards
  // are shaped as they are drawn, which a layout ahead never reaches).
  if (memo.language != language && !(memo.language && i18n::ScopedLanguage::in_force())) {
    const DepLines deps(ns);
    memo.dep_lines.clear();
    for (const state::network::ProjectNode& node : ns.nodes)
      memo.dep_lines.push_back(deps.of(node.project.root));
    memo.language = language;
  }
  if (!memo.exchanges_valid || memo.exchange_colour != exchange_colour ||
      memo.exchanges_at != now) {
    auto wires = std::make_shared<std::vector<net::Wire>>(memo.dependencies);
    const std::vector<net::Wire> exchanges =
        net::agent_wires(ns.links, memo.anchors, now, exchange_colour);
    wires->insert(wires->end(), exchanges.begin(), exchanges.end());
    memo.wires = std::move(wires);
    memo.exchanges_at = now;
    memo.exchange_colour = exchange_colour;
    memo.exchanges_valid = true;
  }
  return memo;
}


// ---- A project card as one element
//
// Its box, header, worktree rows, pill and expander
// laid out, painted and hit-tested by the element itself. A board shows a few dozen cards of
// up to seven rows each, and every pan frame draws them anew: built of boxes, a card was some
// fifty elements, each laid out, prepainted and painted by the framework on every frame.
//
// The agents' status icons are painted by the card too, turning and pulsing on the shared clock
// (a card with a moving one holds the clock's tick) and showing their tooltips under the
// pointer: as elements, about a hundred of them were laid out on their own in every frame.
// What tests and the dev probe look for keeps its id: the card ("net-card"), its subtitle
// ("net-card-subtitle"), each row ("net-wt") with its status icon ("net-agent") and pill
// ("net-pill"), and the expander ("net-more").

struct CardRow {
  size_t id = 0; // of its elements: the card's index × 1000 + the worktree's
  std::string path{}; // the worktree's folder as text: made a path only for a click
  std::string name{};
  std::string second{};                              // the branch, or what the agent does
  std::vector<std::pair<std::string, bool>> chips{}; // each text, and whether it warns
  std::optional<common::StatusLook> status{};        // the agent's, as its icon shows it
  bool target = false; // the composer is open on it: marked, and no pill
  bool known = false;  // an agent session is known there: the pill offers a look
};

struct CardColours {
  uifw::Hsla foreground{}, muted{}, border{}, background{}, header{}, hover{}, pill_hover{},
      warn{};
};

struct Card {
  size_t index = 0;          // of the project, in the network's nodes
  uifw::Point<float> at{};   // the top-left corner in the plane, content pixels
  float height = 0.0f;       // content pixels
  float zoom = 1.0f;
  std::string title{};
  std::string subtitle{};
  std::optional<std::string> gone{}; // the only row of a project whose folder is gone
  std::vector<CardRow> rows{};
  std::optional<std::string> more{}; // the expander's label
  bool collapsed = false;            // the expander's chevron points down
  std::string take_look{}, start_here{};
  CardColours colours{};
};

// What a click on a card hit: a worktree row, the pill's "take a look" on a row with a known
// session (the pill's start goes to the row), the expander.
enum class CardHit : uint8_t { Row, Look, More };
using CardClick = std::function<void(CardHit, const std::string* worktree,
                                     uifw::Window&, uifw::App&)>;

using uifw::Hsla;
using uifw::Point;

// The card's lengths at zoom 1 (the rows' and the header's heights are the layout's).
constexpr float kRadius = 8.0f, kHeaderPad = 12.0f, kFolderIcon = 16.0f, kGap = 8.0f;
constexpr float kRowInset = 6.0f, kRowPad = 8.0f, kRowRadius = 6.0f, kIcon = 14.0f;
constexpr float kChipGap = 6.0f;
constexpr float kPillRight = 8.0f, kPillBottom = 5.0f, kPillHeight = 22.0f, kPillPad = 8.0f,
                kPillGap = 4.0f, kPillIcon = 12.0f, kPillRadius = 6.0f;
constexpr float kTitleSize = 14.0f, kSmallSize = 12.0f;
// The status icons keep their size at every zoom, in rems.
constexpr float kStatusRems = 0.875f;
constexpr float kBorder = 1.0f;

// A line of text shaped in the window's text style at `size` px, cut with "…" to `fit`.
struct Label {
  uifw::ShapedLine line{};
  Pixels height{};
};

Label shape_label(uifw::Window& window, std::string text, float size, Hsla colour,
                  std::optional<uifw::FontWeight> weight, std::optional<float> fit) {
  uifw::TextStyle style = window.text_style();
  style.color = colour;
  style.font_size = px(size);
  if (weight)
    style.font_weight = *weight;
  const Pixels font = px(size);
  std::vector<uifw::TextRun> runs = uifw::runs_with_highlights(text.size(), style, {});
  uifw::ShapedLine line = window.text_system().shape_line(text, font, runs);
  if (fit && !runs.empty() && line.width() > px(std::max(*fit, 0.0f))) {
    uifw::LineWrapper wrapper =
        window.text_system().text_system().line_wrapper(runs.front().font, font);
    text = wrapper.truncate_line(text, px(std::max(*fit, 0.0f)), "…", &runs);
    line = window.text_system().shape_line(std::move(text), font, runs);
  }
  return {std::move(line), style.line_height_in_pixels(window.rem_size())};
}

// The lines a card shaped in its last frame, in the order it shaped them. A pan frame moves the
// cards and changes nothing in them, and shaping (with cutting to fit) was a sixth of its work.
struct ShapeMemo {
  struct Entry {
    std::string text;
    float size = 0.0f;
    Hsla colour{};
    std::optional<uifw::FontWeight> weight{};
    std::optional<float> fit{};
    Label label{};
  };
  uifw::TextStyle style{}; // the window's, which every line starts from
  Pixels rem{};
  std::vector<Entry> last{}, next{};
};

// `shape_label` that takes back the line shaped in the same place of the last frame when it
// was asked for alike.
class Shaper {
public:
  Shaper(uifw::Window& window, ShapeMemo& memo) : window_(window), memo_(memo) {
    const Pixels rem = window.rem_size();
    if (memo.style != window.text_style() || memo.rem != rem) {
      memo.style = window.text_style();
      memo.rem = rem;
      memo.last.clear();
    }
    memo.next.clear();
  }
  ~Shaper() { std::swap(memo_.last, memo_.next); }
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;

  Label operator()(std::string text, float size, Hsla colour,
                   std::optional<uifw::FontWeight> weight, std::optional<float> fit) {
    const size_t i = memo_.next.size();
    if (i < memo_.last.size()) {
      ShapeMemo::Entry& was = memo_.last[i];
      if (was.text == text && was.size == size && was.colour == colour && was.weight == weight &&
          was.fit == fit)
        return memo_.next.emplace_back(std::move(was)).label;
    }
    Label label = shape_label(window_, text, size, colour, weight, fit);
    return memo_.next
        .emplace_back(ShapeMemo::Entry{std::move(text), size, colour, weight, fit, label})
        .label;
  }

private:
  uifw::Window& window_;
  ShapeMemo& memo_;
};

Bounds<Pixels> box(float x, float y, float w, float h) {
  return {{px(x), px(y)}, {px(std::max(w, 0.0f)), px(std::max(h, 0.0f))}};
}

void paint_icon(std::string_view name, Bounds<Pixels> at, Hsla colour, uifw::Window& window,
                uifw::App& cx, uifw::Transformation turn = {},
                std::optional<float> opacity = std::nullopt) {
  std::string key = "lucide/" + std::string(name) + ".svg";
  std::shared_ptr<const std::string> bytes = uifw::load_asset(cx, key);
  if (bytes)
    window.with_element_opacity(opacity, [&] {
      window.paint_svg(at, uifw::SvgSource{std::move(key), std::move(bytes)}, turn, colour);
    });
}

// An agent's status icon at `step` of the shared clock.
void paint_status(const common::StatusLook& look, Bounds<Pixels> at, uint64_t step,
                  uifw::Window& window, uifw::App& cx) {
  uifw::Transformation turn{};
  std::optional<float> opacity;
  if (look.motion == common::Motion::Turning)
    turn.rotation = common::turn_at(step);
  else if (look.motion == common::Motion::Pulsing)
    opacity = common::pulse_at(step);
  paint_icon(look.icon, at, look.colour, window, cx, turn, opacity);
}

// Shows `text` beside `at` while the pointer is on `hitbox`, through the kit's tooltip layer
// (with its delays), and hides it on leaving or a left press there.
void listen_tooltip(const uifw::Hitbox& hitbox, Bounds<Pixels> at, std::string_view text,
                    uifw::Window& window) {
  namespace tip = plume_base::tooltip;
  const auto overlay_do = [](uifw::Window& w, uifw::App& app, auto&& f) {
    if (std::optional<uifw::Entity<tip::TooltipOverlay>> overlay =
            plume_component::root::WindowState::tooltip_overlay(w, app))
      overlay->update(app, [&](tip::TooltipOverlay& o, uifw::Context<tip::TooltipOverlay>& ocx) {
        f(o, w, ocx);
      });
  };
  // Hovered when the frame was painted, then at each move.
  auto hovered = std::make_shared<bool>(hitbox.is_hovered(window));
  auto report = [hitbox, hovered, at, text, overlay_do](uifw::Window& w, uifw::App& app) {
    const bool now = hitbox.is_hovered(w);
    if (now == *hovered)
      return;
    *hovered = now;
    overlay_do(w, app, [&](tip::TooltipOverlay& o, uifw::Window& ow,
                           uifw::Context<tip::TooltipOverlay>& ocx) {
      if (now)
        o.request_show(
            tip::TooltipRequest{common::plain_tooltip(std::string(text)), at, std::nullopt}, ow,
            ocx);
      else
        o.request_hide(ow, ocx);
    });
  };
  window.on_mouse_event<uifw::MouseMoveEvent>(
      [report](const uifw::MouseMoveEvent&, uifw::DispatchPhase phase, uifw::Window& w,
               uifw::App& app) {
        if (phase == uifw::DispatchPhase::Capture)
          report(w, app);
      });
  window.on_mouse_event<uifw::MouseExitEvent>(
      [report](const uifw::MouseExitEvent&, uifw::DispatchPhase phase, uifw::Window& w,
               uifw::App& app) {
        if (phase == uifw::DispatchPhase::Capture)
          report(w, app);
      });
  window.on_mouse_event<uifw::MouseDownEvent>(
      [hitbox, overlay_do](const uifw::MouseDownEvent& e, uifw::DispatchPhase phase,
                           uifw::Window& w, uifw::App& app) {
        if (phase != uifw::DispatchPhase::Bubble || e.button != uifw::MouseButton::Left ||
            !hitbox.is_hovered(w))
          return;
        overlay_do(w, app,
                   [](tip::TooltipOverlay& o, uifw::Window&,
                      uifw::Context<tip::TooltipOverlay>& ocx) { o.hide(ocx); });
      });
}

void paint_round(Bounds<Pixels> at, float radius, Hsla fill, uifw::Window& window) {
  uifw::Quad quad;
  quad.bounds = at;
  quad.corner_radii = uifw::Corners<Pixels>::all(px(radius)).clamp_radii_for_quad_size(at.size);
  quad.background = uifw::Fill(fill);
  window.paint_quad(quad);
}

// A row as it was laid out for this frame.
struct DrawnRow {
  Bounds<Pixels> bounds{};
  uifw::Hitbox hitbox{};
  std::optional<uifw::Hitbox> icon{}; // rows with a status icon
  Bounds<Pixels> icon_bounds{};
  std::optional<uifw::Hitbox> pill{}; // rows not marked as the composer's
  Bounds<Pixels> pill_bounds{};
  Point<Pixels> name_at{}, second_at{}, pill_text_at{};
  Bounds<Pixels> pill_icon{};
  Label name{}, second{}, pill_text{};
  std::vector<std::pair<Label, Point<Pixels>>> chips{};
};

struct Drawn {
  Bounds<Pixels> inner{}; // the padding box, where the card's content is clipped
  Bounds<Pixels> header{}, folder{};
  Point<Pixels> title_at{}, subtitle_at{};
  Label title{}, subtitle{};
  std::optional<std::pair<Label, Point<Pixels>>> gone{};
  std::vector<DrawnRow> rows{};
  std::optional<uifw::Hitbox> more{};
  Bounds<Pixels> more_bounds{}, chevron{};
  Point<Pixels> more_text_at{};
  Label more_text{}, more_hover_text{};
  uint64_t step = 0; // of the shared clock, for the moving icons
};

// What a card shapes, at its width `width`, in the order its frame shapes it (the memo matches
// lines by their place): its texts move into the labels.
struct CardLabels {
  struct Row {
    Label name{}, second{};
    std::vector<Label> chips{};
    std::optional<Label> pill_text{};
  };
  Label title{}, subtitle{};
  std::optional<Label> gone{};
  std::vector<Row> rows{};
  std::optional<Label> more_text{}, more_hover_text{};
};

CardLabels shape_card(Card& c, float width, Pixels rem, Shaper& shape) {
  const float z = c.zoom;
  const CardColours& k = c.colours;
  const float inner_width = width - 2 * kBorder;
  const float text_width = inner_width - z * (2 * kHeaderPad + kFolderIcon + kGap);
  CardLabels out;
  out.title = shape(std::move(c.title), z * kTitleSize, k.foreground,
                    uifw::FontWeight::semibold(), text_width);
  out.subtitle = shape(std::move(c.subtitle), z * kSmallSize, k.muted, {}, text_width);
  if (c.gone)
    out.gone = shape(std::move(*c.gone), z * kSmallSize, k.muted, {},
                     inner_width - 2 * z * kHeaderPad);
  const float row_width = inner_width - 2 * z * kRowInset;
  for (CardRow& r : c.rows) {
    CardLabels::Row& row = out.rows.emplace_back();
    const float icon_width = r.status ? kStatusRems * rem.value : z * kIcon;
    const float column_width = row_width - 2 * z * kRowPad - icon_width - z * kGap;
    row.name = shape(std::move(r.name), z * kTitleSize, k.foreground, {}, column_width);
    // The chips stand at the column's right end; the second line takes the rest.
    float chips_width = 0.0f;
    for (auto& [text, warns] : r.chips) {
      Label chip =
          shape(std::move(text), z * kSmallSize, warns ? k.warn : k.muted, {}, std::nullopt);
      chips_width += (row.chips.empty() ? 0.0f : z * kChipGap) + chip.line.width().value;
      row.chips.push_back(std::move(chip));
    }
    row.second = shape(std::move(r.second), z * kSmallSize, k.muted, {},
                       column_width - z * kGap - chips_width);
    if (!r.target)
      row.pill_text = shape(r.known ? c.take_look : c.start_here, z * kSmallSize, k.foreground,
                            {}, std::nullopt);
  }
  if (c.more) {
    const float fit = row_width - 2 * z * kRowPad - z * (kIcon + kGap);
    out.more_text = shape(*c.more, z * kSmallSize, k.muted, {}, fit);
    out.more_hover_text = shape(std::move(*c.more), z * kSmallSize, k.foreground, {}, fit);
  }
  return out;
}

class NetCard {
public:
  NetCard(Card card, CardClick on_click)
      : card_(std::make_shared<Card>(std::move(card))),
        on_click_(std::make_shared<const CardClick>(std::move(on_click))) {
    // Moving icons bring the next step's frame; the ticks of a window share one.
    for (const CardRow& row : card_->rows)
      if (row.status && row.status->motion != common::Motion::Still) {
        tick_ = slide::tick();
        break;
      }
  }

  using RequestLayoutState = uifw::NoState;
  using PrepaintState = std::shared_ptr<Drawn>;

  std::optional<uifw::ElementId> id() const { return uifw::ElementId("net-card", card_->index); }

  std::pair<uifw::LayoutId, uifw::NoState> request_layout(const uifw::GlobalElementId*,
                                                          uifw::Window& window, uifw::App&) {
    const float z = card_->zoom;
    uifw::Style style;
    style.position = uifw::Position::Absolute;
    style.inset.left = px(card_->at.x);
    style.inset.top = px(card_->at.y);
    style.size.width = px(z * net::kCardWidth);
    style.size.height = px(card_->height);
    style.flex_shrink = 0.0f;
    // Laid out ahead in another language, the card shapes its lines now: it shapes them as it
    // is drawn, which a layout ahead never reaches.
    if (i18n::ScopedLanguage::in_force()) {
      ShapeMemo scratch;
      Shaper shape(window, scratch);
      Card texts = *card_;
      (void)shape_card(texts, z * net::kCardWidth, window.rem_size(), shape);
    }
    return {window.request_layout(style, {}), {}};
  }

  PrepaintState prepaint(const uifw::GlobalElementId* global, Bounds<Pixels> bounds,
                         uifw::NoState&, uifw::Window& window, uifw::App& cx) {
    Card& c = *card_;
    // Kept under the card's id, which it always has.
    const std::shared_ptr<ShapeMemo> memo = window.with_element_state<std::shared_ptr<ShapeMemo>>(
        *global, [] { return std::make_shared<ShapeMemo>(); },
        [](std::shared_ptr<ShapeMemo>& m) { return m; });
    Shaper shape(window, *memo);
    const float z = c.zoom;
    auto d = std::make_shared<Drawn>();
    const float left = bounds.origin.x.value, top = bounds.origin.y.value;
    const float width = bounds.size.width.value;
    CardLabels labels = shape_card(c, width, window.rem_size(), shape);
    d->inner = bounds.inset(uifw::Edges<Pixels>::all(px(kBorder)));
    const float inner_left = left + kBorder, inner_width = width - 2 * kBorder;

    // The header: the folder icon, then the name over the subtitle, centred in its height less
    // its bottom border.
    const float header_height = z * net::kHeaderHeight - kBorder;
    d->header = box(inner_left, top + kBorder, inner_width, z * net::kHeaderHeight);
    d->folder = box(inner_left + z * kHeaderPad, top + kBorder + (header_height - z * kFolderIcon) / 2,
                    z * kFolderIcon, z * kFolderIcon);
    const float text_left = inner_left + z * (kHeaderPad + kFolderIcon + kGap);
    const float text_width = inner_width - z * (2 * kHeaderPad + kFolderIcon + kGap);
    d->title = std::move(labels.title);
    d->subtitle = std::move(labels.subtitle);
    const float title_top =
        top + kBorder +
        (header_height - d->title.height.value - d->subtitle.height.value) / 2;
    d->title_at = {px(text_left), px(title_top)};
    d->subtitle_at = {px(text_left), px(title_top + d->title.height.value)};
    {
      const uifw::ElementId id("net-card-subtitle", c.index);
      uifw::detail::record_bounds(
          window, uifw::detail::push_element_id(window, id),
          box(text_left, title_top + d->title.height.value, text_width, d->subtitle.height.value));
      uifw::detail::pop_element_id(window, id);
    }

    float y = top + kBorder + z * net::kHeaderHeight;
    const float row_height = z * net::kRowHeight;
    if (labels.gone) {
      Label line = std::move(*labels.gone);
      const Point<Pixels> at{px(inner_left + z * kHeaderPad),
                             px(y + (row_height - line.height.value) / 2)};
      d->gone.emplace(std::move(line), at);
      y += row_height;
    }
    // Hitboxes outside the card's box are cut off, as its overflow cuts the rows.
    if (tick_) {
      tick_->layout_as_root(
          {uifw::AvailableSpace::max_content(), uifw::AvailableSpace::max_content()}, window, cx);
      tick_->prepaint_at(bounds.origin, window, cx);
    }
    d->step = slide::elapsed_ms(cx) / slide::kTickMs;
    window.with_hitbox_clip(bounds, [&] {
      const float row_left = inner_left + z * kRowInset;
      const float row_width = inner_width - 2 * z * kRowInset;
      for (size_t i = 0; i < c.rows.size(); ++i) {
        CardRow& r = c.rows[i];
        DrawnRow& row = d->rows.emplace_back();
        row.bounds = box(row_left, y, row_width, row_height);
        const uifw::ElementId id("net-wt", r.id);
        uifw::detail::record_bounds(window, uifw::detail::push_element_id(window, id), row.bounds);
        row.hitbox = window.insert_hitbox(row.bounds);

        const float icon_left = row_left + z * kRowPad;
        float icon_width = z * kIcon;
        if (r.status) {
          icon_width = kStatusRems * window.rem_size().value;
          row.icon_bounds =
              box(icon_left, y + (row_height - icon_width) / 2, icon_width, icon_width);
          const uifw::ElementId icon_id("net-agent", r.id);
          uifw::detail::record_bounds(window, uifw::detail::push_element_id(window, icon_id),
                                      row.icon_bounds);
          row.icon = window.insert_hitbox(row.icon_bounds);
          uifw::detail::pop_element_id(window, icon_id);
        }
        const float column_left = icon_left + icon_width + z * kGap;
        const float column_width = row_width - 2 * z * kRowPad - icon_width - z * kGap;
        CardLabels::Row& shaped = labels.rows[i];
        row.name = std::move(shaped.name);
        // The chips stand at the column's right end; the second line takes the rest.
        float chips_width = 0.0f;
        for (Label& chip : shaped.chips) {
          chips_width += (row.chips.empty() ? 0.0f : z * kChipGap) + chip.line.width().value;
          row.chips.emplace_back(std::move(chip), Point<Pixels>{});
        }
        row.second = std::move(shaped.second);
        const float lines = row.name.height.value + row.second.height.value;
        const float name_top = y + (row_height - lines) / 2;
        row.name_at = {px(column_left), px(name_top)};
        row.second_at = {px(column_left), px(name_top + row.name.height.value)};
        float chip_left = column_left + column_width - chips_width;
        for (auto& [chip, at] : row.chips) {
          at = {px(chip_left), row.second_at.y};
          chip_left += chip.line.width().value + z * kChipGap;
        }

        if (shaped.pill_text) {
          row.pill_text = std::move(*shaped.pill_text);
          const float pill_width = 2 * kBorder + z * (2 * kPillPad + kPillIcon + kPillGap) +
                                   row.pill_text.line.width().value;
          const float pill_height = z * kPillHeight;
          const float pill_left = row_left + row_width - z * kPillRight - pill_width;
          const float pill_top = y + row_height - z * kPillBottom - pill_height;
          row.pill_bounds = box(pill_left, pill_top, pill_width, pill_height);
          const float middle = pill_top + pill_height / 2;
          row.pill_icon = box(pill_left + kBorder + z * kPillPad, middle - z * kPillIcon / 2,
                              z * kPillIcon, z * kPillIcon);
          row.pill_text_at = {px(pill_left + kBorder + z * (kPillPad + kPillIcon + kPillGap)),
                              px(middle - row.pill_text.height.value / 2)};
          const uifw::ElementId pill_id("net-pill", r.id);
          uifw::detail::record_bounds(window, uifw::detail::push_element_id(window, pill_id),
                                      row.pill_bounds);
          row.pill = window.insert_hitbox(row.pill_bounds);
          uifw::detail::pop_element_id(window, pill_id);
        }
        uifw::detail::pop_element_id(window, id);
        y += row_height;
      }
      if (labels.more_text) {
        const uifw::ElementId id("net-more", c.index);
        d->more_bounds = box(row_left, y, row_width, row_height);
        uifw::detail::record_bounds(window, uifw::detail::push_element_id(window, id),
                                    d->more_bounds);
        d->more = window.insert_hitbox(d->more_bounds);
        uifw::detail::pop_element_id(window, id);
        const float chevron_left = row_left + z * kRowPad;
        d->chevron = box(chevron_left, y + (row_height - z * kIcon) / 2, z * kIcon, z * kIcon);
        d->more_text = std::move(*labels.more_text);
        d->more_hover_text = std::move(*labels.more_hover_text);
        d->more_text_at = {px(chevron_left + z * (kIcon + kGap)),
                           px(y + (row_height - d->more_text.height.value) / 2)};
      }
    });
    return d;
  }

  void paint(const uifw::GlobalElementId*, Bounds<Pixels> bounds, uifw::NoState&,
             PrepaintState& drawn, uifw::Window& window, uifw::App& cx) {
    Card& c = *card_;
    const Drawn& d = *drawn;
    const CardColours& k = c.colours;
    const float z = c.zoom;
    const uifw::Corners<Pixels> radii =
        uifw::Corners<Pixels>::all(px(z * kRadius)).clamp_radii_for_quad_size(bounds.size);
    window.paint_shadows(bounds, radii,
                         {uifw::BoxShadow{uifw::Hsla(uifw::rgba(0x0000001A)),
                                          {px(0), px(1)},
                                          px(2),
                                          px(0)}});
    uifw::Quad card;
    card.bounds = bounds;
    card.corner_radii = radii;
    card.background = uifw::Fill(k.background);
    card.border_widths = uifw::Edges<Pixels>::all(px(kBorder));
    card.border_color = k.border;
    window.paint_quad(card);

    window.with_content_mask(d.inner, [&] {
      uifw::Quad header;
      header.bounds = d.header;
      header.background = uifw::Fill(k.header);
      header.border_widths = {px(0), px(0), px(kBorder), px(0)};
      header.border_color = k.border;
      window.paint_quad(header);
      paint_icon("folder-open", d.folder, k.muted, window, cx);
      d.title.line.paint(d.title_at, d.title.height, window);
      d.subtitle.line.paint(d.subtitle_at, d.subtitle.height, window);
      if (d.gone)
        d.gone->first.line.paint(d.gone->second, d.gone->first.height, window);

      for (size_t i = 0; i < d.rows.size(); ++i) {
        const DrawnRow& row = d.rows[i];
        CardRow& r = c.rows[i];
        const bool hovered = row.hitbox.is_hovered(window);
        window.set_cursor_style(uifw::CursorStyle::PointingHand, row.hitbox);
        if (r.target || hovered)
          paint_round(row.bounds, z * kRowRadius, k.hover, window);
        if (r.status)
          paint_status(*r.status, row.icon_bounds, d.step, window, cx);
        row.name.line.paint(row.name_at, row.name.height, window);
        row.second.line.paint(row.second_at, row.second.height, window);
        // The chips give way to the pill under the pointer.
        if (!hovered)
          for (const auto& [chip, at] : row.chips)
            chip.line.paint(at, chip.height, window);
        if (row.pill && hovered) {
          uifw::Quad pill;
          pill.bounds = row.pill_bounds;
          pill.corner_radii = uifw::Corners<Pixels>::all(px(z * kPillRadius))
                                  .clamp_radii_for_quad_size(row.pill_bounds.size);
          pill.background =
              uifw::Fill(r.known && row.pill->is_hovered(window) ? k.pill_hover : k.background);
          pill.border_widths = uifw::Edges<Pixels>::all(px(kBorder));
          pill.border_color = k.border;
          window.paint_quad(pill);
          paint_icon(r.known ? "eye" : "send", row.pill_icon, k.foreground, window, cx);
          row.pill_text.line.paint(row.pill_text_at, row.pill_text.height, window);
        }
      }
      if (d.more) {
        const bool hovered = d.more->is_hovered(window);
        window.set_cursor_style(uifw::CursorStyle::PointingHand, *d.more);
        if (hovered)
          paint_round(d.more_bounds, z * kRowRadius, k.hover, window);
        const Hsla colour = hovered ? k.foreground : k.muted;
        paint_icon(c.collapsed ? "chevron-down" : "chevron-up", d.chevron, colour, window, cx);
        const Label& text = hovered ? d.more_hover_text : d.more_text;
        text.line.paint(d.more_text_at, text.height, window);
      }
    });
    if (tick_)
      tick_->paint(window, cx);
    listen(d, window);
  }

private:
  // A left press and release on the same piece clicks it, as the framework's clicks go; the
  // pill's look comes before its row's choice and keeps it.
  void listen(const Drawn& d, uifw::Window& window) {
    struct Target {
      uifw::Hitbox hitbox;
      CardHit hit;
      const std::string* worktree;
    };
    std::vector<Target> targets;
    for (size_t i = 0; i < d.rows.size(); ++i) {
      targets.push_back({d.rows[i].hitbox, CardHit::Row, &card_->rows[i].path});
      if (d.rows[i].pill && card_->rows[i].known)
        targets.push_back({*d.rows[i].pill, CardHit::Look, &card_->rows[i].path});
    }
    if (d.more)
      targets.push_back({*d.more, CardHit::More, nullptr});
    for (size_t i = 0; i < d.rows.size(); ++i)
      if (d.rows[i].icon)
        listen_tooltip(*d.rows[i].icon, d.rows[i].icon_bounds, card_->rows[i].status->tooltip,
                       window);
    for (const Target& t : targets)
      window.on_mouse_event<uifw::MouseUpEvent>(
          [t, card = card_, click = on_click_](const uifw::MouseUpEvent& e,
                                               uifw::DispatchPhase phase, uifw::Window& w,
                                               uifw::App& app) {
            if (phase != uifw::DispatchPhase::Bubble || e.button != uifw::MouseButton::Left ||
                !t.hitbox.is_pressed(w) || !t.hitbox.is_hovered(w) || w.has_active_drag())
              return;
            if (t.hit == CardHit::Look)
              w.stop_propagation();
            (*click)(t.hit, t.worktree, w, app);
          });
  }

  std::shared_ptr<Card> card_;
  std::shared_ptr<const CardClick> on_click_;
  std::optional<AnyElement> tick_; // while a status icon moves
};

// The card, placed absolutely in its plane.
AnyElement card_element(Card card, CardClick on_click) {
  return AnyElement(NetCard(std::move(card), std::move(on_click)));
}

// ---- The map

// A worktree row of a card; `status` is the phase shown for it (255: none) and whether one of
// its tabs still runs.
CardRow card_row(size_t n, const state::network::WorktreeEntry& e,
                      std::pair<uint8_t, bool> status, uifw::Hsla muted) {
  const i18n::Messages& t = i18n::messages();
  CardRow row;
  row.id = n;
  row.path = e.path.native();
  row.name = e.name;
  std::optional<AgentPhase> phase;
  if (status.first != 255)
    phase = static_cast<AgentPhase>(status.first);
  row.status = common::status_look(phase, status.second, muted);
  row.second = e.branch;
  if (e.agent && e.agent->state.phase != AgentPhase::Idle) {
    std::string detail = i18n::agent_detail(e.agent->state.detail);
    if (!detail.empty())
      row.second = std::move(detail);
  }
  if (e.change_count > 0)
    row.chips.emplace_back(t.network.changes(e.change_count), true);
  if (e.ahead > 0)
    row.chips.emplace_back(fmt::format("↑{}", e.ahead), false);
  if (e.behind > 0)
    row.chips.emplace_back(fmt::format("↓{}", e.behind), false);
  return row;
}

} // namespace

AnyElement RootView::render_network(uifw::Window& window, Cx& cx) {
  const float sidebar = parts::kSidebarWidth * panels.sidebar.position;
  return render_network_at(window.viewport_size().width.value - sidebar, window, cx);
}

AnyElement RootView::render_network_at(float width, uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const i18n::Messages& t = i18n::messages();
  const NetworkState& ns = projects.network->read(cx);
  if (ns.nodes.empty()) {
    std::string line = ns.loading      ? std::string(t.network.loading_projects)
                       : ns.load_error ? i18n::core_message(*ns.load_error)
                                       : std::string(t.network.no_projects_yet_open_one);
    return AnyElement(v_flex()
                          .id("net-empty")
                          .size_full()
                          .items_center()
                          .justify_center()
                          .gap(uifw::rems(0.5f))
                          .text_size(uifw::rems(0.875f))
                          .text_color(theme.colors.muted_foreground)
                          .child(common::box_icon("network", 1.5f))
                          .child(uifw::text(std::move(line))));
  }
  if (!agents.map_open)
    return AnyElement(v_flex().size_full().child(render_net_inbox(width, false, window, cx)));
  return AnyElement(v_flex()
                        .size_full()
                        .child(h_flex()
                                   .flex_1()
                                   .min_h(px(320))
                                   .items_stretch()
                                   .border_t_1()
                                   .border_color(theme.colors.border)
                                   .child(render_net_map(width, window, cx)))
                        .child(render_net_inbox(width, true, window, cx)));
}

AnyElement RootView::render_net_card(size_t p, const state::network::ProjectNode& node,
                                     const net::ShownRows& shown, const net::Placement& at, float z,
                                     std::string deps, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const i18n::Messages& t = i18n::messages();

  Card card;
  card.index = p;
  const uifw::Point<float> corner = net::to_content(at.x, at.y, z);
  card.at = {z * at.x, corner.y};
  card.height = z * at.height;
  card.zoom = z;
  card.title = node.project.name;
  card.subtitle = std::move(deps);
  if (card.subtitle.empty())
    card.subtitle = t.network.worktrees(node.worktrees.size());
  card.colours = {.foreground = theme.colors.foreground,
                  .muted = theme.colors.muted_foreground,
                  .border = theme.colors.border,
                  .background = theme.colors.background,
                  .header = theme.colors.secondary_background,
                  .hover = theme.colors.accent_background,
                  .pill_hover = theme.colors.secondary_background,
                  .warn = tokens::warn()};
  card.take_look = t.network.take_look;
  card.start_here = t.network.start_here;
  if (node.worktrees.empty())
    card.gone = std::string(t.network.this_folder_is_gone);
  card.rows.reserve(shown.shown.size());
  for (size_t index : shown.shown) {
    const state::network::WorktreeEntry& e = node.worktrees[index];
    CardRow row = card_row(p * 1000 + index, e, net_agent(e, cx), card.colours.muted);
    row.target =
        agents.composer_target && kelmo_net::look::same_path(e.path, *agents.composer_target);
    // What `net_jump_target` answers for this very entry, without looking the row's path up
    // again among every project's worktrees: an agent in one of its tabs, or one the network
    // knows there by its session.
    row.known = ai_terminal_status(e.path, cx).first != sidebar::phase::kNone ||
                (e.agent && !e.agent->state.session.empty());
    card.rows.push_back(std::move(row));
  }
  if (node.worktrees.size() > net::kRowLimit) {
    card.collapsed = shown.hidden > 0;
    card.more = card.collapsed ? t.network.more_worktrees(shown.hidden)
                               : std::string(t.network.collapse);
  }
  return card_element(
      std::move(card),
      [weak = cx.weak_entity(), root = node.project.root](
          CardHit hit, const std::string* worktree, uifw::Window& w, uifw::App& app) {
        weak.update(app, [&](RootView& v, Cx& c) {
          switch (hit) {
          case CardHit::Row:
            v.net_choose(fs::path(*worktree), w, c);
            return;
          case CardHit::Look:
            v.net_jump(fs::path(*worktree), w, c);
            return;
          case CardHit::More:
            if (!v.agents.board_marks.erase(root))
              v.agents.board_marks.insert(root);
            c.notify();
            return;
          }
        });
      });
}

AnyElement RootView::render_net_map(float width, uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const NetworkState& ns = projects.network->read(cx);
  const uifw::WeakEntity<RootView> weak = cx.weak_entity();
  const std::optional<Bounds<Pixels>> viewport = *agents.board_bounds;
  const uifw::Entity<PlaneMemo> memo = window.use_keyed_state<PlaneMemo>(
      uifw::ElementId("net-plane"), cx, [](uifw::Window&, uifw::Context<PlaneMemo>&) {
        return PlaneMemo{};
      });
  const PlaneMemo* kept = nullptr;
  memo.update(cx, [&](PlaneMemo& m, uifw::Context<PlaneMemo>&) {
    kept = &plane(m, *projects.network, agents.board_marks, panels.zoom_request, width, viewport,
                  kelmo_core::clock::now_secs(), tokens::ai(), cx);
  });
  const MapFrame& f = kept->frame;
  panels.zoom = f.zoom;
  const float z = f.zoom;
  const uifw::Size<float> content = net::content_size(f.layout, z);

  // Records the map area's bounds every frame and zooms it with Ctrl+wheel, before the
  // viewport would scroll.
  auto bounds_canvas =
      uifw::canvas(
          [cell = agents.board_bounds](Bounds<Pixels> b, uifw::Window& w, uifw::App&) {
            // New bounds change the fit: one more frame with them.
            if (*cell != b)
              w.request_animation_frame();
            *cell = b;
            return b;
          },
          [weak](Bounds<Pixels>, Bounds<Pixels>& b, uifw::Window& w, uifw::App&) {
            w.on_mouse_event<uifw::ScrollWheelEvent>([weak, b](const uifw::ScrollWheelEvent& e,
                                                               uifw::DispatchPhase phase,
                                                               uifw::Window& win, uifw::App& app) {
              if (phase != uifw::DispatchPhase::Capture || !e.modifiers.control ||
                  !b.contains(e.position))
                return;
              weak.update(app, [&](RootView& v, Cx& c) {
                v.net_zoom_at(net::wheel_zoom(v.panels.zoom, e.delta), e.position.x.value,
                              e.position.y.value, c);
              });
              win.stop_propagation();
            });
          })
          .absolute()
          .inset_0();

  uifw::Div area = uifw::div()
                       .id("net-map")
                       .relative()
                       .size_full()
                       .overflow_hidden()
                       .bg(theme.colors.sidebar_background)
                       .child(std::move(bounds_canvas));
  const bool empty_view =
      viewport && (viewport->size.width.value <= 0.0f || viewport->size.height.value <= 0.0f);
  if (!(width > 0.0f) || empty_view)
    return AnyElement(std::move(area));

  const uifw::Hsla dependency_colour = theme.colors.muted_foreground.opacity(0.55f);

  uifw::Div plane =
      uifw::div()
          .relative()
          .flex_none()
          .w(px(content.width))
          .h(px(content.height))
          .child(uifw::canvas([](Bounds<Pixels>, uifw::Window&, uifw::App&) { return 0; },
                              [wires = kept->wires, dependency_colour](
                                  Bounds<Pixels> b, int, uifw::Window& w, uifw::App&) {
                                net::paint_wires(*wires, b.origin, dependency_colour, w);
                              })
                     .absolute()
                     .top(px(0))
                     .left(px(0))
                     .w(px(z * f.layout.width))
                     .h(px(content.height)));
  // Laid out ahead in another language, the cards' dependency lines are that language's (the
  // plane keeps the window's).
  std::optional<DepLines> ahead_deps;
  if (i18n::ScopedLanguage::in_force())
    ahead_deps.emplace(ns);
  // Only the cards that meet the viewport, or lie near it, are built: a large board stays cheap.
  const uifw::Point<Pixels> scrolled = scrolls.board.offset();
  for (size_t p = 0; p < ns.nodes.size(); ++p) {
    const net::Placement& at = f.layout.cards[p];
    if (viewport) {
      const float left = z * at.x, top = net::to_content(at.x, at.y, z).y;
      const float seen_left = -scrolled.x.value - kNearby, seen_top = -scrolled.y.value - kNearby;
      if (left > seen_left + viewport->size.width.value + 2 * kNearby ||
          left + z * net::kCardWidth < seen_left ||
          top > seen_top + viewport->size.height.value + 2 * kNearby ||
          top + z * at.height < seen_top)
        continue;
    }
    std::move(plane).child(render_net_card(p, ns.nodes[p], f.shown[p], at, z,
                                           ahead_deps ? ahead_deps->of(ns.nodes[p].project.root)
                                                      : kept->dep_lines[p],
                                           cx));
  }

  uifw::Div board =
      uifw::div()
          .id("net-board")
          // Out of the flow, so that the plane's width never widens the tab.
          .absolute()
          .inset_0()
          .overflow_scroll()
          .track_scroll(scrolls.board)
          .content_size({px(content.width), px(content.height)})
          .on_mouse_down(uifw::MouseButton::Left,
                         [weak](const uifw::MouseDownEvent& e, uifw::Window& w, uifw::App& app) {
                           weak.update(app, [&](RootView& v, Cx& c) {
                             // A press on the board leaves the composer, so that the arrow
                             // keys reach the inbox again.
                             w.focus(v.focus);
                             v.net_board_press(e, c);
                           });
                         })
          .child(std::move(plane));
  if (agents.board_drag.active)
    std::move(board).cursor(uifw::CursorStyle::ClosedHand);

  std::move(area)
      .child(std::move(board))
      .child(render_net_legend(cx))
      .child(render_net_zoom_bar(cx));
  if (agents.composer_target)
    std::move(area).child(render_net_composer(cx));
  std::move(area)
      .on_mouse_move([weak](const uifw::MouseMoveEvent& e, uifw::Window&, uifw::App& app) {
        weak.update(app, [&](RootView& v, Cx& c) {
          net::Pan& pan = v.agents.board_drag;
          if (!pan.active)
            return;
          if (e.dragging())
            v.scrolls.board.set_offset(
                net::pan_offset(pan, e.position, v.scrolls.board.max_offset()));
          else
            pan.active = false;
          c.notify();
        });
      })
      .on_mouse_up(uifw::MouseButton::Left,
                   [weak](const uifw::MouseUpEvent&, uifw::Window&, uifw::App& app) {
                     weak.update(app, [&](RootView& v, Cx& c) {
                       if (!v.agents.board_drag.active)
                         return;
                       v.agents.board_drag.active = false;
                       c.notify();
                     });
                   })
      .on_pinch([weak](const uifw::PinchEvent& e, uifw::Window&, uifw::App& app) {
        if (e.phase != uifw::GesturePhase::Moved)
          return;
        weak.update(app, [&](RootView& v, Cx& c) {
          v.net_zoom_at(net::pinch_zoom(v.panels.zoom, e.delta), e.position.x.value,
                        e.position.y.value, c);
        });
      });
  return AnyElement(std::move(area));
}

void RootView::net_board_press(const uifw::MouseDownEvent& e, Cx& cx) {
  if (e.click_count >= 2) {
    agents.board_drag.active = false;
    panels.zoom_request.reset();
    scrolls.board.set_offset({px(0), px(0)});
  } else {
    agents.board_drag =
        net::Pan{.active = true, .press = e.position, .offset = scrolls.board.offset()};
  }
  cx.notify();
}

void RootView::net_choose(const fs::path& worktree, uifw::Window& window, Cx& cx) {
  agents.composer_hint.reset();
  if (agents.composer_target && kelmo_net::look::same_path(*agents.composer_target, worktree)) {
    agents.composer_target.reset();
  } else {
    agents.composer_target = worktree;
    window.focus(fields.composer_input->read(cx).focus_handle);
  }
  cx.notify();
}

void RootView::net_zoom_step(float factor, Cx& cx) {
  panels.zoom_request = net::clamp_zoom(panels.zoom * factor);
  cx.notify();
}

void RootView::net_zoom_at(float zoom, float x, float y, Cx& cx) {
  const float to = net::clamp_zoom(zoom, panels.zoom);
  if (const std::optional<Bounds<Pixels>> viewport = *agents.board_bounds)
    scrolls.board.request_offset(net::anchored_offset({px(x), px(y)}, viewport->origin,
                                                      scrolls.board.offset(), panels.zoom, to));
  panels.zoom_request = to;
  panels.zoom = to;
  cx.notify();
}

} // namespace kelmo::views::root
