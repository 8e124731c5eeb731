# Install-time script of the desktop component: writes the desktop entry
# from install/zelmorant-zav.desktop.in with the installed program's full
# path (without DESTDIR, as the desktop will see it) and installs it.
# Expects ZAV_DESKTOP_IN (the template) and ZAV_STAGING (a scratch folder).

# The path as an Exec argument: quoted when it holds a reserved character
# ('"', '`', '$' and '\' escaped inside the quotes), '%' doubled, then the
# desktop file's own escape of '\'.
function(zav_exec_arg path out)
  set(arg "${path}")
  if(arg MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" arg "${arg}")
    set(arg "\"${arg}\"")
  endif()
  string(REPLACE "%" "%%" arg "${arg}")
  string(REPLACE "\\" "\\\\" arg "${arg}")
  set(${out} "${arg}" PARENT_SCOPE)
endfunction()

set(program "${CMAKE_INSTALL_PREFIX}/bin/zelmorant-zav")
string(REPLACE "//" "/" program "${program}")
zav_exec_arg("${program}" ZAV_EXEC)
set(ZAV_TRYEXEC "${ZAV_EXEC}")
# A scratch folder of this run's own: installs and packagings of one build
# may run at the same time.
string(RANDOM LENGTH 16 run)
set(staging "${ZAV_STAGING}/${run}")
configure_file("${ZAV_DESKTOP_IN}" "${staging}/zelmorant-zav.desktop" @ONLY)
file(INSTALL "${staging}/zelmorant-zav.desktop"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
file(REMOVE_RECURSE "${staging}")
