(code_span) @text.code.span

[
  (emphasis_delimiter)
  (code_span_delimiter)
] @punctuation.delimiter

; Emphasis also shows inside a link text and around its own delimiters.
((emphasis) @emphasis
 (#set! highlight.allow-overlap))

((strong_emphasis) @emphasis.strong
 (#set! highlight.allow-overlap))

[
  (link_destination)
  (uri_autolink)
  (email_autolink)
] @link_uri

[
  (link_label)
  (link_text)
  (image_description)
] @link_text

(image ["!" "[" "]" "(" ")"] @punctuation.delimiter)
(inline_link ["[" "]" "(" ")"] @punctuation.delimiter)
(shortcut_link ["[" "]"] @punctuation.delimiter)
