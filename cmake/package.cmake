# The Debian package: `cmake --build build --target package` (or scripts/package.sh) writes
# build/scopelet_VERSION_ARCH.deb with the program, its desktop entry, MIME types, icons,
# AppStream metainfo and manual page. dpkg-shlibdeps finds the libraries it depends on.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scopelet)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_VENDOR "The Scopelet developers")
set(CPACK_PACKAGE_CONTACT "Scopelet developers <scopelet@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for sampled-signal files")
# The long description, read as one text: a list of lines would lose its semicolons.
file(READ ${CMAKE_SOURCE_DIR}/app/desktop/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
string(STRIP "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/desktop/description.txt)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/scopelet/scopelet")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The text font the charts ask for.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Debian's own papers: the copyright and the changelog of this native package.
set(zy_changelog ${CMAKE_BINARY_DIR}/desktop/changelog.gz)
file(WRITE ${CMAKE_BINARY_DIR}/desktop/changelog
  "scopelet (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
  "  * First package.\n\n"
  " -- ${CPACK_PACKAGE_CONTACT}  Tue, 15 Dec 2026 12:00:00 +0000\n")
add_custom_command(OUTPUT ${zy_changelog}
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/desktop/changelog > ${zy_changelog}
  DEPENDS ${CMAKE_BINARY_DIR}/desktop/changelog)
add_custom_target(zy_changelog ALL DEPENDS ${zy_changelog})
include(GNUInstallDirs)
install(FILES ${zy_changelog} ${CMAKE_SOURCE_DIR}/app/desktop/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/scopelet)

include(CPack)
