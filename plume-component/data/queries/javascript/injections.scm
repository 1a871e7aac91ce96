; Documentation comments: "/**" opens one, "/***" does not.
((comment) @injection.content
 (#match? @injection.content "(?s)^/[*][*][^*].*[*]/$")
 (#set! injection.language "jsdoc"))

((regex) @injection.content
 (#set! injection.language "regex"))

; Template strings passed to a function named after their language: css`...`, sql`...`.

(call_expression
  function: (identifier) @_name
  arguments: (template_string
    (string_fragment) @injection.content)
  (#eq? @_name "css")
  (#set! injection.language "css"))

(call_expression
  function: (identifier) @_name
  arguments: (template_string) @injection.content
  (#eq? @_name "html")
  (#set! injection.language "html"))

(call_expression
  function: (identifier) @_name
  arguments: (template_string
    (string_fragment) @injection.content)
  (#eq? @_name "js")
  (#set! injection.language "javascript"))

(call_expression
  function: (identifier) @_name
  arguments: (template_string
    (string_fragment) @injection.content)
  (#eq? @_name "json")
  (#set! injection.language "json"))

(call_expression
  function: (identifier) @_name
  arguments: (template_string
    (string_fragment) @injection.content)
  (#eq? @_name "sql")
  (#set! injection.language "sql"))

(call_expression
  function: (identifier) @_name
  arguments: (template_string
    (string_fragment) @injection.content)
  (#eq? @_name "ts")
  (#set! injection.language "typescript"))

(call_expression
  function: (identifier) @_name
  arguments: (template_string
    (string_fragment) @injection.content)
  (#match? @_name "^ya?ml$")
  (#set! injection.language "yaml"))

(call_expression
  function: (identifier) @_name
  arguments: (template_string
    (string_fragment) @injection.content)
  (#match? @_name "^g(raph)?ql$")
  (#set! injection.language "graphql"))
