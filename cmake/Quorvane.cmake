# quorvane_add_test(<name> LABEL <layer> SOURCES <files...> [LIBS <targets...>] [GUI] [TROUSSEAU])
#
# One QtTest executable registered with CTest under its layer label. Every test
# runs on the offscreen platform and in QStandardPaths' test mode (set up by the
# test support library), so no test ever touches the real user's files. Under
# the sanitizers, leaks are reported (LeakSanitizer), but for the third-party
# ones listed in tests/lsan.supp.
# TROUSSEAU: the test needs the desktop's credential store; it gets a private
# one (the "trousseau" fixture: a D-Bus session bus with an unlocked
# gnome-keyring, started by scripts/trousseau-test.sh), also under plain ctest.
function(quorvane_add_test name)
  cmake_parse_arguments(T "GUI;TROUSSEAU" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "quorvane_add_test(${name}): LABEL is required")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE quorvane_testsupport Qt6::Test ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABEL}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;QUORVANE_BUILD_DIR=${CMAKE_BINARY_DIR};QUORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_TROUSSEAU)
    quorvane_trousseau_fixture()
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED trousseau)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
                 "DBUS_SESSION_BUS_ADDRESS=unix:path=${QUORVANE_TROUSSEAU_DIR}/bus")
  endif()
endfunction()

# The private credential store of the tests, started before the first test
# that needs it and stopped after the last.
set(QUORVANE_TROUSSEAU_DIR ${CMAKE_BINARY_DIR}/trousseau-tests)
function(quorvane_trousseau_fixture)
  get_property(defini GLOBAL PROPERTY QUORVANE_TROUSSEAU_DEFINI)
  if(defini)
    return()
  endif()
  set_property(GLOBAL PROPERTY QUORVANE_TROUSSEAU_DEFINI TRUE)
  add_test(NAME trousseau-demarrer
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/trousseau-test.sh demarrer ${QUORVANE_TROUSSEAU_DIR})
  add_test(NAME trousseau-arreter
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/trousseau-test.sh arreter ${QUORVANE_TROUSSEAU_DIR})
  set_tests_properties(trousseau-demarrer PROPERTIES FIXTURES_SETUP trousseau LABELS "exchange" TIMEOUT 60)
  set_tests_properties(trousseau-arreter PROPERTIES FIXTURES_CLEANUP trousseau LABELS "exchange" TIMEOUT 60)
endfunction()

# quorvane_add_subdirectories(): adds every sub-folder of the current folder
# that has a CMakeLists.txt, so a new tool, program or benchmark needs no edit here.
function(quorvane_add_subdirectories)
  file(GLOB _dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${_dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
