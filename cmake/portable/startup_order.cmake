# Start-up layout of the portable executable. A static executable's first run of `--help` pays
# for every page of code it touches, and the kernel maps file pages in aligned windows: code that
# runs at start-up but lies scattered over megabytes of text costs a fault per window. So the
# client's code is compiled one function per section, a first, unstripped link is run once under
# callgrind, and the final link puts the functions that run first next to each other
# (lld's --symbol-ordering-file), and their string literals and constants too (a linker script).
#
# Read by libraries.cmake, which calls ostrel_startup_order once the executable is defined.

find_program(OSTREL_LLD NAMES ld.lld)
if(NOT OSTREL_LLD)
  message(FATAL_ERROR "ld.lld is missing: the portable executable is linked with lld "
                      "(Debian package lld; bash scripts/install-deps.sh)")
endif()

# Only the client's own code: the libraries come compiled already.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-fuse-ld=lld LINKER:--gc-sections)

function(ostrel_startup_order executable)
  set(profiled "${executable}-profiled")
  set(order "${CMAKE_BINARY_DIR}/startup-order.txt")
  set(linker_script "${CMAKE_BINARY_DIR}/startup-rodata.ld")
  set(script "${CMAKE_SOURCE_DIR}/scripts/portable/startup-order.sh")

  # The same sources and settings, not stripped (callgrind needs the names), never installed.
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

  add_custom_command(
    OUTPUT "${order}" "${linker_script}"
    COMMAND bash "${script}" "$<TARGET_FILE:${profiled}>" "${order}" "${linker_script}"
    DEPENDS ${profiled} "${script}"
    COMMENT "Listing the functions that run at start-up of ${executable}"
    VERBATIM)
  add_custom_target(${executable}-startup-order DEPENDS "${order}" "${linker_script}")
  add_dependencies(${executable} ${executable}-startup-order)
  target_link_options(${executable} PRIVATE
    "LINKER:--symbol-ordering-file=${order}" "LINKER:--no-warn-symbol-ordering"
    "LINKER:-T,${linker_script}")
  set_property(TARGET ${executable} APPEND PROPERTY LINK_DEPENDS "${order}" "${linker_script}")
endfunction()
