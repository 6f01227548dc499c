# SPDX-License-Identifier: MIT
# The host side of every black-box test, benchmark and fuzzer: loads a built plug-in and speaks only
# its C interface.
if(WIN32)
  set(host_platform HostPlatform_win32.cpp)
  set(host_platform_libraries psapi)
else()
  set(host_platform HostPlatform_posix.cpp)
  set(host_platform_libraries ${CMAKE_DL_LIBS})
endif()
list(TRANSFORM host_platform PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(tavrin_test_host STATIC ${CMAKE_CURRENT_LIST_DIR}/HostHarness.cpp ${host_platform})
target_include_directories(tavrin_test_host PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tavrin_test_host PUBLIC vst2_host_interface ${host_platform_libraries})
target_compile_definitions(tavrin_test_host PUBLIC
  TAVRIN_PLUGIN_PATH="$<TARGET_FILE:Tavrin>"
  TAVRIN_HEADLESS_PLUGIN_PATH="$<TARGET_FILE:TavrinHeadless>")
add_dependencies(tavrin_test_host Tavrin TavrinHeadless)
