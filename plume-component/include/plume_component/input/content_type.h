// What kind of data a text field holds (a name, an e-mail address, a password, a one-time code,
// ...), in the 43 kinds of the web's autofill field names, and how the focused field tells its
// window: the window's content type is what the input method hears about the field.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_component::input::content_type {

enum class TextContentType : uint8_t {
  Name,
  HonorificPrefix,
  GivenName,
  AdditionalName,
  FamilyName,
  HonorificSuffix,
  Nickname,
  OrganizationTitle,
  Organization,
  Location,
  StreetAddress,
  AddressLine1,
  AddressLine2,
  AddressLevel2,
  AddressLevel1,
  AddressLevel1And2,
  AddressLevel3,
  CountryName,
  PostalCode,
  Tel,
  Email,
  Url,
  CcNumber,
  CcName,
  CcGivenName,
  CcAdditionalName,
  CcFamilyName,
  CcCsc,
  CcExp,
  CcExpMonth,
  CcExpYear,
  CcType,
  Username,
  Password,
  NewPassword,
  OneTimeCode,
  ShipmentTrackingNumber,
  FlightNumber,
  DateTime,
  Bday,
  BdayDay,
  BdayMonth,
  BdayYear,
};
// The name the Input component gives the same kinds.
using ContentType = TextContentType;

inline constexpr size_t kContentTypeCount = 43;

// Every kind's token, by the kind's value: "name", "honorific-prefix", ..., "bday-year".
extern const std::array<std::string_view, kContentTypeCount> kContentTypeTokens;

std::string_view token(TextContentType kind);
// The kind of a token; none for a text that is no kind's token.
std::optional<TextContentType> from_token(std::string_view token);
// "password" and "new-password": a field whose text is never shown to anyone else.
bool is_secret(std::optional<TextContentType> kind);

// With `apply`, names the window's text content type by the kind's token, or clears it for no
// kind; without, leaves it as it was.
void sync_native_content_type(uifw::Window& window, uifw::App& cx,
                              std::optional<TextContentType> kind, bool apply);

} // namespace plume_component::input::content_type
