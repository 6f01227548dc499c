# SPDX-License-Identifier: MIT
# A library of the bundle as the dynamic loader sees it: its one exported symbol, and the libraries it
# needs, where a window system's may be (the UI's) or must not be (the DSP's, which loads where there
# is no X).
#   cmake -DREADELF=readelf -DLIBRARY=FILE -DEXPORT=SYMBOL -DWINDOW_SYSTEM=ON|OFF -P CheckLv2Library.cmake
execute_process(COMMAND ${READELF} -W --dyn-syms ${LIBRARY} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${READELF} -dW ${LIBRARY} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)

# The defined symbols: columns Num Value Size Type Bind Vis Ndx Name, Ndx not UND.
string(REPLACE "\n" ";" lines "${symbols}")
set(exported)
foreach(line IN LISTS lines)
  if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ [A-Z]+ +[A-Z]+ +[A-Z]+ +([0-9]+|ABS) +([^ @]+)")
    list(APPEND exported ${CMAKE_MATCH_2})
  endif()
endforeach()
if(NOT exported STREQUAL EXPORT)
  message(FATAL_ERROR "${LIBRARY} exports '${exported}', not ${EXPORT} alone")
endif()

string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" needed "${needed}")
message(STATUS "${LIBRARY} needs: ${needed}")
set(window_system ${needed})
list(FILTER window_system INCLUDE REGEX "^lib(xcb|X11|X)")
if(WINDOW_SYSTEM AND NOT window_system MATCHES "libxcb")
  message(FATAL_ERROR "${LIBRARY} does not need libxcb")
elseif(NOT WINDOW_SYSTEM AND window_system)
  message(FATAL_ERROR "${LIBRARY} needs a window system: ${window_system}")
endif()
