# ombrio_library(<Target> [PUBLIC_LINKS ...] [PRIVATE_LINKS ...] [HEADERS_OF <lib folder> ...]
#                [TEST_LINKS ...])
# One shared library per folder: public headers in include/, sources in src/, tests in tests/.
# The tests/*Test.cpp files build one test executable, <lib>_tests; *DataTest.cpp files use the
# real samples and build <lib>_data_tests with the label "data". Other tests/*.cpp files are
# helpers compiled into both.
function(ombrio_library target)
  cmake_parse_arguments(L "" "" "PUBLIC_LINKS;PRIVATE_LINKS;HEADERS_OF;TEST_LINKS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/src/*.cpp ${dir}/src/*.h ${dir}/include/*.h)
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(NOT cpp)
    # Headers only so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${dir}/include)
    target_link_libraries(${target} INTERFACE ombrio_headers ${L_PUBLIC_LINKS})
    return()
  endif()
  add_library(${target} SHARED ${sources})
  target_include_directories(${target} PUBLIC ${dir}/include PRIVATE ${dir}/src)
  target_link_libraries(${target} PUBLIC ombrio_headers ${L_PUBLIC_LINKS} PRIVATE ${L_PRIVATE_LINKS})
  foreach(other ${L_HEADERS_OF})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/libs/${other}/include)
  endforeach()

  if(NOT OMBRIO_BUILD_TESTS)
    return()
  endif()
  # All unit tests of a library in one executable, the tests on the real samples in another:
  # far fewer links than one executable a file, and ctest still lists every case.
  string(TOLOWER ${target} prefix)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*Test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${dir}/tests/*.cpp ${dir}/tests/*.h)
  list(FILTER helpers EXCLUDE REGEX "Test\\.cpp$")
  # A test that replaces the global allocation functions (*AllocationTest.cpp) gets an
  # executable of its own, so that the others keep the sanitizer's allocator and its checks.
  set(allocation_tests ${tests})
  list(FILTER allocation_tests INCLUDE REGEX "AllocationTest\\.cpp$")
  list(FILTER tests EXCLUDE REGEX "AllocationTest\\.cpp$")
  foreach(src ${allocation_tests})
    get_filename_component(name ${src} NAME_WE)
    string(TOLOWER ${name} name)
    ombrio_add_test(${prefix}_${name} SOURCES ${src} ${helpers} LIBS ${target} ${L_TEST_LINKS})
    target_include_directories(${prefix}_${name} PRIVATE ${dir}/src ${dir}/tests)
  endforeach()
  set(core_tests ${tests})
  list(FILTER core_tests EXCLUDE REGEX "DataTest\\.cpp$")
  set(data_tests ${tests})
  list(FILTER data_tests INCLUDE REGEX "DataTest\\.cpp$")
  foreach(group core data)
    if(NOT ${group}_tests)
      continue()
    endif()
    set(name ${prefix}_tests)
    if(group STREQUAL "data")
      set(name ${prefix}_data_tests)
    endif()
    ombrio_add_test(${name} SOURCES ${${group}_tests} ${helpers} LIBS ${target} ${L_TEST_LINKS}
      LABELS ${group})
    target_include_directories(${name} PRIVATE ${dir}/src ${dir}/tests)
  endforeach()
endfunction()
