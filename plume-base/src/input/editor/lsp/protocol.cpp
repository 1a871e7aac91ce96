/*
 * Converts the language server protocol's types to and from JSON. read parses text and hands it to
 * the from_json functions, which throw on a missing key, a wrong type or a number out of range;
 * read turns those exceptions into a keel::Error. write runs the to_json functions and returns
 * compact text. The JSON library finds each pair by the type's namespace, and nested types are
 * converted through their own pairs. Small helpers hold the shared rules for optional members,
 * opaque values and enumerations.
 */
#include "plume_base/input/lsp/protocol.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "keel/json.h"

namespace plume_base::input::lsp::protocol {
namespace {
// The protocol's uinteger: a whole number in 0..2^32-1 (the JSON library would wrap a negative
// one silently).
uint32_t uinteger(const Json& j, const char* what) {
  // The library stores a non-negative whole number parsed from text as unsigned, so -1 and 1.5
  // fail the first test. 4294967296 passes it and fails the second. The type test must come first,
  // since get would convert a negative number without complaint.
  if (!j.is_number_unsigned() || j.get<uint64_t>() > std::numeric_limits<uint32_t>::max())
    throw nlohmann::json::out_of_range::create(
        406, std::string(what) + " is not a whole number in 0..4294967295", &j);
  return static_cast<uint32_t>(j.get<uint64_t>());
}
} // namespace
} // namespace plume_base::input::lsp::protocol

namespace plume_base::input::rope_ext {

// This pair stands in rope_ext because the JSON library looks for it in the namespace of Position.
// It borrows uinteger from the protocol namespace, which is why that helper is defined above it.
void to_json(lsp::protocol::Json& j, const Position& v) {
  j = lsp::protocol::Json{{"line", v.line}, {"character", v.character}};
}
void from_json(const lsp::protocol::Json& j, Position& v) {
  v.line = lsp::protocol::uinteger(j.at("line"), "line");
  v.character = lsp::protocol::uinteger(j.at("character"), "character");
}

} // namespace plume_base::input::rope_ext

namespace plume_base::input::lsp::protocol {

namespace {

// An empty optional leaves its key out altogether instead of writing null. `j` must already be an
// object or null for the key to be added.
template <class T> void put(Json& j, const char* key, const std::optional<T>& v) {
  if (v)
    j[key] = *v;
}
// A missing key and an explicit null both mean empty. The reset matters when `v` is reused, as an
// old value would otherwise survive. A value of the wrong type throws.
template <class T> void take(const Json& j, const char* key, std::optional<T>& v) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null())
    v.reset();
  else
    v = it->get<T>();
}

// Opaque values: kept as compact text, written back as the JSON they were.
void put_raw(Json& j, const char* key, const std::optional<std::string>& text) {
  if (!text)
    return;
  // Text that does not parse is written as a JSON string, so nothing is lost: {"id":7} goes out as
  // an object, while the bare word abc goes out as "abc".
  auto parsed = keel::json::parse(*text);
  j[key] = parsed ? std::move(*parsed) : Json(*text);
}
// Unlike take, this keeps an explicit null as a value, so put_raw can send it back just as it
// came. Only a missing key gives an empty optional.
void take_raw(const Json& j, const char* key, std::optional<std::string>& text) {
  auto it = j.find(key);
  if (it == j.end())
    text.reset();
  else
    text = keel::json::compact(*it);
}

// An enumeration stored as the protocol's number; a number outside `lo..hi` is refused.
template <class E> E enum_from(const Json& j, int lo, int hi, const char* what) {
  // Both bounds are inclusive and must match the enumerators of E, whose values are the protocol's
  // own numbers. The cast checks nothing itself, so adding an enumerator means widening the bounds
  // at the call.
  const int n = j.get<int>();
  if (n < lo || n > hi)
    throw nlohmann::json::out_of_range::create(406, std::string("unknown ") + what, &j);
  return static_cast<E>(n);
}

} // namespace

// The library turns a braced list of pairs that each begin with a string into an object. The other
// writers here rely on the same rule.
void to_json(Json& j, const Range& v) {
  j = Json{{"start", v.start}, {"end", v.end}};
}
// `at` throws when the key is missing, which is how required members are enforced throughout these
// readers.
void from_json(const Json& j, Range& v) {
  j.at("start").get_to(v.start);
  j.at("end").get_to(v.end);
}

void to_json(Json& j, const Location& v) {
  j = Json{{"uri", v.uri}, {"range", v.range}};
}
void from_json(const Json& j, Location& v) {
  j.at("uri").get_to(v.uri);
  j.at("range").get_to(v.range);
}

void to_json(Json& j, const LocationLink& v) {
  // Starting from an empty object discards whatever `j` held and gives put something to add keys
  // to.
  j = Json::object();
  put(j, "originSelectionRange", v.origin_selection_range);
  j["targetUri"] = v.target_uri;
  j["targetRange"] = v.target_range;
  j["targetSelectionRange"] = v.target_selection_range;
}
void from_json(const Json& j, LocationLink& v) {
  // The origin range is optional; when it is absent, handle_hover_definition falls back to the
  // word under the pointer.
  take(j, "originSelectionRange", v.origin_selection_range);
  j.at("targetUri").get_to(v.target_uri);
  j.at("targetRange").get_to(v.target_range);
  j.at("targetSelectionRange").get_to(v.target_selection_range);
}

void to_json(Json& j, const Color& v) {
  j = Json{{"red", v.red}, {"green", v.green}, {"blue", v.blue}, {"alpha", v.alpha}};
}
void from_json(const Json& j, Color& v) {
  j.at("red").get_to(v.red);
  j.at("green").get_to(v.green);
  j.at("blue").get_to(v.blue);
  j.at("alpha").get_to(v.alpha);
}

void to_json(Json& j, const ColorInformation& v) {
  j = Json{{"range", v.range}, {"color", v.color}};
}
void from_json(const Json& j, ColorInformation& v) {
  j.at("range").get_to(v.range);
  j.at("color").get_to(v.color);
}

void to_json(Json& j, const SemanticTokensLegend& v) {
  j = Json{{"tokenTypes", v.token_types}, {"tokenModifiers", v.token_modifiers}};
}
void from_json(const Json& j, SemanticTokensLegend& v) {
  j.at("tokenTypes").get_to(v.token_types);
  j.at("tokenModifiers").get_to(v.token_modifiers);
}

void to_json(Json& j, const SemanticTokens& v) {
  j = Json::object();
  put(j, "resultId", v.result_id);
  j["data"] = v.data;
}
// Checks each number by itself instead of converting the whole array at once, so that a negative
// or oversized one is refused and not wrapped.
void from_json(const Json& j, SemanticTokens& v) {
  take(j, "resultId", v.result_id);
  const Json& data = j.at("data");
  v.data.clear();
  // get_ref throws unless `data` really is an array. A plain loop would also accept an object or a
  // single value.
  v.data.reserve(data.get_ref<const Json::array_t&>().size());
  for (const Json& n : data.get_ref<const Json::array_t&>())
    v.data.push_back(uinteger(n, "a semantic token number"));
}

void to_json(Json& j, const MarkupContent& v) {
  j = Json{{"kind", v.kind == MarkupKind::Markdown ? "markdown" : "plaintext"}, {"value", v.value}};
}
void from_json(const Json& j, MarkupContent& v) {
  const std::string kind = j.at("kind").get<std::string>();
  // Checked before `v` is touched, so an unknown kind is an error and is not taken for plain text.
  if (kind != "markdown" && kind != "plaintext")
    throw nlohmann::json::out_of_range::create(406, "unknown markup kind \"" + kind + "\"", &j);
  v.kind = kind == "markdown" ? MarkupKind::Markdown : MarkupKind::PlainText;
  j.at("value").get_to(v.value);
}

// The protocol allows two forms: a bare string, and an object with a language for a code block.
// The presence of `language` chooses between them.
void to_json(Json& j, const MarkedString& v) {
  if (v.language)
    j = Json{{"language", *v.language}, {"value", v.value}};
  else
    j = v.value;
}
void from_json(const Json& j, MarkedString& v) {
  if (j.is_string()) {
    // Clearing the language marks the bare form, so that to_json writes a string again.
    v.language.reset();
    j.get_to(v.value);
    return;
  }
  v.language = j.at("language").get<std::string>();
  j.at("value").get_to(v.value);
}

void to_json(Json& j, const Hover& v) {
  j = Json::object();
  // The visitor assigns whichever alternative is held, and that type's own to_json gives the
  // shape: an array, an object or a string.
  std::visit([&](const auto& c) { j["contents"] = c; }, v.contents);
  put(j, "range", v.range);
}
void from_json(const Json& j, Hover& v) {
  const Json& c = j.at("contents");
  // The shapes are told apart by structure. An array is a list of marked strings. Both object
  // forms have a `value`, so `kind` decides: {"kind":"markdown","value":"x"} is markup, while
  // {"language":"cpp","value":"x"} is a marked string, as is a bare string.
  if (c.is_array())
    v.contents = c.get<std::vector<MarkedString>>();
  else if (c.is_object() && c.contains("kind"))
    v.contents = c.get<MarkupContent>();
  else
    v.contents = c.get<MarkedString>();
  take(j, "range", v.range);
}

void to_json(Json& j, const CodeDescription& v) {
  j = Json{{"href", v.href}};
}
void from_json(const Json& j, CodeDescription& v) {
  j.at("href").get_to(v.href);
}

void to_json(Json& j, const DiagnosticRelatedInformation& v) {
  j = Json{{"location", v.location}, {"message", v.message}};
}
void from_json(const Json& j, DiagnosticRelatedInformation& v) {
  j.at("location").get_to(v.location);
  j.at("message").get_to(v.message);
}

// Optional members are left out when empty. Enumerations are cast to int so that they go out as
// the protocol's numbers.
void to_json(Json& j, const Diagnostic& v) {
  j = Json::object();
  j["range"] = v.range;
  if (v.severity)
    j["severity"] = static_cast<int>(*v.severity);
  // The code is written as a string or a number, according to the alternative held.
  if (v.code)
    std::visit([&](const auto& c) { j["code"] = c; }, *v.code);
  put(j, "codeDescription", v.code_description);
  put(j, "source", v.source);
  j["message"] = v.message;
  // A list that is present but empty is written as [], which stays distinct from no list at all.
  if (v.tags) {
    Json tags = Json::array();
    for (DiagnosticTag t : *v.tags)
      tags.push_back(static_cast<int>(t));
    j["tags"] = std::move(tags);
  }
  put(j, "relatedInformation", v.related_information);
  put_raw(j, "data", v.data);
}
// Each optional member is reset or overwritten, so a reused Diagnostic keeps nothing from an
// earlier read. If a member throws halfway, `v` is left partly filled; read discards it in that
// case.
void from_json(const Json& j, Diagnostic& v) {
  j.at("range").get_to(v.range);
  v.severity.reset();
  // Severities run from 1 to 4; another number rejects the whole diagnostic.
  if (auto it = j.find("severity"); it != j.end() && !it->is_null())
    v.severity = enum_from<DiagnosticSeverity>(*it, 1, 4, "diagnostic severity");
  v.code.reset();
  if (auto it = j.find("code"); it != j.end() && !it->is_null()) {
    // The type is preserved, so the string "404" and the number 404 stay different and are written
    // back as they came.
    if (it->is_string())
      v.code = it->get<std::string>();
    else
      v.code = it->get<int64_t>();
  }
  take(j, "codeDescription", v.code_description);
  take(j, "source", v.source);
  j.at("message").get_to(v.message);
  v.tags.reset();
  if (auto it = j.find("tags"); it != j.end() && !it->is_null()) {
    // The list is created before the loop so that an empty array is kept as present and empty.
    v.tags.emplace();
    for (const Json& t : it->get_ref<const Json::array_t&>())
      v.tags->push_back(enum_from<DiagnosticTag>(t, 1, 2, "diagnostic tag"));
  }
  take(j, "relatedInformation", v.related_information);
  take_raw(j, "data", v.data);
}

void to_json(Json& j, const TextEdit& v) {
  j = Json{{"range", v.range}, {"newText", v.new_text}};
}
void from_json(const Json& j, TextEdit& v) {
  j.at("range").get_to(v.range);
  j.at("newText").get_to(v.new_text);
}

void to_json(Json& j, const InsertReplaceEdit& v) {
  j = Json{{"newText", v.new_text}, {"insert", v.insert}, {"replace", v.replace}};
}
void from_json(const Json& j, InsertReplaceEdit& v) {
  j.at("newText").get_to(v.new_text);
  j.at("insert").get_to(v.insert);
  j.at("replace").get_to(v.replace);
}

void to_json(Json& j, const WorkspaceEdit& v) {
  // It must start as an object: a default value is null, and an edit without changes would then be
  // written as null instead of {}.
  Json changes = Json::object();
  for (const auto& [uri, edits] : v.changes)
    changes[uri] = edits;
  j = Json{{"changes", std::move(changes)}};
}
void from_json(const Json& j, WorkspaceEdit& v) {
  v.changes.clear();
  // The keys are document addresses, each with its list of edits. A missing or null member leaves
  // the map empty.
  if (auto it = j.find("changes"); it != j.end())
    for (const auto& [uri, edits] : it->items())
      v.changes[uri] = edits.get<std::vector<TextEdit>>();
}

void to_json(Json& j, const Command& v) {
  j = Json{{"title", v.title}, {"command", v.command}};
  // The arguments are opaque to the editor and belong to the server, so they are passed back as
  // the JSON they were.
  put_raw(j, "arguments", v.arguments);
}
void from_json(const Json& j, Command& v) {
  j.at("title").get_to(v.title);
  j.at("command").get_to(v.command);
  take_raw(j, "arguments", v.arguments);
}

void to_json(Json& j, const CodeAction& v) {
  j = Json{{"title", v.title}};
  put(j, "kind", v.kind);
  put(j, "diagnostics", v.diagnostics);
  put(j, "isPreferred", v.is_preferred);
  // The protocol wraps the reason in an object. Here it is flattened to a string whose presence
  // means that the action is disabled.
  if (v.disabled_reason)
    j["disabled"] = Json{{"reason", *v.disabled_reason}};
  put(j, "edit", v.edit);
  put(j, "command", v.command);
  put_raw(j, "data", v.data);
}
void from_json(const Json& j, CodeAction& v) {
  j.at("title").get_to(v.title);
  take(j, "kind", v.kind);
  take(j, "diagnostics", v.diagnostics);
  take(j, "isPreferred", v.is_preferred);
  v.disabled_reason.reset();
  // Once `disabled` is present, `reason` is required, and its absence throws.
  if (auto it = j.find("disabled"); it != j.end() && !it->is_null())
    v.disabled_reason = it->at("reason").get<std::string>();
  take(j, "edit", v.edit);
  take(j, "command", v.command);
  take_raw(j, "data", v.data);
}

// go_to_definition fills these parameters for the host's handler.
void to_json(Json& j, const ShowDocumentParams& v) {
  j = Json{{"uri", v.uri}};
  put(j, "external", v.external);
  put(j, "takeFocus", v.take_focus);
  put(j, "selection", v.selection);
}
void from_json(const Json& j, ShowDocumentParams& v) {
  j.at("uri").get_to(v.uri);
  take(j, "external", v.external);
  take(j, "takeFocus", v.take_focus);
  take(j, "selection", v.selection);
}

void to_json(Json& j, const CompletionContext& v) {
  j = Json{{"triggerKind", static_cast<int>(v.trigger_kind)}};
  put(j, "triggerCharacter", v.trigger_character);
}
void from_json(const Json& j, CompletionContext& v) {
  v.trigger_kind =
      enum_from<CompletionTriggerKind>(j.at("triggerKind"), 1, 3, "completion trigger kind");
  take(j, "triggerCharacter", v.trigger_character);
}

void to_json(Json& j, const CompletionItem& v) {
  j = Json{{"label", v.label}};
  put(j, "kind", v.kind);
  put(j, "detail", v.detail);
  // Documentation goes out as a bare string or as a markup object, depending on the alternative
  // held.
  if (v.documentation)
    std::visit([&](const auto& d) { j["documentation"] = d; }, *v.documentation);
  put(j, "deprecated", v.deprecated);
  put(j, "sortText", v.sort_text);
  put(j, "filterText", v.filter_text);
  put(j, "insertText", v.insert_text);
  if (v.insert_text_format)
    j["insertTextFormat"] = static_cast<int>(*v.insert_text_format);
  // Both kinds of edit share the key textEdit; the reader tells them apart by their members.
  if (v.text_edit)
    std::visit([&](const auto& e) { j["textEdit"] = e; }, *v.text_edit);
  put_raw(j, "data", v.data);
}
void from_json(const Json& j, CompletionItem& v) {
  j.at("label").get_to(v.label);
  take(j, "kind", v.kind);
  take(j, "detail", v.detail);
  v.documentation.reset();
  if (auto it = j.find("documentation"); it != j.end() && !it->is_null()) {
    // A string is kept as a string, and anything else must be a valid markup object or the item is
    // refused.
    if (it->is_string())
      v.documentation = it->get<std::string>();
    else
      v.documentation = it->get<MarkupContent>();
  }
  take(j, "deprecated", v.deprecated);
  take(j, "sortText", v.sort_text);
  take(j, "filterText", v.filter_text);
  take(j, "insertText", v.insert_text);
  v.insert_text_format.reset();
  // Absent means that the server did not say; no default is filled in here.
  if (auto it = j.find("insertTextFormat"); it != j.end() && !it->is_null())
    v.insert_text_format = enum_from<InsertTextFormat>(*it, 1, 2, "insert text format");
  v.text_edit.reset();
  if (auto it = j.find("textEdit"); it != j.end() && !it->is_null()) {
    // Both edit forms have newText, but only the plain one has `range`; the other has `insert` and
    // `replace`. With neither form complete, the conversion throws.
    if (it->contains("range"))
      v.text_edit = it->get<TextEdit>();
    else
      v.text_edit = it->get<InsertReplaceEdit>();
  }
  take_raw(j, "data", v.data);
}

void to_json(Json& j, const CompletionList& v) {
  j = Json{{"isIncomplete", v.is_incomplete}, {"items", v.items}};
}
// Both members are required. A bare array of items is not accepted here; value_of handles that
// form.
void from_json(const Json& j, CompletionList& v) {
  j.at("isIncomplete").get_to(v.is_incomplete);
  j.at("items").get_to(v.items);
}

void to_json(Json& j, const SelectedCompletionInfo& v) {
  j = Json{{"range", v.range}, {"text", v.text}};
}
void from_json(const Json& j, SelectedCompletionInfo& v) {
  j.at("range").get_to(v.range);
  j.at("text").get_to(v.text);
}

void to_json(Json& j, const InlineCompletionContext& v) {
  j = Json{{"triggerKind", static_cast<int>(v.trigger_kind)}};
  put(j, "selectedCompletionInfo", v.selected_completion_info);
}
void from_json(const Json& j, InlineCompletionContext& v) {
  // Inline completion has its own trigger numbers, 1 and 2, apart from the three in
  // CompletionContext.
  v.trigger_kind = enum_from<InlineCompletionTriggerKind>(j.at("triggerKind"), 1, 2,
                                                          "inline completion trigger kind");
  take(j, "selectedCompletionInfo", v.selected_completion_info);
}

// The text is written as a plain string, even if it was read from a snippet object, since the
// reader keeps just the value.
void to_json(Json& j, const InlineCompletionItem& v) {
  j = Json{{"insertText", v.insert_text}};
  put(j, "filterText", v.filter_text);
  put(j, "range", v.range);
  put(j, "command", v.command);
}
void from_json(const Json& j, InlineCompletionItem& v) {
  const Json& text = j.at("insertText");
  // A snippet string arrives as {"kind": "snippet", "value": ...}.
  v.insert_text = text.is_string() ? text.get<std::string>() : text.at("value").get<std::string>();
  take(j, "filterText", v.filter_text);
  take(j, "range", v.range);
  take(j, "command", v.command);
}

void to_json(Json& j, const InlineCompletionList& v) {
  j = Json{{"items", v.items}};
}
void from_json(const Json& j, InlineCompletionList& v) {
  j.at("items").get_to(v.items);
}

namespace {

// A completion answer may be a bare array or a list object, and the variant has no from_json of
// its own, so the choice is made here. [] gives an empty vector of items, while
// {"isIncomplete":false,"items":[]} gives a CompletionList. Other types go straight to their
// from_json.
template <class T> T value_of(const Json& j) {
  if constexpr (std::is_same_v<T, CompletionResponse>) {
    if (j.is_array())
      return j.get<std::vector<CompletionItem>>();
    return j.get<CompletionList>();
  } else {
    return j.get<T>();
  }
}

template <class T> Json json_of(const T& v) {
  if constexpr (std::is_same_v<T, CompletionResponse>) {
    Json j;
    // This is the counterpart of value_of: the alternative held decides between an array and a
    // list object, so an answer keeps its form when written back.
    std::visit([&](const auto& x) { j = x; }, v);
    return j;
  } else {
    return Json(v);
  }
}

} // namespace

// Reads one protocol value from text. Malformed JSON and JSON of the wrong shape both come back as
// an error, so callers need not catch the library's exceptions.
template <class T> keel::Result<T> read(std::string_view json_text) {
  auto parsed = keel::json::parse(json_text);
  if (!parsed)
    return std::move(parsed).error();
  // Conversion errors, including those thrown by uinteger and enum_from, derive from this
  // exception type. Others, such as a failed allocation, pass through.
  try {
    return value_of<T>(*parsed);
  } catch (const nlohmann::json::exception& e) {
    return keel::Error(e.what());
  }
}

// The inverse of read, giving the compact form. There is no error result, and exceptions are not
// caught here.
template <class T> std::string write(const T& value) {
  return keel::json::compact(json_of(value));
}

// The bodies of read and write are in this file, so other files can use them just for the types
// listed below. A new protocol type needs its to_json and from_json pair and also a line here;
// without the line, callers fail at link time.
#define PLUME_LSP_INSTANTIATE(T)                                                                   \
  template keel::Result<T> read<T>(std::string_view);                                              \
  template std::string write<T>(const T&);
PLUME_LSP_INSTANTIATE(Range)
PLUME_LSP_INSTANTIATE(Location)
PLUME_LSP_INSTANTIATE(LocationLink)
PLUME_LSP_INSTANTIATE(Color)
PLUME_LSP_INSTANTIATE(ColorInformation)
PLUME_LSP_INSTANTIATE(SemanticTokensLegend)
PLUME_LSP_INSTANTIATE(SemanticTokens)
PLUME_LSP_INSTANTIATE(MarkupContent)
PLUME_LSP_INSTANTIATE(MarkedString)
PLUME_LSP_INSTANTIATE(Hover)
PLUME_LSP_INSTANTIATE(CodeDescription)
PLUME_LSP_INSTANTIATE(DiagnosticRelatedInformation)
PLUME_LSP_INSTANTIATE(Diagnostic)
PLUME_LSP_INSTANTIATE(TextEdit)
PLUME_LSP_INSTANTIATE(InsertReplaceEdit)
PLUME_LSP_INSTANTIATE(WorkspaceEdit)
PLUME_LSP_INSTANTIATE(Command)
PLUME_LSP_INSTANTIATE(CodeAction)
PLUME_LSP_INSTANTIATE(ShowDocumentParams)
PLUME_LSP_INSTANTIATE(CompletionContext)
PLUME_LSP_INSTANTIATE(CompletionItem)
PLUME_LSP_INSTANTIATE(CompletionList)
PLUME_LSP_INSTANTIATE(SelectedCompletionInfo)
PLUME_LSP_INSTANTIATE(InlineCompletionContext)
PLUME_LSP_INSTANTIATE(InlineCompletionItem)
PLUME_LSP_INSTANTIATE(InlineCompletionList)
PLUME_LSP_INSTANTIATE(CompletionResponse)
#undef PLUME_LSP_INSTANTIATE

} // namespace plume_base::input::lsp::protocol
