# What `cmake --install <build> [--prefix <dir>]` puts under the prefix, for
# programs that use the library:
#   include/corvanta/<folder>/*.h          the public headers (they include each
#                                          other as "framework/x.h", so
#                                          include/corvanta is the include dir)
#   lib/libcorvanta_<folder>.a             one static library per folder
#   lib/cmake/Corvanta/                    CMake package: find_package(Corvanta)
#                                          gives the target Corvanta::corvanta
#   lib/pkgconfig/corvanta.pc              the same for pkg-config
# The tree is relocatable: the package files find the prefix relative to
# themselves. Nothing here changes how the project itself builds.
include(CMakePackageConfigHelpers)

# The library folders (app, tools, tests and bench are not part of it).
set(corvanta_install_folders platform framework types protocol monitor access components batch)

# Link order for static libraries: every library before the libraries it
# uses, taken from the targets' own link dependencies.
set(corvanta_lower_first "")
set(corvanta_pending ${corvanta_install_folders})
while(corvanta_pending)
  set(corvanta_progress FALSE)
  foreach(corvanta_lib IN LISTS corvanta_pending)
    get_target_property(corvanta_deps ${corvanta_lib} LINK_LIBRARIES)
    set(corvanta_ready TRUE)
    foreach(corvanta_dep IN LISTS corvanta_deps)
      if(corvanta_dep IN_LIST corvanta_pending AND NOT corvanta_dep STREQUAL corvanta_lib)
        set(corvanta_ready FALSE)
      endif()
    endforeach()
    if(corvanta_ready)
      list(APPEND corvanta_lower_first ${corvanta_lib})
      list(REMOVE_ITEM corvanta_pending ${corvanta_lib})
      set(corvanta_progress TRUE)
    endif()
  endforeach()
  if(NOT corvanta_progress)
    message(FATAL_ERROR "The libraries ${corvanta_pending} depend on each other in a cycle")
  endif()
endwhile()
set(corvanta_link_order ${corvanta_lower_first})
list(REVERSE corvanta_link_order)

set(corvanta_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Corvanta)
set(corvanta_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The way back from a package file's folder to the prefix ("../../..").
file(RELATIVE_PATH CORVANTA_CONFIG_TO_PREFIX "/prefix/${corvanta_config_dir}" "/prefix")
file(RELATIVE_PATH CORVANTA_PKGCONFIG_TO_PREFIX "/prefix/${corvanta_pkgconfig_dir}" "/prefix")
string(REGEX REPLACE "/$" "" CORVANTA_CONFIG_TO_PREFIX "${CORVANTA_CONFIG_TO_PREFIX}")
string(REGEX REPLACE "/$" "" CORVANTA_PKGCONFIG_TO_PREFIX "${CORVANTA_PKGCONFIG_TO_PREFIX}")

set(CORVANTA_ARCHIVES "")
set(CORVANTA_PC_LIBS "")
foreach(corvanta_lib IN LISTS corvanta_link_order)
  string(APPEND CORVANTA_ARCHIVES "\n    \"\${_corvanta_prefix}/${CMAKE_INSTALL_LIBDIR}/libcorvanta_${corvanta_lib}.a\"")
  string(APPEND CORVANTA_PC_LIBS " -lcorvanta_${corvanta_lib}")
endforeach()
# A sanitizer build's libraries need the sanitizer runtimes in the program.
set(CORVANTA_LINK_OPTIONS "")
if(CORVANTA_SANITIZE)
  set(CORVANTA_LINK_OPTIONS "-fsanitize=address,undefined")
endif()

foreach(corvanta_folder IN LISTS corvanta_install_folders)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${corvanta_folder}/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corvanta/${corvanta_folder}
          FILES_MATCHING PATTERN "*.h")
  # The archives get the project's prefix only when installed; in the build
  # tree they keep their folder names.
  install(FILES $<TARGET_FILE:${corvanta_folder}>
          DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RENAME libcorvanta_${corvanta_folder}.a)
endforeach()

set(corvanta_generated ${CMAKE_BINARY_DIR}/corvanta-package)
configure_file(${CMAKE_CURRENT_LIST_DIR}/CorvantaConfig.cmake.in ${corvanta_generated}/CorvantaConfig.cmake @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/CorvantaTargets.cmake.in ${corvanta_generated}/CorvantaTargets.cmake @ONLY)
write_basic_package_version_file(${corvanta_generated}/CorvantaConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
configure_file(${CMAKE_CURRENT_LIST_DIR}/corvanta.pc.in ${corvanta_generated}/corvanta.pc @ONLY)
install(FILES ${corvanta_generated}/CorvantaConfig.cmake ${corvanta_generated}/CorvantaTargets.cmake
              ${corvanta_generated}/CorvantaConfigVersion.cmake
        DESTINATION ${corvanta_config_dir})
install(FILES ${corvanta_generated}/corvanta.pc DESTINATION ${corvanta_pkgconfig_dir})
