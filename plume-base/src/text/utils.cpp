#include "plume_base/text/utils.h"

#include "plume_base/text/format/html5minify.h"

#include "keel/number.h"
#include "keel/text.h"
#include "uifw/elements/img.h"

#include <algorithm>
#include <optional>
#include <string>

namespace plume_base::text::utils {
namespace {

using format::html5minify::is_ascii_whitespace;
using keel::number::base64_digit;
using keel::number::hex_digit;
using keel::text::ascii_lower;

std::string_view trim_ascii(std::string_view s, bool (*strip)(char)) {
  while (!s.empty() && strip(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && strip(s.back()))
    s.remove_suffix(1);
  return s;
}

// Percent-decoding; a "%" not followed by two hex digits stays as it is. Nothing once the
// result would pass `limit`.
std::optional<std::string> percent_decode(std::string_view s, size_t limit) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    int hi = -1, lo = -1;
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
std::optional<std::string> base64_decode(std::string data) {
  std::erase_if(data, is_ascii_whitespace);
  if (data.size() % 4 == 0 && !data.empty() && data.back() == '=') {
    data.pop_back();
    if (!data.empty() && data.back() == '=')
      data.pop_back();
  }
  if (data.size() % 4 == 1 || data.size() / 4 * 3 > kMaxDataUrlBytes)
    return std::nullopt;
  std::string out;
  out.reserve(data.size() / 4 * 3 + 2);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : data) {
    int v = base64_digit(c);
    if (v < 0)
      return std::nullopt;
    buffer = buffer << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  if (out.size() > kMaxDataUrlBytes)
    return std::nullopt;
  return out;
}

bool is_known_image_type(const std::string& mime) {
  return mime == "image/png" || mime == "image/jpeg" || mime == "image/webp";
}

} // namespace

std::shared_ptr<const uifw::RenderImage> data_url_image(std::string_view url) {
  url = trim_ascii(url, [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
  if (url.size() < 5 || ascii_lower(url.substr(0, 5)) != "data:")
    return nullptr;
  url.remove_prefix(5);
  size_t comma = url.find(',');
  if (comma == std::string_view::npos)
    return nullptr;
  std::string mime(trim_ascii(url.substr(0, comma), is_ascii_whitespace));
  mime = ascii_lower(mime);
  // A media type that ends in ";base64" (blanks allowed before the word) has a base64 body.
  bool base64 = false;
  if (mime.ends_with("base64")) {
    std::string_view rest = std::string_view(mime).substr(0, mime.size() - 6);
    while (!rest.empty() && rest.back() == ' ')
      rest.remove_suffix(1);
    if (!rest.empty() && rest.back() == ';') {
      base64 = true;
      mime.resize(rest.size() - 1);
    }
  }
  std::string essence = mime.substr(0, mime.find(';'));
  if (!is_known_image_type(std::string(trim_ascii(essence, is_ascii_whitespace))))
    return nullptr;
  // A base64 body is a third longer than what it stands for, and may hold white space.
  std::optional<std::string> body =
      percent_decode(url.substr(comma + 1), base64 ? 2 * kMaxDataUrlBytes : kMaxDataUrlBytes);
  if (body && base64)
    body = base64_decode(std::move(*body));
  if (!body)
    return nullptr;
  return uifw::decode_image(*body, nullptr, kMaxDataUrlImageSide);
}

std::string list_item_prefix(size_t ordinal, std::optional<uint32_t> start, bool ordered,
                             size_t depth) {
  if (!ordered) {
    static constexpr const char* kBullets[] = {"•", "◦", "▪", "‣", "⁃"};
    return std::string(kBullets[std::min<size_t>(depth, 4)]) + " ";
  }
  constexpr uint64_t kMax = UINT32_MAX;
  const uint64_t number =
      std::min<uint64_t>(start ? uint64_t{*start} + ordinal : uint64_t{ordinal} + 1, kMax);
  if (depth == 0 || start == 0u)
    return std::to_string(number) + ". ";
  const size_t index = number == 0 ? 0 : (number - 1) % 26;
  const char letter = static_cast<char>((depth == 1 ? 'A' : 'a') + index);
  return std::string(1, letter) + ". ";
}

} // namespace plume_base::text::utils
