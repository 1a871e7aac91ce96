#include "plume_base/text/format/html5minify.h"
#include "plume_base/text/format/html_tree.h"

#include <string>

#include <gtest/gtest.h>

namespace html_minify_test {

namespace {

using namespace plume_base::text::format;

std::string minified(const std::string& html) {
  auto tree = html_tree::Tree::parse(html);
  EXPECT_TRUE(tree.ok()) << html;
  return tree.ok() ? html5minify::minify(*tree) : std::string();
}

struct Case {
  const char* in;
  const char* out;
};

TEST(HtmlMinify, WritesCompactHtml) {
  const Case cases[] = {
      // Text is escaped; inferred tags are left out.
      {"<p>&lt;b&gt; &amp; x</p>", "<p>&lt;b&gt; &#38; x"},
      {"<p>a</p><p>b</p>", "<p>a<p>b"},
      {"<ul><li>x</li><li>y</li></ul>", "<ul><li>x<li>y</ul>"},
      {"<table><tr><td>a</td></tr></table>", "<table><tbody><tr><td>a</table>"},
      // A span does not end a paragraph; text between a paragraph and a div is passed over.
      {"<p>a</p><span>b</span>", "<p>a</p><span>b</span>"},
      {"<p>a</p> <!-- c --> <div></div>", "<p>a<div></div>"},
      // Text after a paragraph stays out of it.
      {"<p>a</p> text <div></div>", "<p>a</p>text<div></div>"},
      {"<div><p>a</p>b</div>", "<div><p>a</p>b</div>"},
      {"<html><head><title>T</title></head><body><p>x</p></body></html>", "<title>T</title><p>x"},
      {"<html lang=\"en\"><p>x", "<html lang=en><p>x"},
      {"<body class=x><p>y", "<body class=x><p>y"},
      {"<!DOCTYPE html><!-- c --><?pi x?><p>x<!-- d -->", "<p>x"},
      // White space: collapsed to the first character of a run, trimmed next to blocks.
      {"<div>a \n\t b</div>", "<div>a b</div>"},
      {"<div>a\t\n  b</div>", "<div>a\tb</div>"},
      {"<div>\n  x  \n</div>", "<div>x</div>"},
      {"<div>x <p>y</p> z<br></div>", "<div>x<p>y</p>z<br></div>"},
      {"<b>a</b> <i>b</i>", "<b>a</b> <i>b</i>"},
      {"<b>a </b> <i> b</i>", "<b>a </b><i>b</i>"},
      // White space at the end of an inline element stays when content follows it.
      {"<p><b>Note: </b>text <i>it </i></p>", "<p><b>Note: </b>text <i>it</i>"},
      {"<div><span><b>a </b></span>c</div>", "<div><span><b>a </b></span>c</div>"},
      {"<div><span>a </span><!-- c --> <p>b</div>", "<div><span>a</span><p>b</div>"},
      {"<pre>a\n  b <b>c</b></pre>", "<pre>a\n  b <b>c</b></pre>"},
      {"<pre><code> a   b </code></pre>", "<pre><code>a b</code></pre>"},
      {"<style> a<b </style><script> if (a<b) x() </script><p>x",
       "<style>a<b</style><script>if (a<b) x()</script><p>x"},
      // Attributes: quoted only when needed, white space collapsed inside quotes.
      {"<div class=\" a  b \"></div>", "<div class=\"a b\"></div>"},
      {"<div title='say \"hi\"'></div>", "<div title='say \"hi\"'></div>"},
      {"<div title=\"a&quot;b'c\"></div>", "<div title='a\"b&#39;c'></div>"},
      {"<div data-x=\"  \"></div>", "<div data-x></div>"},
      {"<div id=main></div><div id=\"main\"></div>", "<div id=main></div><div id=main></div>"},
      {"<DIV ID=x></DIV>", "<div id=x></div>"},
      {"<img src=a.png alt=\"two words\">", "<img src=a.png alt=\"two words\">"},
      {"<svg><use xlink:href=#a></use></svg>", "<svg><use xlink:href=#a></use></svg>"},
      {"<h7>x</h7>", "<h7>x</h7>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(minified(c.in), c.out) << c.in;
}

// Escaped text and attribute values stay text on the next parse: nothing the source escaped
// may come back as markup.
TEST(HtmlMinify, KeepsEscapedTextFromBecomingMarkup) {
  const Case cases[] = {
      {"<pre>&lt;img src=http://host/x&gt;</pre>", "<pre>&lt;img src=http://host/x&gt;</pre>"},
      {"<pre>a &amp;lt; b</pre>", "<pre>a &#38;lt; b</pre>"},
      {"<textarea>&lt;/textarea&gt;&lt;b&gt;</textarea>",
       "<textarea>&lt;/textarea&gt;&lt;b&gt;</textarea>"},
      {"<svg><style>&lt;/style&gt;&lt;img src=x&gt;</style></svg>",
       "<svg><style>&lt;/style&gt;&lt;img src=x&gt;</style></svg>"},
      {"<a href=\"http://a/b>c\">x</a>", "<a href=\"http://a/b&gt;c\">x</a>"},
      {"<a title=a&amp;lt;b>x</a>", "<a title=\"a&#38;lt;b\">x</a>"},
      {"<a title=\"a<b\">x</a>", "<a title=\"a&lt;b\">x</a>"},
      {"<a title=\"a`b\">x</a>", "<a title=\"a`b\">x</a>"},
      // Raw text elements read no entities: escaping their text would change it.
      {"<xmp><b>x</b> &amp;</xmp>", "<xmp><b>x</b> &amp;</xmp>"},
      {"<iframe>a</xmp>b</iframe>", "<iframe>a</xmp>b</iframe>"},
  };
  for (const auto& c : cases) {
    const std::string once = minified(c.in);
    EXPECT_EQ(once, c.out) << c.in;
    EXPECT_EQ(minified(once), once) << "not stable: " << c.in;
  }
}

TEST(HtmlMinify, TrimsHtmlWhiteSpaceOnly) {
  EXPECT_EQ(html5minify::trim(" a \t"), "a");
  EXPECT_EQ(html5minify::trim("\r\n\f x"), "x");
  EXPECT_EQ(html5minify::trim("\va\v"), "\va\v");
  EXPECT_EQ(html5minify::trim("\u00a0a"), "\u00a0a");
  EXPECT_EQ(html5minify::trim(" \t "), "");
}

TEST(HtmlMinify, DropsContentBelowTheDepthLimit) {
  // Under the open-tag bound of the parse but deeper than the walk descends: each table
  // level adds a tbody, a row and a cell the scan does not count.
  std::string html;
  for (int i = 0; i < 300; ++i)
    html += "<table><tr><td>";
  html += "deep";
  const std::string out = minified(html);
  EXPECT_EQ(out.find("deep"), std::string::npos);
  EXPECT_NE(out.find("<table>"), std::string::npos);
}

TEST(HtmlTree, BoundsTheNestingBeforeParsing) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out += s;
    return out;
  };
  struct DepthCase {
    std::string html;
    size_t depth;
  };
  const DepthCase cases[] = {
      {"<div><div></div><div><span>x</span></div></div>", 3},
      {"</div></div><div>", 1}, // never below zero
      {repeat("<p>", 50) + repeat("<li>", 50) + repeat("<br><img>", 50), 0},
      {"<!-- <div><div> --><div>", 1},
      {"<script><div><div></script><style><b></style><title><i></title><textarea><u>", 1},
      {"<div title='<div>' data-x=\"a>b\">", 1},
      {"<svg>" + repeat("<path/>", 600) + "</svg>", 1},
      {"<div/><div/>", 2}, // HTML ignores the slash
      {repeat("<b>x</b>", 600) + repeat("<div><i>y</i></div>", 600), 2},
      // The parser re-opens each b in the next paragraph, one inside the other.
      {"<p><b id=1></p><p><b id=2></p><p><b id=3></p>", 3},
      {"<b><div></b></div><b>", 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(html_tree::nesting_depth(c.html), c.depth) << c.html;

  const auto too_deep = [](const std::string& html) {
    auto tree = html_tree::Tree::parse(html);
    return !tree.ok() && tree.error().message() == "HTML nested too deeply";
  };
  EXPECT_TRUE(too_deep(repeat("<div>", 100000)));
  EXPECT_TRUE(too_deep(repeat("<b>", 40000)));
  EXPECT_TRUE(too_deep(repeat("<span>x", 513)));
  std::string reopened;
  for (int i = 0; i < 20000; ++i)
    reopened += "<p><b id=" + std::to_string(i) + "></p>";
  EXPECT_TRUE(too_deep(reopened));
  EXPECT_FALSE(too_deep(repeat("<span>x", 512)));
  EXPECT_FALSE(too_deep(repeat("<div>", 500) + "x" + repeat("</div>", 500)));
}

TEST(HtmlTree, ReplacesInvalidUtf8) {
  const std::string out = minified("<p>a\xff\xfe b</p>");
  EXPECT_EQ(out, "<p>a\xef\xbf\xbd\xef\xbf\xbd b");
}

} // namespace

} // namespace html_minify_test
