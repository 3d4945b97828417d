# Helpers shared by every CMakeLists.txt of the project.

# Adds each folder matching GLOB (relative to the source root) that has a CMakeLists.txt.
function(vq_add_subdirs glob)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${glob})
  list(SORT dirs)
  foreach(d ${dirs})
    if(IS_DIRECTORY ${d} AND EXISTS ${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# vq_component(name SOURCES ... [LIBS ...]): a static library whose chief header
# lives in the folder's include/ (or the folder itself).
function(vq_component name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  else()
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  target_link_libraries(${name} PUBLIC Threads::Threads ${A_LIBS})
endfunction()

# vq_layer(name DIRS folder... SOURCES ... [LIBS ...]): one library of a program's layers,
# whose include directories are exactly its folders (relative to the current folder), so
# that a source includes nothing from a layer above its own.
function(vq_layer name)
  cmake_parse_arguments(A "" "" "DIRS;SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  list(TRANSFORM A_DIRS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  target_include_directories(${name} PUBLIC ${A_DIRS})
  target_link_libraries(${name} PUBLIC Threads::Threads ${A_LIBS})
endfunction()

# vq_program(name SOURCES ... [LIBS ...]): a program built into build/bin/ under its system name.
function(vq_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE Threads::Threads ${A_LIBS})
endfunction()

# vq_emulator_skip(name label reason): in a cross build, stands in for a test that cannot run
# under CMAKE_CROSSCOMPILING_EMULATOR; ctest reports it as skipped and prints the reason.
function(vq_emulator_skip name label reason)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "${name} skipped under the emulator: ${reason}")
  set_tests_properties(${name} PROPERTIES LABELS "${label};emulator_skip"
                       SKIP_REGULAR_EXPRESSION "skipped under the emulator")
endfunction()

# vq_unit_test(name SOURCES ... [LIBS ...] [TIMEOUT s] [EMULATOR_SKIP reason [EMULATOR_SKIP_CASES filter]]):
# a GoogleTest binary run on the host (label unit); in a cross build through the emulator.
# EMULATOR_SKIP names what the emulator lacks: the whole binary is skipped there, or only
# the cases of EMULATOR_SKIP_CASES (a GoogleTest filter), reported as the skipped test
# NAME.emulator_skip.
function(vq_unit_test name)
  cmake_parse_arguments(A "" "TIMEOUT;EMULATOR_SKIP;EMULATOR_SKIP_CASES" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads ${A_LIBS})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(args "")
  if(CMAKE_CROSSCOMPILING AND A_EMULATOR_SKIP)
    if(NOT A_EMULATOR_SKIP_CASES)
      message(STATUS "${name} skipped under the emulator: ${A_EMULATOR_SKIP}")
      vq_emulator_skip(${name} unit "${A_EMULATOR_SKIP}")
      return()
    endif()
    message(STATUS "${name} ${A_EMULATOR_SKIP_CASES} skipped under the emulator: ${A_EMULATOR_SKIP}")
    vq_emulator_skip(${name}.emulator_skip unit "${A_EMULATOR_SKIP_CASES}: ${A_EMULATOR_SKIP}")
    set(args --gtest_filter=-${A_EMULATOR_SKIP_CASES})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${args})
  set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT ${A_TIMEOUT})
endfunction()

# The sandbox starts the board's programs itself, so it needs programs the host runs.
set(VQ_SANDBOX_NATIVE_ONLY "the sandbox runs the board's programs directly, which needs host programs (no binfmt)")
if(CMAKE_CROSSCOMPILING)
  message(STATUS "integration tests skipped under the emulator: ${VQ_SANDBOX_NATIVE_ONLY}")
endif()

# vq_integration_test(name SOURCES ... [LIBS ...] [TIMEOUT s]): a GoogleTest binary that runs its
# whole case inside one fresh sandbox (label integration). It links the test kit.
function(vq_integration_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE vq_testkit GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads ${A_LIBS})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(CMAKE_CROSSCOMPILING)
    vq_emulator_skip(${name} integration "${VQ_SANDBOX_NATIVE_ONLY}")
    return()
  endif()
  add_test(NAME ${name} COMMAND ${VQ_SANDBOX} --bin ${CMAKE_BINARY_DIR}/bin -- $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS integration TIMEOUT ${A_TIMEOUT})
endfunction()
