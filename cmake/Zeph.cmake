# Helpers shared by every folder's CMakeLists.txt.

# zeph_add_test(<name> LABEL <folder> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable, its cases registered one by one with CTest so that
# `ctest -j` runs them side by side. Each case gets its own object-name prefix,
# its own runtime and config folders, and a headless Qt platform.
function(zeph_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ZEPH_BUILD_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ZephTestMain GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${ZEPH_BIN_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# zeph_add_bench(<name> SOURCES <files...> LIBS <targets...>)
function(zeph_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZEPH_BUILD_BENCH)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
