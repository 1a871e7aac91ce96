// The protocol values in their JSON shape: what a provider's answers look like on the wire read
// into the structs and written back unchanged, and shapes that are refused with a reason.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/lsp/protocol.h"

namespace lsp_protocol_test {

namespace {

using namespace plume_base::input::lsp::protocol;

// Reads the text as T and writes the value back. A failed read comes back as "error: " plus its
// reason, so one string serves both tests. Every instantiation has the same signature, which lets
// a table hold them as plain function pointers whatever T is.
template <class T> std::string round_trip(const std::string& text) {
  auto value = read<T>(text);
  if (!value)
    return "error: " + value.error().to_string();
  return write(*value);
}

// The comparison is on the exact text, so key order, spacing and left-out optional fields count
// too. A colour's 1.0 must not return as 1, and a diagnostic code stays a number (2304) or a
// string ("no-unused"), as it came.
TEST(LspProtocolTest, ValuesReadFromJsonAreWrittenBackAsTheyWere) {
  struct Case {
    std::string (*run)(const std::string&);
    std::string json;
  };
  // Types with several wire shapes appear once per shape: hover contents as markup, as a list
  // mixing plain and language-tagged strings, and as a bare string; a completion response as an
  // array and as an object. The value has to remember which shape it was read from to be written
  // back alike.
  const std::vector<Case> cases = {
      {round_trip<Range>, R"j({"start":{"line":1,"character":2},"end":{"line":3,"character":4}})j"},
      {round_trip<LocationLink>,
       R"j({"originSelectionRange":{"start":{"line":0,"character":1},"end":{"line":0,"character":4}},)j"
       R"j("targetUri":"file:///a.ts","targetRange":{"start":{"line":9,"character":0},"end":{"line":12,"character":1}},)j"
       R"j("targetSelectionRange":{"start":{"line":9,"character":9},"end":{"line":9,"character":14}}})j"},
      {round_trip<ColorInformation>,
       R"j({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":7}},"color":{"red":1.0,"green":0.5,"blue":0.0,"alpha":1.0}})j"},
      {round_trip<SemanticTokens>, R"j({"resultId":"7","data":[0,4,3,1,0]})j"},
      {round_trip<SemanticTokensLegend>,
       R"j({"tokenTypes":["keyword","function"],"tokenModifiers":["static"]})j"},
      {round_trip<Hover>, R"j({"contents":{"kind":"markdown","value":"**x**"}})j"},
      {round_trip<Hover>, R"j({"contents":["plain",{"language":"ts","value":"let x"}]})j"},
      {round_trip<Hover>,
       R"j({"contents":"just text","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}})j"},
      {round_trip<Diagnostic>,
       R"j({"range":{"start":{"line":2,"character":0},"end":{"line":2,"character":5}},"severity":2,"code":"no-unused",)j"
       R"j("codeDescription":{"href":"https://lint.example/no-unused"},"source":"lint","message":"unused",)j"
       R"j("tags":[1],"relatedInformation":[{"location":{"uri":"file:///b.ts","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}},"message":"here"}],)j"
       R"j("data":{"fix":[1,2]}})j"},
      {round_trip<Diagnostic>,
       R"j({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"code":2304,"message":"m"})j"},
      {round_trip<CodeAction>,
       R"j({"title":"Fix","kind":"quickfix","isPreferred":true,"disabled":{"reason":"busy"},)j"
       R"j("edit":{"changes":{"file:///a.ts":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"newText":"y"}]}},)j"
       R"j("command":{"title":"Run","command":"x.run","arguments":[1,"a"]},"data":7})j"},
      {round_trip<ShowDocumentParams>,
       R"j({"uri":"https://example.com","external":true,"takeFocus":true})j"},
      {round_trip<CompletionItem>,
       R"j({"label":"log","kind":2,"detail":"(x) => void","documentation":{"kind":"plaintext","value":"d"},)j"
       R"j("filterText":"log","insertText":"log($1)","insertTextFormat":2,)j"
       R"j("textEdit":{"newText":"log","insert":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"replace":{"start":{"line":0,"character":0},"end":{"line":0,"character":3}}}})j"},
      {round_trip<CompletionResponse>, R"j([{"label":"a"},{"label":"b","documentation":"doc"}])j"},
      {round_trip<CompletionResponse>, R"j({"isIncomplete":true,"items":[{"label":"a"}]})j"},
      {round_trip<InlineCompletionList>,
       R"j({"items":[{"insertText":"x + 1","range":{"start":{"line":0,"character":3},"end":{"line":0,"character":3}}}]})j"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.run(c.json), c.json);
}

TEST(LspProtocolTest, ValuesOfTheWrongShapeAreRefusedWithTheReason) {
  struct Case {
    std::string (*run)(const std::string&);
    std::string json;
    // Matched anywhere in the message. Where it is just "error: ", the refusal itself is what
    // counts and the wording is left open.
    std::string reason; // a piece of the error
  };
  // The numbers sit just past a limit: line -1 is below zero, 4294967296 is one more than 32
  // unsigned bits hold, and severity 5 follows the protocol's last value, 4. Others lack a
  // required member, have the wrong type, or break off in the middle of the JSON.
  const std::vector<Case> cases = {
      {round_trip<Range>, R"j({"start":{"line":-1,"character":0},"end":{"line":0,"character":0}})j",
       "line is not a whole number"},
      {round_trip<Range>, R"j({"start":{"line":0}})j", "character"},
      {round_trip<SemanticTokens>, R"j({"data":"0,4,3"})j", "error: "},
      {round_trip<SemanticTokens>, R"j({"data":[0,4,3,1,4294967296]})j", "semantic token number"},
      {round_trip<Diagnostic>,
       R"j({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"severity":5,"message":"m"})j",
       "unknown diagnostic severity"},
      {round_trip<Hover>, R"j({"contents":{"kind":"html","value":"<b>"}})j",
       "unknown markup kind \"html\""},
      {round_trip<ColorInformation>,
       R"j({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}})j", "color"},
      {round_trip<Range>, R"j({"start":)j", "error: "},
  };
  for (const Case& c : cases) {
    const std::string got = c.run(c.json);
    // Searching backwards from position 0 can match only at position 0, so this tests that the
    // result starts with "error: ". A value that was accepted would start with its JSON instead.
    EXPECT_EQ(got.rfind("error: ", 0), 0u) << c.json << " gave " << got;
    EXPECT_NE(got.find(c.reason), std::string::npos) << c.json << " gave " << got;
  }
}

} // namespace

} // namespace lsp_protocol_test
