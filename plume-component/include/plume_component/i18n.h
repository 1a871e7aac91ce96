// The kit's own interface texts (placeholders, menu item labels, calendar names) in the locales
// it carries, looked up by dotted key ("Input.Copy"). The tables are built into the program and
// unpacked once, on the first lookup; the current locale is process-wide and read anew at every
// lookup, so a change shows at the next frame.
#pragma once

#include "keel/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace plume_component {

// The text of `key` in `locale`, else in its parents ("zh-Hant-TW", "zh-Hant", "zh"; a private
// "-x" tail is dropped with its subtag), else in "en"; none when no table has the key.
std::optional<std::string_view> try_translate(std::string_view locale, std::string_view key);

// The text of `key` in the current locale, or the key itself when no table has it.
std::string_view translate(std::string_view key);

// The process-wide locale of the kit's texts; "en" until set. Safe from any thread.
void set_locale(std::string_view locale);
std::string current_locale();

namespace i18n {

// One locale's texts by key; the views point into the packed table.
using TranslationTable = std::unordered_map<std::string_view, std::string_view>;

// Reads a packed table: "<count>;" then per entry "<key bytes>,<text bytes>;<key><text>".
// A table whose digits, lengths or count disagree with its bytes, that cuts a character or that
// carries bytes past its last entry is refused with the error "malformed translation table".
keel::Result<TranslationTable> unpack_table(std::string_view packed);

// The packed table built into the program for `locale`; none for a locale the kit lacks.
std::optional<std::string_view> packed_table(std::string_view locale);

} // namespace i18n

} // namespace plume_component
