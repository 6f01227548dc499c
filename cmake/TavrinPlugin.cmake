# SPDX-License-Identifier: MIT
# tavrin_add_plugin_library(<target> OUTPUT_NAME <name> OUTPUT_DIRECTORY <dir> EXPORT <symbol> [DATA]
#                           [ENTRY <function>] [SUFFIX <suffix>] [SOURCES <files>] LIBRARIES <libraries>)
# A library that a host loads, of any of the plug-in formats: EXPORT is its only exported symbol (a
# variable with DATA; the function ENTRY under that name where given), with the C++ runtime linked in
# and hidden, so nothing of it reaches the host's namespace, and no time stamp, path or random id in
# it, so that two builds of one commit give the same bytes.
#
# tavrin_add_vst2_module(<target> OUTPUT_NAME <name> OUTPUT_DIRECTORY <dir> BACKEND <object library>
#                        LIBRARIES <static libraries> [ENTRY <function>])
# A VST 2 plug-in library: `main` is ENTRY, VstPluginEntry unless given.

# A plug-in carries its own C++ runtime, except in sanitizer builds on Linux, whose runtimes come from
# the host process along with the shared C++ runtime.
if(WIN32 OR NOT TAVRIN_SANITIZE)
  set(TAVRIN_PRIVATE_CXX_RUNTIME ON)
else()
  set(TAVRIN_PRIVATE_CXX_RUNTIME OFF)
endif()
option(TAVRIN_STRIP "Strip the symbol tables from the plug-in libraries (release packages)" OFF)

function(tavrin_add_plugin_library target)
  cmake_parse_arguments(ARG "DATA" "OUTPUT_NAME;OUTPUT_DIRECTORY;EXPORT;ENTRY;SUFFIX" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  if(ARG_SUFFIX)
    set_target_properties(${target} PROPERTIES SUFFIX ${ARG_SUFFIX})
  endif()
  if(WIN32)
    # The module-definition file exports the one symbol; everything is linked in, so the DLL imports
    # only system DLLs. No link time in the headers.
    set(definition ${ARG_EXPORT})
    if(ARG_ENTRY)
      set(definition "${ARG_EXPORT}=${ARG_ENTRY}")
    endif()
    if(ARG_DATA)
      string(APPEND definition " DATA")
    endif()
    set(exports ${CMAKE_CURRENT_BINARY_DIR}/${target}-exports.def)
    file(CONFIGURE OUTPUT ${exports} CONTENT "EXPORTS\n    ${definition}\n")
    target_sources(${target} PRIVATE ${exports})
    target_link_options(${target} PRIVATE -static -Wl,--exclude-all-symbols -Wl,--wrap=pthread_once
                        -Wl,--no-insert-timestamp)
  else()
    set(exports ${CMAKE_CURRENT_BINARY_DIR}/${target}-exports.map)
    file(CONFIGURE OUTPUT ${exports} CONTENT "{\n  global: ${ARG_EXPORT};\n  local: *;\n};\n")
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${exports})
    if(ARG_ENTRY)
      target_link_options(${target} PRIVATE -Wl,--defsym=${ARG_EXPORT}=${ARG_ENTRY})
    endif()
    # The build id is a hash of the contents: the same build gives the same id.
    target_link_options(${target} PRIVATE -Wl,--version-script=${exports} -Wl,--build-id=sha1)
    # With the runtimes from the host process, the library cannot insist on no undefined symbol.
    if(TAVRIN_PRIVATE_CXX_RUNTIME)
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--no-undefined)
    endif()
  endif()
  if(TAVRIN_STRIP)
    target_link_options(${target} PRIVATE -s)
  endif()
endfunction()

function(tavrin_add_vst2_module target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;OUTPUT_DIRECTORY;BACKEND;ENTRY" "LIBRARIES" ${ARGN})
  if(NOT ARG_ENTRY)
    set(ARG_ENTRY VstPluginEntry)
  endif()
  tavrin_add_plugin_library(${target} OUTPUT_NAME ${ARG_OUTPUT_NAME} OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    EXPORT main ENTRY ${ARG_ENTRY} LIBRARIES vst2_entry ${ARG_LIBRARIES} ${ARG_BACKEND})
endfunction()
