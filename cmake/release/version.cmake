# The release version rule. Included, it defines ostrel_debian_version(); run in script mode
# (OSTREL_RELEASE_VERSION=v1.2.3 cmake -P version.cmake) it checks the version and prints its
# Debian version. The version comes from the environment, where CMake keeps it byte for byte.
#
# A release version is vMAJOR.MINOR.PATCH with an optional pre-release suffix -alphaN, -betaN or
# -rcN (N may be left out). Its Debian version drops the "v" and writes the suffix after "~", so
# that a pre-release sorts before its release: v1.2.3-rc1 -> 1.2.3~rc1.

# Sets `out_var` to the Debian version of `version`; an empty version (unreleased build) gives
# 0~unreleased. A version that breaks the rule stops with an error.
function(ostrel_debian_version out_var version)
  if(version STREQUAL "")
    set(${out_var} "0~unreleased" PARENT_SCOPE)
    return()
  endif()
  if(NOT version MATCHES "^v(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-((alpha|beta|rc)[0-9]*))?$")
    message(FATAL_ERROR
      "VERSION \"${version}\" is not a release version: use vMAJOR.MINOR.PATCH, optionally "
      "followed by -alphaN, -betaN or -rcN (for example v1.2.3 or v1.2.3-rc1).")
  endif()
  set(debian "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
  if(NOT "${CMAKE_MATCH_5}" STREQUAL "")
    string(APPEND debian "~${CMAKE_MATCH_5}")
  endif()
  set(${out_var} "${debian}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  set(version "$ENV{OSTREL_RELEASE_VERSION}")
  if(version STREQUAL "")
    message(FATAL_ERROR
      "VERSION is missing: give the release version, for example make package VERSION=v1.2.3")
  endif()
  ostrel_debian_version(debian "${version}")
  message(NOTICE "${debian}")
endif()
