# Start-up layout of the portable executable. What a static executable's start-up costs is in
# the main the pages of it that it touches, and the code, constants and data that `--help` uses
# would lie scattered over megabytes. So the client's code is compiled one function and one datum
# per section, a first, unstripped link is run under valgrind (scripts/portable/startup_layout.py),
# and the final link puts what that run used next to each other: the functions and data by lld's
# --symbol-ordering-file, their string literals and constants by a linker script.
#
# Read by libraries.cmake, which calls ostrel_startup_order once the executable is defined.

find_program(OSTREL_LLD NAMES ld.lld)
if(NOT OSTREL_LLD)
  message(FATAL_ERROR "ld.lld is missing: the portable executable is linked with lld "
                      "(Debian package lld; bash scripts/install-deps.sh)")
endif()

# Debian's Python, as the Makefile's, whatever interpreter comes first on PATH.
find_program(OSTREL_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT OSTREL_PYTHON3)
  message(FATAL_ERROR "/usr/bin/python3 is missing (Debian package python3)")
endif()

# Only the client's own code: the libraries come compiled already.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-fuse-ld=lld LINKER:--gc-sections)

function(ostrel_startup_order executable)
  set(profiled "${executable}-profiled")
  set(order "${CMAKE_BINARY_DIR}/startup-order.txt")
  set(linker_script "${CMAKE_BINARY_DIR}/startup-rodata.ld")
  set(link_map "${CMAKE_BINARY_DIR}/${profiled}.map")
  set(script "${CMAKE_SOURCE_DIR}/scripts/portable/startup_layout.py")

  # The same sources and settings, not stripped (the profile needs the names), never installed.
  get_target_property(sources ${executable} SOURCES)
  get_target_property(libraries ${executable} LINK_LIBRARIES)
  add_executable(${profiled} EXCLUDE_FROM_ALL ${sources})
  target_link_libraries(${profiled} PRIVATE ${libraries})
  foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES LINK_OPTIONS)
    get_target_property(value ${executable} ${property})
    if(value)
      if(property STREQUAL LINK_OPTIONS)
        list(REMOVE_ITEM value -s)
      endif()
      set_target_properties(${profiled} PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  target_link_options(${profiled} PRIVATE "LINKER:--no-demangle" "LINKER:-Map=${link_map}")

  add_custom_command(
    OUTPUT "${order}" "${linker_script}"
    COMMAND "${OSTREL_PYTHON3}" "${script}" "$<TARGET_FILE:${profiled}>" "${link_map}" "${order}"
            "${linker_script}"
    DEPENDS ${profiled} "${script}"
    COMMENT "Profiling the start-up of ${executable}"
    VERBATIM)
  add_custom_target(${executable}-startup-order DEPENDS "${order}" "${linker_script}")
  add_dependencies(${executable} ${executable}-startup-order)
  target_link_options(${executable} PRIVATE
    "LINKER:--symbol-ordering-file=${order}" "LINKER:--no-warn-symbol-ordering"
    "LINKER:-T,${linker_script}")
  set_property(TARGET ${executable} APPEND PROPERTY LINK_DEPENDS "${order}" "${linker_script}")
endfunction()
