# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (scripts/build-windows.sh). The
# posix-threads compilers: the diagnostics use std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QO_MINGW_TRIPLE}-windres)

# Libraries and headers only from the MinGW sysroot and from the folder of libraries built for it
# (QO_MINGW_PREFIX, scripts/build-mingw-libs.sh); programs (juceaide, the asset generator) are the
# build machine's.
set(QO_MINGW_PREFIX "" CACHE PATH "Folder with libpng and libjpeg built for MinGW-w64")
set(CMAKE_FIND_ROOT_PATH /usr/${QO_MINGW_TRIPLE} ${QO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static archives only: the plug-in is one DLL that needs none of MinGW's runtime DLLs beside it.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
