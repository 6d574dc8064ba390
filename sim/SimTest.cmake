# Helpers to run tests inside the simulated server. Included by sim/CMakeLists.txt; other folders
# that are configured before sim/ include this file themselves:
#   include(${PROJECT_SOURCE_DIR}/sim/SimTest.cmake)
include_guard(GLOBAL)

# sim_add_test(NAME <name> SERVER <file.srv> COMMAND <cmd> [args...]
#              [STATE <dir>] [ENVIRONMENT VAR=value...])
# Registers a ctest that runs <cmd> inside `simhost run --server <file>`. Give executables built in
# this project as $<TARGET_FILE:target>. Without STATE every run gets a fresh temporary server.
function(sim_add_test)
  cmake_parse_arguments(S "" "NAME;SERVER;STATE" "COMMAND;ENVIRONMENT" ${ARGN})
  if(NOT S_NAME OR NOT S_SERVER OR NOT S_COMMAND)
    message(FATAL_ERROR "sim_add_test needs NAME, SERVER and COMMAND")
  endif()
  get_filename_component(server "${S_SERVER}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(state_args "")
  if(S_STATE)
    set(state_args --state "${S_STATE}")
  endif()
  add_test(NAME ${S_NAME}
           COMMAND $<TARGET_FILE:simhost> run --server "${server}" ${state_args} -- ${S_COMMAND})
  set_tests_properties(${S_NAME} PROPERTIES TIMEOUT 300)
  if(S_ENVIRONMENT)
    set_tests_properties(${S_NAME} PROPERTIES ENVIRONMENT "${S_ENVIRONMENT}")
  endif()
endfunction()

# sim_add_gtest(<name> SERVER <file.srv> SOURCES ... [LIBS ...])
# Like voska_add_test, for a GoogleTest binary whose every test case runs inside its own fresh
# simulated server (test discovery too).
function(sim_add_gtest name)
  cmake_parse_arguments(S "" "SERVER" "SOURCES;LIBS" ${ARGN})
  if(NOT S_SERVER OR NOT S_SOURCES)
    message(FATAL_ERROR "sim_add_gtest needs SERVER and SOURCES")
  endif()
  get_filename_component(server "${S_SERVER}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  add_executable(${name} ${S_SOURCES})
  target_link_libraries(${name} PRIVATE ${S_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "$<TARGET_FILE:simhost>;run;--server;${server};--")
  add_dependencies(${name} simhost simdriver)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# sim_gtest(<target> SERVER <file.srv>)
# Makes every test case of a GoogleTest executable run inside its own fresh simulated server.
# Call it after add_executable and before gtest_discover_tests, which reads the setting.
function(sim_gtest target)
  cmake_parse_arguments(S "" "SERVER" "" ${ARGN})
  if(NOT S_SERVER)
    message(FATAL_ERROR "sim_gtest needs SERVER")
  endif()
  get_filename_component(server "${S_SERVER}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set_target_properties(${target} PROPERTIES
    CROSSCOMPILING_EMULATOR "$<TARGET_FILE:simhost>;run;--server;${server};--")
  add_dependencies(${target} simhost simdriver)
endfunction()
