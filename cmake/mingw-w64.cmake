# Cross-building tovrik.exe for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64):
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake --build build-win -j8 --target zip
#
# The C++ and C runtime libraries are linked in, so that tovrik.exe needs
# nothing beside it but the DLLs that come with Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOVRIK_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOVRIK_MINGW}-gcc)
set(CMAKE_CXX_COMPILER ${TOVRIK_MINGW}-g++)
set(CMAKE_RC_COMPILER ${TOVRIK_MINGW}-windres)

# Libraries and headers from the cross toolchain only; programs (groff,
# gzip) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TOVRIK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
