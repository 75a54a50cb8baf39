# One place that sets warnings, sanitizers and test labels for every target of the project.

set(VEXLO_WARNINGS -Wall -Wextra -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(VEXLO_WERROR)
  list(APPEND VEXLO_WARNINGS -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 at -O3 reports impossible overlaps inside libstdc++'s own string code
    # (char_traits memcpy); keep the warning visible but do not fail the build on it.
    list(APPEND VEXLO_WARNINGS -Wno-error=restrict -Wno-error=stringop-overflow -Wno-error=array-bounds)
  endif()
endif()

if(VEXLO_SANITIZE STREQUAL "address")
  set(VEXLO_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(VEXLO_SANITIZE STREQUAL "thread")
  set(VEXLO_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(VEXLO_SANITIZE STREQUAL "")
  set(VEXLO_SAN_FLAGS)
else()
  message(FATAL_ERROR "VEXLO_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(VEXLO_FUZZ)
  # Coverage instrumentation for every library the fuzz targets link.
  list(APPEND VEXLO_SAN_FLAGS -fsanitize=fuzzer-no-link)
endif()
if(VEXLO_SAN_FLAGS)
  add_compile_options(${VEXLO_SAN_FLAGS})
  add_link_options(${VEXLO_SAN_FLAGS})
endif()

# Build time. Test programs and corpus replays are compiled without optimisation (the libraries
# they test keep the build type's), which more than halves their compile time; their sources are
# also compiled as one unity file per program, so the test framework's headers are read once.
set(VEXLO_TEST_COMPILE_OPTIONS "-O0" CACHE STRING "Compile options of test programs, after the build type's")
option(VEXLO_UNITY_TESTS "Compile each test program as one unity source" ON)
function(_vexlo_apply_test_build_options target)
  target_compile_options(${target} PRIVATE ${VEXLO_TEST_COMPILE_OPTIONS})
  if(VEXLO_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # Inside a unity source every test file counts as included, so GCC would flag each test
      # fixture of an anonymous namespace that a TEST_F derives from.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# The faster linker when the machine has it.
option(VEXLO_USE_LLD "Link with lld when it is installed" ON)
if(VEXLO_USE_LLD)
  find_program(VEXLO_LLD ld.lld)
  if(VEXLO_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Labels of a folder: every component of its path below the project root
# (foundation/text -> foundation;text), so `ctest -L foundation` and `ctest -L text` both work.
function(vexlo_folder_labels out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" ";" parts "${rel}")
  list(REMOVE_ITEM parts tests)
  set(${out} ${parts} PARENT_SCOPE)
endfunction()

function(vexlo_apply_options target)
  target_compile_options(${target} PRIVATE ${VEXLO_WARNINGS})
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# The library graph for the layer check (cmake/check_layers.py). Every library records its folder;
# at the end of that folder's CMakeLists.txt its links are taken as the ones its own folder
# declared, so a link added later from another folder shows up as foreign. At the end of the
# configuration the whole graph is written to <build>/vexlo_layers.txt.
function(_vexlo_register_library name)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY VEXLO_LIBRARIES ${name})
  set_property(TARGET ${name} PROPERTY VEXLO_FOLDER "${folder}")
  # Arguments of a deferred call are expanded when it runs, so the name goes in now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _vexlo_record_own_links [[${name}]])")
endfunction()

# The project libraries among a target's link entries: generator expressions other than
# $<LINK_ONLY:...> and the ::@ scope markers CMake puts around links from other folders are
# dropped.
function(_vexlo_link_names out target)
  set(names)
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(entries ${target} ${property})
    if(NOT entries)
      continue()
    endif()
    foreach(entry IN LISTS entries)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" entry "${entry}")
      if(entry MATCHES "^::@" OR entry MATCHES "[$]<")
        continue()
      endif()
      list(APPEND names ${entry})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(_vexlo_record_own_links name)
  _vexlo_link_names(links ${name})
  set_property(TARGET ${name} PROPERTY VEXLO_OWN_LINKS "${links}")
endfunction()

function(_vexlo_write_layer_graph)
  get_property(libraries GLOBAL PROPERTY VEXLO_LIBRARIES)
  set(text "")
  foreach(library IN LISTS libraries)
    get_target_property(folder ${library} VEXLO_FOLDER)
    string(APPEND text "library\t${library}\t${folder}\n")
  endforeach()
  foreach(library IN LISTS libraries)
    get_target_property(own ${library} VEXLO_OWN_LINKS)
    _vexlo_link_names(links ${library})
    foreach(link IN LISTS links)
      if(NOT link IN_LIST libraries)
        continue()
      endif()
      if(link IN_LIST own)
        string(APPEND text "dep\t${library}\t${link}\town\n")
      else()
        string(APPEND text "dep\t${library}\t${link}\tforeign\n")
      endif()
    endforeach()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/vexlo_layers.txt "${text}")
endfunction()
# Runs at the end of the CMakeLists.txt that includes this file (the top one), when every
# folder has been read.
cmake_language(DEFER CALL _vexlo_write_layer_graph)

# vexlo_add_library(name SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library of one module folder (header-only without SOURCES); the project root is
# the include root.
function(vexlo_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT A_SOURCES)
    # A header-only module.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    target_compile_features(${name} INTERFACE cxx_std_20)
    _vexlo_register_library(${name})
    return()
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  vexlo_apply_options(${name})
  _vexlo_register_library(${name})
endfunction()

# vexlo_add_test(name SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s])
# One GoogleTest executable, registered as one CTest test labelled with its module folder.
function(vexlo_add_test name)
  if(NOT VEXLO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} vexlo_testing GTest::gtest GTest::gmock GTest::gtest_main
    Threads::Threads)
  vexlo_apply_options(${name})
  _vexlo_apply_test_build_options(${name})
  # The oracles' interpreter, also when it is missing now: a test that needs it then fails
  # (testing/oracle.h) instead of being compiled out.
  if(Python3_Interpreter_FOUND)
    target_compile_definitions(${name} PRIVATE VEXLO_PYTHON3="${Python3_EXECUTABLE}")
  else()
    target_compile_definitions(${name} PRIVATE VEXLO_PYTHON3="/usr/bin/python3")
  endif()
  # The module's tests/data folder relative to the program's folder, where CTest runs it: no
  # absolute path of the checkout is compiled in, so clones share compiled tests through the
  # compiler cache. vexlo_test::data_dir() (testing/test_paths.h) gives it absolute.
  file(RELATIVE_PATH data_rel ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
  target_compile_definitions(${name} PRIVATE VEXLO_TEST_DATA_DIR="${data_rel}")
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  vexlo_folder_labels(labels)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels};${A_LABELS}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# vexlo_add_fuzz(name SOURCES ... DEPS ... CORPUS dir)
# A libFuzzer target. Its corpus always runs as a CTest test through a small replay main,
# so CI replays every corpus file without a fuzzing run; with VEXLO_FUZZ and clang the real
# libFuzzer binary `fuzz_<name>` is built as well.
function(vexlo_add_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(fuzz_${name}_replay ${A_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_include_directories(fuzz_${name}_replay PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_${name}_replay PRIVATE ${A_DEPS})
  vexlo_apply_options(fuzz_${name}_replay)
  _vexlo_apply_test_build_options(fuzz_${name}_replay)
  if(VEXLO_BUILD_TESTS)
    add_test(NAME fuzz_${name}_corpus COMMAND fuzz_${name}_replay ${A_CORPUS})
    set_tests_properties(fuzz_${name}_corpus PROPERTIES LABELS "fuzz;${name}" TIMEOUT 300)
  endif()
  if(VEXLO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      message(FATAL_ERROR "VEXLO_FUZZ needs clang (CXX=clang++)")
    endif()
    add_executable(fuzz_${name} ${A_SOURCES})
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

# vexlo_add_bench(name SOURCES ... DEPS ...): a Google Benchmark executable (never a test).
function(vexlo_add_bench name)
  if(NOT VEXLO_BUILD_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  vexlo_apply_options(${name})
endfunction()
