# SPDX-License-Identifier: MIT
# A plug-in library as the system's loader sees it: its one export, and what it needs, nothing but the
# system's libraries. On Windows, the system DLLs; on Linux, the C library, its maths library and its
# loader, and libxcb where the library has a window system.
#   cmake -DLIBRARY=<file> -DEXPORT=<symbol> -DOBJDUMP=<objdump> [-DWINDOWS=ON] [-DWINDOW_SYSTEM=ON|OFF]
#         [-DSANITIZED=ON] -P CheckPluginLibrary.cmake
# WINDOW_SYSTEM (Linux): ON, it must need libxcb; OFF, it must need no window system (it loads where
# there is no X). A sanitized build needs its sanitizers' runtimes and the shared C++ runtime as well,
# which are not checked.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed")
endif()
if(WINDOWS)
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([^\n]+\n)*)" table "${headers}")
  string(REGEX MATCHALL "\\] [^\n]+" names "${CMAKE_MATCH_1}")
  string(REPLACE "] " "" names "${names}")
  string(REGEX MATCHALL "DLL Name: [^\n]+" needed "${headers}")
  string(REPLACE "DLL Name: " "" needed "${needed}")
  string(TOUPPER "${needed}" needed)  # Windows names its DLLs in any case
  set(system "^(KERNEL32|USER32|GDI32|MSVCRT|ADVAPI32|NTDLL)\\.DLL$")
else()
  execute_process(COMMAND ${OBJDUMP} -T ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -T ${LIBRARY} failed")
  endif()
  # The defined dynamic symbols: the lines of the table whose section is not *UND*.
  string(REPLACE "\n" ";" lines "${symbols}")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+ " AND NOT line MATCHES "[*]UND[*]")
      string(REGEX MATCH "[^ \t]+$" name "${line}")
      list(APPEND names "${name}")
    endif()
  endforeach()
  string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${headers}")
  string(REGEX REPLACE "NEEDED +" "" needed "${needed}")
  set(system "^(libc\\.so\\.6|libm\\.so\\.6|libxcb\\.so\\.1|ld-linux[-.a-z0-9_]*\\.so\\.[0-9])$")
  set(window_system ${needed})
  list(FILTER window_system INCLUDE REGEX "^lib(xcb|X11|X)")
  if(WINDOW_SYSTEM AND NOT window_system MATCHES "libxcb")
    message(FATAL_ERROR "${LIBRARY} does not need libxcb")
  elseif(DEFINED WINDOW_SYSTEM AND NOT WINDOW_SYSTEM AND window_system)
    message(FATAL_ERROR "${LIBRARY} needs a window system: ${window_system}")
  endif()
endif()
if(NOT names STREQUAL EXPORT)
  message(FATAL_ERROR "${LIBRARY} exports '${names}', not ${EXPORT} alone")
endif()
if(NOT SANITIZED)
  foreach(library IN LISTS needed)
    if(NOT library MATCHES "${system}")
      message(FATAL_ERROR "${LIBRARY} needs a library that is not the system's: ${library}")
    endif()
  endforeach()
endif()
message(STATUS "${LIBRARY} exports ${EXPORT} alone; needs: ${needed}")
