// Helpers of the highlighter tests: parse a text with a registered grammar, print a tree.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include "plume_component/highlighter/registry.h"

namespace plume_component::highlighter::highlight_testing {

// Lets a unique_ptr own a tree from the C library, which has to be released with ts_tree_delete
// and not with `delete`. The unique_ptr does not call it for null, so the null results of parse
// need no special care here.
struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using Tree = std::unique_ptr<TSTree, TreeDeleter>;

// The text parsed with the grammar the registry gives for `language` (null when that fails,
// with a test failure saying why).
inline Tree parse(std::string_view language, std::string_view text) {
  // Holds both the parser and the grammar until the function returns. The finished tree does not
  // depend on the parser and can outlive it.
  auto got = registry::LanguageRegistry::singleton().parser(language);
  if (!got) {
    // Marks the test as failed without ending it, which lets a function with a return value report
    // the error. The caller goes on with a null tree and has to check for it before handing it to
    // the runtime.
    ADD_FAILURE() << got.error().to_string();
    return nullptr;
  }
  // The runtime returns false when the grammar was generated for an ABI version it does not
  // support. Without a language set the parser could produce no tree, so this has to come before
  // the parse.
  if (!ts_parser_set_language(got->parser.get(), got->grammar)) {
    // Names the language and the grammar's own ABI version, which is what one needs to compare
    // with the range the runtime accepts.
    ADD_FAILURE() << language << ": the runtime refuses the grammar (ABI "
                  << ts_language_version(got->grammar) << ")";
    return nullptr;
  }
  // The null second argument means there is no earlier tree to reuse, so the whole text is parsed.
  // The length is passed explicitly, so the view needs no terminating zero; it is a 32-bit count,
  // which limits the text to less than 4 GiB. Text with syntax errors still gives a tree, with
  // error nodes in it, so a result that is not null does not mean the text was valid.
  return Tree(ts_parser_parse_string(got->parser.get(), nullptr, text.data(),
                                     static_cast<uint32_t>(text.size())));
}

// The node as an S-expression, for failure messages.
inline std::string sexp(TSNode node) {
  // The library allocates this string and leaves it to the caller to free.
  char* s = ts_node_string(node);
  // Copied into a std::string first, because the buffer is gone after the next line.
  std::string out = s;
  // Released with free, as the buffer comes from the C allocator and not from `new`.
  free(s);
  return out;
}

// Gives a view into `text` without copying, so the result is valid only as long as the caller's
// text is. Tests that collect results put them into std::string for that reason. `text` must be
// the one the tree was parsed from, since the node carries only offsets and not the characters.
inline std::string_view node_text(std::string_view text, TSNode node) {
  // The end offset is exclusive, and substr wants a length, hence the difference. In "[1, 22,
  // 333]" the node "22" runs from 4 to 6, which gives substr(4, 2). Offsets count bytes, not
  // characters, so text outside ASCII is cut correctly too. A start beyond the end of `text` would
  // make substr throw std::out_of_range.
  return text.substr(ts_node_start_byte(node), ts_node_end_byte(node) - ts_node_start_byte(node));
}

// A small text that uses the common constructs of each language with a grammar.
inline const std::map<std::string, std::string> kSamples = {
    {"json", R"({"name": "kelmo", "tags": ["a", "b\n"], "n": -1.5e3, "ok": true, "none": null})"},
    {"bash", "#!/bin/bash\nfor f in *.txt; do\n  echo \"$f\" | wc -l >> out\ndone\n"
             "fn() { local x=$((1 + 2)); cat <<EOF\n$x\nEOF\n}\n"},
    {"c", "#include <stdio.h>\n#define TWICE(x) ((x) * 2)\n"
          "static int add(int a, int b) { return a + b; }\n"
          "int main(void) {\n  printf(\"%d\\n\", add(1, TWICE(2)));\n  return 0;\n}\n"},
    {"cpp", "#include <vector>\nnamespace k {\ntemplate <class T> struct Box { T v; };\n"
            "auto f(const std::vector<int>& xs) -> int { return static_cast<int>(xs.size()); }\n"
            "}\n"},
    {"css", "@media (max-width: 600px) {\n  .a > p:hover { color: #ff0000; margin: 0 auto; }\n}\n"
            ":root { --gap: 4px; }\n"},
    {"go", "package main\n\nimport \"fmt\"\n\nfunc main() {\n\tfor i := 0; i < 3; i++ {\n"
           "\t\tfmt.Println(i, nil)\n\t}\n}\n"},
    {"html", "<!DOCTYPE html>\n<html><head><title>x</title></head>\n"
             "<body class=\"a\"><p>Hi &amp; bye</p><br/><script>let a = 1;</script></body>"
             "</html>\n"},
    {"java", "public class Main {\n  public static void main(String[] args) {\n"
             "    System.out.println(\"hi\" + args.length);\n  }\n}\n"},
    {"javascript", "import x from \"y\";\n"
                   "const f = async (a, b = 2) => { await a; return `v=${b}`; };\n"
                   "class C extends D { get n() { return /ab+c/g.test(this.s); } }\n"},
    {"kotlin", "package demo\n\nfun main(args: Array<String>) {\n    val xs = listOf(1, 2, 3)\n"
               "    println(\"n=${xs.size}\")\n}\n"},
    {"lua", "local function add(a, b)\n  return a + b\nend\nlocal t = { x = 1, [2] = \"two\" }\n"
            "for k, v in pairs(t) do print(k, v) end\n"},
    {"make", "CC = gcc\nCFLAGS := -O2\n\nall: main.o\n\t$(CC) $(CFLAGS) -o app $^\n\n"
             ".PHONY: all\n"},
    {"markdown", "# Title\n\nSome *text* with a [link](http://x).\n\n- item\n- item\n\n"
                 "```js\nlet a;\n```\n"},
    {"markdown_inline", "Some *emphasis*, **strong**, `code` and [a link](http://x)."},
    {"php", "<?php\nfunction greet(string $name): string {\n  return \"Hello, $name\";\n}\n"
            "echo greet(\"x\");\n"},
    {"python", "import os\n\ndef main(argv: list[str]) -> int:\n    \"\"\"Doc.\"\"\"\n"
               "    return len([a for a in argv if a])\n\nclass A(B):\n    pass\n"},
    {"ruby", "class Greeter\n  def initialize(name)\n    @name = name\n  end\n\n  def greet\n"
             "    puts \"Hello #{@name}\"\n  end\nend\n"},
    {"rust", "use std::fmt;\n\n#[derive(Debug)]\nstruct P { x: i32 }\n\nfn main() {\n"
             "    let p = P { x: 1 };\n    println!(\"{:?}\", p);\n}\n"},
    {"sql", "SELECT a, COUNT(*) AS n FROM t WHERE b = 'x' GROUP BY a ORDER BY n DESC;\n"},
    {"swift", "import Foundation\n\nstruct P { let x: Int }\n\nfunc main() {\n"
              "    let p = P(x: 1)\n    print(\"\\(p.x)\")\n}\n"},
    {"toml", "title = \"x\"\n\n[server]\nport = 8080\nhosts = [\"a\", \"b\"]\n"},
    {"tsx", "const App = ({ n }: { n: number }) => <div className=\"a\">{n}</div>;\n"},
    {"typescript", "interface P { x: number }\n"
                   "function f<T>(a: T, b?: string): T { return a; }\nexport type U = P | null;\n"},
    {"yaml", "name: kelmo\nlist:\n  - a\n  - b\nmap: { k: v }\n"},
    {"zig", "const std = @import(\"std\");\n\npub fn main() void {\n"
            "    std.debug.print(\"hi\\n\", .{});\n}\n"},
};

// A Rust file whose functions, match, impl and array span several lines.
inline const std::string kFoldSource = "use std::io;\n"               // 0
                                       "\n"                           // 1
                                       "// f\n"                       // 2
                                       "fn f(x: u32) -> u32 {\n"      // 3
                                       "    let y = match x {\n"      // 4
                                       "        0 => 1,\n"            // 5
                                       "        _ => 2,\n"            // 6
                                       "    };\n"                     // 7
                                       "    if y > 1 { return y; }\n" // 8
                                       "}\n"                          // 9
                                       "\n"                           // 10
                                       "impl S {\n"                   // 11
                                       "    fn g() {\n"               // 12
                                       "        let v = [1,\n"        // 13
                                       "                 2];\n"       // 14
                                       "    }\n"                      // 15
                                       "}\n";                         // 16

} // namespace plume_component::highlighter::highlight_testing
