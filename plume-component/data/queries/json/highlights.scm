(pair
  key: (_) @property)

(string) @string

(number) @number

[
  (true)
  (false)
] @boolean

(null) @constant.builtin

(escape_sequence) @string.escape

(comment) @comment

[
  "{"
  "}"
  "["
  "]"
  ":"
  ","
] @punctuation
