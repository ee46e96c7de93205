# Linux packages of the program, made by cpack in the build tree (scripts/package.sh):
#   - a .deb, for machines where the package manager owns the installation;
#   - a per-user archive (.tar.gz) laid out like ~/.local, for installs without root.
# Both carry what the install() rules install: the program, its .desktop entry and icons.
# Only the .deb carries share/quorvel-attorney/package-managed, which tells the updater to
# leave updates to the package manager; only the archive carries INSTALL.txt.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

set(QRV_ARCHIVE_NAME "quorvel-attorney-${PROJECT_VERSION}-linux-amd64")

# Components outside the default install: `cmake --install` alone installs neither file.
install(FILES packaging/linux/package-managed DESTINATION share/quorvel-attorney
        COMPONENT deb_only EXCLUDE_FROM_ALL)
configure_file(packaging/linux/INSTALL.txt.in "${CMAKE_BINARY_DIR}/packaging/INSTALL.txt" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/packaging/INSTALL.txt" DESTINATION .
        COMPONENT archive_only EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME "quorvel-attorney")
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for Quorvel attorneys")
set(CPACK_PACKAGE_CONTACT "Quorvel Attorney maintainers <desktop@${QRV_SERVICE_DOMAIN}>")
set(CPACK_PACKAGE_CHECKSUM SHA256)

# One package per generator, each with its own choice of components.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/packaging/cpack-per-generator.cmake")
file(CONFIGURE OUTPUT "${CPACK_PROJECT_CONFIG_FILE}" CONTENT [[
# Read by cpack once for each generator.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL Unspecified deb_only)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_COMPONENTS_ALL Unspecified archive_only)
  # everything under one folder named as the archive, as INSTALL.txt expects
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME "@QRV_ARCHIVE_NAME@")
endif()
]] @ONLY)

set(CPACK_DEBIAN_PACKAGE_NAME "quorvel-attorney")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The first line of the description is the summary above; cpack indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Attorneys of the Quorvel legal-protection service take members' calls with it:\nlive video with translated captions, incident reports, call logs, call-backs\nand a team chat. Updates come through the package manager.")
# dpkg-shlibdeps (dpkg-dev) works out the libraries' packages for Depends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_ARCHIVE_FILE_NAME "${QRV_ARCHIVE_NAME}")

include(CPack)
