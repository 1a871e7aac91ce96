#include "uifw/window.h"

#include "input/window_input.h"
#include "view_renders.h"

#include "log.h"

#include <cmath>
#include <limits>

namespace uifw {

Window::Window(WindowId id, const WindowOptions& options, std::shared_ptr<TextSystem> text_system,
               std::shared_ptr<Renderer> renderer)
    : id_(id), viewport_size_(options.size),
      text_system_(std::make_unique<WindowTextSystem>(std::move(text_system))),
      renderer_(std::move(renderer)), input_(std::make_unique<detail::WindowInput>()) {
  // The element tree is built anew every frame: equal subtrees reuse the last frame's layout.
  layout_.set_shared_results(true);
}

Window::~Window() = default;

void Window::set_viewport_size(Size<Pixels> size) {
  if (size == viewport_size_)
    return;
  viewport_size_ = size;
  refresh();
}

void Window::set_rem_size(Pixels size) {
  if (size == rem_size_)
    return;
  rem_size_ = size;
  refresh();
}

void Window::set_scale_factor(float scale) {
  if (scale == scale_factor_)
    return;
  scale_factor_ = scale;
  refresh();
}

void Window::set_root_view(AnyView view) {
  root_view_ = std::move(view);
  refresh();
}

void Window::entity_notified(EntityId id) {
  if (rendered_views_.contains(id))
    refresh();
}

// ---- Frame loop

namespace {

void request_host_frame(bool& requested, const std::function<void()>& requester) {
  if (requested || !requester)
    return;
  requested = true;
  requester();
}

} // namespace

void Window::refresh() {
  dirty_ = true;
  request_host_frame(frame_requested_, frame_requester_);
}

void Window::request_animation_frame() {
  if (animation_frame_)
    return;
  animation_frame_ = true;
  ++animation_frames_requested_;
  request_host_frame(frame_requested_, frame_requester_);
}

void Window::set_frame_requester(std::function<void()> request) {
  frame_requester_ = std::move(request);
  frame_requested_ = false;
  if (needs_frame())
    request_host_frame(frame_requested_, frame_requester_);
}

std::optional<Bounds<Pixels>> Window::element_bounds(std::span<const ElementId> path) const {
  GlobalElementId key{{path.begin(), path.end()}};
  auto it = element_bounds_.find(key);
  if (it == element_bounds_.end())
    return std::nullopt;
  return it->second;
}

std::optional<Bounds<Pixels>> Window::element_bounds_by_id(const ElementId& id) const {
  std::optional<Bounds<Pixels>> found;
  for (const auto& [path, bounds] : element_bounds_) {
    if (path.path.empty() || !(path.path.back() == id))
      continue;
    if (found)
      return std::nullopt;
    found = bounds;
  }
  return found;
}

namespace {

// Bounds no layout gives (sizes are finite): marks an entry kept from an earlier frame that the
// frame being drawn has not recorded yet.
Bounds<Pixels> unrecorded_bounds() {
  return {{}, {Pixels{std::numeric_limits<float>::quiet_NaN()}, Pixels{}}};
}
bool is_unrecorded(const Bounds<Pixels>& b) {
  return std::isnan(b.size.width.value);
}

// At a frame's end: entries of the frame before last that this frame did not record go, and the
// last frame's table takes the place of the one to fill, its entries marked, ready to be found
// again.
template <class Map> void finish_element_bounds(Map& next, Map& shown) {
  std::erase_if(next, [](const auto& e) { return is_unrecorded(e.second); });
  shown.swap(next);
  for (auto& [path, bounds] : next)
    bounds = unrecorded_bounds();
}

} // namespace

void Window::record_element_bounds(const GlobalElementId& id, Bounds<Pixels> bounds) {
  // A view's element is not named in the paths: recorded, it would take the place of the
  // element that holds it.
  if (id.path.empty() || id.path.back().is_view())
    return;
  // Every element with an id passes here in every frame. The table being filled still holds the
  // paths of the frame before last, so a path seen then is found, under the hash kept for the
  // current path, and takes no new entry: only a new path is copied, without its views' ids.
  const bool current = &id == &current_id_ && bounds_hashes_.size() == id.path.size();
  std::size_t hash = GlobalElementId::kEmptyHash;
  if (current) {
    hash = bounds_hashes_.back();
  } else {
    for (const ElementId& e : id.path) {
      if (!e.is_view())
        hash = GlobalElementId::extend_hash(hash, e);
    }
  }
  if (auto it = next_element_bounds_.find(BoundsProbe{id, hash}); it != next_element_bounds_.end()) {
    it->second = bounds;
    return;
  }
  GlobalElementId key;
  key.path.reserve(id.path.size());
  for (const ElementId& e : id.path) {
    if (!e.is_view())
      key.path.push_back(e);
  }
  next_element_bounds_.emplace(std::move(key), bounds);
}

bool Window::BoundsKeyEq::same_without_views(const BoundsProbe& p, const GlobalElementId& k) noexcept {
  std::size_t i = 0;
  for (const ElementId& e : p.path.path) {
    if (e.is_view())
      continue;
    if (i == k.path.size() || !(k.path[i] == e))
      return false;
    ++i;
  }
  return i == k.path.size();
}

std::size_t Window::id_hash(const GlobalElementId& id) const {
  if (&id == &current_id_ && id_hashes_.size() == id.path.size() && !id_hashes_.empty())
    return id_hashes_.back();
  return id.hash();
}

void Window::rehash_current_id() {
  id_hashes_.clear();
  bounds_hashes_.clear();
  std::size_t all = GlobalElementId::kEmptyHash, without_views = all;
  for (const ElementId& e : current_id_.path) {
    all = GlobalElementId::extend_hash(all, e);
    if (!e.is_view())
      without_views = GlobalElementId::extend_hash(without_views, e);
    id_hashes_.push_back(all);
    bounds_hashes_.push_back(without_views);
  }
}

void Window::set_window_active(bool active, App& cx) {
  if (active == active_)
    return;
  active_ = active;
  refresh();
  // Observers may subscribe or unsubscribe while being called.
  auto observers = *activation_observers_;
  for (auto& [id, f] : observers)
    if (activation_observers_->contains(id))
      f(*this, cx);
}

Subscription Window::observe_window_activation(std::function<void(Window&, App&)> f) {
  uint64_t id = next_activation_observer_++;
  activation_observers_->emplace(id, std::move(f));
  return Subscription([weak = std::weak_ptr(activation_observers_), id] {
    if (auto observers = weak.lock())
      observers->erase(id);
  });
}

void Window::set_window_decorations(WindowDecorations decorations) {
  if (decorations == decorations_)
    return;
  decorations_ = decorations;
  refresh();
}

void Window::set_client_inset(Pixels inset) {
  if (inset == client_inset_)
    return;
  client_inset_ = inset;
  refresh();
}

void Window::start_window_resize(ResizeEdge edge) {
  if (resize_starter_)
    resize_starter_(edge);
}

void Window::set_resize_starter(std::function<void(ResizeEdge)> start) {
  resize_starter_ = std::move(start);
}

void Window::start_window_move() {
  if (move_starter_)
    move_starter_();
  else
    ++moves_started_;
}

void Window::set_move_starter(std::function<void()> start) {
  move_starter_ = std::move(start);
}

void Window::request_close(App& cx) {
  // The decision may outlive the handler (it may replace itself while it runs).
  std::function<bool(Window&, App&)> decide = close_request_;
  if (!decide || decide(*this, cx))
    remove_window();
}

void Window::minimize() {
  if (state_requester_)
    state_requester_(true);
  else
    set_window_state(true, maximized_);
}

void Window::toggle_maximize() {
  if (state_requester_)
    state_requester_(false);
  else
    set_window_state(minimized_, !maximized_);
}

void Window::set_window_state_requester(std::function<void(bool)> request) {
  state_requester_ = std::move(request);
}

void Window::set_window_state(bool minimized, bool maximized) {
  minimized_ = minimized;
  maximized_ = maximized;
}

// ---- Deferred pass

void Window::defer_draw(AnyElement element, int32_t priority) {
  deferred_draws_.push_back(DeferredDraw{std::move(element), priority, element_offset_, current_id_,
                                         text_styles_, input_->node_stack.back(),
                                         deferred_draws_.size()});
}

void Window::in_deferred_place(DeferredDraw& d, const std::function<void()>& f) {
  // A deferred element that defers more grows the list while it is prepainted, moving `d`: it
  // is found again by its index afterwards.
  const std::size_t i = static_cast<std::size_t>(&d - deferred_draws_.data());
  std::swap(current_id_, d.parent_id);
  rehash_current_id();
  std::swap(text_styles_, d.text_styles);
  Point<Pixels> saved_offset = std::exchange(element_offset_, d.offset);
  f();
  element_offset_ = saved_offset;
  std::swap(text_styles_, deferred_draws_[i].text_styles);
  std::swap(current_id_, deferred_draws_[i].parent_id);
  rehash_current_id();
}

void Window::prepaint_deferred(App& cx) {
  auto by_priority = [](const DeferredDraw& a, const DeferredDraw& b) {
    return a.priority != b.priority ? a.priority < b.priority : a.order < b.order;
  };
  // Overlays start unclipped; deferred elements may defer more, prepainted in a later batch.
  std::vector<Bounds<Pixels>> clips = std::exchange(input_->clips, {});
  std::size_t done = 0;
  while (done < deferred_draws_.size()) {
    std::stable_sort(deferred_draws_.begin() + static_cast<std::ptrdiff_t>(done),
                     deferred_draws_.end(), by_priority);
    std::size_t end = deferred_draws_.size();
    for (std::size_t i = done; i < end; ++i) {
      // The vector may grow while prepainting: index it anew each time.
      input_->node_stack.push_back(deferred_draws_[i].dispatch_node);
      in_deferred_place(deferred_draws_[i],
                        [&] { deferred_draws_[i].element.prepaint(*this, cx); });
      input_->node_stack.pop_back();
    }
    done = end;
  }
  input_->clips = std::move(clips);
  std::stable_sort(deferred_draws_.begin(), deferred_draws_.end(), by_priority);
}

void Window::paint_deferred_draws(App& cx) {
  for (DeferredDraw& d : deferred_draws_)
    paint_deferred(d.priority, [&] { in_deferred_place(d, [&] { d.element.paint(*this, cx); }); });
  deferred_draws_.clear();
}

void Window::draw(App& cx) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  // Elements still moving ask for the next frame again while this one is drawn.
  animation_frame_ = false;
  frame_requested_ = false;
  ++frames_drawn_;
  layout_.clear();
  origins_.clear();
  next_rendered_views_.clear();
  detail::begin_view_renders(cx, id_);
  detail::ElementArena*& current = detail::current_element_arena();
  detail::ElementArena* outer = current;
  current = &arena_;
  struct Restore {
    detail::ElementArena*& current;
    detail::ElementArena* outer;
    ~Restore() { current = outer; }
  } restore{current, outer};
  input_->begin_frame();
  scene_.begin({{}, viewport_size_});
  if (root_view_) {
    const Clock::time_point begun = Clock::now();
    AnyElement root(*root_view_);
    const LayoutId root_layout = root.request_layout(*this, cx);
    const Clock::time_point requested = Clock::now();
    compute_layout(root_layout, {AvailableSpace::definite(viewport_size_.width),
                                 AvailableSpace::definite(viewport_size_.height)});
    const Clock::time_point laid_out = Clock::now();
    root.prepaint_at({}, *this, cx);
    prepaint_deferred(cx);
    input_->after_prepaint();
    const Clock::time_point prepainted = Clock::now();
    std::optional<AnyElement> preview;
    if (drag_ && drag_->preview) {
      preview.emplace(drag_->preview(drag_->value.get(), *this, cx));
      // Inside an empty hitbox clip: the preview is never what the pointer is over.
      with_hitbox_clip(Bounds<Pixels>{}, [&] {
        preview->prepaint_as_root(mouse_position() - drag_->grab_offset,
                                  {AvailableSpace::max_content(), AvailableSpace::max_content()},
                                  *this, cx);
      });
    }
    root.paint(*this, cx);
    paint_deferred_draws(cx);
    if (preview)
      paint_deferred(std::numeric_limits<int32_t>::max(), [&] { preview->paint(*this, cx); });
    frame_timings_ = {requested - begun,         laid_out - requested, prepainted - laid_out,
                      Clock::now() - prepainted, Duration{},           Duration{}};
  }
  scene_.finish();
  text_system_->finish_frame();
  arena_.clear();
  // Swapped, not moved: the tables keep their buckets from frame to frame instead of growing
  // them again, a large allocation each time, in every frame.
  rendered_states_.swap(next_states_);
  next_states_.clear();
  finish_element_bounds(next_element_bounds_, element_bounds_);
  rendered_views_.swap(next_rendered_views_);
  next_rendered_views_.clear();
  dirty_ = false;
  input_->end_frame(*this, cx);
  // A hover answered from the last frame during prepaint that the new frame's hit test
  // contradicts (the layout moved under a still pointer): draw once more, but not again for a
  // frame drawn for that reason, so that an element hidden by its own hover cannot loop.
  bool recheck = input_->prepaint_hover_stale && !input_->hover_recheck_frame;
  input_->hover_recheck_frame = recheck;
  if (recheck)
    refresh();
  frame_timings_.present = Duration{};
  frame_timings_.whole = Clock::now() - started;
  whole_frame_times_[frames_drawn_ % kKeptFrameTimes] = frame_timings_.whole;
}

void Window::set_present_time(Duration present) {
  frame_timings_.whole += present - frame_timings_.present;
  frame_timings_.present = present;
  whole_frame_times_[frames_drawn_ % kKeptFrameTimes] = frame_timings_.whole;
}

Duration Window::whole_frame_time(uint64_t ago) const {
  if (ago >= kKeptFrameTimes || ago >= frames_drawn_)
    return Duration{};
  return whole_frame_times_[(frames_drawn_ - ago) % kKeptFrameTimes];
}

LayoutId Window::request_layout(const Style& style, std::span<const LayoutId> children) {
  return layout_.new_node(style.layout(), children);
}

LayoutId Window::request_measured_layout_erased(const Style& style, layout::MeasureFn measure,
                                                std::optional<std::string> content_key) {
  return layout_.new_measured(style.layout(), std::move(measure), std::move(content_key));
}

void Window::set_content_size(LayoutId id, Size<Pixels> content_size) {
  layout_.set_content_size(id, content_size);
}

namespace {

// Drops the absolute origins found for `id`'s subtree, the only nodes a layout of `id` moves.
void forget_origins(std::vector<std::optional<Point<Pixels>>>& origins,
                    const layout::Engine& layout, LayoutId id) {
  const auto index = static_cast<uint32_t>(id);
  if (index < origins.size())
    origins[index].reset();
  for (LayoutId child : layout.children(id))
    forget_origins(origins, layout, child);
}

} // namespace

void Window::compute_layout(LayoutId id, Size<AvailableSpace> space) {
  // Roots laid out inside a measured element (its inline objects) are measured as it is.
  if (measuring_ == 0)
    layout_.compute(id, space, rem_size_);
  else
    layout_.measure(id, space, rem_size_);
  // Elements laid out as roots of their own during prepaint (list rows) keep the origins found
  // for the rest of the tree: forgetting them all made every such layout pay for the tree.
  if (!origins_.empty())
    forget_origins(origins_, layout_, id);
}

Size<Pixels> Window::measure_as_root(const std::function<AnyElement(Window&, App&)>& render,
                                     Size<AvailableSpace> space, App& cx) {
  const std::size_t nodes = layout_.node_count();
  struct Measuring {
    Window& window;
    std::size_t nodes;
    std::optional<AnyElement> element;
    ~Measuring() {
      // The element and the measure functions of its nodes go before the state they point to.
      element.reset();
      window.layout_.truncate(nodes);
      if (window.origins_.size() > nodes)
        window.origins_.resize(nodes);
      if (--window.measuring_ == 0)
        window.measured_states_.clear();
    }
  };
  ++measuring_;
  Measuring measuring{*this, nodes, std::nullopt};
  measuring.element.emplace(render(*this, cx));
  const LayoutId id = measuring.element->request_layout(*this, cx);
  compute_layout(id, space);
  return layout_.layout(id).size;
}

Point<Pixels> Window::absolute_origin(LayoutId id) {
  auto index = static_cast<uint32_t>(id);
  if (origins_.size() < layout_.node_count())
    origins_.resize(layout_.node_count());
  if (origins_[index])
    return *origins_[index];
  Point<Pixels> origin = layout_.layout(id).location;
  if (auto parent = layout_.parent(id))
    origin += absolute_origin(*parent);
  origins_[index] = origin;
  return origin;
}

Bounds<Pixels> Window::layout_bounds(LayoutId id) {
  return {absolute_origin(id) + element_offset_, layout_.layout(id).size};
}

const layout::Layout& Window::layout(LayoutId id) const {
  return layout_.layout(id);
}

const GlobalElementId* Window::current_global_id() const {
  return current_id_.path.empty() ? nullptr : &current_id_;
}

GlobalElementId Window::child_global_id(const ElementId& key) const {
  // Sized once: a copy has no room for the extra id, and growing it would move every id.
  GlobalElementId id;
  id.path.reserve(current_id_.path.size() + 1);
  id.path.insert(id.path.end(), current_id_.path.begin(), current_id_.path.end());
  id.path.push_back(key);
  return id;
}

TextStyle Window::text_style() const {
  TextStyle style;
  for (const TextStyleRefinement& r : text_styles_)
    style.refine(r);
  return style;
}

// ---- Painting

void Window::paint_quad(const Quad& quad) {
  if (!quad.bounds.is_empty())
    scene_.insert(quad);
}

void Window::paint_box(const Style& style, Bounds<Pixels> bounds) {
  auto to_px = [&](AbsoluteLength l) { return l.to_pixels(rem_size_); };
  Corners<Pixels> radii{to_px(style.corner_radii.top_left), to_px(style.corner_radii.top_right),
                        to_px(style.corner_radii.bottom_right),
                        to_px(style.corner_radii.bottom_left)};
  radii = radii.clamp_radii_for_quad_size(bounds.size);
  paint_shadows(bounds, radii, style.box_shadow);
  Quad q;
  q.bounds = bounds;
  q.corner_radii = radii;
  q.background = style.background.value_or(Fill(transparent_black()));
  q.border_widths = {to_px(style.border_widths.top), to_px(style.border_widths.right),
                     to_px(style.border_widths.bottom), to_px(style.border_widths.left)};
  q.border_color = style.border_color.value_or(transparent_black());
  bool has_border = !q.border_color.is_transparent() && q.border_widths != Edges<Pixels>{};
  bool has_background = style.background && (style.background->kind != Fill::Kind::Solid ||
                                             !style.background->solid.is_transparent());
  if (has_border || has_background)
    paint_quad(q);
}

void Window::paint_shadows(Bounds<Pixels> bounds, Corners<Pixels> corner_radii,
                           const std::vector<BoxShadow>& shadows) {
  for (const BoxShadow& s : shadows) {
    if (s.color.is_transparent())
      continue;
    Bounds<Pixels> b = bounds.offset(s.offset).dilate(s.spread_radius);
    Corners<Pixels> radii = corner_radii;
    for (Pixels* r : {&radii.top_left, &radii.top_right, &radii.bottom_right, &radii.bottom_left})
      *r = (*r + s.spread_radius).max(px(0.0f));
    scene_.insert(Shadow{b, radii.clamp_radii_for_quad_size(b.size), s.color, s.blur_radius});
  }
}

void Window::paint_path(Path path, Fill fill) {
  scene_.insert(PathPrimitive{std::move(path), fill, std::nullopt});
}

void Window::paint_stroke(Path path, Fill fill, StrokeStyle stroke) {
  scene_.insert(PathPrimitive{std::move(path), fill, std::move(stroke)});
}

void Window::paint_underline(const Underline& underline) {
  scene_.insert(underline);
}

void Window::paint_strikethrough(const Strikethrough& strikethrough) {
  scene_.insert(strikethrough);
}

void Window::paint_glyph_run(GlyphRun run) {
  scene_.insert(std::move(run));
}

void Window::paint_svg(Bounds<Pixels> bounds, SvgSource svg, Transformation transformation,
                       Hsla color) {
  if (!bounds.is_empty())
    scene_.insert(MonochromeSprite{bounds, color, std::move(svg), transformation});
}

void Window::paint_image(Bounds<Pixels> bounds, Corners<Pixels> corner_radii,
                         std::shared_ptr<const RenderImage> image, Bounds<float> source) {
  if (!bounds.is_empty() && image)
    scene_.insert(PolychromeSprite{bounds, corner_radii, std::move(image), source});
}

Image Window::capture_image() {
  return renderer_->render(scene_, scale_factor_);
}

bool Window::save_png(const std::string& path) {
  std::string error;
  if (Renderer::write_png(capture_image(), path, &error))
    return true;
  spdlog::warn("could not write the frame to {}: {}", path, error);
  return false;
}

namespace detail {

const GlobalElementId* push_element_id(Window& window, const std::optional<ElementId>& id) {
  if (!id)
    return nullptr;
  std::vector<std::size_t>& all = window.id_hashes_;
  std::vector<std::size_t>& without_views = window.bounds_hashes_;
  const std::size_t kEmpty = GlobalElementId::kEmptyHash;
  all.push_back(GlobalElementId::extend_hash(all.empty() ? kEmpty : all.back(), *id));
  const std::size_t below = without_views.empty() ? kEmpty : without_views.back();
  without_views.push_back(id->is_view() ? below : GlobalElementId::extend_hash(below, *id));
  window.current_id_.path.push_back(*id);
  return &window.current_id_;
}

void pop_element_id(Window& window, const std::optional<ElementId>& id) {
  if (id) {
    window.current_id_.path.pop_back();
    window.id_hashes_.pop_back();
    window.bounds_hashes_.pop_back();
  }
}

Bounds<Pixels> layout_bounds(Window& window, LayoutId id) {
  return window.layout_bounds(id);
}

void record_bounds(Window& window, const GlobalElementId* id, Bounds<Pixels> bounds) {
  if (id)
    window.record_element_bounds(*id, bounds);
}

} // namespace detail

// ---- Views

std::pair<LayoutId, AnyView::RequestLayoutState> AnyView::request_layout(const GlobalElementId*,
                                                                         Window& window, App& cx) {
  window.view_stack_.push_back(entity_id());
  window.next_rendered_views_.insert(entity_id());
  detail::note_view_render(cx, window.id_, entity_id());
  struct Pop {
    Window& w;
    ~Pop() { w.view_stack_.pop_back(); }
  } pop{window};
  AnyElement element = render_(entity_, window, cx);
  LayoutId id = element.request_layout(window, cx);
  return {id, std::move(element)};
}

NoState AnyView::prepaint(const GlobalElementId*, Bounds<Pixels>, RequestLayoutState& element,
                          Window& window, App& cx) {
  if (window.unfocused_view_ != entity_id()) {
    element->prepaint(window, cx);
    return {};
  }
  detail::WindowInput& in = *window.input_;
  const std::size_t around = in.node_stack.back();
  const std::size_t first = in.next.nodes.size();
  element->prepaint(window, cx);
  // The view's outermost node when it has one: the first it opened, holding every other.
  std::size_t outermost = 0;
  for (std::size_t n = first; n < in.next.nodes.size() && outermost < 2; ++n)
    if (in.next.nodes[n].parent == around)
      ++outermost;
  in.next.unfocused_node = outermost == 1 ? first : around;
  return {};
}

void AnyView::paint(const GlobalElementId*, Bounds<Pixels>, RequestLayoutState& element, NoState&,
                    Window& window, App& cx) {
  element->paint(window, cx);
}

} // namespace uifw
