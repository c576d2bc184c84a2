# qv_add_subdirs(): add every immediate subfolder that holds a CMakeLists.txt.
function(qv_add_subdirs)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# qv_add_test(<name> LABEL <label> SOURCES <files...> LIBS <targets...> [ENV <k=v...>] [TIMEOUT <s>])
# One QtTest executable, run offscreen, with a scratch folder for PNGs and other artefacts.
function(qv_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  # Generous: on a loaded machine the heavier tests (real scans, a window walked control by control) take
  # several times their quiet-machine time.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  # Each label gets a build target of its own ("tests-core"), so a run can build just one area's tests.
  set_property(GLOBAL APPEND PROPERTY QV_TESTS_${T_LABEL} ${name})
  set_property(GLOBAL APPEND PROPERTY QV_TEST_LABELS ${T_LABEL})
  target_link_libraries(${name} PRIVATE Qt6::Test qv_testsupport ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABEL}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QV_ARTIFACTS_DIR=${CMAKE_BINARY_DIR}/artifacts;QV_FIXTURES_DIR=${PROJECT_SOURCE_DIR}/tests/fixtures;QV_BINARY_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
endfunction()

# qv_include_test_lists(): include every <area>.cmake of the current test folder, so areas never edit one list.
macro(qv_include_test_lists)
  file(GLOB _qv_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _qv_lists)
  foreach(_qv_list IN LISTS _qv_lists)
    include(${_qv_list})
  endforeach()
endmacro()

# qv_glob_library(<name> <dir> <libs...>): a static library of every .cpp/.h in <dir>; nothing when <dir> has none.
function(qv_glob_library name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT _srcs)
    return()
  endif()
  add_library(${name} STATIC ${_srcs})
  qv_autogen_tracks_sources(${name} "${_srcs}")
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# qv_autogen_tracks_sources(<target> <sources>): rerun moc when a globbed folder gains or loses a file. With Ninja,
# moc's stamp otherwise depends only on the headers it saw last time, so a new Q_OBJECT header is never moc'ed
# in an existing build folder: when the list changes, the stamp is removed so the next build reruns moc.
function(qv_autogen_tracks_sources target sources)
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(_old "")
  if(EXISTS ${_list})
    file(READ ${_list} _old)
  endif()
  if(NOT _old STREQUAL "${sources}")
    file(WRITE ${_list} "${sources}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# qv_add_label_targets(): one target "tests-<label>" per test label, building that label's test executables.
function(qv_add_label_targets)
  get_property(_labels GLOBAL PROPERTY QV_TEST_LABELS)
  list(REMOVE_DUPLICATES _labels)
  foreach(_label IN LISTS _labels)
    get_property(_tests GLOBAL PROPERTY QV_TESTS_${_label})
    add_custom_target(tests-${_label} DEPENDS ${_tests})
  endforeach()
endfunction()
