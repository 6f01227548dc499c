# SPDX-License-Identifier: MIT
# tavrin_add_clap_module(<target> OUTPUT_NAME <name> OUTPUT_DIRECTORY <dir> BACKEND <object library>
#                        LIBRARIES <static libraries>)
# A CLAP plug-in library, <name>.clap, whose only exported symbol is `clap_entry`, linked as the
# VST 2 module is (cmake/TavrinPlugin.cmake): the C++ runtime linked in and hidden, no time stamp,
# a build id from the contents, so that two builds of one commit give the same bytes.
set(TAVRIN_CLAP_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/clap-exports.map)
set(TAVRIN_CLAP_EXPORTS_DEF ${CMAKE_CURRENT_LIST_DIR}/clap-exports.def)

function(tavrin_add_clap_module target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;OUTPUT_DIRECTORY;BACKEND" "LIBRARIES" ${ARGN})
  add_library(${target} MODULE)
  target_link_libraries(${target} PRIVATE vst2_entry ${ARG_LIBRARIES} ${ARG_BACKEND})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".clap"
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  if(WIN32)
    target_sources(${target} PRIVATE ${TAVRIN_CLAP_EXPORTS_DEF})
    target_link_options(${target} PRIVATE -static -Wl,--exclude-all-symbols -Wl,--wrap=pthread_once
                        -Wl,--no-insert-timestamp)
  else()
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${TAVRIN_CLAP_EXPORTS_MAP})
    target_link_options(${target} PRIVATE -Wl,--version-script=${TAVRIN_CLAP_EXPORTS_MAP} -Wl,--build-id=sha1)
    if(TAVRIN_PRIVATE_CXX_RUNTIME)
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--no-undefined)
    endif()
  endif()
  if(TAVRIN_STRIP)
    target_link_options(${target} PRIVATE -s)
  endif()
endfunction()
