# Third-party libraries are compiled or archived into our own binaries.
#
# The hook subcommands start on every agent tool call, and binding the symbols of shared
# libraries (libstdc++ among them) at start-up costs more than their whole work. So fmt
# and spdlog are compiled into static libraries of our own, toml++ is used header-only, and the
# C libraries link from their static archives. Targets: kelmo::fmt, kelmo::log, kelmo::toml,
# kelmo::git2, kelmo::sqlite3, kelmo::sodium, kelmo::re2, kelmo::simdjson (loaded on first
# use, see below).

#
# Debian's archives are not position-independent, so a shared library (the GUI) links the
# first library's shared object instead, which brings its own dependencies.
function(kelmo_static_archives target)
  set(paths)
  foreach(name ${ARGN})
    find_library(KELMO_STATIC_${name} NAMES lib${name}.a REQUIRED)
    list(APPEND paths ${KELMO_STATIC_${name}})
  endforeach()
  list(GET ARGN 0 first)
  find_library(KELMO_SHARED_${first} NAMES lib${first}.so REQUIRED)
  add_library(${target} INTERFACE)
  set(in_shared "$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>")
  target_link_libraries(${target} INTERFACE "$<${in_shared}:${KELMO_SHARED_${first}}>"
                        "$<$<NOT:${in_shared}>:${paths}>")
endfunction()

# fmt's compiled part is built once, here (see fmt_once.cpp), rather than header-only.
add_library(kelmo_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt_once.cpp)
add_library(kelmo::fmt ALIAS kelmo_fmt)

# spdlog's compiled part likewise (see spdlog_once.cpp).
add_library(kelmo_log STATIC ${CMAKE_CURRENT_LIST_DIR}/spdlog_once.cpp)
target_compile_definitions(kelmo_log PUBLIC SPDLOG_FMT_EXTERNAL SPDLOG_COMPILED_LIB)
target_link_libraries(kelmo_log PUBLIC kelmo_fmt Threads::Threads)
# For keel/result.h's declaration of fmt's loop as compiled once (a header only: keel is not
# linked).
target_include_directories(kelmo_log PRIVATE ${PROJECT_SOURCE_DIR}/keel/include)
add_library(kelmo::log ALIAS kelmo_log)

add_library(kelmo_toml INTERFACE)
target_compile_definitions(kelmo_toml INTERFACE TOML_HEADER_ONLY=1)
add_library(kelmo::toml ALIAS kelmo_toml)

kelmo_static_archives(kelmo_git2 git2 mbedtls mbedx509 mbedcrypto http_parser ssh2 crypto gcrypt
                      gpg-error pcre2-8 z)
# libgit2's HTTP negotiate authentication needs GSSAPI, which Debian ships only as a shared
# library that brings Kerberos and five more libraries into every process (about 1 ms of each
# start). kelmo fetches and pushes through the git program, so the entry points libgit2 refers
# to are defined by kelmo_gssapi instead, which loads the shared library at the first call.
find_path(KELMO_GSSAPI_INCLUDE gssapi/gssapi.h REQUIRED)
add_library(kelmo_gssapi STATIC ${CMAKE_CURRENT_LIST_DIR}/gssapi_lazy.cpp)
target_include_directories(kelmo_gssapi SYSTEM PUBLIC ${KELMO_GSSAPI_INCLUDE})
target_link_libraries(kelmo_gssapi PRIVATE ${CMAKE_DL_LIBS})
target_link_libraries(kelmo_git2 INTERFACE kelmo_gssapi ${CMAKE_DL_LIBS} rt Threads::Threads)
add_library(kelmo::git2 ALIAS kelmo_git2)

kelmo_static_archives(kelmo_sqlite3 sqlite3 z)
target_link_libraries(kelmo_sqlite3 INTERFACE ${CMAKE_DL_LIBS} m Threads::Threads)
add_library(kelmo::sqlite3 ALIAS kelmo_sqlite3)

kelmo_static_archives(kelmo_sodium sodium)
target_link_libraries(kelmo_sodium INTERFACE Threads::Threads)
add_library(kelmo::sodium ALIAS kelmo_sodium)

kelmo_static_archives(kelmo_re2 re2)
target_link_libraries(kelmo_re2 INTERFACE Threads::Threads)
add_library(kelmo::re2 ALIAS kelmo_re2)

# simdjson: Debian ships it only as a shared library, which pulls the shared libstdc++ into
# every process that links it. The inline parsers of its header need a single entry point
# from the library (the runtime-chosen SIMD kernels), so kelmo::simdjson defines that entry
# point itself and loads the library with dlopen on first use: only processes that parse
# session logs ever map it.
find_path(KELMO_SIMDJSON_INCLUDE simdjson.h REQUIRED)
add_library(kelmo_simdjson STATIC ${CMAKE_CURRENT_LIST_DIR}/simdjson_lazy.cpp)
target_include_directories(kelmo_simdjson SYSTEM PUBLIC ${KELMO_SIMDJSON_INCLUDE})
target_link_libraries(kelmo_simdjson PRIVATE ${CMAKE_DL_LIBS})
add_library(kelmo::simdjson ALIAS kelmo_simdjson)
