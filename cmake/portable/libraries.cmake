# The libraries of the portable executable (OSTREL_PORTABLE=ON, preset "portable"): everything
# linked statically, glibc included, so that one file runs on any x86-64 Linux.
#
# curl (with nghttp2), libgit2 and libzip come from Debian's source packages, built by
# scripts/portable/build-deps.sh, which writes OSTREL_PORTABLE_DEPS/portable-deps.cmake;
# OpenSSL, zlib, pcre2 and http-parser from Debian's static archives; fmt and toml++ are compiled
# in from their headers. The targets carry the names the normal build's find modules give, so
# the rest of the build does not tell the two apart.

set(OSTREL_PORTABLE_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH
    "Folder of scripts/portable/build-deps.sh's results")
set(deps_file "${OSTREL_PORTABLE_DEPS}/portable-deps.cmake")
if(NOT EXISTS "${deps_file}")
  message(FATAL_ERROR "${deps_file} is missing: build the static libraries first "
                      "(scripts/portable/build-deps.sh ${OSTREL_PORTABLE_DEPS}, or make portable)")
endif()
include("${deps_file}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${deps_file}")
include("${CMAKE_CURRENT_LIST_DIR}/startup_order.cmake")

function(ostrel_static_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "INCLUDES;ARCHIVES;DEFINITIONS")
  foreach(archive IN LISTS arg_ARCHIVES)
    if(NOT EXISTS "${archive}")
      message(FATAL_ERROR "static library ${archive} is missing (scripts/portable/build-deps.sh)")
    endif()
  endforeach()
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${arg_INCLUDES}"
    INTERFACE_LINK_LIBRARIES "${arg_ARCHIVES}"
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINITIONS}")
endfunction()

set(system_lib "${OSTREL_PORTABLE_SYSTEM_LIB}")
ostrel_static_library(ZLIB::ZLIB ARCHIVES "${system_lib}/libz.a")
ostrel_static_library(CURL::libcurl
  INCLUDES "${OSTREL_PORTABLE_CURL_PREFIX}/include"
  ARCHIVES "${OSTREL_PORTABLE_CURL_PREFIX}/lib/libcurl.a"
           "${OSTREL_PORTABLE_NGHTTP2_PREFIX}/lib/libnghttp2.a"
           "${system_lib}/libssl.a" "${system_lib}/libcrypto.a" "${system_lib}/libz.a"
  DEFINITIONS CURL_STATICLIB)
ostrel_static_library(PkgConfig::LIBGIT2
  INCLUDES "${OSTREL_PORTABLE_LIBGIT2_PREFIX}/include"
  ARCHIVES "${OSTREL_PORTABLE_LIBGIT2_PREFIX}/lib/libgit2.a" "${system_lib}/libpcre2-8.a"
           "${system_lib}/libhttp_parser.a" "${system_lib}/libz.a")
ostrel_static_library(PkgConfig::LIBZIP
  INCLUDES "${OSTREL_PORTABLE_LIBZIP_PREFIX}/include"
  ARCHIVES "${OSTREL_PORTABLE_LIBZIP_PREFIX}/lib/libzip.a" "${system_lib}/libz.a")
# Header-only: each translation unit that formats compiles what it needs.
ostrel_static_library(fmt::fmt DEFINITIONS FMT_HEADER_ONLY=1)
# toml++'s implementation once, in a library of its own, instead of in every includer.
add_library(ostrel_tomlpp STATIC "${CMAKE_CURRENT_LIST_DIR}/toml_implementation.cpp")
target_compile_definitions(ostrel_tomlpp PUBLIC TOML_HEADER_ONLY=0)
add_library(PkgConfig::TOMLPP ALIAS ostrel_tomlpp)

# Every program of this configuration is static and stripped (but the profiling build of
# startup_order.cmake); unit tests and tools are not built in it. glibc marks getaddrinfo,
# getpwuid and dlopen as needing its shared modules in a static program: the executable restricts
# its lookups to the sources built into glibc (name_services.cpp), which load no module.
add_link_options(-static -s)
# The executable is defined after this file is read: add the source once the directory is done.
set(OSTREL_PORTABLE_NAME_SERVICES "${CMAKE_CURRENT_LIST_DIR}/name_services.cpp")
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL target_sources ostrel-cli PRIVATE
               "${OSTREL_PORTABLE_NAME_SERVICES}")
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ostrel_startup_order ostrel-cli)
