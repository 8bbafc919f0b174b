# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (the posix threading
# model, which has std::thread). Libraries are looked for only in the Windows
# dependency prefix that scripts/windows-deps fills, build/windows-deps/prefix
# of the checkout, and in the toolchain's own folder, never in /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

get_filename_component(VELMO_WINDOWS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix ABSOLUTE)

set(CMAKE_FIND_ROOT_PATH ${VELMO_WINDOWS_DEPS} /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the prefix's .pc files only, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${VELMO_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The C and C++ runtimes and winpthread go inside the executable: it runs alone.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
