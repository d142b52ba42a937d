# Usage: cmake -DEMULATOR=<command;...> -DLINKED=<host> -DRUNTIME=<run-time host> -DLIBRARY=<shared library>
#              -DINPUTS=<files;...> -DOUT=<path prefix> -P compare_hosts.cmake
# Fails unless the host that loads the library at run time and finds its functions by name prints
# the same summary and writes the same PCM bytes as the host linked against it, for every input.
foreach(input IN LISTS INPUTS)
  get_filename_component(stem ${input} NAME_WE)
  execute_process(COMMAND ${EMULATOR} ${LINKED} ${input} ${OUT}${stem}-linked.pcm
                  OUTPUT_VARIABLE linked ERROR_VARIABLE linkedError RESULT_VARIABLE linkedResult)
  execute_process(COMMAND ${EMULATOR} ${RUNTIME} ${LIBRARY} ${input} ${OUT}${stem}-loaded.pcm
                  OUTPUT_VARIABLE loaded ERROR_VARIABLE loadedError RESULT_VARIABLE loadedResult)
  if(NOT linkedResult EQUAL 0 OR NOT loadedResult EQUAL 0)
    message(FATAL_ERROR "${stem}: linked host exited ${linkedResult} (${linkedError}), "
                        "run-time host exited ${loadedResult} (${loadedError})")
  endif()
  if(NOT linked MATCHES "^[1-9][0-9]* samples, [0-9]+ Hz, [12] channels")
    message(FATAL_ERROR "${stem}: the linked host printed '${linked}'")
  endif()
  if(NOT loaded STREQUAL linked)
    message(FATAL_ERROR "${stem}: the run-time host printed '${loaded}', the linked host '${linked}'")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}${stem}-linked.pcm ${OUT}${stem}-loaded.pcm
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${stem}: the run-time host's PCM differs from the linked host's")
  endif()
  string(STRIP "${loaded}" line)
  message(STATUS "${stem}: ${line}, the same bytes through functions found by name")
endforeach()
