# Helpers that keep the targets of the tree uniform.

# The include folders of every target of the tree: include/ for the interfaces, the root for the
# rest. An installed tree has include/ only.
set(ORU_INCLUDE_DIRS "$<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>"
    "$<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>" "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")

# oru_sources_below(OUT dir...): every .cpp below the folders (relative to the root), globbed
# again at each build so that a new file needs no edit.
function(oru_sources_below out)
  set(sources)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# oru_add_component(NAME DIRS dir... LIBS lib...): the target of one folder of the tree, a
# static, position-independent library of every .cpp below the given folders, linked with the
# targets it names and nothing else; a folder without sources yet gives an interface target.
function(oru_add_component name)
  cmake_parse_arguments(C "" "" "DIRS;LIBS" ${ARGN})
  oru_sources_below(sources ${C_DIRS})
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${ORU_INCLUDE_DIRS})
  target_link_libraries(${name} ${scope} ${C_LIBS})
endfunction()

# oru_add_module(NAME SOURCES... LIBS ...): a framework module, an ELF shared object named
# NAME.dll that exports exactly oruGetObjectFactory and oruCanUnloadModule.
function(oru_add_module name)
  cmake_parse_arguments(M "" "OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".dll")
  if(M_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIRECTORY})
  endif()
  # Without it g++ marks some statics unique and dlclose silently keeps the module loaded;
  # clang never emits unique symbols and does not know the flag.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
  endif()
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/module_exports.map -Wl,-Bsymbolic)
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  target_include_directories(${name} PRIVATE ${ORU_INCLUDE_DIRS})
  set_property(GLOBAL APPEND PROPERTY ORU_MODULE_TARGETS ${name})
endfunction()

# The list of every module that oru_add_module made, one full path a line, in
# ORU_MODULE_LIST; written once the whole tree is read, so that modules of later folders count.
set(ORU_MODULE_LIST ${CMAKE_BINARY_DIR}/built_modules.txt)
function(oru_write_module_list)
  get_property(modules GLOBAL PROPERTY ORU_MODULE_TARGETS)
  set(content "")
  foreach(module IN LISTS modules)
    string(APPEND content "$<TARGET_FILE:${module}>\n")
  endforeach()
  file(GENERATE OUTPUT ${ORU_MODULE_LIST} CONTENT "${content}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL oru_write_module_list)

# oru_depend_on_every_module(target): builds every module of the tree before the target, once
# the whole tree is read.
function(oru_depend_on_every_module target)
  # Deferred arguments are expanded at call time; EVAL fixes the target's name now.
  set(deferred "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]")
  string(APPEND deferred " CALL oru_add_module_dependencies [[${target}]])")
  cmake_language(EVAL CODE "${deferred}")
endfunction()
function(oru_add_module_dependencies target)
  get_property(modules GLOBAL PROPERTY ORU_MODULE_TARGETS)
  add_dependencies(${target} ${modules})
endfunction()

# Every test ends within ORU_TEST_TIMEOUT seconds, so that a deadlock fails instead of hanging
# the run; the few tests that kill and restart programs many times get ORU_LONG_TEST_TIMEOUT.
set(ORU_TEST_TIMEOUT 60)
set(ORU_LONG_TEST_TIMEOUT 600)

# oru_add_tests(AREA DIRS dir... LIBS lib... [MODULES target...] [LONG_TESTS filter]): the test
# binaries of one area. Below the folders (relative to the root), every *_test.cpp goes into
# AREA_tests (label "unit"), every *_concurrency_test.cpp into AREA_concurrency_tests (label
# "concurrency", which the ThreadSanitizer run selects), and every other .cpp into the area's own
# support library. Each binary links that, the shared test support, GoogleTest and LIBS, so that
# touching one test file relinks one binary. MODULES are the modules and programs that the tests
# load or start: they are built before the binaries. LONG_TESTS is a GoogleTest filter of the
# tests that get the long timeout.
function(oru_add_tests area)
  cmake_parse_arguments(T "" "LONG_TESTS" "DIRS;LIBS;MODULES" ${ARGN})
  oru_sources_below(all ${T_DIRS})
  set(unit ${all})
  list(FILTER unit INCLUDE REGEX "_test\\.cpp$")
  list(FILTER unit EXCLUDE REGEX "_concurrency_test\\.cpp$")
  set(concurrency ${all})
  list(FILTER concurrency INCLUDE REGEX "_concurrency_test\\.cpp$")
  set(support ${all})
  list(FILTER support EXCLUDE REGEX "_test\\.cpp$")

  set(libs oru_test_support ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(support)
    add_library(${area}_test_support STATIC ${support})
    target_link_libraries(${area}_test_support PUBLIC ${libs})
    set(libs ${area}_test_support)
  endif()

  foreach(kind IN ITEMS unit concurrency)
    if(NOT ${kind})
      continue()
    endif()
    if(kind STREQUAL "unit")
      set(binary ${area}_tests)
    else()
      set(binary ${area}_concurrency_tests)
    endif()
    add_executable(${binary} ${${kind}})
    target_link_libraries(${binary} PRIVATE ${libs})
    if(T_MODULES)
      add_dependencies(${binary} ${T_MODULES})
    endif()
    if(T_LONG_TESTS)
      gtest_discover_tests(${binary} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_LONG_TESTS}"
                           PROPERTIES LABELS ${kind} TIMEOUT ${ORU_TEST_TIMEOUT})
      gtest_discover_tests(${binary} DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_LONG_TESTS}"
                           PROPERTIES LABELS ${kind} TIMEOUT ${ORU_LONG_TEST_TIMEOUT})
    else()
      gtest_discover_tests(${binary} DISCOVERY_TIMEOUT 60
                           PROPERTIES LABELS ${kind} TIMEOUT ${ORU_TEST_TIMEOUT})
    endif()
  endforeach()
endfunction()
