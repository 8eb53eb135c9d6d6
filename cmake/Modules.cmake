# Compiler settings of the whole tree, and the function that declares a folder's static library.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Side by side, so that Windows finds the DLL next to the programs that use it.
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

find_package(Threads REQUIRED)

add_compile_options(-Wall -Wextra)
if(MINGW)
  add_link_options(-static)
endif()
if(ZORIK_SANITIZE)
  # A host may lay out its sink by hand, without the type information that vptr checks for.
  set(flags -fsanitize=${ZORIK_SANITIZE} -fno-sanitize=vptr -fno-sanitize-recover=all)
  add_compile_options(${flags} -fno-omit-frame-pointer)
  # GCC's object-size warnings misfire on the sanitizers' instrumentation, on code that the
  # optimised build compiles without them; here the sanitizers check the bounds as the code runs.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-stringop-overflow -Wno-array-bounds)
  endif()
  add_link_options(${flags})
endif()

# zorik_add_module(<name> SOURCES <file>... [USES <module>...]) declares the target zorik_<name>.
function(zorik_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES")
  add_library(zorik_${name} STATIC ${arg_SOURCES})
  target_include_directories(zorik_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  list(TRANSFORM arg_USES PREPEND zorik_)
  target_link_libraries(zorik_${name} PUBLIC ${arg_USES})
endfunction()
