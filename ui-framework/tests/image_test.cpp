// Images named by a source: loaded in the background, measured 0 until they are there, never
// fetched from the network.
#include "uifw/elements/div.h"
#include "uifw/elements/img.h"
#include "uifw/test_app.h"
#include "uifw/window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

// Named, not anonymous: the test binary compiles its files in batches.
namespace image_test {

using namespace uifw;

// A 30 x 20 red PNG.
constexpr const char* kRedPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAB4AAAAUCAIAAAAVyRqTAAAAH0lEQVR4nGO4o6FBI8QwavSo"
    "0aNGjxo9avSo0UPRaACjR78/R9/F8gAAAABJRU5ErkJggg==";

// The same PNG's bytes.
constexpr char kRedPngBytes[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x1e\x00\x00"
    "\x00\x14\x08\x02\x00\x00\x00\x15\xc9\x1a\x93\x00\x00\x00\x1f\x49\x44\x41\x54\x78\x9c\x63"
    "\xb8\xa3\xa1\x41\x23\xc4\x30\x6a\xf4\xa8\xd1\xa3\x46\x8f\x1a\x3d\x6a\xf4\xa8\xd1\x43\xd1"
    "\x68\x00\xa3\x47\xbf\x3f\x47\xdf\xc5\xf2\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// The window's root view. It calls build afresh for each render because a render gives its element
// away, so build must be callable many times and return an equal tree each time.
struct Panel {
  std::function<AnyElement()> build;
  AnyElement render(Window&, Context<Panel>&) { return build(); }
};

// The order of the members matters: window is opened through t.app(), so t has to be constructed
// first. The callback that creates the root view moves build into the Panel, so it can serve one
// call only.
struct Harness {
  TestApp t;
  WindowHandle window;
  explicit Harness(std::function<AnyElement()> build)
      : window(
            t.app().open_window(WindowOptions{{px(300), px(200)}, "images"}, [&](Window&, App& cx) {
              return cx.new_entity<Panel>(Panel{std::move(build)});
            })) {}
  void draw() {
    window.update(t, [](Window& w, App& cx) { w.draw(cx); });
  }
  // Reads the bounds the element got in the last drawn frame, so draw() comes first. A missing
  // element also returns 0 x 0, the same size as an image that has not loaded; the expectation
  // tells the two apart.
  Size<Pixels> size_of(const char* id) {
    std::optional<Bounds<Pixels>> b;
    window.update(t, [&](Window& w, App&) { b = w.element_bounds_by_id(ElementId(id)); });
    EXPECT_TRUE(b.has_value());
    return b ? b->size : Size<Pixels>{};
  }
};

// items_start keeps the row from stretching its child to the window's height, so the bounds of
// "image" are those of the img inside it.
AnyElement holder(ImageSource source) {
  return div().flex().items_start().child(div().id("image").flex().child(img(std::move(source))));
}

TEST(Image, ADataUrlMeasuresNothingUntilItsBackgroundLoadEndsThenItsOwnSize) {
  Harness h([] { return holder(ImageSource::url(kRedPng)); });
  h.draw();
  EXPECT_EQ(h.size_of("image"), (Size<Pixels>{px(0), px(0)}));
  h.t.run_until_parked(); // the decode, then the redraw it asks for
  h.draw();
  EXPECT_EQ(h.size_of("image"), (Size<Pixels>{px(30), px(20)}));
  // Loaded once, kept for every later frame and element of the same source.
  h.draw();
  EXPECT_EQ(image_loads_started(h.t.app()).size(), 1u);
}

TEST(Image, RemoteUrlsAreNeverFetchedAndBrokenSourcesStayEmpty) {
  const std::string missing = ::testing::TempDir() + "/no-such-image.png";
  // Three remote URLs, a data URL with malformed base64 and a path to a file that does not exist.
  for (const ImageSource& source :
       {ImageSource::url("https://example.com/a.png"), ImageSource::url("http://example.com/b.png"),
        ImageSource::url("ftp://example.com/c.png"), ImageSource::url("data:image/png;base64,!!"),
        ImageSource::path(missing)}) {
    Harness h([source] { return holder(source); });
    h.draw();
    h.t.run_until_parked();
    h.draw();
    EXPECT_EQ(h.size_of("image"), (Size<Pixels>{px(0), px(0)})) << source.location;
    const auto started = image_loads_started(h.t.app());
    // The prefix "http" covers https too. The malformed data URL and the missing file are left out
    // because only their empty result is checked, not whether a load began.
    if (source.location.starts_with("http") || source.location.starts_with("ftp")) {
      EXPECT_TRUE(started.empty()) << source.location;
    }
  }
}

TEST(Image, FilesLoadByPathAndFileUrlAndASetWidthKeepsTheAspectRatio) {
  // The PNG of the data URL, written to a file.
  const std::string path = ::testing::TempDir() + "/red-30x20.png";
  {
    // Stops the test early if the PNG does not decode to its known width, before a file takes
    // part.
    auto image = data_url_image(kRedPng, 1 << 20, 0);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 30u);
  }
  // The length is given explicitly because the bytes contain zeros, and the 1 taken off is the
  // literal's terminating zero. The stream is a temporary, so the file is flushed and closed at
  // the end of this statement, before the loop loads it.
  std::ofstream(path, std::ios::binary) << std::string_view(kRedPngBytes, sizeof kRedPngBytes - 1);
  for (const ImageSource& source : {ImageSource::path(path), ImageSource::url("file://" + path)}) {
    Harness h([source] {
      return div().flex().items_start().child(
          div().id("image").flex().child(img(source).w(px(60))));
    });
    h.draw();
    h.t.run_until_parked();
    h.draw();
    // 60 is twice the image's own width of 30, so its height of 20 becomes 40.
    EXPECT_EQ(h.size_of("image"), (Size<Pixels>{px(60), px(40)})) << source.location;
  }
  std::remove(path.c_str());
}

} // namespace image_test
