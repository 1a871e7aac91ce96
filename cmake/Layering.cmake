# The layers, bottom up: keel, which depends on nothing of ours; the UI framework (uifw) and the
# kit (plume-*), which may use keel but never the application; the application (kelmo-core,
# kelmo-net, kelmo-ui) and the gallery on top. Two checks keep it so: the configure step fails
# when a target of a lower folder (its tests included) links a library of a higher layer, and
# the `layering` test fails when a source file of a lower folder includes a higher layer's
# header. Included from the top-level CMakeLists.txt after every folder, or run as a script
# (cmake -DROOT=<source dir> -P Layering.cmake) for the include scan alone.

# <folder>: <forbidden link targets> | <forbidden include prefixes>
set(_kelmo_app_targets kelmo_core kelmo_net kelmo_ui kelmo_gui kelmo_gui_objects kelmo_gallery)
set(_kelmo_app_headers kelmo_core/ kelmo_net/ kelmo/ kelmo_gallery/)
set(_kelmo_kit_targets uifw uifw_example_view plume_base plume_component plume_kit_assets
    plume_term plume_term_core)
set(_kelmo_kit_headers uifw/ plume_base/ plume_component/ plume_kit_assets/ plume_term/)
set(_kelmo_lower_folders keel ui-framework plume-base plume-component plume-kit-assets plume-term)

function(_kelmo_forbidden folder out_targets out_headers)
  set(targets ${_kelmo_app_targets})
  set(headers ${_kelmo_app_headers})
  if(folder STREQUAL "keel")
    list(APPEND targets ${_kelmo_kit_targets})
    list(APPEND headers ${_kelmo_kit_headers})
  endif()
  set(${out_targets} ${targets} PARENT_SCOPE)
  set(${out_headers} ${headers} PARENT_SCOPE)
endfunction()

# Every target that `target` links, directly or through others (private deps of static
# libraries included), by their real names.
function(_kelmo_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(NOT TARGET "${t}")
      continue()
    endif()
    get_target_property(aliased "${t}" ALIASED_TARGET)
    if(aliased)
      set(t ${aliased})
    endif()
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(direct "${t}" LINK_LIBRARIES)
    get_target_property(interface "${t}" INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS direct interface)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      if(lib AND NOT lib MATCHES "NOTFOUND$" AND NOT lib MATCHES "\\$<")
        list(APPEND queue ${lib})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(kelmo_check_link_layers)
  foreach(folder ${_kelmo_lower_folders})
    _kelmo_forbidden(${folder} forbidden_targets forbidden_headers)
    set(dirs ${PROJECT_SOURCE_DIR}/${folder})
    get_property(subdirs DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    foreach(dir ${dirs})
      get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(target ${targets})
        _kelmo_link_closure(${target} linked)
        foreach(lib ${linked})
          if(lib IN_LIST forbidden_targets)
            message(FATAL_ERROR "Layering: ${target} (${folder}/) links ${lib}, a library of a "
                                "higher layer (see cmake/Layering.cmake)")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# Fails naming each source file of a lower folder that includes a higher layer's header.
function(kelmo_check_include_layers root)
  set(faults "")
  foreach(folder ${_kelmo_lower_folders})
    _kelmo_forbidden(${folder} forbidden_targets forbidden_headers)
    list(JOIN forbidden_headers "|" alternatives)
    string(REPLACE "/" "\\/" alternatives "${alternatives}")
    file(GLOB_RECURSE files ${root}/${folder}/*.h ${root}/${folder}/*.hpp ${root}/${folder}/*.cpp
         ${root}/${folder}/*.c)
    foreach(file ${files})
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${alternatives})")
      foreach(line ${lines})
        file(RELATIVE_PATH rel ${root} ${file})
        string(STRIP "${line}" line)
        list(APPEND faults "${rel}: ${line}")
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Layering: lower layers include higher ones:\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  kelmo_check_include_layers(${ROOT})
else()
  kelmo_check_link_layers()
  add_test(NAME layering COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}
           -P ${CMAKE_CURRENT_LIST_FILE})
endif()
