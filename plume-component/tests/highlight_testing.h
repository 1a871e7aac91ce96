// Helpers of the highlighter tests: parse a text with a registered grammar, print a tree.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include "plume_component/highlighter/registry.h"

namespace plume_component::highlighter::highlight_testing {

struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using Tree = std::unique_ptr<TSTree, TreeDeleter>;

// The text parsed with the grammar the registry gives for `language` (null when that fails,
// with a test failure saying why).
inline Tree parse(std::string_view language, std::string_view text) {
  auto got = registry::LanguageRegistry::singleton().parser(language);
  if (!got) {
    ADD_FAILURE() << got.error().to_string();
    return nullptr;
  }
  if (!ts_parser_set_language(got->parser.get(), got->grammar)) {
    ADD_FAILURE() << language << ": the runtime refuses the grammar (ABI "
                  << ts_language_version(got->grammar) << ")";
    return nullptr;
  }
  return Tree(ts_parser_parse_string(got->parser.get(), nullptr, text.data(),
                                     static_cast<uint32_t>(text.size())));
}

// The node as an S-expression, for failure messages.
inline std::string sexp(TSNode node) {
  char* s = ts_node_string(node);
  std::string out = s;
  free(s);
  return out;
}

inline std::string_view node_text(std::string_view text, TSNode node) {
  return text.substr(ts_node_start_byte(node), ts_node_end_byte(node) - ts_node_start_byte(node));
}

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
