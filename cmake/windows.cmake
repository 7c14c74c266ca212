# What the Windows cross-build takes from the build machine: CLI11 and
# nlohmann's JSON, which are headers only (the Debian packages', seen through
# a folder of their own so that no other header of the build machine is),
# Python for a step after the module's link, and GoogleTest, built from the
# Debian package's sources with the cross compiler.
find_path(VELDRA_CLI11_HEADERS CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(VELDRA_JSON_HEADERS nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/build-machine)
file(CREATE_LINK ${VELDRA_CLI11_HEADERS}/CLI ${CMAKE_BINARY_DIR}/build-machine/CLI SYMBOLIC)
file(CREATE_LINK ${VELDRA_JSON_HEADERS}/nlohmann ${CMAKE_BINARY_DIR}/build-machine/nlohmann SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
target_include_directories(CLI11::CLI11 INTERFACE ${CMAKE_BINARY_DIR}/build-machine)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${CMAKE_BINARY_DIR}/build-machine)

if(VELDRA_BUILD_TESTS)
  find_path(VELDRA_GOOGLETEST_SOURCES CMakeLists.txt PATHS /usr/src/googletest NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
            REQUIRED)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELDRA_GOOGLETEST_SOURCES} googletest EXCLUDE_FROM_ALL)
endif()

# The module's version resource (module/entry/version_resource.rc.in).
enable_language(RC)
# Objects that do not depend on where the sources and the build lie, so that
# two builds of the same sources in different folders give the same DLL: the
# folders are mapped to fixed names wherever the compiler writes a path.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>
                    $<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>)
