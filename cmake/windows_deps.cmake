# Third-party code for the Windows cross build, all of it from Debian's own
# packages and sources, built once into the build folder:
# - SQLite: the amalgamation made from Debian's source package of the
#   system's version (scripts/sqlite_amalgamation.sh), compiled here;
# - nlohmann-json: the header-only library of nlohmann-json3-dev, seen
#   through a folder of its own so that no host header folder (/usr/include)
#   reaches the cross compiler;
# - GoogleTest: the sources of Debian's googletest in /usr/src/googletest.
set(PENMOOR_SQLITE_DIR ${CMAKE_BINARY_DIR}/third_party/sqlite)
if(NOT EXISTS ${PENMOOR_SQLITE_DIR}/sqlite3.c)
  message(STATUS "Making SQLite's amalgamation from Debian's source package (once per build folder)")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/sqlite_amalgamation.sh ${PENMOOR_SQLITE_DIR}
                  RESULT_VARIABLE sqlite_made)
  if(NOT sqlite_made EQUAL 0)
    message(FATAL_ERROR "scripts/sqlite_amalgamation.sh failed")
  endif()
endif()
add_library(penmoor_sqlite3 STATIC ${PENMOOR_SQLITE_DIR}/sqlite3.c)
target_include_directories(penmoor_sqlite3 SYSTEM PUBLIC ${PENMOOR_SQLITE_DIR})
# The library's own code is not held to the project's warnings. The options
# that change what SQL does are those of Debian's own build, so that the
# index behaves as with the system's library.
target_compile_options(penmoor_sqlite3 PRIVATE -w)
target_compile_definitions(penmoor_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_SECURE_DELETE
                           SQLITE_USE_URI=1 SQLITE_MAX_VARIABLE_NUMBER=250000
                           SQLITE_LIKE_DOESNT_MATCH_BLOBS
                           SQLITE_ENABLE_MATH_FUNCTIONS SQLITE_OMIT_LOOKASIDE
                           SQLITE_MAX_SCHEMA_RETRY=25 SQLITE_TEMP_STORE=1)
add_library(PkgConfig::SQLITE3 ALIAS penmoor_sqlite3)

find_path(PENMOOR_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(PENMOOR_JSON_DIR ${CMAKE_BINARY_DIR}/third_party/json)
file(COPY ${PENMOOR_NLOHMANN_INCLUDE}/nlohmann DESTINATION ${PENMOOR_JSON_DIR})
add_library(penmoor_nlohmann_json INTERFACE)
target_include_directories(penmoor_nlohmann_json SYSTEM INTERFACE ${PENMOOR_JSON_DIR})
add_library(nlohmann_json::nlohmann_json ALIAS penmoor_nlohmann_json)
