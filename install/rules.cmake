# The product's install rules, by component. `cmake --install` installs
# every component but the installer; the Debian package (CPack DEB, under
# /usr) takes editor, desktop and doc; the installation set (CPack TGZ,
# the stand-in for the diskettes) takes everything but register, with the
# installer program at its top. install/cpack_config.cmake chooses per
# generator.
include(GNUInstallDirs)

set(zav_install_dir ${CMAKE_CURRENT_SOURCE_DIR})
set(zav_icons ${CMAKE_SOURCE_DIR}/resources/icons)

# editor
install(TARGETS zelmorant-zav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT editor)

# desktop: the entry (written at install time with the program's path),
# the MIME type and the icons.
install(CODE "set(ZAV_DESKTOP_IN \"${zav_install_dir}/zelmorant-zav.desktop.in\")
set(ZAV_STAGING \"${CMAKE_CURRENT_BINARY_DIR}/desktop-staging\")" COMPONENT desktop)
install(SCRIPT ${zav_install_dir}/desktop_entry.cmake COMPONENT desktop)
install(FILES ${zav_install_dir}/zelmorant-zav.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT desktop)
foreach(size 16 32 48 128 256)
  install(FILES ${zav_icons}/app-${size}.png RENAME zelmorant-zav.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT desktop)
  install(FILES ${zav_icons}/doc-${size}.png RENAME application-x-zelmorant-zav.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/mimetypes COMPONENT desktop)
endforeach()

# fonts: the Liberation faces the platform draws with, and their licence.
set(zav_font_dir /usr/share/fonts/truetype/liberation2)
set(zav_fonts)
foreach(family Sans Serif Mono)
  foreach(style Regular Bold Italic BoldItalic)
    set(f ${zav_font_dir}/Liberation${family}-${style}.ttf)
    if(NOT EXISTS ${f})
      message(FATAL_ERROR "The font ${f} is missing: install Debian's fonts-liberation2 (scripts/deps.sh does).")
    endif()
    list(APPEND zav_fonts ${f})
  endforeach()
endforeach()
set(zav_font_licence /usr/share/doc/fonts-liberation2/copyright)
if(NOT EXISTS ${zav_font_licence})
  message(FATAL_ERROR "The fonts' licence ${zav_font_licence} is missing: install Debian's fonts-liberation2.")
endif()
install(FILES ${zav_fonts} DESTINATION ${CMAKE_INSTALL_DATADIR}/zelmorant-zav/fonts COMPONENT fonts)
install(FILES ${zav_font_licence} RENAME LICENSE-fonts
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zelmorant-zav/fonts COMPONENT fonts)

# doc
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${zav_install_dir}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zelmorant-zav COMPONENT doc)

# uninstall
install(PROGRAMS ${zav_install_dir}/uninstall.sh
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zelmorant-zav COMPONENT uninstall)

# installer: at the top of the installation set only.
install(TARGETS zelmorant-zav-install RUNTIME DESTINATION . COMPONENT installer EXCLUDE_FROM_ALL)

# register: last, so that the manifest lists everything installed before.
install(SCRIPT ${zav_install_dir}/manifest.cmake COMPONENT register)

# Packages.
set(CPACK_PACKAGE_NAME zelmorant-zav)
set(CPACK_PACKAGE_VENDOR "ZELMORANT-ZAV maintainers")
set(CPACK_PACKAGE_CONTACT "ZELMORANT-ZAV maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Structured analysis editor: levelled data flow diagrams and a project dictionary")
set(CPACK_PACKAGE_DESCRIPTION "A desktop tool for structured analysis. An analyst draws levelled data flow
diagrams in the Gane-Sarson, Merise or Yourdon-DeMarco notation, keeps a
project dictionary beside them, prints reports, exports and imports models
as delimited text, verifies their integrity and exchanges them with a
repository.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ZELMORANT-ZAV maintainers")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
set(CPACK_PROJECT_CONFIG_FILE ${zav_install_dir}/cpack_config.cmake)
include(CPack)
