// Small text helpers shared by every module: lossy UTF-8 decoding and Unicode-aware trimming.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keel::text {

// The bytes as valid UTF-8: every invalid sequence becomes U+FFFD (one per maximal bad
// subpart, as the Unicode recommendation and most decoders do).
std::string utf8_lossy(std::string_view bytes);

// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// True for the code points Unicode calls White_Space.
bool is_unicode_space(char32_t c);

// Trims Unicode white space from both ends (the text must be valid UTF-8).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// The first `n` characters (Unicode scalar values) of UTF-8 text; all of it when shorter.
std::string_view first_chars(std::string_view s, size_t n);

// The number of characters (Unicode scalar values) of UTF-8 text.
size_t char_count(std::string_view s);

// Splits at "\n", dropping one "\r" before each break; a final break adds no empty line.
std::vector<std::string_view> lines(std::string_view s);

// The code point that starts at byte i (valid UTF-8), and its length in bytes.
char32_t decode_at(std::string_view s, size_t i, size_t* len);

// Appends the UTF-8 encoding of c.
void append_utf8(std::string& out, char32_t c);

// Only the ASCII letters A-Z lowered; every other byte kept.
std::string ascii_lower(std::string_view s);

// Full Unicode lower case (ICU's root-locale mapping) of UTF-8 text; invalid bytes are
// replaced first. ASCII text is mapped here; other text loads ICU on first use, so processes
// that never meet it do not pay for the library. Without ICU only ASCII letters are lowered.
std::string to_lower(std::string_view s);

// Unicode's Lowercase and Uppercase properties of one code point (ICU, loaded as above; ASCII
// answered here). Without ICU only ASCII letters count.
bool is_lowercase(char32_t c);
bool is_uppercase(char32_t c);

} // namespace keel::text
