# Read by cpack for each generator: what each package holds.
if(CPACK_GENERATOR STREQUAL "DEB")
  # The Debian package: the program, its desktop registration and its
  # documentation under /usr; fonts come from the fonts-liberation package.
  set(CPACK_COMPONENTS_ALL editor desktop doc)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  # The installation set: one top directory holding the installer and the
  # tree it copies.
  set(CPACK_COMPONENTS_ALL editor desktop fonts doc uninstall installer)
  set(CPACK_ARCHIVE_FILE_NAME zelmorant-zav-${CPACK_PACKAGE_VERSION}-Linux)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
