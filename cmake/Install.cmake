# Install rules and the Debian package. "cmake --install" puts the program,
# its manual page and its documents under the GNU directories; the target
# "package" ("make package" in the build directory) builds tovrik_*.deb.
# The files that only a Debian package has (its changelog and the lintian
# overrides) are in the component "debian", which a plain "cmake --install"
# leaves out and the package takes in.
include(GNUInstallDirs)

set(TOVRIK_MANPAGE ${PROJECT_SOURCE_DIR}/doc/tovrik.1)
set(TOVRIK_DEBIAN ${PROJECT_SOURCE_DIR}/packaging/debian)
# The component of every rule that names none: what "cmake --install" puts
# in place.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tovrik)

install(TARGETS tovrik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian wants the manual page and its changelog compressed with gzip, and
# -n leaves the name and the time stamp out, so that the package is the same
# whenever it is built. Without gzip they are installed as they are.
find_program(TOVRIK_GZIP gzip)
if(TOVRIK_GZIP)
  add_custom_command(OUTPUT tovrik.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${TOVRIK_MANPAGE} tovrik.1
    COMMAND ${TOVRIK_GZIP} -9nf tovrik.1
    DEPENDS ${TOVRIK_MANPAGE}
    COMMENT "Compressing the manual page")
  add_custom_command(OUTPUT changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${TOVRIK_DEBIAN}/changelog
            changelog.Debian
    COMMAND ${TOVRIK_GZIP} -9nf changelog.Debian
    DEPENDS ${TOVRIK_DEBIAN}/changelog
    COMMENT "Compressing the Debian changelog")
  add_custom_target(tovrik_docs ALL
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/tovrik.1.gz
            ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tovrik.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT debian EXCLUDE_FROM_ALL)
else()
  install(FILES ${TOVRIK_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${TOVRIK_DEBIAN}/changelog
    DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog.Debian
    COMPONENT debian EXCLUDE_FROM_ALL)
endif()

install(FILES README.md ${TOVRIK_DEBIAN}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${TOVRIK_DEBIAN}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tovrik
  COMPONENT debian EXCLUDE_FROM_ALL)
# The bundled sample documents, with whatever notes come with them; the
# code that makes them stays in the source tree.
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/examples)
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    PATTERN "*.cpp" EXCLUDE
    PATTERN "*.h" EXCLUDE
    PATTERN "*.sh" EXCLUDE
    PATTERN "CMakeLists.txt" EXCLUDE)
endif()

# The manual page must render with no warning.
find_program(TOVRIK_GROFF groff)
if(TOVRIK_GROFF AND BUILD_TESTING AND TOVRIK_TESTS)
  add_test(NAME manpage_renders
    COMMAND ${TOVRIK_GROFF} -man -ww -z ${TOVRIK_MANPAGE})
  # groff warns on standard error and still ends with status 0.
  set_tests_properties(manpage_renders PROPERTIES FAIL_REGULAR_EXPRESSION ".")
endif()

# The Debian package. Its version is the project's, the same that the usage
# message shows; its dependencies come from the binary (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovrik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tovrik developers")
set(CPACK_PACKAGE_CONTACT "tovrik developers <dev@tovrik.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "print the text of classic Macintosh MacWrite and TeachText documents")
set(CPACK_PACKAGE_DESCRIPTION
  "tovrik reads documents made on classic Apple Macintosh computers and
prints their text on any other computer: MacWrite documents (format
version 6, plain or compressed text, with the document's own table of
common characters), TeachText documents and plain TEXT files. A file is
read as it comes off a Mac: a bare data fork; a MacBinary I, II or III
file; a BinHex 4.0 file (.hqx); an AppleSingle file or an AppleDouble
header; or a data fork with its type and resource fork beside it, in the
files ._NAME (macOS), __MACOSX/ (zips made on macOS), .AppleDouble/ (file
servers), macsave's .info and .rsrc, the folders .finf/ and .rsrc/ of
emulators, or unar's NAME.rsrc. Files may come from pipes and FIFOs too.
The text comes out word-wrapped (-w), with tabs expanded (-t) and
Macintosh characters replaced by ASCII look-alikes, or as UTF-8 (-u),
optionally paged (-p).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# One package of every component: the files of a plain install (those
# without a component of their own) and the Debian-only ones.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME} debian)
include(CPack)
