# The module's DLL alone, cross-compiled with MinGW's Win32-threads flavour:
# its C++ run time keeps thread storage with the system's own calls and links
# no POSIX-threads library, whose set-up takes a thread-storage index and
# handles at every load that no unload gives back (a host that loads and
# unloads the module a thousand times would run out of them). The module
# starts no thread of the C++ library, so it needs nothing that flavour lacks.
# The stand-in host and the tests keep the POSIX-threads flavour
# (cmake/mingw-i686.cmake); the Windows build drives this one itself.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
