# SPDX-License-Identifier: MIT
# tavrin_add_vst2_module(<target> OUTPUT_NAME <name> OUTPUT_DIRECTORY <dir> BACKEND <object library>
#                        LIBRARIES <static libraries> [ENTRY <function>])
# A VST 2 plug-in library whose only exported symbol is `main`, with the C++ runtime linked in and
# hidden, so nothing of it reaches the host's namespace. `main` is ENTRY, VstPluginEntry unless given.
set(TAVRIN_VST2_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/vst2-exports.map)
# A plug-in carries its own C++ runtime, except in sanitizer builds on Linux, whose runtimes come from
# the host process along with the shared C++ runtime.
if(WIN32 OR NOT TAVRIN_SANITIZE)
  set(TAVRIN_PRIVATE_CXX_RUNTIME ON)
else()
  set(TAVRIN_PRIVATE_CXX_RUNTIME OFF)
endif()
set(TAVRIN_VST2_DEF ${CMAKE_CURRENT_LIST_DIR}/vst2-exports.def)
option(TAVRIN_STRIP "Strip the symbol tables from the plug-in libraries (release packages)" OFF)

function(tavrin_add_vst2_module target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;OUTPUT_DIRECTORY;BACKEND;ENTRY" "LIBRARIES" ${ARGN})
  if(NOT ARG_ENTRY)
    set(ARG_ENTRY VstPluginEntry)
  endif()
  add_library(${target} MODULE)
  target_link_libraries(${target} PRIVATE vst2_entry ${ARG_LIBRARIES} ${ARG_BACKEND})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  if(WIN32)
    # The module-definition file exports `main` alone; everything is linked in, so the DLL imports
    # only system DLLs.
    if(ARG_ENTRY STREQUAL VstPluginEntry)
      target_sources(${target} PRIVATE ${TAVRIN_VST2_DEF})
    else()
      set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}-exports.def)
      file(WRITE ${def} "EXPORTS\n    main=${ARG_ENTRY}\n")
      target_sources(${target} PRIVATE ${def})
    endif()
    # No link time in the headers, so that a build can be repeated byte for byte.
    target_link_options(${target} PRIVATE -static -Wl,--exclude-all-symbols -Wl,--wrap=pthread_once
                        -Wl,--no-insert-timestamp)
  else()
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${TAVRIN_VST2_EXPORTS})
    target_link_options(${target} PRIVATE
      -Wl,--defsym=main=${ARG_ENTRY}
      -Wl,--version-script=${TAVRIN_VST2_EXPORTS}
      -Wl,--build-id=sha1)  # a hash of the contents: the same build gives the same id
    # With the runtimes from the host process, the library cannot insist on no undefined symbol.
    if(TAVRIN_PRIVATE_CXX_RUNTIME)
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--no-undefined)
    endif()
  endif()
  if(TAVRIN_STRIP)
    target_link_options(${target} PRIVATE -s)
  endif()
endfunction()
