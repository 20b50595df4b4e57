# Fuzz targets of the parsers of outside input (tests/fuzz/<target>_fuzz.cpp).
#
# Each harness defines LLVMFuzzerTestOneInput and is built two ways:
# - with OSTREL_FUZZ=ON (preset "fuzz", clang): fuzz_<target>, a libFuzzer executable, all of
#   them behind the target fuzz_targets; the core library gets coverage instrumentation;
# - in every build with tests (g++ included): fuzz_replay_<target>, the same harness with a small
#   main that runs each file of tests/fuzz/corpus/<target>/ once, registered as a test. Not in the
#   ThreadSanitizer build, whose tests are only those of the threaded code.
option(OSTREL_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

set(OSTREL_FUZZ_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz)
file(GLOB OSTREL_FUZZ_HARNESSES CONFIGURE_DEPENDS ${OSTREL_FUZZ_DIR}/*_fuzz.cpp)

add_library(ostrel_fuzz_support STATIC EXCLUDE_FROM_ALL ${OSTREL_FUZZ_DIR}/fuzz_support.cpp
            ${OSTREL_FUZZ_DIR}/tar_reader.cpp)
target_compile_options(ostrel_fuzz_support PRIVATE ${OSTREL_WARNINGS})
if(NOT OSTREL_FUZZ)
  target_link_libraries(ostrel_fuzz_support PUBLIC ostrel_core)
endif()

if(OSTREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "OSTREL_FUZZ needs clang (cmake --preset fuzz)")
  endif()
  # The harnesses reach the subsystems, hardly the commands or the command-line shell, so the
  # instrumented copy of the core leaves those out (and compiles in a third less time).
  set(OSTREL_FUZZ_CORE_SOURCES ${OSTREL_CORE_SOURCES})
  list(FILTER OSTREL_FUZZ_CORE_SOURCES EXCLUDE REGEX "/src/commands/|/src/cli/|app_templates")
  # Two parsers of outside input live there all the same: flag values and the account dialog's
  # answers.
  list(APPEND OSTREL_FUZZ_CORE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/cli/flag_value.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/src/commands/account_dialog.cpp)
  add_library(ostrel_fuzz_core STATIC EXCLUDE_FROM_ALL ${OSTREL_FUZZ_CORE_SOURCES})
  target_include_directories(ostrel_fuzz_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src
                             ${CMAKE_CURRENT_BINARY_DIR}/generated)
  target_compile_options(ostrel_fuzz_core PRIVATE ${OSTREL_WARNINGS} -fsanitize=fuzzer-no-link)
  target_link_libraries(ostrel_fuzz_core PUBLIC
    PkgConfig::LIBGIT2 PkgConfig::LIBZIP PkgConfig::TOMLPP
    CURL::libcurl ZLIB::ZLIB fmt::fmt nlohmann_json::nlohmann_json Threads::Threads)
  target_link_libraries(ostrel_fuzz_support PUBLIC ostrel_fuzz_core)
  target_compile_options(ostrel_fuzz_support PRIVATE -fsanitize=fuzzer-no-link)
  add_custom_target(fuzz_targets)
  foreach(harness ${OSTREL_FUZZ_HARNESSES})
    get_filename_component(name ${harness} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${name})
    add_executable(fuzz_${name} EXCLUDE_FROM_ALL ${harness})
    target_compile_options(fuzz_${name} PRIVATE ${OSTREL_WARNINGS} -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ostrel_fuzz_support)
    add_dependencies(fuzz_targets fuzz_${name})
  endforeach()
endif()

if(OSTREL_TESTS AND NOT OSTREL_TSAN)
  add_library(ostrel_fuzz_replay OBJECT ${OSTREL_FUZZ_DIR}/replay_main.cpp)
  target_compile_options(ostrel_fuzz_replay PRIVATE ${OSTREL_WARNINGS})
  foreach(harness ${OSTREL_FUZZ_HARNESSES})
    get_filename_component(name ${harness} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${name})
    add_executable(fuzz_replay_${name} ${harness} $<TARGET_OBJECTS:ostrel_fuzz_replay>)
    target_compile_options(fuzz_replay_${name} PRIVATE ${OSTREL_WARNINGS})
    target_link_libraries(fuzz_replay_${name} PRIVATE ostrel_fuzz_support)
    add_test(NAME fuzz_replay.${name} COMMAND fuzz_replay_${name} ${OSTREL_FUZZ_DIR}/corpus/${name})
  endforeach()
endif()
