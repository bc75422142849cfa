# Helpers that keep the targets of the tree uniform.

# oru_add_component(NAME DIRS dir... LIBS lib...): a static, position-independent library made
# of every .cpp below the given folders. Sources are globbed so that a new file needs no edit here.
function(oru_add_component name)
  cmake_parse_arguments(C "" "" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS C_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${ORU_INCLUDE_DIRS})
    target_link_libraries(${name} PUBLIC ${C_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ORU_INCLUDE_DIRS})
    target_link_libraries(${name} INTERFACE ${C_LIBS})
  endif()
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
endfunction()
