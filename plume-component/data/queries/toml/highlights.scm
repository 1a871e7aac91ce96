; A node captured by several patterns keeps the name of the first one, so the specific
; patterns come before the general ones.

; Properties
;-----------

(pair
  (bare_key) @property)

(pair
  (dotted_key
    (bare_key) @property))

(bare_key) @type

(quoted_key) @string

; Literals
;---------

(boolean) @boolean

(comment) @comment

(string) @string

[
  (integer)
  (float)
] @number

[
  (offset_date_time)
  (local_date_time)
  (local_date)
  (local_time)
] @string.special

; Punctuation
;------------

[
  "."
  ","
] @punctuation.delimiter

"=" @operator

[
  "["
  "]"
  "[["
  "]]"
  "{"
  "}"
] @punctuation.bracket
