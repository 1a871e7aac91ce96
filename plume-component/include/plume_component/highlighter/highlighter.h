// The syntax highlighter of one document in one language, and its injection layers.
//
// SyntaxHighlighter keeps the document text, a parser with the language's grammar, the current
// parse tree and the layers of injected languages (scripts and styles in HTML, fenced code and
// inline markup in markdown, HTML around PHP, tagged templates in JavaScript). Edits re-parse
// incrementally, optionally under a time budget; a parse that does not finish leaves the old
// tree shifted by the edits, so styles stay aligned with the text while they are stale.
// `styles` answers a byte range with gap-free, non-overlapping style runs from the captures of
// the main tree and of the layers that overlap it.
//
// The text is read through the rope chunk by chunk, never flattened. Queries are compiled once
// and shared read-only; layers and their queries carry over from one computation to the next.
// A highlighter is used by one thread at a time (`styles` too: it keeps the captures of the items
// it queried for the next call); trees, layers and parse data are values that background work
// may copy.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "keel/result.h"
#include "plume_base/byte_range.h"
#include "plume_base/input/highlighting.h"
#include "plume_base/rope.h"
#include "plume_base/text/shared.h"
#include "plume_component/highlighter/query.h"
#include "plume_component/highlighter/registry.h"
#include "uifw/text.h"

namespace plume_component::highlighter::capture_table {
class CaptureTable;
}
namespace plume_component::highlighter::top_level {
class TopLevelNodes;
}

namespace plume_component::highlighter::highlighter {

using plume_base::ByteRange;
using plume_base::input::highlighting::HighlightStyleResolver;
using plume_base::rope::Rope;
using plume_base::text::SharedString;

// A parse tree. Copies are cheap (ts_tree_copy: they share the nodes) and independent: editing
// one leaves the others as they were.
class SyntaxTree {
public:
  SyntaxTree() = default;
  explicit SyntaxTree(TSTree* adopt) : tree_(adopt) {}
  SyntaxTree(const SyntaxTree& other);
  SyntaxTree& operator=(const SyntaxTree& other);
  SyntaxTree(SyntaxTree&&) noexcept = default;
  SyntaxTree& operator=(SyntaxTree&&) noexcept = default;

  explicit operator bool() const { return tree_ != nullptr; }
  const TSTree* raw() const { return tree_.get(); }
  TSNode root() const;
  // Shifts the tree by an edit of its text (no parse).
  void edit(const TSInputEdit& edit);
  // The root node as an S-expression; "" without a tree.
  std::string sexp() const;

private:
  struct Deleter {
    void operator()(TSTree* tree) const;
  };
  std::unique_ptr<TSTree, Deleter> tree_;
};

using SharedQuery = std::shared_ptr<const query::Query>;

// The query `styles` runs over a language's main tree (its injections patterns disabled, then
// its locals and highlights patterns) and the table of its simple patterns (none: the query
// alone), compiled once per process and shared by every highlighter of the language.
struct MainQuery {
  SharedQuery query;
  std::shared_ptr<const capture_table::CaptureTable> table;
};
keel::Result<MainQuery> main_query(const registry::LanguageConfig& config);

// A grammar's highlights query alone (an injected language's), compiled once per process and
// then shared; the compiler's error when the text does not compile.
keel::Result<SharedQuery> shared_highlights_query(const TSLanguage* grammar,
                                                  std::string_view highlights);

// A range moved by an edit the way tree-sitter moves node positions: a position past the old
// end shifts with the text, one inside the replaced text moves to the new end.
TSRange edit_range(TSRange range, const TSInputEdit& edit);

// One content range of an injection and the match that gave it: the bytes its captures span
// (content, language and the names its predicates test), which are all of the text it read.
struct InjectionPiece {
  TSRange range;
  TSRange match;
};

// One parsed injected region.
struct InjectionLayer {
  SharedString language;       // registry name of the injected language
  SharedQuery query;           // its highlights query
  std::vector<TSRange> ranges; // the parser's included ranges, by start then end
  SyntaxTree tree;
  size_t start_byte = 0; // smallest range start
  size_t end_byte = 0;   // largest range end
  bool combined = false; // from a pattern with "injection.combined"
  bool edited = false;   // an edit reached its ranges after the tree was parsed
  // The captured ranges before a combined layer's gaps are filled, each with its match.
  std::vector<InjectionPiece> pieces;
  // A combined layer's captured ranges that its limits turned away, which an edit elsewhere
  // may let in again.
  std::vector<InjectionPiece> left_out;
};

// What a previous layer offers the next computation: its tree for an incremental re-parse and
// its query.
struct ReusableInjectionLayer {
  SharedString language;
  SharedQuery query;
  std::vector<TSRange> ranges;
  SyntaxTree tree;
  bool combined = false;
  bool edited = false; // false: the tree is still a parse of the text in its ranges
  std::vector<InjectionPiece> pieces;
  std::vector<InjectionPiece> left_out;

  static ReusableInjectionLayer from(InjectionLayer&& layer);
  // Leaves the layer in place (its tree is cloned).
  static ReusableInjectionLayer copy_of(const InjectionLayer& layer);
};

// Everything a computation of the layers needs besides the new main tree and the text.
struct InjectionParseData {
  SharedQuery injection_query; // the host language's injections query
  std::vector<ReusableInjectionLayer> reusable_layers;
  std::optional<uint32_t> content_capture_index;  // "injection.content"
  std::optional<uint32_t> language_capture_index; // "injection.language"
  // The main tree the reusable layers were computed from, shifted by the edits since, and the
  // bytes of the new text those edits wrote (none: no edit). With it only the part of the new
  // tree that differs from it is queried again; without it the whole tree is.
  SyntaxTree previous_tree;
  std::optional<std::pair<uint32_t, uint32_t>> edited;
  size_t failed_attempts = 0; // separate layers the previous computation tried and did not get
  // The first byte of the separate matches it left at the limit of layers (shifted by the edits
  // since); none: it left none.
  std::optional<uint32_t> capped_at;
  // The combined languages it collected ranges for and got no layer of (the parse ran out of
  // time, or the limits turned every range away): their pieces and left-out ranges, no tree.
  std::vector<ReusableInjectionLayer> unparsed;
  // The injections query's simple patterns by symbol, in match order, for a query of the whole
  // tree; none: the query alone.
  std::shared_ptr<const capture_table::CaptureTable> injection_table;
  // The top-level nodes of the main tree the reusable layers were computed from, as it was then,
  // and the edits since, in order. With them the new tree's top level is compared with that list
  // and only the nodes that differ are compared with `previous_tree`; without them the two trees
  // are compared whole.
  std::shared_ptr<const top_level::TopLevelNodes> previous_nodes;
  std::vector<TSInputEdit> edits;
};

// What one computation took over from the previous layers.
struct InjectionReuse {
  size_t trees = 0;         // layers built on an old tree
  size_t kept = 0;          // of them, old trees no edit reached: taken over without a parse
  size_t queries_built = 0; // highlights queries no old layer had (compiled or shared)
  bool partial = false;     // only the changed part of the tree was queried
  std::optional<std::pair<uint32_t, uint32_t>> queried; // the bytes a partial computation queried
  // For the next computation's InjectionParseData.
  size_t failed_attempts = 0;
  std::optional<uint32_t> capped_at;
  std::vector<InjectionLayer> unparsed; // see InjectionParseData::unparsed
  std::shared_ptr<const top_level::TopLevelNodes> nodes; // the new tree's top-level nodes
};

// Whether a captured range is worth a layer: always, except that an inline-markdown range needs
// one of the bytes ! $ ( ) * < > [ ] _ ` ~ (plain prose gets no inline layer).
bool should_include_injection_range(std::string_view language, const TSRange& range,
                                    const Rope& text);

// The longest one injected layer's parse may run before it is given up and the layer left out
// (20 ms; a zero limit gives up every layer parse). Process-wide; it is read at each layer parse.
std::chrono::microseconds layer_parse_limit();
void set_layer_parse_limit(std::chrono::microseconds limit);

// One style run: a byte range and its style.
using StyleRun = std::pair<ByteRange, uifw::HighlightStyle>;

class SyntaxHighlighter {
public:
  // The highlighter of a language; when it cannot be built it logs a warning and highlights
  // plain text.
  static SyntaxHighlighter make(std::string_view language);
  // Errors: "language {} is not registered in `LanguageRegistry`", a grammar the runtime
  // refuses ("parse set_language") and a highlights query that does not compile ("new query").
  // An injections query that does not compile only leaves the language without injections.
  static keel::Result<SyntaxHighlighter> build_for_language(std::string_view language);
  // The highlighter of a configuration with a grammar, registered or not, with the same errors
  // ("language {} has no grammar" without one).
  static keel::Result<SyntaxHighlighter> build_for_config(const registry::LanguageConfig& config);

  SyntaxHighlighter(SyntaxHighlighter&&) noexcept;
  SyntaxHighlighter& operator=(SyntaxHighlighter&&) noexcept;
  ~SyntaxHighlighter();

  // Re-parses after `edits` (applied in order; none: the whole text is new) produced `text`.
  // True when the stored tree is a parse of `text` (or there is nothing to parse), with the
  // layers recomputed; false when the parse ran past `budget`: the tree and the layers are then
  // the old ones shifted by the edits, and a later call with the same text parses it again.
  // A zero budget stops every parse that takes any time.
  bool update_edits(std::span<const TSInputEdit> edits, const Rope& text,
                    std::optional<std::chrono::microseconds> budget = std::nullopt);
  // Shifts the tree and the layers by an edit (none: drops the layers) and stores the text,
  // without parsing.
  void edit_tree(const std::optional<TSInputEdit>& edit, const Rope& text);

  // Runs covering `range` in ascending order without gaps or overlaps; unstyled stretches
  // carry the empty style. Where captures nest, the later-opened one wins property by property.
  // Run ends never split a character: a range end inside one moves to its bounds.
  std::vector<StyleRun> styles(ByteRange range, const HighlightStyleResolver& resolver) const;

  // Takes a tree and layers parsed elsewhere from the stored text (a background re-parse) as
  // the current ones, with what the layers' computation reported.
  void install_parse(SyntaxTree tree, std::vector<InjectionLayer> layers,
                     const InjectionReuse& report);

  // Copies of the layers with the injection query and its capture indices, for a computation
  // elsewhere; none when the language has no injection query.
  std::optional<InjectionParseData> injection_parse_data() const;

  // The layers of a document from its new main tree: one per injected region (a combined
  // language gets one layer over all its regions), parsed over the regions only, sorted by start.
  // At most 512 separate layers are attempted; a layer is limited to 4096 ranges and 512 KiB and
  // its parse to 20 ms. Old trees are re-parsed incrementally where a separate layer's ranges are
  // the same as before or a combined layer's language is; where the ranges are the same and no
  // edit reached them, the old tree is taken over as it is. Old queries are reused.
  // Given the previous tree, only the bytes where the new tree differs from it or that the edits
  // wrote are queried again; the old layers from matches elsewhere stay as they are. The layers
  // are the ones a query of the whole tree gives, in the same order except among layers that
  // start at the same byte; where a limit could make a difference the whole tree is queried.
  static std::vector<InjectionLayer> compute_injection_layers(InjectionParseData data,
                                                              const SyntaxTree& tree,
                                                              const Rope& text,
                                                              InjectionReuse* reuse = nullptr);
  // One layer of `language` over `ranges`; none when the language has no parser, the ranges are
  // empty or refused, or the parse does not finish within 20 ms.
  static std::optional<InjectionLayer> parse_injection_layer(const SharedString& language,
                                                             const SharedQuery& query,
                                                             std::vector<TSRange> ranges,
                                                             const SyntaxTree* old_tree,
                                                             bool combined, const Rope& text);

  // What `styles` keeps from one call to the next (defined where it is used).
  struct CaptureCache;

  // Registry name of the language ("text" after a fallback).
  const SharedString& language() const { return language_; }
  const Rope& text() const { return text_; }
  // The current main tree (empty before the first parse, and for plain text and diffs).
  const SyntaxTree& tree() const { return tree_; }
  const std::vector<InjectionLayer>& injection_layers() const { return layers_; }

private:
  SyntaxHighlighter();
  void shift_layers(const TSInputEdit& edit);

  SharedString language_;
  SharedQuery query_;           // injections (disabled) + locals + highlights; none: plain text
  // Its simple patterns by symbol, read in one walk of the tree; none: the query alone.
  std::shared_ptr<const capture_table::CaptureTable> table_;
  SharedQuery injection_query_; // none without injections
  std::shared_ptr<const capture_table::CaptureTable> injection_table_;
  std::optional<uint32_t> content_capture_;
  std::optional<uint32_t> language_capture_;
  bool diff_ = false; // lines classified without a parse
  Rope text_;
  bool stale_ = false; // the tree is not a finished parse of the text
  registry::Parser parser_;
  const TSLanguage* grammar_ = nullptr;
  SyntaxTree tree_;
  std::vector<InjectionLayer> layers_;
  // The bytes the edits since the layers were computed wrote, for the next computation;
  // `whole_`: the next computation queries the whole tree.
  std::optional<std::pair<uint32_t, uint32_t>> edited_;
  bool whole_ = true;
  size_t failed_attempts_ = 0;
  std::optional<uint32_t> capped_at_;
  std::vector<InjectionLayer> unparsed_; // combined languages without a layer (no tree)
  // The main tree's top-level nodes when the layers were computed, and the edits since.
  std::shared_ptr<const top_level::TopLevelNodes> top_nodes_;
  std::vector<TSInputEdit> edits_;
  // The main tree's captures of the children the last call of `styles` queried.
  mutable std::unique_ptr<CaptureCache> captures_;
};

} // namespace plume_component::highlighter::highlighter
