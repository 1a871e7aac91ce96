/*
 * Maps content types to their token text and back through one table indexed by the enum's numeric
 * value, and writes the focused field's token to the window. The writer gets its text from the
 * same table, so all lookups agree as long as the table and the enum do.
 */
#include "plume_component/input/content_type.h"

#include "plume_base/input/content_type.h"

#include <string>

namespace plume_component::input::content_type {

// Entry order must follow TextContentType, since both lookups cast between index and enum value:
// index 4 is "family-name" in either direction. Leaving an entry out would still compile and give
// the last kinds an empty or wrong token.
const std::array<std::string_view, kContentTypeCount> kContentTypeTokens = {
    "name",
    "honorific-prefix",
    "given-name",
    "additional-name",
    "family-name",
    "honorific-suffix",
    "nickname",
    "organization-title",
    "organization",
    "location",
    "street-address",
    "address-line1",
    "address-line2",
    "address-level2",
    "address-level1",
    "address-level1+2",
    "address-level3",
    "country-name",
    "postal-code",
    "tel",
    "email",
    "url",
    "cc-number",
    "cc-name",
    "cc-given-name",
    "cc-additional-name",
    "cc-family-name",
    "cc-csc",
    "cc-exp",
    "cc-exp-month",
    "cc-exp-year",
    "cc-type",
    "username",
    "password",
    "new-password",
    "one-time-code",
    "shipment-tracking-number",
    "flight-number",
    "date-time",
    "bday",
    "bday-day",
    "bday-month",
    "bday-year",
};

std::string_view token(TextContentType kind) {
  return kContentTypeTokens[size_t(kind)];
}

std::optional<TextContentType> from_token(std::string_view t) {
  for (size_t i = 0; i < kContentTypeCount; ++i)
    if (kContentTypeTokens[i] == t)
      return TextContentType(i);
  return std::nullopt;
}

// An absent kind compares unequal to both values, so it does not count as secret.
bool is_secret(std::optional<TextContentType> kind) {
  return kind == TextContentType::Password || kind == TextContentType::NewPassword;
}

void sync_native_content_type(uifw::Window& window, uifw::App& cx,
                              std::optional<TextContentType> kind, bool apply) {
  namespace base = plume_base::input::content_type;
  // Without apply the window keeps the type it has. With apply and no kind, wanted stays empty and
  // replaces whatever type was set before.
  if (!apply)
    return;
  std::optional<std::string> wanted;
  if (kind)
    wanted.emplace(token(*kind));
  // Every frame of the focused field comes here: only a change is written.
  if (base::text_content_type(window, cx) != wanted)
    base::set_text_content_type(window, cx, std::move(wanted));
}

} // namespace plume_component::input::content_type
