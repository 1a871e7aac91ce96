# kelmo_library(<target> DIR <folder> [SHARED] [BATCHED] [DEPS <public deps...>]
#               [PRIVATE_DEPS <...>] [PCH <headers...>] [EXCLUDE <regex...>])
#
# One library per folder: public headers in <folder>/include, sources in <folder>/src
# (globbed, so a new module needs no CMake edit), and one GoogleTest binary built from
# <folder>/tests/*.cpp, registered with CTest test by test. Sources and tests whose path
# matches an EXCLUDE pattern belong to another target of the same folder.
#
# A target of more than two units (batches, where batched) compiles its heavy headers once, into
# a precompiled header: the standard headers nearly every unit includes, fmt, and for the tests
# GoogleTest and GoogleMock; PCH adds the target's own (nlohmann/json where most units parse or
# write JSON). For one or two units the precompiled header would cost more than it saves.
#
# BATCHED compiles the library's units KELMO_UNITY_BATCH_SIZE to a batch, and its tests' too:
# most of a unit's time goes to the headers it shares with its neighbours (GoogleTest's, the
# library's own) and to the inline functions and templates they all use, so a batch reads and
# compiles them once. In a batched library or test binary a file-local name (an anonymous
# namespace's, a static's, a file's type alias) must not be declared in two of its files, and a
# class may hold a file-local type (a pimpl's helpers) without the warning meant for such types
# in headers. A test file keeps its helpers and its `using namespace` lines inside a namespace
# named after the file, so that they reach none of its neighbours in the batch.
set(KELMO_PCH <algorithm> <filesystem> <functional> <map> <memory> <optional> <string>
    <string_view> <unordered_map> <variant> <vector> <fmt/format.h>)
set(KELMO_TEST_PCH <gtest/gtest.h> <gmock/gmock.h>)

function(kelmo_precompile target)
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources units)
  get_target_property(batched ${target} UNITY_BUILD)
  if(batched)
    math(EXPR units "(${units} + ${KELMO_UNITY_BATCH_SIZE} - 1) / ${KELMO_UNITY_BATCH_SIZE}")
  endif()
  if(units GREATER 2)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# Thirty-two files a batch: thirty-two GUI view files took 157 s of compile time in one batch
# against 183-193 s in two of sixteen, thirty-two GUI test files 153 s against 176 s (sixteen
# against eight saved about as much again). An edit recompiles its whole batch (about 2.5 min for
# the GUI's views), so a tree that is mostly rebuilt after small edits may prefer 16 or 8.
set(KELMO_UNITY_BATCH_SIZE 32 CACHE STRING "Source files compiled together in one unit of a batched target")

# A batch takes up to 2.5 GB of compiler memory. A machine with less than about 3 GB a core
# compiles only as many batches at once as its memory holds (the build's other steps are small).
cmake_host_system_information(RESULT kelmo_memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR kelmo_batch_jobs "${kelmo_memory_mib} / 3072")
if(kelmo_batch_jobs LESS 1)
  set(kelmo_batch_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS kelmo_batch=${kelmo_batch_jobs})

function(kelmo_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${KELMO_UNITY_BATCH_SIZE} JOB_POOL_COMPILE kelmo_batch)
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# Test units are compiled at -Og where the build optimises: they are mostly instantiations of
# GoogleTest's and the tests' own templates, run once, on which -O2 spends about a quarter more
# compile time than -O1, and -O1 about a fifth more than -Og (sixteen GUI test files: 105-117 s
# at -O1, 85-89 s at -Og). The libraries under test keep their own flags.
function(kelmo_test_options target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
endfunction()

function(kelmo_library target)
  cmake_parse_arguments(ARG "SHARED;BATCHED" "DIR;SRC"
                        "DEPS;PRIVATE_DEPS;PCH;TEST_DEPS;EXCLUDE" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_SRC)
    set(ARG_SRC src)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/${ARG_SRC}/*.cpp ${ARG_DIR}/${ARG_SRC}/*.c)
  list(FILTER sources EXCLUDE REGEX "/${ARG_SRC}/bin/")
  foreach(pattern ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(sources)
    if(ARG_SHARED)
      add_library(${target} SHARED ${sources})
    else()
      add_library(${target} STATIC ${sources})
    endif()
    target_include_directories(${target} PUBLIC ${ARG_DIR}/include PRIVATE ${ARG_DIR}/${ARG_SRC})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    if(ARG_BATCHED)
      kelmo_unity(${target})
    endif()
    kelmo_precompile(${target} ${KELMO_PCH} ${ARG_PCH})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${ARG_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${ARG_DIR}/tests/*.cpp)
  foreach(pattern ${ARG_EXCLUDE})
    list(FILTER tests EXCLUDE REGEX "${pattern}")
  endforeach()
  if(tests)
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} kelmo_test_support ${ARG_TEST_DEPS}
                          GTest::gtest kelmo_test_main GTest::gmock)
    target_include_directories(${target}_tests PRIVATE ${ARG_DIR}/tests)
    kelmo_test_options(${target}_tests)
    if(ARG_BATCHED)
      kelmo_unity(${target}_tests)
    endif()
    kelmo_precompile(${target}_tests ${KELMO_PCH} ${KELMO_TEST_PCH} ${ARG_PCH})
    gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "KELMO_TEST_SOURCE_DIR=${ARG_DIR}")
  endif()
endfunction()

# kelmo_real_window_tests(<target> SOURCES <files...> [LIBS <libraries...>])
#
# A GoogleTest binary whose tests drive programs in real windows on an X server
# (kelmo_test/x_window.h). Its tests carry the label x11: scripts/test runs them apart from the
# rest, under Xvfb with Qt's X11 platform, one at a time, since they share the pointer and the
# keyboard focus.
function(kelmo_real_window_tests target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE kelmo_test_x11 ${ARG_LIBS} GTest::gtest kelmo_test_main)
  kelmo_test_options(${target})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                       PROPERTIES LABELS x11 RESOURCE_LOCK x11-display
                       ENVIRONMENT "KELMO_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()
