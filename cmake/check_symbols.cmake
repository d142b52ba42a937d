# Usage: cmake -DNM=<nm> -DLIB=<static library> -DEXPECTED=<names;...> -P check_symbols.cmake
# Fails unless every global symbol the static library defines is one of EXPECTED (the exported C
# functions) or a C++ name inside namespace mpfix, so that a host linking it next to another decoder
# meets no clash. Weak instantiations of the standard library's templates are the toolchain's, not ours.
execute_process(COMMAND ${NM} -g --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found "")
set(stray "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; member headers ("file.o:") and blank lines do not match.
  if(NOT line MATCHES "^[0-9A-Fa-f]+ ([A-Za-z]) ([^ ]+)$")
    continue()
  endif()
  set(type ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  # The address sanitizer's ODR indicators name the global they guard.
  string(REGEX REPLACE "^__odr_asan(_gen_|\\.)" "" name "${name}")
  # mingw-w64's stubs for references to data (.refptr.NAME, merged by the linker) name their target.
  string(REGEX REPLACE "^\\.refptr\\." "" name "${name}")
  if(name STREQUAL "__cpu_model")
    continue()  # libgcc's processor record, read through such a stub by the processor probe
  endif()
  if(name MATCHES "^_Z(N|NK|Z|ZN|GVZN|TVN|TIN|TSN|THN)?5mpfix")
    continue()  # inside namespace mpfix (functions, tables, their local statics and guards)
  endif()
  if(type MATCHES "^[WVu]$" AND name MATCHES "^_Z(N|NK)?St")
    continue()  # a weak instantiation of a standard template
  endif()
  if(name MATCHES "^(__asan_|___asan_|__ubsan_|__sanitizer_)")
    continue()  # sanitizer runtime hooks of instrumented builds
  endif()
  list(FIND EXPECTED ${name} known)
  if(known EQUAL -1)
    list(APPEND stray ${name})
  else()
    list(APPEND found ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES found)
list(SORT found)
set(want ${EXPECTED})
list(SORT want)
if(stray)
  list(REMOVE_DUPLICATES stray)
  string(REPLACE ";" "\n    " stray_lines "${stray}")
  message(FATAL_ERROR "global symbols outside namespace mpfix:\n    ${stray_lines}")
endif()
if(NOT "${found}" STREQUAL "${want}")
  message(FATAL_ERROR "exported functions differ\n  found:    ${found}\n  expected: ${want}")
endif()
message(STATUS "global symbols: the exports ${found} and namespace mpfix only")
