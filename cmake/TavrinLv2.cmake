# SPDX-License-Identifier: MIT
# tavrin_add_lv2_library(<target> OUTPUT_NAME <name> OUTPUT_DIRECTORY <dir> EXPORT <symbol>
#                        SOURCES <files> LIBRARIES <libraries>)
# A library of an LV2 bundle whose only exported symbol is EXPORT (lv2_descriptor, lv2ui_descriptor),
# linked as the VST 2 module is: the C++ runtime linked in and hidden, no undefined symbol, and an id
# made of its contents, so that the same build gives the same bytes.
function(tavrin_add_lv2_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;OUTPUT_DIRECTORY;EXPORT" "SOURCES;LIBRARIES" ${ARGN})
  set(exports ${CMAKE_CURRENT_BINARY_DIR}/${target}-exports.map)
  file(CONFIGURE OUTPUT ${exports} CONTENT "{\n  global: ${ARG_EXPORT};\n  local: *;\n};\n")
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    LINK_DEPENDS ${exports})
  target_link_options(${target} PRIVATE -Wl,--version-script=${exports} -Wl,--build-id=sha1)
  if(TAVRIN_PRIVATE_CXX_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--no-undefined)
  endif()
  if(TAVRIN_STRIP)
    target_link_options(${target} PRIVATE -s)
  endif()
endfunction()
