# The host side of every black-box test, benchmark and fuzzer: loads a built plug-in and speaks only
# its C interface.
if(WIN32)
  set(library_loader DynamicLibrary_win32.cpp)
else()
  set(library_loader DynamicLibrary_posix.cpp)
endif()
list(TRANSFORM library_loader PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(tavrin_test_host STATIC ${CMAKE_CURRENT_LIST_DIR}/HostHarness.cpp ${library_loader})
target_include_directories(tavrin_test_host PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tavrin_test_host PUBLIC vst2_host_interface ${CMAKE_DL_LIBS})
target_compile_definitions(tavrin_test_host PUBLIC
  TAVRIN_PLUGIN_PATH="$<TARGET_FILE:Tavrin>"
  TAVRIN_HEADLESS_PLUGIN_PATH="$<TARGET_FILE:TavrinHeadless>")
add_dependencies(tavrin_test_host Tavrin TavrinHeadless)
