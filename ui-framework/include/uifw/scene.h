// The scene: what one frame paints, as primitives in paint order. Each primitive carries the
// content mask (clip rectangle) and opacity in effect when it was recorded; draws deferred to
// a priority come after the main tree, lowest priority first. Renderers rasterise a scene; the
// scene itself knows nothing of them.
#pragma once

#include "uifw/color.h"
#include "uifw/geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace uifw {

// A font face known to the text system (text.h).
enum class FontId : uint32_t {};

// An outline of move, line and cubic segments, built with PathBuilder.
class Path {
public:
  enum class Verb : uint8_t { Move, Line, Cubic, Close };

  bool empty() const { return verbs_.empty(); }
  const std::vector<Verb>& verbs() const { return verbs_; }
  // Move and Line take one point, Cubic three (two controls, then the end), Close none.
  const std::vector<Point<Pixels>>& points() const { return points_; }
  // The box holding every point (controls included).
  Bounds<Pixels> bounds() const;
  // The same outline moved by `by`.
  Path translated(Point<Pixels> by) const;
  bool operator==(const Path&) const = default;

private:
  friend class PathBuilder;
  std::vector<Verb> verbs_;
  std::vector<Point<Pixels>> points_;
};

// Builds a Path. Drawing before any move_to starts at the origin.
class PathBuilder {
public:
  PathBuilder& move_to(Point<Pixels> p);
  PathBuilder& line_to(Point<Pixels> p);
  PathBuilder& quad_to(Point<Pixels> control, Point<Pixels> to);
  PathBuilder& cubic_to(Point<Pixels> control_a, Point<Pixels> control_b, Point<Pixels> to);
  // An elliptical arc from the current point to `to`, as SVG's "A" command draws it: radii,
  // rotation of the x axis in radians, the large-arc flag (take the arc over 180 degrees) and
  // the sweep flag (go clockwise on screen). Radii too small to reach `to` are scaled up; a
  // zero radius gives a straight line.
  PathBuilder& arc_to(Point<Pixels> radii, float x_rotation, bool large_arc, bool sweep,
                      Point<Pixels> to);
  PathBuilder& close();
  // The path built so far; the builder is left empty.
  Path build();

private:
  Path path_;
  Point<Pixels> current_{};
  Point<Pixels> start_{};
};

// What a text system hands the renderer: glyphs of one face at one size, positioned relative
// to the run's origin on the baseline.
struct GlyphRun {
  FontId font_id{};
  Pixels font_size{};
  Point<Pixels> origin{}; // baseline start
  Hsla color{};
  std::vector<uint32_t> glyph_ids;
  std::vector<Point<Pixels>> positions;
};

// An SVG document drawn as a mask in one colour. `key` names the document in the renderer's
// raster cache (the asset path, or a name the caller chose for in-memory bytes).
struct SvgSource {
  std::string key;
  std::shared_ptr<const std::string> bytes;
  bool operator==(const SvgSource& o) const { return key == o.key && bytes == o.bytes; }
};

// Rotation (radians, clockwise), scale and translation applied about the centre of what is
// drawn.
struct Transformation {
  float rotation = 0.0f;
  Size<float> scale{1.0f, 1.0f};
  Point<Pixels> translation{};
  bool operator==(const Transformation&) const = default;
  bool is_identity() const { return *this == Transformation{}; }
};

// A decoded raster image: 8-bit straight-alpha RGBA rows, top to bottom.
struct RenderImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// ---- Primitives

struct Quad {
  Bounds<Pixels> bounds{};
  Corners<Pixels> corner_radii{};
  Fill background{};
  Edges<Pixels> border_widths{};
  Hsla border_color{};
};

// A blurred rounded rectangle; `bounds` already holds the offset and the spread.
struct Shadow {
  Bounds<Pixels> bounds{};
  Corners<Pixels> corner_radii{};
  Hsla color{};
  Pixels blur_radius{};
};

struct StrokeStyle {
  Pixels width{1.0f};
  // Lengths of dashes and gaps in turn; empty for a solid line.
  std::vector<Pixels> dash_pattern;
};

// A path filled, or stroked when `stroke` is set.
struct PathPrimitive {
  Path path;
  Fill fill{};
  std::optional<StrokeStyle> stroke;
};

// A horizontal line under text; `origin` is its top-left corner.
struct Underline {
  Point<Pixels> origin{};
  Pixels width{};
  Pixels thickness{1.0f};
  Hsla color{};
  bool wavy = false;
};

struct Strikethrough {
  Point<Pixels> origin{};
  Pixels width{};
  Pixels thickness{1.0f};
  Hsla color{};
};

struct MonochromeSprite {
  Bounds<Pixels> bounds{};
  Hsla color{};
  SvgSource svg;
  Transformation transformation{};
};

struct PolychromeSprite {
  Bounds<Pixels> bounds{};
  Corners<Pixels> corner_radii{};
  std::shared_ptr<const RenderImage> image;
  // The part of the image drawn into `bounds`, in image pixels; empty for all of it.
  Bounds<float> source{};
};

using Primitive = std::variant<Quad, Shadow, PathPrimitive, Underline, Strikethrough, GlyphRun,
                               MonochromeSprite, PolychromeSprite>;

class Scene {
public:
  struct Entry {
    Primitive primitive;
    Bounds<Pixels> content_mask;
    float opacity = 1.0f;
  };

  // Starts a frame over `viewport`: no primitives, the viewport as the only mask, opacity 1.
  void begin(Bounds<Pixels> viewport);
  // Records a primitive under the current mask and opacity; dropped when nothing of it can
  // show (empty mask, zero opacity).
  void insert(Primitive primitive);

  // Masks are intersected with the enclosing one.
  void push_content_mask(Bounds<Pixels> mask);
  void pop_content_mask();
  Bounds<Pixels> content_mask() const { return masks_.back(); }
  // Opacities multiply with the enclosing one.
  void push_opacity(float opacity);
  void pop_opacity();
  float opacity() const { return opacities_.back(); }

  // Primitives recorded between these two go after the main tree, ordered by priority (equal
  // priorities keep their order); they start from the viewport's mask and full opacity.
  void begin_deferred(int32_t priority);
  void end_deferred();
  // Ends the frame: the deferred draws are appended in ascending priority.
  void finish();

  Bounds<Pixels> viewport() const { return viewport_; }
  const std::vector<Entry>& entries() const { return entries_; }
  // The primitives of type T, in paint order (for tests and tools).
  template <class T> std::vector<const T*> primitives() const {
    std::vector<const T*> out;
    for (const Entry& e : entries_)
      if (const T* p = std::get_if<T>(&e.primitive))
        out.push_back(p);
    return out;
  }

private:
  struct Deferred {
    int32_t priority;
    std::vector<Entry> entries;
  };
  Bounds<Pixels> viewport_{};
  std::vector<Entry> entries_;
  std::vector<Bounds<Pixels>> masks_{Bounds<Pixels>{}};
  std::vector<float> opacities_{1.0f};
  std::vector<Deferred> deferred_;
  // While deferring: the saved main stacks and the bucket being filled.
  struct Saved {
    std::vector<Bounds<Pixels>> masks;
    std::vector<float> opacities;
    std::size_t bucket;
  };
  std::optional<Saved> deferring_;
};

} // namespace uifw
