/*
 * Finds the text for a key in the current locale from packed tables that are unpacked once, on
 * first use. A lookup goes from the full locale name through its shorter prefixes to "en", and
 * translate() finally falls back to the key itself. The current locale is a shared string behind
 * an atomic pointer, so it can be replaced while other threads translate.
 */
#include "plume_component/i18n.h"

#include "plume_base/utf8.h"
#include "translation_data.h"

#include <spdlog/spdlog.h>

#include <array>
#include <atomic>
#include <charconv>
#include <memory>
#include <utility>
#include <vector>

namespace plume_component {

namespace {

// The order tables are unpacked in; "en" is the last fallback of every lookup.
constexpr std::array<std::string_view, 6> kLocales = {"en", "it", "zh-CN", "zh-HK", "zh-TW", "ja"};

constexpr std::string_view kMalformed = "malformed translation table";

// Reads the decimal number that runs from `pos` up to `end_mark`, moving `pos` past the mark.
std::optional<size_t> read_length(std::string_view packed, size_t& pos, char end_mark) {
  size_t mark = packed.find(end_mark, pos);
  // A mark right at `pos` means there are no digits, which is refused rather than read as zero.
  if (mark == std::string_view::npos || mark == pos)
    return std::nullopt;
  size_t value = 0;
  auto [end, error] = std::from_chars(packed.data() + pos, packed.data() + mark, value);
  // Stopping short of the mark catches "12x", and the error code catches a number too large for
  // size_t.
  if (error != std::errc() || end != packed.data() + mark)
    return std::nullopt;
  pos = mark + 1;
  return value;
}

// Takes `length` bytes of whole characters at `pos`.
std::optional<std::string_view> read_text(std::string_view packed, size_t& pos, size_t length) {
  // `pos` never exceeds the size, so the subtraction cannot wrap, whereas `pos + length` could
  // with a huge length.
  if (length > packed.size() - pos)
    return std::nullopt;
  std::string_view text = packed.substr(pos, length);
  // A length that cuts a multi-byte character in two fails here.
  if (!plume_base::utf8::is_valid(text))
    return std::nullopt;
  pos += length;
  return text;
}

using TableSet = std::vector<std::pair<std::string_view, i18n::TranslationTable>>;

const TableSet& tables() {
  static const TableSet set = [] {
    TableSet built;
    for (std::string_view locale : kLocales) {
      std::optional<std::string_view> packed = i18n::packed_table(locale);
      if (!packed)
        continue;
      keel::Result<i18n::TranslationTable> table = i18n::unpack_table(*packed);
      if (!table) {
        // A bad built-in table costs its locale, never a read past its end: lookups fall back.
        spdlog::error("plume_component::i18n: {}: {}", locale, table.error().to_string());
        continue;
      }
      built.emplace_back(locale, std::move(table).value());
    }
    return built;
  }();
  return set;
}

// The name must match exactly; shortening it is left to try_translate().
std::optional<std::string_view> lookup(std::string_view locale, std::string_view key) {
  for (const auto& [name, table] : tables()) {
    if (name != locale)
      continue;
    auto it = table.find(key);
    if (it == table.end())
      return std::nullopt;
    return it->second;
  }
  return std::nullopt;
}

std::atomic<std::shared_ptr<const std::string>>& locale_cell() {
  static std::atomic<std::shared_ptr<const std::string>> cell{
      std::make_shared<const std::string>("en")};
  return cell;
}

} // namespace

namespace i18n {

// The format is a count, then lengths and texts. In "1;2,3;hiYES" the count is 1, the lengths 2
// and 3 leave `pos` at 6, "hi" moves it to 8 and "YES" to 11, the full size.
keel::Result<TranslationTable> unpack_table(std::string_view packed) {
  size_t pos = 0;
  std::optional<size_t> count = read_length(packed, pos, ';');
  if (!count)
    return keel::Error(std::string(kMalformed));
  TranslationTable table;
  // Every entry takes at least four bytes ("0,0;"): a count beyond that is a lie.
  table.reserve(std::min(*count, packed.size() / 4));
  for (size_t i = 0; i < *count; ++i) {
    std::optional<size_t> key_length = read_length(packed, pos, ',');
    // Each read runs only if the one before succeeded, so the single test of `text` covers all
    // four.
    std::optional<size_t> text_length = key_length ? read_length(packed, pos, ';') : std::nullopt;
    std::optional<std::string_view> key =
        text_length ? read_text(packed, pos, *key_length) : std::nullopt;
    std::optional<std::string_view> text =
        key ? read_text(packed, pos, *text_length) : std::nullopt;
    if (!text)
      return keel::Error(std::string(kMalformed));
    // A repeated key keeps its last text.
    table.insert_or_assign(*key, *text);
  }
  // Leftover bytes mean the count and the data disagree, so the whole table is refused.
  if (pos != packed.size())
    return keel::Error(std::string(kMalformed));
  return table;
}

std::optional<std::string_view> packed_table(std::string_view locale) {
  return data::find(locale);
}

} // namespace i18n

std::optional<std::string_view> try_translate(std::string_view locale, std::string_view key) {
  if (auto text = lookup(locale, key))
    return text;
  for (size_t dash = locale.rfind('-'); dash != std::string_view::npos; dash = locale.rfind('-')) {
    locale = locale.substr(0, dash);
    // A lone "x" subtag goes with what followed it: "en-x-foo" becomes "en-x", then "en".
    if (locale.ends_with("-x"))
      locale.remove_suffix(2);
    if (auto text = lookup(locale, key))
      return text;
  }
  return lookup("en", key);
}

std::string_view translate(std::string_view key) {
  std::shared_ptr<const std::string> locale = locale_cell().load();
  // Without a translation the result is the caller's own view, valid no longer than the key's
  // bytes.
  return try_translate(*locale, key).value_or(key);
}

// The name is not checked; one without a table ends up at "en". A reader that loaded the old
// string keeps it alive through its own pointer.
void set_locale(std::string_view locale) {
  locale_cell().store(std::make_shared<const std::string>(locale));
}

std::string current_locale() {
  return *locale_cell().load();
}

} // namespace plume_component
