# quorvane_add_test(<name> LABEL <layer> SOURCES <files...> [LIBS <targets...>] [GUI] [TROUSSEAU])
#
# One QtTest executable registered with CTest under its layer label. Every test
# runs on the offscreen platform and in QStandardPaths' test mode (set up by the
# test support library), so no test ever touches the real user's files. Under
# the sanitizers, leaks are reported (LeakSanitizer), but for the third-party
# ones listed in tests/lsan.supp.
# Every test program starts the warden of its children (tests/support/gardien):
# whatever ends the test, what it started ends with it.
# TROUSSEAU: the test needs the desktop's credential store; it gets a private
# one (the "trousseau" fixture: a D-Bus session bus with an unlocked
# gnome-keyring, started by scripts/trousseau-test.sh), also under plain ctest.
function(quorvane_add_test name)
  cmake_parse_arguments(T "GUI;TROUSSEAU" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "quorvane_add_test(${name}): LABEL is required")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE quorvane_gardien quorvane_testsupport Qt6::Test ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  # The time-out (seconds) only cuts a hung test: it must hold on two cores at
  # a load of 30 under the sanitizers, where a grouped screen test or a
  # program test takes five to eight minutes.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 900)
  endif()
  # QtTest ends a test function after five minutes of its own, whatever the
  # test's time-out (QTEST_FUNCTION_TIMEOUT, in ms, lifts it): the test's
  # time-out is the limit, QtTest's a tenth below it so that its message
  # names the function, with the stack trace, before CTest kills the test.
  math(EXPR T_DELAI_FONCTION "(${T_TIMEOUT} - ${T_TIMEOUT} / 10) * 1000")
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABEL}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=${T_DELAI_FONCTION};QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;QUORVANE_BUILD_DIR=${CMAKE_BINARY_DIR};QUORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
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

# Precompiled headers (clang only): the standard library, Qt's modules and,
# for the tests, QtTest are parsed once per build instead of once per file.
# One header per layer (the core without Qt Widgets, the screens) and per kind
# (programs, tests), each compiled once in a carrier target and reused by every
# C++ target of that layer and kind. GCC's precompiled headers of this size
# cost as much to load as the headers cost to parse: the GCC build goes without.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(QUORVANE_PCH_DEFAUT ON)
else()
  set(QUORVANE_PCH_DEFAUT OFF)
endif()
option(QUORVANE_PCH "Precompiled headers for the standard library and Qt" ${QUORVANE_PCH_DEFAUT})

function(quorvane_pch_porteurs)
  foreach(couche coeur ecrans essais_coeur essais_ecrans)
    add_library(quorvane_pch_${couche} OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch/pch.cpp)
    # Qt's include folders without all of its QT_<module>_LIB definitions: a
    # macro defined when the header is compiled must be defined alike in every
    # file that uses it, and each target defines those of its own modules.
    set(modules Core Gui Network Xml)
    if(couche MATCHES "ecrans")
      list(APPEND modules Widgets)
    endif()
    if(couche MATCHES "^essais")
      list(APPEND modules Test)
    endif()
    foreach(module ${modules})
      target_include_directories(quorvane_pch_${couche} SYSTEM PRIVATE
        $<TARGET_PROPERTY:Qt6::${module},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_compile_definitions(quorvane_pch_${couche} PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
    # QtTest brings its GUI and widget helpers only when their modules are
    # named; every test links the core (Qt Gui), the screens' tests Qt Widgets.
    if(couche MATCHES "^essais")
      target_compile_definitions(quorvane_pch_${couche} PRIVATE QT_CORE_LIB QT_GUI_LIB QT_TESTLIB_LIB)
    endif()
    if(couche STREQUAL "essais_ecrans")
      target_compile_definitions(quorvane_pch_${couche} PRIVATE QT_WIDGETS_LIB)
    endif()
    set_target_properties(quorvane_pch_${couche} PROPERTIES
      POSITION_INDEPENDENT_CODE ON AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_precompile_headers(quorvane_pch_${couche} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/${couche}.h)
  endforeach()
endfunction()

# The targets of a folder and of its sub-folders.
function(_quorvane_cibles dossier sortie)
  get_property(cibles DIRECTORY ${dossier} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(sous_dossiers DIRECTORY ${dossier} PROPERTY SUBDIRECTORIES)
  foreach(sous ${sous_dossiers})
    _quorvane_cibles(${sous} autres)
    list(APPEND cibles ${autres})
  endforeach()
  set(${sortie} ${cibles} PARENT_SCOPE)
endfunction()

# Every library a target links, through the suite's own libraries.
function(_quorvane_liens cible sortie)
  get_property(vus GLOBAL PROPERTY _QUORVANE_LIENS_${cible} SET)
  if(vus)
    get_property(liens GLOBAL PROPERTY _QUORVANE_LIENS_${cible})
    set(${sortie} ${liens} PARENT_SCOPE)
    return()
  endif()
  set(liens)
  get_target_property(directs ${cible} LINK_LIBRARIES)
  get_target_property(interface ${cible} INTERFACE_LINK_LIBRARIES)
  foreach(lien IN LISTS directs interface)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lien "${lien}")
    if(lien STREQUAL "" OR lien MATCHES "NOTFOUND$" OR lien MATCHES "^\\$<")
      continue()
    endif()
    list(APPEND liens ${lien})
    if(TARGET ${lien})
      get_target_property(importee ${lien} IMPORTED)
      if(NOT importee)
        _quorvane_liens(${lien} indirects)
        list(APPEND liens ${indirects})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES liens)
  set_property(GLOBAL PROPERTY _QUORVANE_LIENS_${cible} ${liens})
  set(${sortie} ${liens} PARENT_SCOPE)
endfunction()

# Called once every target exists.
function(quorvane_pch_appliquer)
  if(NOT QUORVANE_PCH OR QUORVANE_FUZZ)
    return()
  endif()
  quorvane_pch_porteurs()
  _quorvane_cibles(${CMAKE_SOURCE_DIR} cibles)
  foreach(cible ${cibles})
    get_target_property(type ${cible} TYPE)
    get_target_property(sans_pch ${cible} QUORVANE_SANS_PCH)
    if(sans_pch OR cible MATCHES "^quorvane_pch_" OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${cible} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(NOT sources)
      continue()
    endif()
    _quorvane_liens(${cible} liens)
    if(NOT "Qt6::Core" IN_LIST liens)
      continue()
    endif()
    set(couche coeur)
    if("Qt6::Widgets" IN_LIST liens)
      set(couche ecrans)
    endif()
    if("Qt6::Test" IN_LIST liens)
      set(couche essais_${couche})
    endif()
    target_precompile_headers(${cible} REUSE_FROM quorvane_pch_${couche})
  endforeach()
endfunction()
