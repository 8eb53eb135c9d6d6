# Installs a build into a scratch prefix and checks what a host's build finds there: the library
# under its full version, with the soname that carries the major version and the two links to it;
# a program linked against it that records the soname; exactly the functions of Zorik.def
# exported; and zorik.pc naming the prefix installed to.
#
#   cmake -DBUILD=<build dir> -DPREFIX=<scratch dir> -DLIBDIR=<lib> -DVERSION=<x.y.z.w>
#         -DOBJDUMP=<objdump> -DNM=<nm> -P check_package.cmake

cmake_minimum_required(VERSION 3.25)

function(fail message)
  message(FATAL_ERROR "${message}")
endfunction()

# The dynamic section's value of `field` (SONAME, NEEDED) in `file`, a list if it has several.
function(dynamic_entries file field result)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "\n +${field} +[^\n]+" lines "${dump}")
  list(TRANSFORM lines REPLACE "^\n +${field} +" "")
  set(${result} ${lines} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "^[0-9]+" major ${VERSION})
set(libdir ${PREFIX}/${LIBDIR})
set(library ${libdir}/libZorik.so.${VERSION})
if(NOT EXISTS ${library} OR IS_SYMLINK ${library})
  fail("no file ${library}")
endif()

dynamic_entries(${library} SONAME soname)
if(NOT soname STREQUAL "libZorik.so.${major}")
  fail("the soname is '${soname}', not libZorik.so.${major}")
endif()
foreach(link libZorik.so.${major} libZorik.so)
  file(REAL_PATH ${libdir}/${link} target)
  file(REAL_PATH ${library} real)
  if(NOT IS_SYMLINK ${libdir}/${link} OR NOT target STREQUAL real)
    fail("${link} is not a link to libZorik.so.${VERSION}")
  endif()
endforeach()
if(EXISTS ${PREFIX}/bin/zorik-decode)
  dynamic_entries(${PREFIX}/bin/zorik-decode NEEDED needed)
  if(NOT "libZorik.so.${major}" IN_LIST needed)
    fail("zorik-decode needs ${needed}, not libZorik.so.${major}")
  endif()
endif()

execute_process(COMMAND ${NM} -D --defined-only ${library} OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^ \n]+\n" exported "${symbols}")
list(TRANSFORM exported STRIP)
file(STRINGS ${BUILD}/Zorik.def declared REGEX "^    ")
list(TRANSFORM declared STRIP)
list(SORT exported)
list(SORT declared)
if(NOT exported STREQUAL declared)
  list(JOIN exported " " exported)
  list(JOIN declared " " declared)
  fail("the library exports ${exported}; Zorik.def lists ${declared}")
endif()

file(READ ${libdir}/pkgconfig/zorik.pc pc)
foreach(line "prefix=${PREFIX}" "Version: ${VERSION}" "Cflags: -I\${includedir}"
             "Libs: -L\${libdir} -lZorik")
  string(FIND "${pc}" "${line}\n" at)
  if(at EQUAL -1)
    fail("zorik.pc has no line '${line}':\n${pc}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
