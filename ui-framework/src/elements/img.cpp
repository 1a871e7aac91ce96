/*
 * Finds, loads and draws images. At layout, resolve_image either returns a picture at once or
 * starts one background load per key and returns null; when the load ends, the result goes into an
 * app-wide cache and the windows are refreshed, so the next layout finds it. Failures are cached
 * as well and not retried. Data URLs, files and asset bytes all end in decode_image, with byte
 * limits on URL bodies and files. Paint then fits the picture into its box.
 */
#include "uifw/elements/img.h"

#include "uifw/assets.h"
#include "uifw/executor.h"
#include "uifw/platform.h"
#include "uifw/renderer.h"
#include "uifw/window.h"

#include "keel/number.h"
#include "keel/text.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace uifw {

namespace {

constexpr size_t kMaxLoadedDataUrlBytes = 10 * 1024 * 1024;
constexpr size_t kMaxImageFileBytes = 64 * 1024 * 1024;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view trim_blank(std::string_view s) {
  while (!s.empty() && is_blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back()))
    s.remove_suffix(1);
  return s;
}

using keel::number::base64_digit;
using keel::number::hex_digit;
using keel::text::ascii_lower;

// Percent-decoding; a "%" not followed by two hex digits stays as it is. Nothing once the
// result would pass `limit`.
std::optional<std::string> percent_decode(std::string_view s, size_t limit) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    int hi = -1, lo = -1;
    // "%4" at the end stays as text, since two characters must follow, while "%41" becomes 4 * 16
    // + 1 = 65, an A. hi and lo are set inside the condition, so they are valid only when all of
    // it holds.
    if (s[i] == '%' && i + 2 < s.size() && (hi = hex_digit(s[i + 1])) >= 0 &&
        (lo = hex_digit(s[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
    if (out.size() > limit)
      return std::nullopt;
  }
  return out;
}

// Forgiving base64: white space removed, up to two "=" of padding when the length allows.
std::optional<std::string> base64_decode(std::string data, size_t limit) {
  std::erase_if(data, is_blank);
  if (data.size() % 4 == 0 && !data.empty() && data.back() == '=') {
    data.pop_back();
    if (!data.empty() && data.back() == '=')
      data.pop_back();
  }
  // One character over a group of four carries just 6 bits, too few for a byte. The length
  // estimate refuses oversized input before any decoding; it ignores a partial group, so the exact
  // size is checked again at the end.
  if (data.size() % 4 == 1 || data.size() / 4 * 3 > limit)
    return std::nullopt;
  std::string out;
  out.reserve(data.size() / 4 * 3 + 2);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : data) {
    const int v = base64_digit(c);
    if (v < 0)
      return std::nullopt;
    // Only the lowest `bits` bits are still pending; older ones shift out of the top. "TQ" is 19
    // and 16: 19 * 64 + 16 = 1232, and 1232 >> 4 = 77, an M, with 4 bits left over and dropped.
    buffer = buffer << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  if (out.size() > limit)
    return std::nullopt;
  return out;
}

bool is_known_image_type(std::string_view mime) {
  return mime == "image/png" || mime == "image/jpeg" || mime == "image/webp";
}

// ---- the loader

struct ImageCache {
  // Three states: not done while loading, done with an image, done without one after a failure.
  struct Entry {
    bool done = false;
    std::shared_ptr<const RenderImage> image;
  };
  std::unordered_map<std::string, Entry> entries;
  // Locations in the order their loads began, one for each cache key loaded; missing assets are
  // not listed.
  std::vector<std::string> started;
};

// What a source loads from, with what reads it off the UI thread: the bytes of an asset
// (read here, through the application's cached assets), or a URL or a path read there.
struct LoadJob {
  std::string location;
  bool is_url = false;
  std::shared_ptr<const std::string> bytes;
  uint32_t max_side = 0;
};

std::shared_ptr<const RenderImage> read_image_file(const std::string& path, uint32_t max_side) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return nullptr;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size < 0 || static_cast<size_t>(size) > kMaxImageFileBytes)
    return nullptr;
  in.seekg(0);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), size))
    return nullptr;
  return decode_image(bytes, nullptr, max_side);
}

// Runs on the background executor and so works from the job alone, without App. Asset bytes come
// first, then plain paths, then URLs by scheme; null means nothing could be loaded.
std::shared_ptr<const RenderImage> run_load(const LoadJob& job) {
  if (job.bytes)
    return decode_image(*job.bytes, nullptr, job.max_side);
  if (!job.is_url)
    return read_image_file(job.location, job.max_side);
  const std::string scheme = ascii_lower(std::string_view(job.location).substr(0, 7));
  if (scheme.starts_with("data:"))
    return data_url_image(job.location, kMaxLoadedDataUrlBytes, job.max_side);
  if (scheme == "file://")
    if (auto path = percent_decode(std::string_view(job.location).substr(7), kMaxImageFileBytes))
      return read_image_file(*path, job.max_side);
  return nullptr;
}

// Whether a URL is one this program loads: `data:` and `file://` only.
bool is_loadable_url(std::string_view url) {
  const std::string scheme = ascii_lower(trim_blank(url).substr(0, 7));
  return scheme.starts_with("data:") || scheme == "file://";
}

// The job is shared, not moved into the background work: a coroutine's parameters are copied
// into its frame, and moving out of such a copy is what g++ 12 gets wrong.
Async<void> load_into_cache(std::shared_ptr<const std::string> key,
                            std::shared_ptr<const LoadJob> job, AsyncApp cx) {
  auto image = co_await cx.background_executor().spawn(
      [job]() -> std::shared_ptr<const RenderImage> { return run_load(*job); });
  cx.update([&](App& app) {
    auto& entry = app.global_mut<ImageCache>().entries[*key];
    entry.done = true;
    entry.image = image;
    // Nothing records which window wanted the image, so each one is refreshed.
    for (const WindowHandle& window : app.windows())
      app.update_window(window, [](Window& w, App&) { w.refresh(); });
  });
}

} // namespace

// Decodes a data URL in steps, each giving null on failure: prefix, first comma, media type,
// percent-decoding, base64 if named, image decoding. max_bytes bounds the body before the image is
// decoded, not the pixels.
std::shared_ptr<const RenderImage> data_url_image(std::string_view url, size_t max_bytes,
                                                  uint32_t max_side) {
  url = trim_blank(url);
  if (url.size() < 5 || ascii_lower(url.substr(0, 5)) != "data:")
    return nullptr;
  url.remove_prefix(5);
  const size_t comma = url.find(',');
  if (comma == std::string_view::npos)
    return nullptr;
  std::string mime = ascii_lower(trim_blank(url.substr(0, comma)));
  // A media type that ends in ";base64" (blanks allowed before the word) has a base64 body.
  bool base64 = false;
  if (mime.ends_with("base64")) {
    // "image/png; base64" leaves "image/png;" after the blanks are dropped, and mime is cut to
    // "image/png".
    std::string_view rest = std::string_view(mime).substr(0, mime.size() - 6);
    while (!rest.empty() && rest.back() == ' ')
      rest.remove_suffix(1);
    if (!rest.empty() && rest.back() == ';') {
      base64 = true;
      mime.resize(rest.size() - 1);
    }
  }
  if (!is_known_image_type(trim_blank(std::string_view(mime).substr(0, mime.find(';')))))
    return nullptr;
  // A base64 body is a third longer than what it stands for, and may hold white space.
  std::optional<std::string> body =
      percent_decode(url.substr(comma + 1), base64 ? 2 * max_bytes : max_bytes);
  if (body && base64)
    body = base64_decode(std::move(*body), max_bytes);
  if (!body)
    return nullptr;
  return decode_image(*body, nullptr, max_side);
}

void drop_image(App& cx, const RenderImage& image) {
  detail::app_renderer(cx).drop_image(image);
}

// The part of the image to draw, in image pixels, for Cover; other fits and empty sizes give an
// empty rectangle. A 200x100 image in a 50x50 box has scale 0.5, shows 100x100 and starts at x =
// 50.
Bounds<float> fit_source(ObjectFit fit, uint32_t width, uint32_t height, Size<Pixels> box) {
  if (fit != ObjectFit::Cover || width == 0 || height == 0 || box.width.value <= 0 ||
      box.height.value <= 0)
    return {};
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // The larger scale covers the box; the image's overflow on the other axis is cut evenly.
  const float scale = std::max(box.width.value / w, box.height.value / h);
  const Size<float> shown{box.width.value / scale, box.height.value / scale};
  return {{(w - shown.width) / 2, (h - shown.height) / 2}, shown};
}

// The part of the box to draw into for Contain; other fits and empty sizes give the whole box. A
// 200x100 image in a 50x50 box has scale 0.25, measures 50x25 and sits 12.5 below the top.
Bounds<Pixels> fit_destination(ObjectFit fit, uint32_t width, uint32_t height, Bounds<Pixels> box) {
  if (fit != ObjectFit::Contain || width == 0 || height == 0 || box.size.width.value <= 0 ||
      box.size.height.value <= 0)
    return box;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // The smaller scale fits the box; the room left on the other axis is shared evenly.
  const float scale = std::min(box.size.width.value / w, box.size.height.value / h);
  const float shown_w = w * scale, shown_h = h * scale;
  return {{px(box.origin.x.value + (box.size.width.value - shown_w) / 2),
           px(box.origin.y.value + (box.size.height.value - shown_h) / 2)},
          {px(shown_w), px(shown_h)}};
}

bool ImageSource::operator==(const ImageSource& other) const {
  return kind == other.kind && location == other.location && image == other.image;
}

// Does not wait for decoding: null may mean still loading, failed or unsupported, and Img shows no
// picture in each case.
std::shared_ptr<const RenderImage> resolve_image(const ImageSource& source, uint32_t max_side,
                                                 Window& window, App& cx) {
  switch (source.kind) {
  case ImageSource::Kind::Image:
    return source.image;
  case ImageSource::Kind::Render:
    return source.render ? source.render(window, cx) : nullptr;
  case ImageSource::Kind::Url:
    // Refused before the cache is touched, so such URLs leave no entry and are not counted as
    // started.
    if (!is_loadable_url(source.location))
      return nullptr;
    break;
  case ImageSource::Kind::Path:
  case ImageSource::Kind::Asset:
    break;
  }
  // max_side is part of the key, because the same location decoded with another limit may be a
  // different image.
  std::string key = std::to_string(static_cast<int>(source.kind)) + ":" + std::to_string(max_side) +
                    ":" + source.location;
  if (const auto* cache = cx.try_global<ImageCache>())
    if (const auto it = cache->entries.find(key); it != cache->entries.end())
      return it->second.image;

  LoadJob job{std::string(trim_blank(source.location)), source.kind == ImageSource::Kind::Url,
              nullptr, max_side};
  if (source.kind == ImageSource::Kind::Asset) {
    job.bytes = load_asset(cx, source.location);
    if (!job.bytes) {
      // A missing asset is recorded as done, so later calls stop at the cache lookup.
      cx.global_mut<ImageCache>().entries[key].done = true;
      return nullptr;
    }
  }
  auto& cache = cx.global_mut<ImageCache>();
  // The entry goes in before the load starts: the next call finds it unfinished and returns null
  // instead of loading again. It also has to come before key is moved into the task below.
  cache.entries.emplace(key, ImageCache::Entry{});
  cache.started.push_back(source.location);
  cx.spawn([key = std::make_shared<const std::string>(std::move(key)),
            job = std::make_shared<const LoadJob>(std::move(job))](AsyncApp acx) {
      return load_into_cache(key, job, acx);
    }).detach();
  return nullptr;
}

std::vector<std::string> image_loads_started(const App& cx) {
  const auto* cache = cx.try_global<ImageCache>();
  return cache ? cache->started : std::vector<std::string>{};
}

std::pair<LayoutId, Img::RequestLayoutState> Img::request_layout(const GlobalElementId*,
                                                                 Window& window, App& cx) {
  Style style = Style::refined(style_);
  std::shared_ptr<const RenderImage> image = resolve_image(source_, max_side_, window, cx);
  if (image) {
    // The image's own size where the style leaves a side open.
    if (style.size.width.is_auto && style.size.height.is_auto) {
      style.size.width = uifw::px(static_cast<float>(image->width));
      style.size.height = uifw::px(static_cast<float>(image->height));
    } else if ((style.size.width.is_auto || style.size.height.is_auto) && image->height > 0) {
      // With one side given, the ratio lets layout derive the other: 200x100 gives 2, so a width
      // of 50 means a height of 25.
      style.aspect_ratio = static_cast<float>(image->width) / static_cast<float>(image->height);
    }
  } else {
    // Nothing to show yet: the open sides measure 0.
    if (style.size.width.is_auto)
      style.size.width = uifw::px(0.0f);
    if (style.size.height.is_auto)
      style.size.height = uifw::px(0.0f);
  }
  LayoutId id = window.request_layout(style, {});
  return {id, {std::move(style), std::move(image)}};
}

void Img::paint(const GlobalElementId*, Bounds<Pixels> bounds, RequestLayoutState& state, NoState&,
                Window& window, App&) {
  const Style& style = state.style;
  if (style.display == Display::None || style.visibility == Visibility::Hidden)
    return;
  auto to_px = [&](AbsoluteLength l) { return l.to_pixels(window.rem_size()); };
  Corners<Pixels> radii{to_px(style.corner_radii.top_left), to_px(style.corner_radii.top_right),
                        to_px(style.corner_radii.bottom_right),
                        to_px(style.corner_radii.bottom_left)};
  window.with_element_opacity(style.opacity, [&] {
    // The style's box goes first, so that the image lies over its background.
    window.paint_box(style, bounds);
    if (state.image)
      window.paint_image(fit_destination(fit_, state.image->width, state.image->height, bounds),
                         radii, state.image,
                         fit_source(fit_, state.image->width, state.image->height, bounds.size));
  });
}

} // namespace uifw
