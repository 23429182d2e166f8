# qelm_library(NAME DIR [DEPS ...]): a static library of every .cpp file in
# DIR (not its subfolders). New files join the library on the next build.
function(qelm_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB resources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  if(NOT sources)
    # A layer whose code has not been written yet still links.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "")
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${sources} ${resources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# qelm_test_dir(NAME [CUSTOM_MAIN] [DEPS ...] [ENVIRONMENT ...]): one GoogleTest executable of every
# *_test.cpp in the current folder, each test registered with CTest. Every
# test may use the loopback Firebird server the "fbserver" fixture starts.
function(qelm_test_dir name)
  cmake_parse_arguments(ARG "CUSTOM_MAIN" "" "DEPS;ENVIRONMENT" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE qelm_testsupport ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT ARG_CUSTOM_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  # The test environment travels in the launcher ("env A=1 B=2 test ..."):
  # gtest_discover_tests cannot carry a list-valued ENVIRONMENT property.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "env;QELM_TEST_TMP=${PROJECT_BINARY_DIR}/testtmp;QELM_TEST_SERVER_ENV=${PROJECT_BINARY_DIR}/fbserver/server.env;QELM_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES FIXTURES_REQUIRED fbserver TIMEOUT 600)
endfunction()
