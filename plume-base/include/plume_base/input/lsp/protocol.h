// The Language Server Protocol values a code editor exchanges with its providers, as plain
// structs. Members keep the protocol's meaning; their JSON names are the protocol's camelCase
// ones (`to_json`/`from_json` below). Values the editor never reads but must hand back
// unchanged (`data`, command arguments) are kept as their compact JSON text, so that no JSON
// library reaches this header.
//
// Positions count Unicode scalar values from the line's start, not UTF-16 code units.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "keel/result.h"
#include "plume_base/input/rope_ext.h"

namespace plume_base::input::lsp::protocol {

using Json = nlohmann::ordered_json;

using Position = rope_ext::Position;
using Uri = std::string;

struct Range {
  Position start;
  Position end;
  bool operator==(const Range&) const = default;
};

struct Location {
  Uri uri;
  Range range;
  bool operator==(const Location&) const = default;
};

struct LocationLink {
  std::optional<Range> origin_selection_range; // the symbol the link was asked for
  Uri target_uri;
  Range target_range;
  Range target_selection_range; // what a jump selects
  bool operator==(const LocationLink&) const = default;
};

// Channels in 0..1.
struct Color {
  float red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const Color&) const = default;
};

struct ColorInformation {
  Range range;
  Color color;
  bool operator==(const ColorInformation&) const = default;
};

struct SemanticTokensLegend {
  std::vector<std::string> token_types;
  std::vector<std::string> token_modifiers;
  bool operator==(const SemanticTokensLegend&) const = default;
};

// `data`: five numbers per token, relative to the token before (delta line, delta start
// character, length, token type index, modifier bits).
struct SemanticTokens {
  std::optional<std::string> result_id;
  std::vector<uint32_t> data;
  bool operator==(const SemanticTokens&) const = default;
};

enum class MarkupKind : uint8_t { PlainText, Markdown };

struct MarkupContent {
  MarkupKind kind = MarkupKind::PlainText;
  std::string value;
  bool operator==(const MarkupContent&) const = default;
};

// A plain string when `language` is none, else a code block in that language.
struct MarkedString {
  std::optional<std::string> language;
  std::string value;
  bool operator==(const MarkedString&) const = default;
};

using HoverContents = std::variant<MarkedString, std::vector<MarkedString>, MarkupContent>;

struct Hover {
  HoverContents contents;
  std::optional<Range> range;
  bool operator==(const Hover&) const = default;
};

// The protocol's numbering: 1 is the most severe.
enum class DiagnosticSeverity : uint8_t { Error = 1, Warning = 2, Information = 3, Hint = 4 };
enum class DiagnosticTag : uint8_t { Unnecessary = 1, Deprecated = 2 };

struct CodeDescription {
  Uri href;
  bool operator==(const CodeDescription&) const = default;
};

struct DiagnosticRelatedInformation {
  Location location;
  std::string message;
  bool operator==(const DiagnosticRelatedInformation&) const = default;
};

// A diagnostic code is a number or a string.
using NumberOrString = std::variant<int64_t, std::string>;

struct Diagnostic {
  Range range;
  std::optional<DiagnosticSeverity> severity;
  std::optional<NumberOrString> code;
  std::optional<CodeDescription> code_description;
  std::optional<std::string> source;
  std::string message;
  std::optional<std::vector<DiagnosticTag>> tags;
  std::optional<std::vector<DiagnosticRelatedInformation>> related_information;
  std::optional<std::string> data; // compact JSON text
  bool operator==(const Diagnostic&) const = default;
};

struct TextEdit {
  Range range;
  std::string new_text;
  bool operator==(const TextEdit&) const = default;
};

struct InsertReplaceEdit {
  std::string new_text;
  Range insert;
  Range replace;
  bool operator==(const InsertReplaceEdit&) const = default;
};

struct WorkspaceEdit {
  std::map<Uri, std::vector<TextEdit>> changes;
  bool operator==(const WorkspaceEdit&) const = default;
};

struct Command {
  std::string title;
  std::string command;
  std::optional<std::string> arguments; // compact JSON text of the array
  bool operator==(const Command&) const = default;
};

struct CodeAction {
  std::string title;
  std::optional<std::string> kind;
  std::optional<std::vector<Diagnostic>> diagnostics;
  std::optional<bool> is_preferred;
  std::optional<std::string> disabled_reason; // `disabled.reason`
  std::optional<WorkspaceEdit> edit;
  std::optional<Command> command;
  std::optional<std::string> data; // compact JSON text
  bool operator==(const CodeAction&) const = default;
};

struct ShowDocumentParams {
  Uri uri;
  std::optional<bool> external;
  std::optional<bool> take_focus;
  std::optional<Range> selection;
  bool operator==(const ShowDocumentParams&) const = default;
};

enum class InsertTextFormat : uint8_t { PlainText = 1, Snippet = 2 };
enum class CompletionTriggerKind : uint8_t {
  Invoked = 1,
  TriggerCharacter = 2,
  TriggerForIncompleteCompletions = 3
};

struct CompletionContext {
  CompletionTriggerKind trigger_kind = CompletionTriggerKind::Invoked;
  std::optional<std::string> trigger_character;
  bool operator==(const CompletionContext&) const = default;
};

using Documentation = std::variant<std::string, MarkupContent>;
using CompletionTextEdit = std::variant<TextEdit, InsertReplaceEdit>;

struct CompletionItem {
  std::string label;
  std::optional<uint32_t> kind; // the protocol's CompletionItemKind number
  std::optional<std::string> detail;
  std::optional<Documentation> documentation;
  std::optional<bool> deprecated;
  std::optional<std::string> sort_text;
  std::optional<std::string> filter_text;
  std::optional<std::string> insert_text;
  std::optional<InsertTextFormat> insert_text_format;
  std::optional<CompletionTextEdit> text_edit;
  std::optional<std::string> data; // compact JSON text
  bool operator==(const CompletionItem&) const = default;
};

struct CompletionList {
  bool is_incomplete = false;
  std::vector<CompletionItem> items;
  bool operator==(const CompletionList&) const = default;
};

// A bare array of items or a list.
using CompletionResponse = std::variant<std::vector<CompletionItem>, CompletionList>;

enum class InlineCompletionTriggerKind : uint8_t { Invoked = 1, Automatic = 2 };

struct SelectedCompletionInfo {
  Range range;
  std::string text;
  bool operator==(const SelectedCompletionInfo&) const = default;
};

struct InlineCompletionContext {
  InlineCompletionTriggerKind trigger_kind = InlineCompletionTriggerKind::Invoked;
  std::optional<SelectedCompletionInfo> selected_completion_info;
  bool operator==(const InlineCompletionContext&) const = default;
};

struct InlineCompletionItem {
  std::string insert_text; // a snippet string's `value` when the provider sent one
  std::optional<std::string> filter_text;
  std::optional<Range> range;
  std::optional<Command> command;
  bool operator==(const InlineCompletionItem&) const = default;
};

struct InlineCompletionList {
  std::vector<InlineCompletionItem> items;
  bool operator==(const InlineCompletionList&) const = default;
};

// JSON in the protocol's shape. `from_json` throws the JSON library's type or out-of-range error
// on a value of the wrong shape; `read` turns that into an error.
#define PLUME_LSP_JSON(T)                                                                          \
  void to_json(Json& j, const T& v);                                                               \
  void from_json(const Json& j, T& v);
PLUME_LSP_JSON(Range)
PLUME_LSP_JSON(Location)
PLUME_LSP_JSON(LocationLink)
PLUME_LSP_JSON(Color)
PLUME_LSP_JSON(ColorInformation)
PLUME_LSP_JSON(SemanticTokensLegend)
PLUME_LSP_JSON(SemanticTokens)
PLUME_LSP_JSON(MarkupContent)
PLUME_LSP_JSON(MarkedString)
PLUME_LSP_JSON(Hover)
PLUME_LSP_JSON(CodeDescription)
PLUME_LSP_JSON(DiagnosticRelatedInformation)
PLUME_LSP_JSON(Diagnostic)
PLUME_LSP_JSON(TextEdit)
PLUME_LSP_JSON(InsertReplaceEdit)
PLUME_LSP_JSON(WorkspaceEdit)
PLUME_LSP_JSON(Command)
PLUME_LSP_JSON(CodeAction)
PLUME_LSP_JSON(ShowDocumentParams)
PLUME_LSP_JSON(CompletionContext)
PLUME_LSP_JSON(CompletionItem)
PLUME_LSP_JSON(CompletionList)
PLUME_LSP_JSON(SelectedCompletionInfo)
PLUME_LSP_JSON(InlineCompletionContext)
PLUME_LSP_JSON(InlineCompletionItem)
PLUME_LSP_JSON(InlineCompletionList)
#undef PLUME_LSP_JSON

// `Position` is the rope's own type; its JSON lives here.
} // namespace plume_base::input::lsp::protocol

namespace plume_base::input::rope_ext {
void to_json(lsp::protocol::Json& j, const Position& v);
void from_json(const lsp::protocol::Json& j, Position& v);
} // namespace plume_base::input::rope_ext

namespace plume_base::input::lsp::protocol {

// One value from its JSON text, with the reason when the text is not JSON or not of that shape.
// Defined for every struct above and for `CompletionResponse`.
template <class T> keel::Result<T> read(std::string_view json_text);
// The compact JSON text of a value.
template <class T> std::string write(const T& value);

} // namespace plume_base::input::lsp::protocol
