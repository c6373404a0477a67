# Cross-builds the programs for 64-bit Windows with the mingw-w64 compilers
# (Debian: g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev):
#
#   cmake -S . -B build-windows \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DPALMKEYS_TESTS=OFF
#
# Everything is linked statically (libgcc, libstdc++, winpthread, zlib), so
# the .exe files import only DLLs that every Windows has (KERNEL32, msvcrt,
# USER32, COMDLG32) and run when copied alone to another machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PALMKEYS_MINGW_TRIPLET x86_64-w64-mingw32)
# The -posix compilers use the POSIX thread model, which libstdc++ needs for
# std::thread and friends; linked statically it costs nothing when unused.
set(CMAKE_C_COMPILER ${PALMKEYS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PALMKEYS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PALMKEYS_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PALMKEYS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# FindZLIB takes libz.a rather than the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
# -static also makes the linker take only archives, so no DLL of the
# compiler's runtime (libgcc_s, libstdc++-6, libwinpthread-1) is imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows programs run on this machine through wine; CTest puts this in
# front of every test command that is one of the built programs.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
