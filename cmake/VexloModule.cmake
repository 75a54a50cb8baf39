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

# Undefined-behaviour checks left out of an address-sanitizer build (a comma-separated list, empty:
# every check). The test script leaves out null, alignment, object-size and vptr: together they are
# about 80 % of the code the checks add to a test program (the largest one: 8.6 -> 5.3 MB of code,
# 8.6 -> 1.6 MB of data) and so most of their compile time, while AddressSanitizer already reports
# a dereferenced null pointer and any access outside an object. The fuzzing builds keep them all.
set(VEXLO_UBSAN_SKIP "" CACHE STRING "Undefined-behaviour checks to leave out, e.g. null,alignment")
if(VEXLO_SANITIZE STREQUAL "address")
  set(VEXLO_SAN_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow
      -fno-omit-frame-pointer)
  if(VEXLO_UBSAN_SKIP)
    list(APPEND VEXLO_SAN_FLAGS -fno-sanitize=${VEXLO_UBSAN_SKIP})
  endif()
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

# Build time. Test programs and the corpus replay program are compiled without optimisation (the
# libraries they test keep the build type's), which more than halves their compile time; a test
# program's sources are also compiled as one unity file, so the test framework's headers are read
# once (the replay program's in a few batches of fuzz targets).
set(VEXLO_TEST_COMPILE_OPTIONS "-O0" CACHE STRING "Compile options of test programs, after the build type's")
option(VEXLO_UNITY_TESTS "Compile each test program as one unity source" ON)
# Libraries too, in batches: most of a library source's compile time goes to the headers it
# shares with its neighbours (the 17 sources of the WKT library: 90 CPU-s one by one, 35 in
# batches of 8, 24 as one unit), so a batch takes a whole library of up to 32 sources.
option(VEXLO_UNITY_LIBRARIES "Compile library sources in unity batches" ON)
set(VEXLO_UNITY_BATCH 32 CACHE STRING "Library sources per unity batch")
function(_vexlo_apply_test_build_options target)
  target_compile_options(${target} PRIVATE ${VEXLO_TEST_COMPILE_OPTIONS})
  if(VEXLO_UNITY_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Inside a unity source every test file counts as included, so GCC would flag each test
    # fixture of an anonymous namespace that a TEST_F derives from.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Writes a generated source only when its text changes, so a new configuration does not rebuild
# what uses it.
function(_vexlo_write_if_changed file text)
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${file} "${text}")
  endif()
endfunction()

# _vexlo_unity_sources(out target batch sources...): the C++ sources of a program or library
# replaced by generated files that include up to `batch` of them each (0: all in one). The
# includes are relative to the generated file, so its text and the paths the compiler sees
# (__FILE__ of the test macros, line markers) are the same in every checkout with its build
# folder at the same place, and the compiler cache can share the object between checkouts.
# (CMake's own unity files include sources by absolute path.) Names in anonymous namespaces must
# differ between the files of one batch.
function(_vexlo_unity_sources out target batch)
  set(sources ${ARGN})
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/vexlo_unity)
  set(kept)
  set(cpp)
  foreach(source IN LISTS sources)
    get_filename_component(absolute ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(absolute MATCHES "\\.(cpp|cc|cxx)$")
      list(APPEND cpp ${absolute})
    else()
      list(APPEND kept ${source})
    endif()
  endforeach()
  list(LENGTH cpp count)
  if(count LESS 2)
    set(${out} ${sources} PARENT_SCOPE)
    return()
  endif()
  if(batch LESS 1 OR batch GREATER count)
    set(batch ${count})
  endif()
  # Batches of even size, so that no unit is much larger than the others.
  math(EXPR units "(${count} + ${batch} - 1) / ${batch}")
  set(generated)
  set(index 0)
  set(unit 0)
  while(unit LESS units)
    # Sources [index, end) go into this unit.
    math(EXPR end "(${count} * (${unit} + 1)) / ${units}")
    set(text "// Generated by the project's CMake helper: sources compiled as one translation unit.\n")
    while(index LESS end)
      list(GET cpp ${index} absolute)
      file(RELATIVE_PATH relative ${folder} ${absolute})
      string(APPEND text "#include \"${relative}\"\n")
      math(EXPR index "${index} + 1")
    endwhile()
    if(units EQUAL 1)
      set(file ${folder}/${target}.cpp)
    else()
      set(file ${folder}/${target}_${unit}.cpp)
    endif()
    _vexlo_write_if_changed(${file} "${text}")
    list(APPEND generated ${file})
    math(EXPR unit "${unit} + 1")
  endwhile()
  set(${out} ${generated} ${kept} PARENT_SCOPE)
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
  get_property(fuzz_targets GLOBAL PROPERTY VEXLO_FUZZ_GRAPH)
  string(APPEND text "${fuzz_targets}")
  file(WRITE ${CMAKE_BINARY_DIR}/vexlo_layers.txt "${text}")
endfunction()
# Runs at the end of the CMakeLists.txt that includes this file (the top one), when every
# folder has been read.
cmake_language(DEFER CALL _vexlo_write_layer_graph)

# vexlo_add_library(name [NO_UNITY] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library of one module folder (header-only without SOURCES); the project root is
# the include root. NO_UNITY compiles its sources one by one (for sources whose internal names
# clash when batched).
function(vexlo_add_library name)
  cmake_parse_arguments(A "NO_UNITY" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT A_SOURCES)
    # A header-only module.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    target_compile_features(${name} INTERFACE cxx_std_20)
    _vexlo_register_library(${name})
    return()
  endif()
  set(sources ${A_SOURCES})
  set(unity OFF)
  if(VEXLO_UNITY_LIBRARIES AND NOT A_NO_UNITY)
    set(unity ON)
    _vexlo_unity_sources(sources ${name} ${VEXLO_UNITY_BATCH} ${A_SOURCES})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  vexlo_apply_options(${name})
  if(unity AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Inside a unity source the batched files count as included (see the test programs).
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  _vexlo_register_library(${name})
endfunction()

# vexlo_add_test(name SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s] [PARTS n])
# One GoogleTest executable, registered as one CTest test labelled with its module folder; with
# PARTS n > 1 as n tests name_0 ... name_<n-1>, each running every n-th test of the program
# (GoogleTest's shards), side by side and each inside the time limit.
function(vexlo_add_test name)
  if(NOT VEXLO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "TIMEOUT;PARTS" "SOURCES;DEPS;LABELS" ${ARGN})
  set(sources ${A_SOURCES})
  if(VEXLO_UNITY_TESTS)
    _vexlo_unity_sources(sources ${name} 0 ${A_SOURCES})
  endif()
  add_executable(${name} ${sources})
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
  vexlo_folder_labels(labels)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(environment "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(NOT A_PARTS OR A_PARTS LESS 2)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES LABELS "${labels};${A_LABELS}" TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "${environment}")
    return()
  endif()
  math(EXPR last "${A_PARTS} - 1")
  foreach(part RANGE ${last})
    add_test(NAME ${name}_${part} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}_${part} PROPERTIES LABELS "${labels};${A_LABELS}" TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${A_PARTS};GTEST_SHARD_INDEX=${part}")
  endforeach()
endfunction()

# vexlo_add_fuzz(name SOURCES ... DEPS ... CORPUS dir)
# A libFuzzer target. CI replays its corpus without a fuzzing run: the target joins the one
# replay program `fuzz_replay` (vexlo_add_fuzz_replay, called once every target is declared), and
# CTest runs `fuzz_replay <name> <corpus>` as the test fuzz_<name>_corpus. With VEXLO_FUZZ and
# clang the real libFuzzer binary `fuzz_<name>` is built as well, from the same sources.
# Links GeographicLib into a test program where the library is installed (it is the oracle of
# several tests) and tells the sources whether it is: VEXLO_HAVE_GEOGRAPHICLIB is 1 or 0, and a
# test whose oracle is missing fails, or is reported skipped where missing oracles are allowed.
function(vexlo_test_uses_geographiclib target)
  if(NOT TARGET ${target})
    return()
  endif()
  find_library(VEXLO_GEOGRAPHICLIB NAMES Geographic GeographicLib)
  if(VEXLO_GEOGRAPHICLIB)
    target_link_libraries(${target} PRIVATE ${VEXLO_GEOGRAPHICLIB})
    target_compile_definitions(${target} PRIVATE VEXLO_HAVE_GEOGRAPHICLIB=1)
  else()
    target_compile_definitions(${target} PRIVATE VEXLO_HAVE_GEOGRAPHICLIB=0)
  endif()
endfunction()

function(vexlo_add_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  # The name becomes part of C identifiers in the replay program.
  if(NOT name MATCHES "^[a-z0-9_]+$")
    message(FATAL_ERROR "fuzz target name '${name}': lower-case letters, digits and '_' only")
  endif()
  get_property(declared GLOBAL PROPERTY VEXLO_FUZZ_TARGETS)
  if(name IN_LIST declared)
    message(FATAL_ERROR "fuzz target '${name}' is declared twice")
  endif()
  set(absolute)
  foreach(source IN LISTS A_SOURCES)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND absolute ${path})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VEXLO_FUZZ_TARGETS ${name})
  set_property(GLOBAL PROPERTY VEXLO_FUZZ_SOURCES_${name} ${absolute})
  # For the layer check: the replay program links every target's DEPS together, so a target that
  # includes a library it does not name would link there and fail only in its own binary.
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(record "fuzz\t${name}\t${folder}\n")
  foreach(dep IN LISTS A_DEPS)
    string(APPEND record "needs\t${name}\t${dep}\n")
  endforeach()
  set_property(GLOBAL APPEND_STRING PROPERTY VEXLO_FUZZ_GRAPH "${record}")
  set_property(GLOBAL APPEND PROPERTY VEXLO_FUZZ_DEPS ${A_DEPS})
  if(VEXLO_BUILD_TESTS)
    add_test(NAME fuzz_${name}_corpus COMMAND $<TARGET_FILE:fuzz_replay> ${name} ${A_CORPUS})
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

# Fuzz targets per compiled unit of the replay program. With 43 targets, cold, unoptimised with
# the sanitizers: one unit per target took about 140 CPU-s (each re-reads the same project
# headers), batches of 9 about 55 in units of up to 14 s, one unit for all about 40 but in a
# single 30-40 s unit that grows with every target and would become the build's long tail.
set(VEXLO_FUZZ_BATCH 9 CACHE STRING "Fuzz targets per unity batch of the replay program")

# vexlo_add_fuzz_replay(): the program `fuzz_replay` holding every fuzz target declared so far,
# linked with the union of their DEPS. Each target's libFuzzer entry points are renamed for it
# (LLVMFuzzerTestOneInput -> vexlo_fuzz_<name>, and the optional LLVMFuzzerInitialize and
# __lsan_default_suppressions likewise), and a generated table (fuzz/replay_targets.h) maps
# names to them. The targets' sources are compiled in batches of VEXLO_FUZZ_BATCH targets, or
# one by one with VEXLO_UNITY_TESTS=OFF; either way they must compile side by side (helpers in a
# namespace named after the target, no file-scope using-directives).
function(vexlo_add_fuzz_replay)
  get_property(names GLOBAL PROPERTY VEXLO_FUZZ_TARGETS)
  get_property(deps GLOBAL PROPERTY VEXLO_FUZZ_DEPS)
  list(REMOVE_DUPLICATES deps)
  list(LENGTH names count)
  if(count EQUAL 0)
    return()
  endif()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/vexlo_unity)
  set(renamed LLVMFuzzerTestOneInput LLVMFuzzerInitialize __lsan_default_suppressions)
  set(sources)
  set(batches)
  set(batch ${VEXLO_FUZZ_BATCH})
  if(batch LESS 1 OR batch GREATER count)
    set(batch ${count})
  endif()
  # Batches of even size (see _vexlo_unity_sources); targets [index, end) go into one unit.
  math(EXPR units "(${count} + ${batch} - 1) / ${batch}")
  set(index 0)
  set(unit 0)
  set(text "")
  foreach(name IN LISTS names)
    get_property(target_sources GLOBAL PROPERTY VEXLO_FUZZ_SOURCES_${name})
    set(definitions LLVMFuzzerTestOneInput=vexlo_fuzz_${name} LLVMFuzzerInitialize=vexlo_fuzz_${name}_initialize
      __lsan_default_suppressions=vexlo_fuzz_${name}_lsan_suppressions)
    foreach(source IN LISTS target_sources)
      # A source compiled under two targets' names would define both targets' helpers twice.
      if(source IN_LIST sources)
        message(FATAL_ERROR "${source} belongs to two fuzz targets")
      endif()
      list(APPEND sources ${source})
    endforeach()
    if(NOT VEXLO_UNITY_TESTS)
      set_source_files_properties(${target_sources} PROPERTIES COMPILE_DEFINITIONS "${definitions}")
      continue()
    endif()
    foreach(definition IN LISTS definitions)
      string(REPLACE "=" " " definition "${definition}")
      string(APPEND text "#define ${definition}\n")
    endforeach()
    foreach(source IN LISTS target_sources)
      if(source MATCHES "\\.(cpp|cc|cxx)$")
        file(RELATIVE_PATH relative ${folder} ${source})
        string(APPEND text "#include \"${relative}\"\n")
      endif()
    endforeach()
    foreach(name_renamed IN LISTS renamed)
      string(APPEND text "#undef ${name_renamed}\n")
    endforeach()
    math(EXPR index "${index} + 1")
    math(EXPR end "(${count} * (${unit} + 1)) / ${units}")
    if(index EQUAL end)
      set(file ${folder}/fuzz_replay_${unit}.cpp)
      _vexlo_write_if_changed(${file}
        "// Generated by the project's CMake helper: fuzz targets compiled as one translation unit.\n${text}")
      list(APPEND batches ${file})
      set(text "")
      math(EXPR unit "${unit} + 1")
    endif()
  endforeach()
  if(NOT VEXLO_UNITY_TESTS)
    set(batches ${sources})
  endif()
  # The table of targets, in the order they were declared.
  file(RELATIVE_PATH header ${folder} ${PROJECT_SOURCE_DIR}/fuzz/replay_targets.h)
  set(text "// Generated by the project's CMake helper: the fuzz targets of the replay program.\n")
  string(APPEND text "#include \"${header}\"\n\n")
  foreach(name IN LISTS names)
    string(APPEND text "VEXLO_FUZZ_DECLARE(${name})\n")
  endforeach()
  string(APPEND text "\nconst vexlo_fuzz::target vexlo_fuzz::targets[] = {\n")
  foreach(name IN LISTS names)
    string(APPEND text "    VEXLO_FUZZ_ENTRY(${name}),\n")
  endforeach()
  string(APPEND text "};\nconst size_t vexlo_fuzz::target_count = ${count};\n")
  _vexlo_write_if_changed(${folder}/fuzz_replay_targets.cpp "${text}")
  add_executable(fuzz_replay ${batches} ${folder}/fuzz_replay_targets.cpp ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_include_directories(fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_replay PRIVATE ${deps})
  vexlo_apply_options(fuzz_replay)
  _vexlo_apply_test_build_options(fuzz_replay)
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
  if(VEXLO_SANITIZE)
    # A sanitizer build only checks that the benchmarks compile and link (their timings mean
    # nothing there): compiled like the test programs, without optimisation, and without the
    # sanitizers' instrumentation (the program still links their run-time for the libraries).
    _vexlo_apply_test_build_options(${name})
    target_compile_options(${name} PRIVATE -fno-sanitize=all -g0)
  endif()
endfunction()
