# Fuzz harnesses. In a VOSKA_FUZZ tree (clang) each is a libFuzzer program, with a short ctest run over
# its seeds and then a few seconds of fuzzing (label "fuzz"); `make fuzz` runs every harness for longer
# through scripts/fuzz-run, which reads the list of harnesses this writes. In a sanitizer tree (GCC) each
# is a replay program (fuzz/FuzzReplay.cpp) whose ctest (label "fuzz") feeds it the seeds: what `make check`
# runs. Either way the seed corpus is made at build time from the generators and the test data in the tree.
set(VOSKA_FUZZ_TEST_SECONDS 3 CACHE STRING "Seconds of fuzzing per harness in ctest, after its seeds")
set(VOSKA_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz/harnesses.txt)
file(WRITE ${VOSKA_FUZZ_LIST} "")
add_custom_target(fuzzers)

# The instrumented shared library leaves the sanitizer and coverage symbols to the harness that loads it.
if(VOSKA_FUZZ)
  get_target_property(voska_link_options voska LINK_OPTIONS)
  list(REMOVE_ITEM voska_link_options -Wl,--no-undefined)
  set_target_properties(voska PROPERTIES LINK_OPTIONS "${voska_link_options}")
endif()

# The list of parsers of outside input and their harnesses: every harness names the parsers it drives
# (PARSERS) and the source files that hold them (TARGETS, relative to the top of the tree). Both are
# required, so a parser has a row exactly when it has a harness. They land in the build tree:
#   fuzz/parsers.txt           "<harness>\t<parser>" per parser, printed by `make fuzz` (scripts/fuzz-run)
#   fuzz/targets/<harness>.txt one target file per line: `make fuzz` counts the coverage edges of these
#                              files that the harness's corpus reaches, out of all their edges.
# A new harness: add a voska_add_fuzzer call to the fuzz/CMakeLists.txt of its deliverable with its
# PARSERS and TARGETS rows; nothing else lists it. A harness may define LLVMFuzzerInitialize: libFuzzer
# and the replay program both run it once before the first input (fuzz/PrivateServer.h, which gives the
# harness its own /sys/class, /sys/devices and /dev, must run there, before any thread starts).
set(VOSKA_FUZZ_PARSERS ${CMAKE_BINARY_DIR}/fuzz/parsers.txt)
file(WRITE ${VOSKA_FUZZ_PARSERS} "")
file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/fuzz/targets)

# voska_add_fuzzer(NAME SOURCES files... LIBS targets... PARSERS "parser" ... TARGETS files...
#                  SEED_FILES files... MKIMAGE "args" ... SEED_TEXT "text" ...): each MKIMAGE string is
# one mkimage command line (without -o), each SEED_TEXT one seed file.
function(voska_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;PARSERS;TARGETS;SEED_FILES;MKIMAGE;SEED_TEXT" ${ARGN})
  if(NOT F_PARSERS OR NOT F_TARGETS)
    message(FATAL_ERROR "voska_add_fuzzer(${name}): name the parsers it drives (PARSERS) and their files (TARGETS)")
  endif()
  foreach(p IN LISTS F_PARSERS)
    file(APPEND ${VOSKA_FUZZ_PARSERS} "${name}\t${p}\n")
  endforeach()
  set(target_rows "")
  foreach(t IN LISTS F_TARGETS)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${t})
      message(FATAL_ERROR "voska_add_fuzzer(${name}): no target file ${t} in the tree")
    endif()
    string(APPEND target_rows "${t}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets/${name}.txt "${target_rows}")
  if(VOSKA_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/FuzzReplay.cpp)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/bin)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  add_dependencies(fuzzers ${name})

  set(seeds ${CMAKE_BINARY_DIR}/fuzz/seeds/${name})
  set(texts ${CMAKE_BINARY_DIR}/fuzz/seed-texts/${name})
  set(cmds COMMAND ${CMAKE_COMMAND} -E rm -rf ${seeds} COMMAND ${CMAKE_COMMAND} -E make_directory ${seeds})
  set(deps ${F_SEED_FILES})
  foreach(f IN LISTS F_SEED_FILES)
    get_filename_component(base ${f} NAME)
    list(APPEND cmds COMMAND ${CMAKE_COMMAND} -E copy ${f} ${seeds}/${base})
  endforeach()
  set(k 0)
  foreach(t IN LISTS F_SEED_TEXT)
    math(EXPR k "${k} + 1")
    file(WRITE ${texts}/text-${k} "${t}")
    list(APPEND cmds COMMAND ${CMAKE_COMMAND} -E copy ${texts}/text-${k} ${seeds}/text-${k})
    list(APPEND deps ${texts}/text-${k})
  endforeach()
  set(k 0)
  foreach(m IN LISTS F_MKIMAGE)
    math(EXPR k "${k} + 1")
    separate_arguments(margs UNIX_COMMAND "${m}")
    list(APPEND cmds COMMAND mkimage ${margs} -o ${seeds}/mkimage-${k})
    list(APPEND deps mkimage)
  endforeach()
  add_custom_command(OUTPUT ${seeds}.stamp ${cmds} COMMAND ${CMAKE_COMMAND} -E touch ${seeds}.stamp
    DEPENDS ${deps} COMMENT "Seed corpus of ${name}" VERBATIM)
  add_custom_target(${name}_seeds DEPENDS ${seeds}.stamp)
  add_dependencies(${name} ${name}_seeds)
  file(APPEND ${VOSKA_FUZZ_LIST} "${name}\n")

  if(NOT VOSKA_FUZZ)
    add_test(NAME fuzz.${name} COMMAND ${name} ${seeds})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120)
    return()
  endif()
  # Every seed, then a few seconds of fuzzing, in a fresh work corpus (the seeds stay as generated).
  set(work ${CMAKE_BINARY_DIR}/fuzz/check/${name})
  add_test(NAME fuzz.${name}
    COMMAND sh -c "rm -rf \"$2\" && mkdir -p \"$2\" && exec \"$1\" -max_total_time=$4 -timeout=20 -close_fd_mask=1 -artifact_prefix=\"$2/\" \"$2\" \"$3\""
      sh $<TARGET_FILE:${name}> ${work} ${seeds} ${VOSKA_FUZZ_TEST_SECONDS})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()
