# Common compile settings and the one-library-per-directory rule.

function(zav_compile_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(ZAV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(ZAV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every test program links the whole library group; compressed debug
# sections keep a build tree of fifty such programs a few times smaller.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,--compress-debug-sections=zlib" ZAV_HAS_COMPRESSED_DEBUG)
if(ZAV_HAS_COMPRESSED_DEBUG)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

# zav_library(dir): the static library zav_<dir> from dir/*.cpp, and, when
# dir/tests holds tests, the test program <dir>_tests registered with CTest.
function(zav_library dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    # A directory whose code comes later still makes its library.
    set(empty ${CMAKE_BINARY_DIR}/empty/${dir}.cpp)
    file(WRITE ${empty} "// ${dir}: no code yet\n")
    set(srcs ${empty})
  endif()
  add_library(zav_${dir} STATIC ${srcs})
  target_include_directories(zav_${dir} PUBLIC ${CMAKE_SOURCE_DIR})
  zav_compile_options(zav_${dir})
  if(dir STREQUAL "platform")
    # xcb: the few X requests Qt has no call for (window manager, colormap).
    find_library(ZAV_XCB_LIBRARY xcb REQUIRED)
    target_link_libraries(zav_platform PUBLIC zav_codepage Qt6::Core Qt6::Gui Qt6::Widgets Qt6::PrintSupport
                          ${ZAV_XCB_LIBRARY})
    set_target_properties(zav_platform PROPERTIES AUTOMOC ON)
  else()
    target_link_libraries(zav_${dir} PUBLIC zav_platform)
  endif()
  zav_tests(${dir} zav_all)
endfunction()

# zav_tests(dir libs...): one GoogleTest program per tests folder: dir/tests
# makes <dir>_tests, and each sub-folder dir/tests/SUB makes <dir>_SUB_tests,
# so that the parts of a large library are tested by programs of their own.
# The sub-folder dir/tests/common is not a program: its sources (shared
# fixtures and checkers) are compiled into every sub-folder's program.
function(zav_tests dir)
  if(NOT ZAV_TESTS)
    return()
  endif()
  string(REPLACE "/" "_" name ${dir})
  if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dir}/tests/scripts)
    zav_script_tests(${dir})
  endif()
  file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/tests/*.cpp)
  if(tsrcs)
    zav_test_program(${dir} ${name}_tests "${tsrcs}" ${ARGN})
  endif()
  file(GLOB subs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${dir}/tests/*)
  file(GLOB common CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/tests/common/*.cpp)
  foreach(sub ${subs})
    get_filename_component(subname ${sub} NAME)
    if(IS_DIRECTORY ${sub} AND NOT subname STREQUAL "common")
      file(GLOB ssrcs CONFIGURE_DEPENDS ${sub}/*.cpp)
      if(ssrcs)
        zav_test_program(${dir} ${name}_${subname}_tests "${ssrcs};${common}" ${ARGN})
      endif()
    endif()
  endforeach()
endfunction()

# zav_script_tests(dir): every dir/tests/scripts/NAME.txt with a
# NAME.expected beside it is the test script.<dir>.NAME, replayed by the
# editor (--replay=NAME.txt) in a fresh run directory by zav-script-runner,
# which compares the exit status (0, or NAME.status), the report
# ziz_uva.txt (NAME.expected) and, when given, the standard error
# (NAME.stderr). Other .txt files are shared files (USE libraries,
# fixtures). A NAME.willfail beside them marks a test that must fail.
function(zav_script_tests dir)
  set(folder ${CMAKE_SOURCE_DIR}/${dir}/tests/scripts)
  string(REPLACE "/" "_" name ${dir})
  file(GLOB scripts CONFIGURE_DEPENDS ${folder}/*.txt)
  foreach(script ${scripts})
    get_filename_component(test ${script} NAME_WE)
    if(EXISTS ${folder}/${test}.expected)
      add_test(NAME script.${name}.${test}
               COMMAND zav-script-runner $<TARGET_FILE:zelmorant-zav> ${folder} ${test}
                       ${CMAKE_BINARY_DIR}/script-runs/${name}/${test})
      if(EXISTS ${folder}/${test}.willfail)
        set_tests_properties(script.${name}.${test} PROPERTIES WILL_FAIL TRUE)
      endif()
    endif()
  endforeach()
endfunction()

# zav_test_program(dir program sources libs...): one GoogleTest program.
function(zav_test_program dir prog tsrcs)
  string(REPLACE "/" "_" name ${dir})
  add_executable(${prog} ${tsrcs})
  zav_compile_options(${prog})
  target_link_libraries(${prog} PRIVATE ${ARGN} zav_test_support GTest::gtest)
  # Resource fixtures of the tests (dir/tests/*.rc) are compiled together
  # into the accessor <name>_test_resources() (e.g. platform_test_resources).
  file(GLOB trcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/tests/*.rc)
  if(trcs)
    if(NOT TARGET ${name}_test_resources)
      zav_resources(${name}_test_resources ${name}_test_resources ${trcs})
    endif()
    target_link_libraries(${prog} PRIVATE ${name}_test_resources)
  endif()
  target_include_directories(${prog} PRIVATE ${CMAKE_SOURCE_DIR})
  # The printing tests show the program's own texts and dialogs.
  if(prog STREQUAL "base_prn_tests")
    target_link_libraries(${prog} PRIVATE zav_resources)
  endif()
  # The engine's tests read the test schemas.
  if(dir STREQUAL "db" OR dir STREQUAL "screens")
    target_link_libraries(${prog} PRIVATE zav_metadict_mini)
  endif()
  # One variable only: a list given to gtest_discover_tests' PROPERTIES
  # loses all but its first element.
  # A program of real-display tests (a tests/xdisplay folder) carries the
  # CTest label xdisplay (ctest -L xdisplay runs those alone). They run one
  # at a time with nothing else beside them: they wait for what a real X
  # server shows, which a fully loaded machine can delay past what they
  # take for a settled screen.
  set(labels "")
  if(prog MATCHES "_xdisplay_tests$")
    set(labels LABELS xdisplay RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${prog} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ZAV_TEST_MODE=1" ${labels})
  # The libraries that keep their data in memory handles run their tests a
  # second time under the memory manager's stress setting (every allocation
  # moves every unpinned block and drops unmodified ones), so that a stale
  # address fails instead of passing by luck.
  # The stress run is asked for on the command line (testsupport/main.cpp
  # turns --zav-mm-stress into ZAV_MM_STRESS=3 before any test starts).
  # Real-display programs have no stress run: it would go beside other
  # tests, without their label.
  if(dir IN_LIST ZAV_STRESS_TEST_DIRS AND NOT prog MATCHES "_xdisplay_tests$")
    gtest_discover_tests(${prog} DISCOVERY_MODE PRE_TEST TEST_PREFIX "stress."
                         EXTRA_ARGS --zav-mm-stress
                         PROPERTIES ENVIRONMENT "ZAV_TEST_MODE=1")
  endif()
endfunction()

set(ZAV_STRESS_TEST_DIRS base db framework presentation screens notation transfer model)

# zav_resources(target accessor sources...): the static library target made
# of the resources compiled from the given .rc sources by zav-rc at build
# time; it defines `const pf_resource_set *accessor()` (declare it where it
# is used; install the set with pf_resources_set or pf_resources_add). Files
# that the sources name with FILE are dependencies too (through a depfile).
function(zav_resources target accessor)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  set(dep ${CMAKE_CURRENT_BINARY_DIR}/${target}.d)
  add_custom_command(
    OUTPUT ${out}
    COMMAND zav-rc -o ${out} -n ${accessor} -d ${dep} ${ARGN}
    DEPENDS zav-rc ${ARGN}
    DEPFILE ${dep}
    COMMENT "Compiling resources ${target}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  zav_compile_options(${target})
endfunction()
