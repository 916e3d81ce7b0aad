# The Windows release archive, tovrik-VERSION-windows-x86_64.zip: one
# folder of tovrik.exe, the README, the manual page as plain text
# (tovrik.txt), the copyright notice and the sample documents. The target
# "zip" makes it with CPack's ZIP generator, which needs no zip program:
#
#   cmake --build build-win --target zip
#
# groff on the build machine renders the manual page.
install(TARGETS tovrik RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
install(FILES packaging/debian/copyright DESTINATION . RENAME copyright.txt)
install(DIRECTORY examples/ DESTINATION examples
  PATTERN "*.cpp" EXCLUDE
  PATTERN "*.h" EXCLUDE
  PATTERN "*.sh" EXCLUDE
  PATTERN "CMakeLists.txt" EXCLUDE)

find_program(TOVRIK_GROFF groff)
if(TOVRIK_GROFF)
  set(TOVRIK_MANUAL_TEXT ${CMAKE_CURRENT_BINARY_DIR}/tovrik.txt)
  add_custom_command(OUTPUT ${TOVRIK_MANUAL_TEXT}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${TOVRIK_GROFF}
            -DPAGE=${PROJECT_SOURCE_DIR}/doc/tovrik.1
            -DOUT=${TOVRIK_MANUAL_TEXT}
            -P ${PROJECT_SOURCE_DIR}/cmake/RenderManual.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/tovrik.1
            ${PROJECT_SOURCE_DIR}/cmake/RenderManual.cmake
    COMMENT "Rendering the manual page as text")
  add_custom_target(tovrik_manual ALL DEPENDS ${TOVRIK_MANUAL_TEXT})
  install(FILES ${TOVRIK_MANUAL_TEXT} DESTINATION .)
else()
  message(WARNING "groff not found: the release archive cannot be made")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tovrik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tovrik-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(TOVRIK_GROFF)
  add_custom_target(zip
    COMMAND ${CMAKE_CPACK_COMMAND} --config
            ${CMAKE_CURRENT_BINARY_DIR}/CPackConfig.cmake
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    COMMENT "Making tovrik-${PROJECT_VERSION}-windows-x86_64.zip"
    VERBATIM)
  add_dependencies(zip tovrik tovrik_manual)
endif()

# A helper of .ci/windows.sh, not part of the archive: it serves a file
# through a named pipe to the program that it starts.
add_executable(winpipe EXCLUDE_FROM_ALL tests/winpipe.cpp)
