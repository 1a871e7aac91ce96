/*
 * Writes a parsed tree back as shorter HTML, with white space collapsed, comments dropped and some
 * tags left out that a parser supplies by itself. `Minifier` goes through the tree in document
 * order, appending to one output string. Each node comes with a `Context` that holds its siblings
 * on both sides and a link to its parent's context, from which `Context::trim` decides whether the
 * spaces at a text's ends matter. The flag `preceding_whitespace_` passes from one text to the
 * next whether the output already ends in a space, so the nodes must be visited in order.
 */
#include "plume_base/text/format/html5minify.h"

#include "keel/text.h"

#include <algorithm>
#include <array>

namespace plume_base::text::format::html5minify {
namespace {

using html_tree::Kind;

template <size_t N> bool listed(const std::array<std::string_view, N>& names, std::string_view n) {
  return std::find(names.begin(), names.end(), n) != names.end();
}

// These are written as a start tag alone: `minify_element` returns before it looks at children or
// an end tag.
constexpr std::array<std::string_view, 17> kVoid = {
    "area",   "base", "br",       "col",  "command", "embed",  "hr",    "img", "input",
    "keygen", "link", "menuitem", "meta", "param",   "source", "track", "wbr"};

// White space beside these is dropped by `Context::trim`. As `br` is among them, "a <br> b"
// becomes "a<br>b".
constexpr std::array<std::string_view, 46> kBlock = {
    "address", "article", "aside",  "blockquote", "body",     "br",         "dd",      "details",
    "dialog",  "div",     "dl",     "dt",         "fieldset", "figcaption", "figure",  "footer",
    "form",    "h1",      "h2",     "h3",         "h4",       "h5",         "h6",      "head",
    "header",  "hgroup",  "hr",     "html",       "li",       "link",       "main",    "meta",
    "nav",     "ol",      "option", "p",          "pre",      "script",     "section", "source",
    "table",   "td",      "th",     "title",      "tr",       "ul"};

constexpr std::array<std::string_view, 15> kOptionalEnd = {
    "basefont", "colgroup", "dd", "dt",    "frame", "isindex", "li", "option",
    "p",        "tbody",    "td", "tfoot", "th",    "thead",   "tr"};

// A `p` followed by one of these is written without its end tag.
constexpr std::array<std::string_view, 25> kEndsParagraph = {
    "address", "article", "aside", "blockquote", "div",     "dl",    "fieldset", "footer", "form",
    "h1",      "h2",      "h3",    "h4",         "h5",      "h6",    "header",   "hr",     "menu",
    "nav",     "ol",      "p",     "pre",        "section", "table", "ul"};

// "&", "<" and ">" as entities; with `apos`, "'" too (inside single quotes).
void write_escaped(std::string& out, std::string_view text, bool apos) {
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&#38;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '\'':
      out += apos ? std::string_view("&#39;") : std::string_view("'");
      break;
    default:
      out += c;
    }
  }
}

bool is_block_node(const GumboNode& node) {
  return is_block_element_name(html_tree::element_name(node));
}

// The nearest element among `nodes`, walking from the front or from the back; null when none.
const GumboNode* nearest_element(std::span<GumboNode* const> nodes, bool from_back) {
  if (from_back) {
    auto it = std::find_if(nodes.rbegin(), nodes.rend(),
                           [](const GumboNode* n) { return html_tree::kind(*n) == Kind::Element; });
    return it == nodes.rend() ? nullptr : *it;
  }
  auto it = std::find_if(nodes.begin(), nodes.end(),
                         [](const GumboNode* n) { return html_tree::kind(*n) == Kind::Element; });
  return it == nodes.end() ? nullptr : *it;
}

// The first of `nodes` that is neither a blank text nor a comment; null when none.
const GumboNode* first_content(std::span<GumboNode* const> nodes) {
  for (const GumboNode* n : nodes) {
    const Kind k = html_tree::kind(*n);
    if (k == Kind::Text && classify(html_tree::text(*n)) == Whitespace::Blank)
      continue;
    if (k == Kind::Other) // comments; the tree holds no other node of this kind
      continue;
    return n;
  }
  return nullptr;
}

// True only for text with content after its leading space; a blank text is classed as `Blank` and
// does not count.
bool starts_with_whitespace(const GumboNode& node) {
  return html_tree::kind(node) == Kind::Text &&
         classify(html_tree::text(node)) == Whitespace::StartsWithWhitespace;
}

} // namespace

// The vertical tab and the bytes of a no-break space are not among these, so they are neither
// trimmed nor collapsed.
bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_whitespace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_ascii_whitespace(text.back()))
    text.remove_suffix(1);
  return text;
}

bool is_self_closing(std::string_view name) {
  return listed(kVoid, name);
}

bool is_block_element_name(std::string_view name) {
  return listed(kBlock, name);
}

bool optional_end_tag(std::string_view name) {
  return listed(kOptionalEnd, name);
}

// An empty text is blank too, so `front` is only reached when there is a character to read.
Whitespace classify(std::string_view text) {
  if (trim(text).empty())
    return Whitespace::Blank;
  return is_ascii_whitespace(text.front()) ? Whitespace::StartsWithWhitespace
                                           : Whitespace::StartsWithContent;
}

// Decides for one text whether its leading and trailing white space can go. If the output already
// ends in a space, the leading one goes at once: in "a <b> b</b>" the space after "a" is kept, so
// the one inside the `b` is dropped.
Context::Trim Context::trim(bool preceding_whitespace) const {
  Trim out;
  out.start = preceding_whitespace;
  for (const Context* level = this; !out.start;) {
    if (!level->left.empty()) {
      // The nearest element to the left decides: after an inline one the space separates words and
      // stays, after a block it goes. With nothing to the left, a text at the start of a block
      // loses its space, and one at the start of an inline parent is judged by what stands before
      // that parent.
      if (const GumboNode* element = nearest_element(level->left, true)) {
        out.start = is_block_node(*element);
        break;
      }
    } else if (!level->parent || html_tree::kind(*level->parent) == Kind::Document ||
               is_block_node(*level->parent)) {
      out.start = true;
      break;
    }
    level = level->parent_context;
    if (!level)
      out.start = true;
  }
  // The end: what follows, looking outwards past the end of inline parents, so that the space
  // in "<b>a </b>c" stays between the words.
  out.end = true;
  for (const Context* level = this; level; level = level->parent_context) {
    if (const GumboNode* next = first_content(level->right)) {
      out.end = html_tree::kind(*next) == Kind::Element && is_block_node(*next);
      break;
    }
    if (!level->parent || html_tree::kind(*level->parent) == Kind::Document ||
        is_block_node(*level->parent))
      break;
  }
  return out;
}

void Minifier::minify_node(const Context& context, const GumboNode& node) {
  switch (html_tree::kind(node)) {
  case Kind::Document:
    minify_children(context, node);
    break;
  case Kind::Text:
    minify_text(context, html_tree::text(node));
    break;
  case Kind::Element:
    minify_element(context, node);
    break;
  case Kind::Other:
    break;
  }
}

void Minifier::minify_children(const Context& context, const GumboNode& node) {
  // At the limit only the children are left out; `minify_element` still writes the element's own
  // tags, so the output stays balanced.
  if (depth_ >= html_tree::kMaxDepth)
    return;
  ++depth_;
  const auto children = html_tree::children(node);
  for (size_t i = 0; i < children.size(); ++i) {
    const GumboNode& child = *children[i];
    // A space written before a block does not stand in for one inside it, so from here on the
    // context alone decides what is trimmed.
    if (preceding_whitespace_ &&
        (html_tree::kind(child) == Kind::Document ||
         (html_tree::kind(child) == Kind::Element && is_block_node(child))))
      preceding_whitespace_ = false;
    // The contexts live in the stack frames of this recursion and point to one another, which
    // holds because a parent's frame outlasts its children's. Neither span includes the child
    // itself. The outermost context has no parent and is not linked, so walks outwards end at the
    // document's children.
    const Context child_context{&node, context.parent ? &context : nullptr, children.subspan(0, i),
                                children.subspan(i + 1)};
    minify_node(child_context, child);
  }
  --depth_;
}

void Minifier::minify_text(const Context& context, std::string_view text) {
  const std::string parent =
      context.parent ? html_tree::element_name(*context.parent) : std::string();
  if (parent == "pre" || parent == "textarea") {
    // Entities still: text the source escaped must not turn into markup on the next parse.
    write_escaped(out_, text, false);
    return;
  }
  // The parser reads these elements' text raw, without entities, up to their own end tag, so
  // the text holds no such tag: written as it is, it reads back the same. An SVG "style"
  // decodes entities like any other element, so its text is escaped below.
  const bool raw = context.parent && html_tree::is_html_element(*context.parent);
  if (raw && (parent == "xmp" || parent == "iframe" || parent == "noembed" ||
              parent == "noframes" || parent == "plaintext")) {
    out_ += text;
    return;
  }
  if (raw && (parent == "style" || parent == "script")) {
    out_ += html5minify::trim(text);
    return;
  }
  if (text.empty())
    return;
  const Context::Trim trim = context.trim(preceding_whitespace_);
  while (trim.start && !text.empty() && is_ascii_whitespace(text.front()))
    text.remove_prefix(1);
  while (trim.end && !text.empty() && is_ascii_whitespace(text.back()))
    text.remove_suffix(1);
  // A text trimmed away entirely writes nothing, so `preceding_whitespace_` must keep describing
  // the output before it.
  if (text.empty())
    return;
  std::string collapsed;
  collapsed.reserve(text.size());
  bool after_space = preceding_whitespace_;
  // Keeps the first character of each run of white space, turning a line break into a space: "a\n
  // b" becomes "a b". Starting from `preceding_whitespace_` carries the run over from the text
  // before.
  for (char c : text) {
    const bool space = is_ascii_whitespace(c);
    if (space && after_space)
      continue;
    collapsed += c == '\r' || c == '\n' ? ' ' : c;
    after_space = space;
  }
  write_escaped(out_, collapsed, false);
  preceding_whitespace_ = !trim.end && is_ascii_whitespace(text.back());
}

void Minifier::minify_element(const Context& context, const GumboNode& element) {
  const std::string name = html_tree::element_name(element);
  if (name.empty()) { // an element the parser made up without a name: its content only
    minify_children(context, element);
    return;
  }
  if (is_self_closing(name)) {
    write_start_tag(element, name);
    return;
  }
  const auto children = html_tree::children(element);
  const bool attributes = html_tree::attribute_count(element) > 0;
  // For names such as `li` and `td` this answer stands; `p`, `html`, `head` and `body` replace it
  // below after looking at their attributes or neighbours.
  bool omit_end = optional_end_tag(name);
  bool omit_start = false;
  if (name == "p") {
    // Text after the paragraph must stay out of it: only white space and comments may stand
    // between the paragraph and what ends it.
    const GumboNode* next = first_content(context.right);
    omit_end = !next || (html_tree::kind(*next) == Kind::Element &&
                         listed(kEndsParagraph,
                                keel::text::ascii_lower(html_tree::element_name(*next))));
  } else if (name == "html") {
    omit_end = true;
    // An HTML parser creates `html`, `head` and `body` itself when their tags are missing, but it
    // cannot restore attributes, so a tag that has any is written.
    omit_start = !attributes;
  } else if (name == "head") {
    const GumboNode* next = first_content(context.right);
    omit_end = !(next && starts_with_whitespace(*next));
    const GumboNode* first = first_content(children);
    omit_start = !attributes && omit_end &&
                 (!first || html_tree::kind(*first) == Kind::Element ||
                  (html_tree::kind(*first) == Kind::Text && !starts_with_whitespace(*first)));
  } else if (name == "body") {
    omit_end = true;
    const GumboNode* first = first_content(children);
    const std::string first_name = first ? html_tree::element_name(*first) : std::string();
    // Without a `body` tag, the parser would put a leading `style` or `script` into the head and
    // drop the white space before the first text, so in these cases the tag is written.
    omit_start = !attributes && !(first && starts_with_whitespace(*first)) &&
                 first_name != "style" && first_name != "script";
  }
  if (!omit_start)
    write_start_tag(element, name);
  minify_children(context, element);
  if (!omit_end)
    write_end_tag(name);
}

void Minifier::write_start_tag(const GumboNode& element, std::string_view name) {
  out_ += '<';
  write_qualified_name({}, name);
  for (size_t i = 0; i < html_tree::attribute_count(element); ++i) {
    const html_tree::Attribute attr = html_tree::attribute(element, i);
    out_ += ' ';
    write_qualified_name(attr.prefix, attr.name);
    const std::string_view value = html5minify::trim(attr.value);
    // The name alone reads back as an empty value, so `alt=""` is written as `alt`.
    if (value.empty())
      continue;
    out_ += '=';
    // Unquoted only when the next parse reads it back whole and undecoded.
    if (value.find_first_of(" \t\n\f\r=\"'<>`&") == std::string_view::npos)
      out_ += value;
    else
      write_attribute_value(value);
  }
  out_ += '>';
}

void Minifier::write_end_tag(std::string_view name) {
  out_ += "</";
  write_qualified_name({}, name);
  out_ += '>';
}

void Minifier::write_qualified_name(std::string_view prefix, std::string_view name) {
  if (!prefix.empty())
    out_ += keel::text::ascii_lower(prefix) + ':';
  out_ += keel::text::ascii_lower(name);
}

// Chooses the quotes so that a double quote never needs escaping: a value containing one goes into
// single quotes, where only "'" becomes an entity. The value `"b" it's` is written as `'"b"
// it&#39;s'`. Runs of white space shrink to their first character.
void Minifier::write_attribute_value(std::string_view value) {
  const bool single = value.find('"') != std::string_view::npos;
  const char quote = single ? '\'' : '"';
  std::string collapsed;
  for (size_t i = 0; i < value.size(); ++i)
    if (!(i > 0 && is_ascii_whitespace(value[i]) && is_ascii_whitespace(value[i - 1])))
      collapsed += value[i];
  out_ += quote;
  write_escaped(out_, collapsed, single);
  out_ += quote;
}

// Starts with an empty context: the document node has no parent and no siblings.
std::string minify(const html_tree::Tree& tree) {
  Minifier minifier;
  minifier.minify_node(Context{}, tree.document());
  return std::move(minifier).take();
}

} // namespace plume_base::text::format::html5minify
