# Test helpers. Every test executable is a GoogleTest binary whose cases ctest lists.
if(OMBRIO_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Sample data beside the checkout; tests that need it skip when it is absent.
set(OMBRIO_DATA_DIR "${CMAKE_SOURCE_DIR}/../shared/data" CACHE PATH "Folder of the real sample files")

add_library(ombrio_testing INTERFACE)
target_include_directories(ombrio_testing INTERFACE ${CMAKE_SOURCE_DIR}/testing)
target_sources(ombrio_testing INTERFACE ${CMAKE_SOURCE_DIR}/testing/SanitizerDefaults.cpp)
target_compile_definitions(ombrio_testing INTERFACE
  OMBRIO_DATA_DIR="${OMBRIO_DATA_DIR}"
  OMBRIO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  OMBRIO_TOOLS_DIR="${CMAKE_SOURCE_DIR}/../shared/tools")

# ombrio_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT VAR=value] [QT_MAIN])
#   QT_MAIN links a main() that creates a QApplication (offscreen unless a platform is set).
function(ombrio_add_test name)
  if(NOT OMBRIO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT_MAIN" "ENVIRONMENT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ombrio_testing GTest::gtest GTest::gmock)
  # gtest, gmock and (with a QApplication) Qt's widget and test headers are parsed once for
  # the whole build: the first test target of each kind precompiles them, the others reuse it.
  # Qt's targets compile with -fPIC; every test does, so that they can share them.
  target_compile_options(${name} PRIVATE -fPIC)
  set(pch_kind plain)
  if(T_QT_MAIN)
    set(pch_kind qt)
    target_link_libraries(${name} PRIVATE ombrio_qt_test_main Qt5::Test)
  endif()
  get_property(pch_owner GLOBAL PROPERTY OMBRIO_TEST_PCH_${pch_kind})
  if(pch_owner)
    target_precompile_headers(${name} REUSE_FROM ${pch_owner})
  else()
    set_property(GLOBAL PROPERTY OMBRIO_TEST_PCH_${pch_kind} ${name})
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    if(T_QT_MAIN)
      target_precompile_headers(${name} PRIVATE <QtWidgets/QtWidgets> <QtTest/QtTest>)
    endif()
  endif()
  if(NOT T_QT_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels core)
  endif()
  # gtest_discover_tests flattens a list value, so several labels become one joined by '-';
  # ctest -L takes a regular expression, so -L gl still finds "gui-gl".
  string(REPLACE ";" "-" labels "${labels}")
  set(T_ENVIRONMENT_PROPERTY)
  if(T_ENVIRONMENT)
    set(T_ENVIRONMENT_PROPERTY ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT 600 ${T_ENVIRONMENT_PROPERTY}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

if(OMBRIO_BUILD_TESTS)
  add_library(ombrio_qt_test_main STATIC ${CMAKE_SOURCE_DIR}/testing/QtTestMain.cpp
    ${CMAKE_SOURCE_DIR}/testing/ModalResponder.cpp ${CMAKE_SOURCE_DIR}/testing/ToolDialogDriver.cpp)
  set_target_properties(ombrio_qt_test_main PROPERTIES AUTOMOC OFF)
  target_include_directories(ombrio_qt_test_main PUBLIC ${CMAKE_SOURCE_DIR}/testing)
  target_link_libraries(ombrio_qt_test_main PUBLIC Qt5::Widgets GTest::gtest)
endif()
