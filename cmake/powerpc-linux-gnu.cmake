# 32-bit big-endian PowerPC cross build with Debian's toolchain; tests run under qemu-ppc.
# No SIMD variants here: this build checks that no result depends on the host's byte order.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/powerpc-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests' floating-point models call libm, whose rounding-mode saves qemu-ppc cannot run as they
# stand (qemu_ppc_libm.py says why): they run with a rewritten copy of it, made once per build tree.
set(MPFIX_QEMU_PPC_LIB ${CMAKE_BINARY_DIR}/qemu-ppc-lib)
get_property(MPFIX_IN_TRY_COMPILE GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT MPFIX_IN_TRY_COMPILE AND NOT EXISTS ${MPFIX_QEMU_PPC_LIB}/libm.so.6)
  file(MAKE_DIRECTORY ${MPFIX_QEMU_PPC_LIB})
  execute_process(COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/qemu_ppc_libm.py
                          ${CMAKE_FIND_ROOT_PATH}/lib/libm.so.6 ${MPFIX_QEMU_PPC_LIB}/libm.so.6
                  RESULT_VARIABLE MPFIX_QEMU_PPC_LIB_RESULT)
  if(NOT MPFIX_QEMU_PPC_LIB_RESULT EQUAL 0)
    message(FATAL_ERROR "could not prepare libm for qemu-ppc")
  endif()
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc -L ${CMAKE_FIND_ROOT_PATH} -E LD_LIBRARY_PATH=${MPFIX_QEMU_PPC_LIB})
