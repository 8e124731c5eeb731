# Install-time script of the register component, run last: writes
# share/zelmorant-zav/install_manifest.txt (every file installed, absolute,
# without DESTDIR, merged with an earlier installation's list) for
# uninstall.sh, and, when installing for real (no DESTDIR), refreshes the
# desktop's MIME and application caches of the prefix's share/.
set(share "${CMAKE_INSTALL_PREFIX}/share")
set(manifest "$ENV{DESTDIR}${share}/zelmorant-zav/install_manifest.txt")
set(files)
if(EXISTS "${manifest}")
  file(STRINGS "${manifest}" files)
endif()
foreach(f ${CMAKE_INSTALL_MANIFEST_FILES})
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    string(LENGTH "$ENV{DESTDIR}" n)
    string(SUBSTRING "${f}" ${n} -1 f)
  endif()
  list(APPEND files "${f}")
endforeach()
list(REMOVE_DUPLICATES files)
list(JOIN files "\n" text)
file(WRITE "${manifest}" "${text}\n")
message(STATUS "Manifest: ${manifest}")

if("$ENV{DESTDIR}" STREQUAL "")
  find_program(ZAV_UPDATE_MIME update-mime-database)
  find_program(ZAV_UPDATE_DESKTOP update-desktop-database)
  if(ZAV_UPDATE_MIME AND IS_DIRECTORY "${share}/mime")
    execute_process(COMMAND "${ZAV_UPDATE_MIME}" "${share}/mime")
  endif()
  if(ZAV_UPDATE_DESKTOP AND IS_DIRECTORY "${share}/applications")
    execute_process(COMMAND "${ZAV_UPDATE_DESKTOP}" -q "${share}/applications")
  endif()
endif()
