#include "uifw/window.h"

#include "input/window_input.h"

#include <spdlog/spdlog.h>

namespace uifw {

Window::Window(WindowId id, const WindowOptions& options, std::shared_ptr<TextSystem> text_system,
               std::shared_ptr<Renderer> renderer)
    : id_(id), viewport_size_(options.size),
      text_system_(std::make_unique<WindowTextSystem>(std::move(text_system))),
      renderer_(std::move(renderer)), input_(std::make_unique<detail::WindowInput>()) {}

Window::~Window() = default;

void Window::set_viewport_size(Size<Pixels> size) {
  if (size == viewport_size_)
    return;
  viewport_size_ = size;
  dirty_ = true;
}

void Window::set_rem_size(Pixels size) {
  if (size == rem_size_)
    return;
  rem_size_ = size;
  dirty_ = true;
}

void Window::set_scale_factor(float scale) {
  if (scale == scale_factor_)
    return;
  scale_factor_ = scale;
  dirty_ = true;
}

void Window::set_root_view(AnyView view) {
  root_view_ = std::move(view);
  dirty_ = true;
}

void Window::entity_notified(EntityId id) {
  if (rendered_views_.contains(id))
    dirty_ = true;
}

void Window::draw(App& cx) {
  layout_.clear();
  origins_.clear();
  next_rendered_views_.clear();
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
    AnyElement root(*root_view_);
    root.prepaint_as_root({},
                          {AvailableSpace::definite(viewport_size_.width),
                           AvailableSpace::definite(viewport_size_.height)},
                          *this, cx);
    input_->after_prepaint();
    root.paint(*this, cx);
  }
  scene_.finish();
  text_system_->finish_frame();
  arena_.clear();
  rendered_states_ = std::move(next_states_);
  next_states_.clear();
  rendered_views_ = std::move(next_rendered_views_);
  next_rendered_views_.clear();
  dirty_ = false;
  input_->end_frame(*this, cx);
}

LayoutId Window::request_layout(const Style& style, std::span<const LayoutId> children) {
  return layout_.new_node(style.layout(), children);
}

LayoutId Window::request_measured_layout_erased(const Style& style, layout::MeasureFn measure) {
  return layout_.new_measured(style.layout(), std::move(measure));
}

void Window::set_content_size(LayoutId id, Size<Pixels> content_size) {
  layout_.set_content_size(id, content_size);
}

void Window::compute_layout(LayoutId id, Size<AvailableSpace> space) {
  layout_.compute(id, space, rem_size_);
  origins_.clear();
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
  GlobalElementId id = current_id_;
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
                         std::shared_ptr<const RenderImage> image) {
  if (!bounds.is_empty() && image)
    scene_.insert(PolychromeSprite{bounds, corner_radii, std::move(image)});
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
  window.current_id_.path.push_back(*id);
  return &window.current_id_;
}

void pop_element_id(Window& window, const std::optional<ElementId>& id) {
  if (id)
    window.current_id_.path.pop_back();
}

Bounds<Pixels> layout_bounds(Window& window, LayoutId id) {
  return window.layout_bounds(id);
}

} // namespace detail

// ---- Views

std::pair<LayoutId, AnyView::RequestLayoutState> AnyView::request_layout(const GlobalElementId*,
                                                                         Window& window, App& cx) {
  window.view_stack_.push_back(entity_id());
  window.next_rendered_views_.insert(entity_id());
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
  element->prepaint(window, cx);
  return {};
}

void AnyView::paint(const GlobalElementId*, Bounds<Pixels>, RequestLayoutState& element, NoState&,
                    Window& window, App& cx) {
  element->paint(window, cx);
}

} // namespace uifw
