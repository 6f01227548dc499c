# SPDX-License-Identifier: MIT
# The Debian package of the Linux plug-in, made by `cpack -G DEB` in a build tree: the plug-in at
# /usr/lib/vst/Tavrin.so (where Debian's own VST 2 packages put theirs), the LV2 bundle at
# /usr/lib/lv2/Tavrin.lv2 (where Debian's LV2 packages put theirs), the CLAP plug-in at
# /usr/lib/clap/Tavrin.clap (where CLAP hosts look for the system's), the licence as
# /usr/share/doc/tavrin/copyright, and a changelog. The command-line host is a developer's tool and
# stays out of it. scripts/release.sh makes the packages.
if(WIN32)
  return()
endif()

set(TAVRIN_MAINTAINER "The Tavrin developers <developers@tavrin.invalid>" CACHE STRING
    "Maintainer of the Debian package, as NAME <ADDRESS>")

# The changelog's date is the release's: string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP TAVRIN_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
# -n: no file name or time in the gzip header; -9, as Debian's policy asks.
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)

# The licence and the changelog go with a system install; a user's install is the plug-in alone
# (`--component plugin`).
set(doc_permissions PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION share/doc/tavrin RENAME copyright ${doc_permissions}
        COMPONENT documentation)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/tavrin ${doc_permissions}
        COMPONENT documentation)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tavrin developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TAVRIN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
else()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
# Depends from the libraries the plug-in really links, not from a list kept by hand.
get_target_property(plugin_dir Tavrin LIBRARY_OUTPUT_DIRECTORY)
get_target_property(plugin_name Tavrin OUTPUT_NAME)
set(CPACK_TAVRIN_PLUGIN_FILE ${plugin_dir}/${plugin_name}${CMAKE_SHARED_MODULE_SUFFIX})
# The LV2 bundle's libraries too.
foreach(library IN ITEMS TavrinLv2 TavrinLv2Ui)
  if(TARGET ${library})
    get_target_property(library_dir ${library} LIBRARY_OUTPUT_DIRECTORY)
    get_target_property(library_name ${library} OUTPUT_NAME)
    list(APPEND CPACK_TAVRIN_PLUGIN_FILE ${library_dir}/${library_name}${CMAKE_SHARED_MODULE_SUFFIX})
  endif()
endforeach()
# The CLAP plug-in: `cmake --install build --prefix /usr` installs it for the system; with
# -DTAVRIN_CLAP_INSTALL_DIR=.clap, `cmake --install build --prefix ~ --component clap` for a user.
if(TARGET TavrinClap)
  set(TAVRIN_CLAP_INSTALL_DIR lib/clap CACHE STRING "Where under the install prefix the CLAP plug-in goes")
  install(TARGETS TavrinClap LIBRARY DESTINATION ${TAVRIN_CLAP_INSTALL_DIR} COMPONENT clap)
  get_target_property(clap_dir TavrinClap LIBRARY_OUTPUT_DIRECTORY)
  get_target_property(clap_name TavrinClap OUTPUT_NAME)
  get_target_property(clap_suffix TavrinClap SUFFIX)
  list(APPEND CPACK_TAVRIN_PLUGIN_FILE ${clap_dir}/${clap_name}${clap_suffix})
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/TavrinDebDepends.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "VST 2, LV2 and CLAP effect that folds a stereo pair to mono
Tavrin is an audio effect plug-in with two inputs and two outputs, as a
VST 2 plug-in, as an LV2 bundle and as a CLAP plug-in. While its one
parameter, Mono Pressed, is on, both outputs carry the mean of left and
right; otherwise the audio passes through unchanged. It has its own small
editor with one toggle button. Linux hosts find the VST 2 plug-in in
/usr/lib/vst, the LV2 bundle in /usr/lib/lv2 and the CLAP plug-in in
/usr/lib/clap.
.
The output is 2048 samples later than the input. The LV2 and CLAP
editions report that latency, so hosts line their output up with the
other tracks. The VST 2 edition reports none, so hosts do not compensate
for it: where a host lets you set a plug-in's latency by hand, set it to
2048 samples.")
include(CPack)
