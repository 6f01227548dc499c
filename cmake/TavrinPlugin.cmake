# tavrin_add_vst2_module(<target> OUTPUT_NAME <name> OUTPUT_DIRECTORY <dir> BACKEND <object library>
#                        LIBRARIES <static libraries>)
# A VST 2 plug-in library whose only exported symbol is `main`, with the C++ runtime linked in and
# hidden, so nothing of it reaches the host's namespace.
set(TAVRIN_VST2_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/vst2-exports.map)
set(TAVRIN_VST2_DEF ${CMAKE_CURRENT_LIST_DIR}/vst2-exports.def)
option(TAVRIN_STRIP "Strip the symbol tables from the plug-in libraries (release packages)" OFF)

function(tavrin_add_vst2_module target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;OUTPUT_DIRECTORY;BACKEND" "LIBRARIES" ${ARGN})
  add_library(${target} MODULE ${PROJECT_SOURCE_DIR}/framework/vst2/Vst2Entry.cpp)
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} ${ARG_BACKEND})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  if(WIN32)
    # The module-definition file exports `main` alone; everything is linked in, so the DLL imports
    # only system DLLs.
    target_sources(${target} PRIVATE ${TAVRIN_VST2_DEF} ${PROJECT_SOURCE_DIR}/framework/platform/PthreadOnce_mingw.cpp)
    # No link time in the headers, so that a build can be repeated byte for byte.
    target_link_options(${target} PRIVATE -static -Wl,--exclude-all-symbols -Wl,--wrap=pthread_once
                        -Wl,--no-insert-timestamp)
    target_compile_definitions(${target} PRIVATE VST2_PRIVATE_CXX_RUNTIME)
  else()
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${TAVRIN_VST2_EXPORTS})
    target_link_options(${target} PRIVATE
      -Wl,--defsym=main=VstPluginEntry
      -Wl,--version-script=${TAVRIN_VST2_EXPORTS}
      -Wl,--build-id=sha1)  # a hash of the contents: the same build gives the same id
    # Sanitizer runtimes come from the host process, so only a plain build can insist on no undefined symbol.
    if(NOT TAVRIN_SANITIZE)
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--no-undefined)
      target_compile_definitions(${target} PRIVATE VST2_PRIVATE_CXX_RUNTIME)
    endif()
  endif()
  if(TAVRIN_STRIP)
    target_link_options(${target} PRIVATE -s)
  endif()
endfunction()
