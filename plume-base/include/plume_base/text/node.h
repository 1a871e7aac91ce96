// The rich-text document model: blocks, paragraphs of marked runs, images, custom nodes, code
// blocks and tables, with the shared states that rendering writes (the text shown, the user's
// selection) and the three text questions every block answers: plain text, selected text and
// selected markdown source.
#pragma once

#include "plume_base/byte_range.h"
#include "plume_base/text/markdown_ext.h"
#include "plume_base/text/shared.h"
#include "uifw/color.h"
#include "uifw/geometry.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace uifw {
struct RenderImage;
} // namespace uifw

namespace plume_base::text::style {
struct TextViewStyle;
} // namespace plume_base::text::style

namespace plume_base::text::node {

using markdown_ext::MarkdownExtensions;
using markdown_ext::MarkdownNode;

// An absolute byte range of the document source.
using Span = ByteRange;

// One piece of the mapping from a run's shown text to the document source.
struct SourceSegment {
  ByteRange text_range;
  ByteRange source_range;
  // The two ranges correspond byte for byte (false for an escape, a reference, a "\r\n").
  bool exact = false;
  bool operator==(const SourceSegment&) const = default;
};

// The segments of one run or code text, in text order. Nearly every run maps in one piece,
// which is held in place: a document holds many runs, and a vector would cost each an
// allocation. More segments go to the heap.
class SourceSegments {
public:
  using value_type = SourceSegment;
  using iterator = SourceSegment*;
  using const_iterator = const SourceSegment*;

  SourceSegments() = default;
  SourceSegments(std::initializer_list<SourceSegment> segments) {
    for (const auto& s : segments)
      push_back(s);
  }

  size_t size() const {
    if (const auto* many = std::get_if<Many>(&segments_))
      return many->size();
    return std::holds_alternative<SourceSegment>(segments_) ? 1 : 0;
  }
  bool empty() const { return size() == 0; }
  SourceSegment* begin() { return const_cast<SourceSegment*>(std::as_const(*this).begin()); }
  SourceSegment* end() { return begin() + size(); }
  const SourceSegment* begin() const {
    if (const auto* many = std::get_if<Many>(&segments_))
      return many->data();
    return std::get_if<SourceSegment>(&segments_);
  }
  const SourceSegment* end() const { return begin() + size(); }
  SourceSegment& front() { return *begin(); }
  SourceSegment& back() { return end()[-1]; }
  const SourceSegment& front() const { return *begin(); }
  const SourceSegment& back() const { return end()[-1]; }
  const SourceSegment& operator[](size_t i) const { return begin()[i]; }

  void push_back(const SourceSegment& segment) {
    if (auto* many = std::get_if<Many>(&segments_))
      many->push_back(segment);
    else if (const auto* one = std::get_if<SourceSegment>(&segments_))
      segments_ = Many{*one, segment};
    else
      segments_ = segment;
  }
  // Puts `segment` before `at`, an iterator of this.
  void insert(const SourceSegment* at, const SourceSegment& segment) {
    const auto i = static_cast<size_t>(at - begin());
    if (std::holds_alternative<std::monostate>(segments_)) {
      segments_ = segment;
      return;
    }
    if (const auto* one = std::get_if<SourceSegment>(&segments_))
      segments_ = Many{*one};
    auto& many = std::get<Many>(segments_);
    many.insert(many.begin() + static_cast<std::ptrdiff_t>(i), segment);
  }
  void clear() { segments_ = std::monostate{}; }

  bool operator==(const SourceSegments& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }

private:
  using Many = std::vector<SourceSegment>;
  std::variant<std::monostate, SourceSegment, Many> segments_;
};

// The text and selected byte range of one run of rendered text.
struct InlineState {
  std::optional<ByteRange> selection;
  SharedString text = empty_shared();

  // Replaces the text; the selection stays.
  void set_text(SharedString t) { text = std::move(t); }
};
using SharedInlineState = std::shared_ptr<Locked<InlineState>>;
using SharedFlag = std::shared_ptr<Locked<bool>>;

struct LinkMark {
  SharedString url = empty_shared();
  std::optional<SharedString> reference; // label of a link written by reference
  std::optional<SharedString> title;
  bool operator==(const LinkMark& o) const;
};

// The combined formatting of one text range.
struct TextMark {
  std::optional<LinkMark> link;
  std::optional<uifw::Hsla> highlight;
  bool bold = false;
  bool italic = false;
  bool strikethrough = false;
  bool underline = false;
  bool code = false;
  bool operator==(const TextMark&) const = default;

  // Adds `other` on top: the flags OR-ed, its highlight and link taken when it has them.
  void combine(const TextMark& other);
};
using MarkRange = std::pair<ByteRange, TextMark>;

// What rendering is handed for an image: the decoded image of a `data:` URL, else the url.
using ImageSource = std::variant<SharedString, std::shared_ptr<const uifw::RenderImage>>;

struct ImageNode {
  std::optional<Span> span;
  std::optional<uifw::DefiniteLength> width;
  std::optional<uifw::DefiniteLength> height;
  SharedString url = empty_shared();
  std::optional<LinkMark> link;
  std::optional<SharedString> title;
  std::optional<SharedString> alt;

  // The decoded image when the url is a `data:` URL of a known image type within the size
  // bounds, else the url. Decoded on the first call; a copy keeps what was decoded by then.
  ImageSource source() const;

private:
  struct Decoded {
    bool done = false;
    std::shared_ptr<const uifw::RenderImage> image;
  };
  mutable Locked<Decoded> decoded_;
};

// An optional value kept out of line, for a member that few of many objects hold: an empty one
// costs a pointer. A copy holds a copy of the value.
template <class T> class Boxed {
public:
  Boxed() = default;
  Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& other) : value_(other ? std::make_unique<T>(*other) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other)
      value_ = other ? std::make_unique<T>(*other) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;

  explicit operator bool() const { return value_ != nullptr; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

private:
  std::unique_ptr<T> value_;
};

// A marked text run, an inline image or an extension's inline node. Copies share the selected
// flag and the state. Runs are by far the most numerous: an image or custom node is held out of
// line.
struct InlineNode {
  Boxed<ImageNode> image;
  Boxed<MarkdownNode> custom;
  std::vector<MarkRange> marks;
  SourceSegments source_segments;
  SharedString text = empty_shared();
  SharedFlag selected;
  // For an image or custom node: the text segment before it in its paragraph.
  SharedInlineState state;

  explicit InlineNode(SharedString t)
      : InlineNode(t ? std::move(t) : empty_shared(), std::make_shared<Shared>()) {}
  explicit InlineNode(std::string t) : InlineNode(std::make_shared<SharedWithText>(std::move(t))) {}
  explicit InlineNode(std::string_view t) : InlineNode(std::string(t)) {}
  explicit InlineNode(const char* t) : InlineNode(std::string_view(t)) {}

  // Replaces the marks and returns the node.
  InlineNode with_marks(std::vector<MarkRange> m) && {
    marks = std::move(m);
    return std::move(*this);
  }
  bool is_selected() const { return selected->get(); }

private:
  // A new run's flag and state, made together: a document holds many runs.
  struct Shared {
    Locked<bool> selected{false};
    Locked<InlineState> state;
  };
  // The same with a run's own text beside them, one allocation where two were. The text
  // keeps the flag and state alive: a run's state never holds the run's own text (it holds
  // the text before an image or custom node), so no run keeps itself alive.
  struct SharedWithText : Shared {
    explicit SharedWithText(std::string t) : text(std::move(t)) {}
    std::string text;
  };
  InlineNode(SharedString t, const std::shared_ptr<Shared>& shared)
      : text(std::move(t)), selected(shared, &shared->selected), state(shared, &shared->state) {}
  explicit InlineNode(const std::shared_ptr<SharedWithText>& shared)
      : InlineNode(SharedString(shared, &shared->text), shared) {}
};

struct ParagraphRender;           // built by paragraph rendering
struct CachedCodeBlockHighlights; // built by the code-block highlighter
struct TableData;                 // built by table rendering
struct TableColumnWidths;         // built by table rendering

class MarkdownSource;

struct Paragraph {
  std::optional<Span> span;
  std::vector<InlineNode> inline_nodes;
  // The text and selection of the trailing segment (after the last image or custom node).
  SharedInlineState state = std::make_shared<Locked<InlineState>>();
  // Filled by rendering, which reads documents shared as immutable.
  mutable Locked<std::shared_ptr<const ParagraphRender>> render_cache;

  Paragraph() = default;
  // One text node.
  explicit Paragraph(std::string_view text);

  // Copying shares every node's selected flag and state and the paragraph's state: a
  // selection made through a copy is seen in the original.
  Paragraph(const Paragraph&) = default;
  Paragraph& operator=(const Paragraph&) = default;
  Paragraph(Paragraph&&) = default;
  Paragraph& operator=(Paragraph&&) = default;

  void push(InlineNode node);
  // A text node with the default mark over all of it.
  void push_str(std::string_view text);
  void push_image(ImageNode image);
  // Appends the other paragraph's inline nodes; its span, state and cache are dropped.
  void merge(Paragraph other);
  // Returns the paragraph and leaves an empty one in its place.
  Paragraph take();

  std::string text() const;
  bool has_selection() const;
  std::string selected_text() const;
  // The selected part as markdown (copy as markdown).
  std::string selected_source() const;
  void clear_selection() const;
  // The whole paragraph as markdown followed by a blank line.
  std::string to_markdown() const;
};

struct CodeBlock {
  std::optional<Span> span;
  std::optional<SharedString> language;
  SourceSegments source_segments;
  SharedInlineState state = std::make_shared<Locked<InlineState>>();
  std::shared_ptr<Locked<std::shared_ptr<const CachedCodeBlockHighlights>>> highlights =
      std::make_shared<Locked<std::shared_ptr<const CachedCodeBlockHighlights>>>();

  CodeBlock(SharedString code, std::optional<SharedString> lang, std::optional<Span> span);

  std::string code() const;
  std::optional<std::string> lang() const;
  std::string selected_text() const;
};

enum class ColumnumnAlign : uint8_t { Left = 0, Center = 1, Right = 2 };

struct TableCell {
  Paragraph paragraph;
  std::optional<uifw::DefiniteLength> width;
};

struct TableRow {
  std::vector<TableCell> cells;
};

struct Table {
  std::optional<Span> span;
  std::vector<TableRow> rows;
  std::vector<ColumnumnAlign> alignments; // a column without an entry is left-aligned
  // Filled by rendering, which reads documents shared as immutable.
  mutable Locked<std::shared_ptr<const TableData>> table_data_cache;
  mutable Locked<std::shared_ptr<const TableColumnWidths>> column_widths_cache;

  // The table as a GFM pipe table: a line per row, the alignment row after the first; cells
  // written as markdown on one line with "|" escaped. Empty without rows.
  std::string to_markdown() const;
  // The table's plain data, built once and kept in the table.
  std::shared_ptr<const TableData> cached_table_data() const;
};

struct BlockNode;

struct Root {
  std::optional<Span> span;
  std::vector<BlockNode> blocks;
};
struct Heading {
  Paragraph paragraph;
  std::optional<Span> span;
  uint8_t level = 1;
};
struct Blockquote {
  std::optional<Span> span;
  std::vector<BlockNode> blocks;
};
struct List {
  std::optional<Span> span;
  std::vector<BlockNode> items;
  std::optional<uint32_t> start;
  bool ordered = false;
};
struct ListItem {
  std::optional<Span> span;
  std::vector<BlockNode> blocks;
  bool spread = false;
  std::optional<bool> checked; // a task item: false unchecked, true checked
};
struct Custom {
  MarkdownNode node;
};
struct Break {
  std::optional<Span> span;
};
struct ThematicBreak {
  std::optional<Span> span;
};
struct Definition {
  std::optional<Span> span;
  SharedString label = empty_shared();
  SharedString url = empty_shared();
  std::optional<SharedString> title;
};
struct Unknown {};

// What a text question asks for.
enum class TextKind : uint8_t { Plain = 0, Selected = 1, SelectedSource = 2 };

struct BlockNode {
  using Variant = std::variant<Root, Paragraph, Heading, Blockquote, List, ListItem, CodeBlock,
                               Custom, Table, Break, ThematicBreak, Definition, Unknown>;
  Variant value;

  template <class T>
  requires(!std::is_same_v<std::decay_t<T>, BlockNode> && std::is_constructible_v<Variant, T>)
      BlockNode(T v)
      : value(std::move(v)) {}

  std::string text_by_kind(TextKind kind) const;
  static std::string children_text(const std::vector<BlockNode>& blocks, TextKind kind);
  bool has_selection() const;
  void clear_selection() const;
  // A root holding exactly one block becomes that block, compacted again.
  BlockNode compact() &&;
  // The block's source range (a heading's own); none for a placeholder.
  std::optional<Span> span() const;
};

// Runs and blocks are moved, never copied, when their vectors grow (a copy would clone every
// run's marks and segments).
static_assert(std::is_nothrow_move_constructible_v<InlineNode>);
static_assert(std::is_nothrow_move_constructible_v<BlockNode>);

// The context of one parse: link definitions, extensions, the parsed piece's source offset.
// The element shown below a table (copy, export) for its plain data.
using TableActions =
    std::function<uifw::AnyElement(std::shared_ptr<const TableData>, uifw::Window&, uifw::App&)>;

struct NodeContext {
  std::unordered_map<std::string, LinkMark> links;
  std::shared_ptr<const style::TextViewStyle> style;
  std::shared_ptr<const MarkdownExtensions> extensions = std::make_shared<MarkdownExtensions>();
  std::shared_ptr<const TableActions> table_actions; // none: no actions
  size_t offset = 0;

  // A later definition of the same label replaces the earlier one.
  void add_ref(SharedString label, LinkMark link);
};

// The markdown of the selected parts of a list's items; `indent` starts every line.
std::string list_selected_source(const std::vector<BlockNode>& items, bool ordered,
                                 std::optional<uint32_t> start, std::string_view indent);

// "![alt](url "title")" of an image; its size and link are not written.
std::string image_markdown(const ImageNode& image);

// Records marked pieces of text in document order and writes them as markdown, the markup of a
// mark shared by neighbouring pieces written once around all of them.
class MarkdownSource {
public:
  struct Run {
    std::string text;
    std::vector<TextMark> marks; // each with exactly one attribute
  };

  // One run of a non-empty text with the single attributes of `mark`.
  void push_marked(std::string_view text, const TextMark& mark);
  // Bytes start..end of a node's text, cut into runs at the boundaries of its marks.
  void push_text(std::string_view text, const std::vector<MarkRange>& marks, size_t start,
                 size_t end);
  // A custom inline node as its markdown, with all its marks combined.
  void push_object(const InlineNode& node);
  bool empty() const { return runs_.empty(); }
  const std::vector<Run>& runs() const { return runs_; }
  std::string finish() &&;

private:
  std::vector<Run> runs_;
};

// A text leaf's node with the offset at which its text begins in the leaf's text.
using Leaf = std::pair<size_t, const InlineNode*>;

struct EmitResult {
  bool written = false;
  bool starts_at_start = false;
  bool reaches_end = false;
};

// Writes the selected part of one text leaf into `source`; the pending strings go first, as
// plain text, when the selection starts at the start of the leaf, and are dropped otherwise.
EmitResult emit_run(const SharedInlineState& leaf_state, const std::vector<Leaf>& leaves,
                    std::vector<std::string>& pending, MarkdownSource& source);

} // namespace plume_base::text::node
