# Packs the kit's own texts (data/translations.json: {locale: {key: text}}) into one packed
# table per locale, written as <OUT_DIR>/<locale>, which the build then embeds:
#
#   <entry count>;  then per entry, keys in byte order:  <key bytes>,<text bytes>;<key><text>
#
# Lengths count bytes of UTF-8, so a reader takes each key and text by its length, unescaped.
# Run by the build as `cmake -DSOURCE=<json> -DOUT_DIR=<dir> -DLOCALES=<a|b|...> -P <this file>`;
# every locale named must have a table.

string(REPLACE "|" ";" LOCALES "${LOCALES}")
file(READ "${SOURCE}" json)
file(MAKE_DIRECTORY "${OUT_DIR}")
foreach(locale IN LISTS LOCALES)
  string(JSON table GET "${json}" "${locale}")
  string(JSON count LENGTH "${table}")
  set(keys "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON key MEMBER "${table}" ${i})
      list(APPEND keys "${key}")
    endforeach()
  endif()
  list(SORT keys COMPARE STRING)
  set(packed "${count};")
  foreach(key IN LISTS keys)
    string(JSON text GET "${table}" "${key}")
    string(LENGTH "${key}" key_bytes)
    string(LENGTH "${text}" text_bytes)
    string(APPEND packed "${key_bytes},${text_bytes};${key}${text}")
  endforeach()
  file(WRITE "${OUT_DIR}/${locale}.tmp" "${packed}")
  file(RENAME "${OUT_DIR}/${locale}.tmp" "${OUT_DIR}/${locale}")
endforeach()
