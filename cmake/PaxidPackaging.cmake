# The Debian package of the viewer: `cpack -G DEB` in the build folder after a
# build configured with -DCMAKE_INSTALL_PREFIX=/usr (the desktop files name the
# installed program, so the package installs where the build was configured
# to). Library dependencies come from dpkg-shlibdeps; the desktop tools the
# registration runs are recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME paxidvw)
set(CPACK_PACKAGE_VENDOR "Verdanta")
set(CPACK_PACKAGE_CONTACT "PaxidVW developers <paxidvw@verdanta.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for documents of many pages from many sources")
set(CPACK_PACKAGE_DESCRIPTION
    "PaxidVW shows scanned images, PDF, text, web and office documents,\n collection lists and cabinets as one list of pages; other programs\n drive it over D-Bus.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, xdg-utils, dbus-user-session")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-core, tesseract-ocr-eng")
set(CPACK_STRIP_FILES ON)
# The package's documentation: its copyright and its (native) changelog, compressed as Debian wants it.
execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/data/debian/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/data/debian/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/paxidvw)
include(CPack)
