# SPDX-License-Identifier: MIT
# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the Debian package's Depends, from the
# libraries the plug-in really links, as dpkg-shlibdeps finds them for the package's architecture.
# CPack's own CPACK_DEBIAN_PACKAGE_SHLIBDEPS would do the same but also add maintainer scripts that
# run ldconfig, taking /usr/lib/vst for a folder of the dynamic linker.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(work_dir ${CPACK_PACKAGE_DIRECTORY}/shlibdeps)
  file(MAKE_DIRECTORY ${work_dir}/debian)
  file(TOUCH ${work_dir}/debian/control)
  set(libraries ${CPACK_TAVRIN_PLUGIN_FILE})
  list(TRANSFORM libraries PREPEND -e)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
            dpkg-shlibdeps -O ${libraries}
    WORKING_DIRECTORY ${work_dir}
    OUTPUT_VARIABLE substitutions
    COMMAND_ERROR_IS_FATAL ANY)
  if(NOT substitutions MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps found no Depends for ${CPACK_TAVRIN_PLUGIN_FILE}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
