// A paragraph of text, inline code, an image, an inline object and a hard break laid out in lines
// at fixed widths; images sized from their specifications or their natural size; objects
// measured from their rendered element or their fallback text; the element's layout cache.
#include "plume_base/plume_base.h"
#include "plume_base/text/inline_flow.h"
#include "plume_base/text/paragraph.h"
#include "plume_base/text/style.h"
#include "uifw/elements/div.h"
#include "uifw/test_app.h"
#include "uifw/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace inline_flow_layout_test {

using namespace uifw;
using plume_base::ByteRange;
using namespace plume_base::text;
using namespace plume_base::text::inline_flow;

namespace {

constexpr const char* kMono = "JetBrains Mono";

struct Blank {
  AnyElement render(Window&, Context<Blank>&) { return div(); }
};

// A window of the test platform to lay flows out in, its text in a monospace face so that every
// character (of one size) has the same advance.
struct FlowWindow {
  TestApp t;
  WindowHandle window;
  FlowWindow()
      : window(t.app().open_window(WindowOptions{{px(600), px(400)}, "flow"}, [](Window&, App& cx) {
          return cx.new_entity<Blank>(Blank{});
        })) {
    plume_base::init(t.app());
  }
  template <class F> auto run(F&& f) {
    return *window.update(t, [&](Window& w, App& cx) {
      TextStyleRefinement mono;
      mono.font_family = kMono;
      mono.font_size = AbsoluteLength(px(16));
      mono.line_height = DefiniteLength(px(20));
      return w.with_text_style(mono, [&] { return f(w, cx); });
    });
  }
  // The advance of one character at `size`.
  Pixels advance(float size) {
    return run([&](Window& w, App&) {
      TextRun run{1, font_of(w.text_style()), black(), {}, {}, {}};
      return w.text_system().shape_line("x", px(size), std::span(&run, 1)).width();
    });
  }
};

TextItem text_item(std::string text, std::vector<HighlightRange> highlights = {}) {
  TextItem item;
  item.text = share(std::move(text));
  item.highlights = std::move(highlights);
  item.state = std::make_shared<Locked<node::InlineState>>();
  return item;
}

// Inline code as the paragraph marks it: seven eighths of the size in the monospace face, on a
// muted chip.
HighlightRange code(size_t start, size_t end) {
  inline_::InlineHighlight h;
  h.text_scale = 0.875f;
  h.font_family = share(kMono);
  h.style.background_color = rgb(0xEEEEEE).to_hsla();
  return {{start, end}, h};
}

ObjectItem object_item(std::string text, ObjectRenderer renderer = {}) {
  ObjectItem item;
  item.text = share(text);
  item.alternate_text = item.text;
  if (renderer)
    item.renderer = std::make_shared<const ObjectRenderer>(std::move(renderer));
  item.selected = std::make_shared<Locked<bool>>(false);
  return item;
}

ImageItem sized_image(float w, float h) {
  ImageItem item;
  item.source = ImageSource::url("https://example.org/never-fetched.png");
  item.width = DefiniteLength(px(w));
  item.height = DefiniteLength(px(h));
  return item;
}

// The flow laid out at `wrap` in the window's text style.
InlineFlowLayout lay_out(FlowWindow& fw, const std::vector<InlineFlowItem>& items,
                         std::optional<Pixels> wrap) {
  return fw.run([&](Window& w, App& cx) {
    std::vector<MeasureItem> measure;
    for (const auto& item : items)
      measure.push_back(MeasureItem::from(item));
    const Pixels base = w.text_style().line_height_in_pixels(w.rem_size());
    ImageSizes sizes(items.size());
    for (size_t i = 0; i < items.size(); ++i)
      if (const auto* image = std::get_if<ImageItem>(&items[i]))
        sizes[i] = measure_image_size(image->source, image->width, image->height, base,
                                      w.rem_size(), w, cx);
    const auto objects = prepare_objects(measure, w.text_style(), w, cx);
    return layout_measured_flow(measure, sizes, objects, w.text_style(), wrap, w, cx);
  });
}

// The lines of a layout as text: each fragment's text, "[img]" or "[obj]", fragments of one line
// joined by "|", lines by "/".
std::string lines_of(const InlineFlowLayout& layout) {
  std::string out;
  std::optional<std::pair<float, float>> line; // top, bottom
  for (const auto& f : layout.fragments) {
    std::pair<float, float> extent;
    std::string piece;
    if (const auto* t = std::get_if<PositionedText>(&f)) {
      extent = {t->line_bounds.top().value, t->line_bounds.bottom().value};
      piece = t->text;
    } else if (const auto* o = std::get_if<PositionedObject>(&f)) {
      extent = {o->slot.top().value, o->slot.bottom().value};
      piece = "[obj]";
    } else {
      const auto& i = std::get<PositionedImage>(f);
      extent = {i.bounds.top().value, i.bounds.bottom().value};
      piece = "[img]";
    }
    const float mid = (extent.first + extent.second) / 2;
    if (!line)
      line = extent;
    else if (mid >= line->first && mid < line->second)
      out += "|";
    else {
      out += "/";
      line = extent;
    }
    out += piece;
  }
  return out;
}

} // namespace

TEST(InlineFlowLayout, LinesAtFixedWidths) {
  FlowWindow fw;
  const Pixels a = fw.advance(16);
  // "three_four_five" is inline code (7/8 of the size, 4 px wider per piece); then a hard
  // break, a 30 x 20 image and an inline object showing its fallback text.
  const std::vector<InlineFlowItem> items = {
      text_item("one two three_four_five six\nseven ", {code(8, 23)}), sized_image(30, 20),
      text_item(" eight "), object_item("obj")};
  const struct {
    float chars; // the wrap width in characters of the base size
    const char* lines;
  } cases[] = {
      // Code wider than the line breaks between its clusters; a line may start with the space
      // that did not fit after it.
      {4, "one /two /thr/ee_/fou/r_f/ive/ six/seve/n /[img]/ eig/ht /[obj]"},
      {8, "one two /three_/four_f/ive| six/seven /[img]| /eight /[obj]"},
      // Code that fits is never broken: it moves to the next line whole.
      {16, "one two /three_four_five| /six/seven |[img]| /eight |[obj]"},
      {40, "one two |three_four_five| six/seven |[img]| eight |[obj]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chars);
    EXPECT_EQ(lines_of(lay_out(fw, items, a * c.chars + px(0.5f))), c.lines);
  }
  // Without a wrap width the hard lines stay whole.
  EXPECT_EQ(lines_of(lay_out(fw, items, std::nullopt)),
            "one two |three_four_five| six/seven |[img]| eight |[obj]");
  // No width at all: every unit on a line of its own, and the layout ends.
  const auto narrow = lay_out(fw, {text_item("abc de")}, px(0));
  EXPECT_EQ(lines_of(narrow), "a/b/c/ /d/e");
}

TEST(InlineFlowLayout, NoWidthPutsEachUnitOnALineOfItsOwn) {
  FlowWindow fw;
  // Text, code, an image and an object: at no width, or less, every character and element is
  // a line, and the layout ends.
  const std::vector<InlineFlowItem> items = {text_item("ab `c`", {code(3, 6)}), sized_image(30, 20),
                                             text_item("d"), object_item("o")};
  for (const float wrap : {0.0f, -1.0f, -1000.0f}) {
    SCOPED_TRACE(wrap);
    EXPECT_EQ(lines_of(lay_out(fw, items, px(wrap))), "a/b/ /`/c/`/[img]/d/[obj]");
  }
}

TEST(InlineFlowLayout, AMegabyteWordBreaksBetweenCharacters) {
  FlowWindow fw;
  const Pixels a = fw.advance(16);
  const std::string word(1 << 20, 'w');
  const auto layout = lay_out(fw, {text_item(word)}, a * 1000 + px(0.5f));
  // No boundary anywhere: each line is as many characters as fit, the last what is left.
  ASSERT_EQ(layout.fragments.size(), (word.size() + 999) / 1000);
  size_t covered = 0;
  for (const auto& f : layout.fragments) {
    const auto& t = std::get<PositionedText>(f);
    EXPECT_EQ(t.range.start, covered);
    covered = t.range.end;
    if (covered < word.size()) {
      ASSERT_EQ(t.text.size(), 1000u);
    }
  }
  EXPECT_EQ(covered, word.size());
  EXPECT_EQ(layout.size.height, px(20) * static_cast<float>(layout.fragments.size()));
}

TEST(InlineFlowLayout, LineHeightsBreaksAndWidths) {
  FlowWindow fw;
  const Pixels a = fw.advance(16);
  // Two line feeds make three lines, the middle one empty; base text keeps every line 20 px
  // even where the face is taller than that.
  const auto three = lay_out(fw, {text_item("a\n\nb")}, px(300));
  EXPECT_EQ(three.size.height, px(60));
  EXPECT_EQ(lines_of(three), "a/b");
  EXPECT_NEAR(three.size.width.value, a.value, 0.01);
  // An image twice the line height makes its line exactly that tall.
  const auto tall = lay_out(fw, {text_item("x "), sized_image(10, 40), text_item(" y")}, px(300));
  EXPECT_EQ(tall.size.height, px(40));
  // The empty flow.
  const auto empty = lay_out(fw, {text_item("")}, px(300));
  EXPECT_TRUE(empty.fragments.empty());
  EXPECT_EQ(empty.size, (Size<Pixels>{px(0), px(0)}));

  // Text a fifth larger than the base size is wrapped by its true width: the guess from the
  // base face's advances is too wide, and the width shrinks until every line fits.
  inline_::InlineHighlight big;
  big.text_scale = 1.2f;
  const Pixels wrap = a * 10 + px(0.5f);
  const auto grown = lay_out(fw, {text_item("aaaa bbbb cccc dddd", {{{0, 19}, big}})}, wrap);
  EXPECT_EQ(lines_of(grown), "aaaa /bbbb /cccc /dddd");
  for (const auto& f : grown.fragments) {
    const auto& t = std::get<PositionedText>(f);
    EXPECT_LE(t.bounds.size.width, wrap) << t.text;
  }

  // The intrinsic width is the widest hard line laid out without a wrap width.
  const std::vector<InlineFlowItem> lines = {text_item("ab\nabcdef")};
  const Pixels intrinsic =
      fw.run([&](Window& w, App& cx) { return intrinsic_width(lines, w, cx); });
  EXPECT_NEAR(intrinsic.value, (a * 6).value, 0.01);
}

TEST(InlineFlowLayout, CodeChips) {
  FlowWindow fw;
  const auto layout = lay_out(fw, {text_item("run git fetch now", {code(4, 13)})}, px(400));
  ASSERT_EQ(layout.fragments.size(), 3u);
  const auto& chip = std::get<PositionedText>(layout.fragments[1]);
  EXPECT_EQ(chip.text, "git fetch");
  ASSERT_TRUE(chip.chip.has_value());
  EXPECT_EQ(chip.chip->color, rgb(0xEEEEEE).to_hsla());
  // The chip carries the background; the text drawn on it has none of its own.
  for (const auto& [range, h] : chip.highlights)
    EXPECT_FALSE(h.style.background_color.has_value());
  // Four pixels wider than the code's text, at seven eighths of the size.
  EXPECT_NEAR(chip.bounds.size.width.value, (fw.advance(14) * 9).value + 4.0f, 0.01);
  EXPECT_EQ(chip.font_size, px(14));
  EXPECT_EQ(chip.chip->bounds.size.width, chip.bounds.size.width);
  EXPECT_GT(chip.chip->bounds.size.height, px(0));
}

TEST(InlineFlowLayout, ImageSizes) {
  FlowWindow fw;
  const Pixels base = px(20);
  const auto size_of = [&](ImageSource source, std::optional<DefiniteLength> w,
                           std::optional<DefiniteLength> h) {
    return fw.run([&](Window& win, App& cx) {
      return measure_image_size(source, w, h, base, px(16), win, cx);
    });
  };
  const ImageSource remote = ImageSource::url("https://example.org/a.png");
  auto wide = std::make_shared<RenderImage>();
  wide->width = 40;
  wide->height = 10;
  wide->rgba.assign(40 * 10 * 4, 255);
  const ImageSource loaded = ImageSource::decoded(wide);
  const struct {
    const char* name;
    ImageSource source;
    std::optional<DefiniteLength> w, h;
    Size<Pixels> expected;
  } cases[] = {
      {"both given: not loaded", remote, px(30), px(20), {px(30), px(20)}},
      {"in rems", remote, rems(2), rems(1), {px(32), px(16)}},
      {"neither, not loaded: a square", remote, {}, {}, {px(15), px(15)}},
      {"neither, loaded: its aspect", loaded, {}, {}, {px(60), px(15)}},
      {"only a width, not loaded: a line high", remote, px(50), {}, {px(50), px(20)}},
      {"only a width, loaded", loaded, px(80), {}, {px(80), px(20)}},
      {"only a height, not loaded: square", remote, {}, px(12), {px(12), px(12)}},
      {"a percentage of the line height", remote, relative(0.5f), relative(2.0f), {px(10), px(40)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(size_of(c.source, c.w, c.h), c.expected);
  }
  // The remote image was never asked for.
  EXPECT_TRUE(image_loads_started(fw.t.app()).empty());
}

TEST(InlineFlowLayout, ObjectsAndTheirFallback) {
  FlowWindow fw;
  // A renderer's element: a box of a given size, with or without a baseline of its own.
  const auto boxed = [](float w, float h, std::optional<float> baseline) {
    return [=](const inline_element::InlineRenderContext&, Window&, App&) {
      std::optional<Pixels> at;
      if (baseline)
        at = px(*baseline);
      return std::make_unique<inline_element::InlineElement>(
          inline_element::InlineElement{at, AnyElement(div().w(px(w)).h(px(h)))});
    };
  };
  const auto measured = [&](ObjectItem item, std::optional<Pixels> wrap = std::nullopt) {
    const std::vector<InlineFlowItem> items = {std::move(item)};
    const auto layout = lay_out(fw, items, wrap);
    return *std::get<PositionedObject>(layout.fragments.at(0)).object;
  };
  // No renderer: the text on one line, a line break shown as a space each.
  const auto plain = measured(object_item("a\r\nb"));
  EXPECT_EQ(plain.text, "a  b");
  EXPECT_FALSE(plain.element);
  const Pixels text_bottom = plain.height - plain.baseline;

  const auto element = measured(object_item("x", boxed(50, 20, std::nullopt)));
  ASSERT_TRUE(element.element);
  EXPECT_EQ(element.width, px(50));
  EXPECT_NEAR(element.baseline.value, (px(20) - text_bottom).value, 0.01);
  EXPECT_EQ(measured(object_item("x", boxed(50, 3, std::nullopt))).baseline, px(0));
  EXPECT_EQ(measured(object_item("x", boxed(50, 20, 12.0f))).baseline, px(12));

  // Unusable elements show the fallback text.
  for (const auto& renderer :
       {ObjectRenderer(boxed(50, 20, 25.0f)), ObjectRenderer(boxed(0, 20, {})),
        ObjectRenderer(boxed(50, 20, -1.0f)), ObjectRenderer([](const auto&, Window&, App&) {
          return std::unique_ptr<inline_element::InlineElement>();
        })}) {
    const auto fallback = measured(object_item("x", renderer));
    EXPECT_FALSE(fallback.element);
    EXPECT_EQ(fallback.height, plain.height);
  }

  // A fallback wider than the line shrinks to it, its height and baseline alike; an element
  // of the same width does not.
  const auto wide = measured(object_item("a fallback text wider than the line"));
  const auto shrunk = measured(object_item("a fallback text wider than the line"), px(100));
  EXPECT_NEAR(shrunk.width.value, 100.0f, 0.01);
  const float k = 100.0f / wide.width.value;
  EXPECT_NEAR(shrunk.height.value, wide.height.value * k, 0.01);
  EXPECT_NEAR(shrunk.baseline.value, wide.baseline.value * k, 0.01);
  EXPECT_NEAR(shrunk.font_size.value, 16.0f * k, 0.01);
  EXPECT_EQ(measured(object_item("x", boxed(300, 20, {})), px(100)).width, px(300));
}

} // namespace inline_flow_layout_test
