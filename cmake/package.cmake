# Release artefacts: manual pages and shell completions generated at build time, the installed
# layout (`cmake --install`) and the Debian package (CPack). scripts/package.sh drives a release.
#
# Installed layout, below the install prefix:
#   bin/ostrel-cli
#   share/man/man1/ostrel-cli.1.gz, ostrel-cli-<command>[-<sub-command>].1.gz
#   share/bash-completion/completions/ostrel-cli
#   share/zsh/vendor-completions/_ostrel-cli (prefix /usr, the package's) or
#   share/zsh/site-functions/_ostrel-cli (any other prefix, /usr/local above all)
#   share/fish/vendor_completions.d/ostrel-cli.fish
#   share/doc/ostrel-cli/copyright, changelog.Debian.gz
#   share/lintian/overrides/ostrel-cli (each overridden tag with its reason)

option(OSTREL_DOCS "Generate the manual pages and shell completions at build time" ON)

include(${CMAKE_CURRENT_LIST_DIR}/release/version.cmake)
ostrel_debian_version(OSTREL_DEBIAN_VERSION "${OSTREL_VERSION}")

# The time printed in manual pages and the changelog: SOURCE_DATE_EPOCH when set, otherwise the
# time of the commit that is built, so that two builds of one commit agree.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(OSTREL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${CMAKE_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE OSTREL_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result ERROR_QUIET)
  if(NOT git_result EQUAL 0 OR OSTREL_SOURCE_DATE_EPOCH STREQUAL "")
    set(OSTREL_SOURCE_DATE_EPOCH 0)
  endif()
endif()

set(OSTREL_PACKAGE_MAINTAINER "Ostrel CLI maintainers <cli@ostrel.io>")
set(OSTREL_PACKAGE_SUMMARY "command-line client of the Ostrel app platform")
set(OSTREL_PACKAGE_DESCRIPTION
  "ostrel-cli builds, runs and publishes Python apps on the Ostrel app platform.
It configures accounts, creates apps from built-in templates, installs their
dependencies into a virtual environment or a container, runs them locally with
hot reload, runs their unit tests, and publishes tagged versions, from a
terminal or from continuous-integration pipelines.")

function(ostrel_release_setup)
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(TARGETS ostrel-cli RUNTIME DESTINATION bin)
  # A stripped install also drops the compiler's version notes (.comment), which nothing reads
  # at run time; `strip` alone keeps them, and lintian reports them in a package.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/ostrel-cli\"
        RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR \"objcopy --remove-section=.comment failed\")
      endif()
    endif()")

  set(doc_dir "${CMAKE_BINARY_DIR}/release-docs")
  # Debian's changelog of this release, dated like the rest of the build.
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} "${OSTREL_SOURCE_DATE_EPOCH}")
  string(TIMESTAMP OSTREL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
  if(OSTREL_VERSION STREQUAL "")
    set(OSTREL_CHANGELOG_ENTRY "Unreleased build.")
  else()
    set(OSTREL_CHANGELOG_ENTRY "Release ${OSTREL_VERSION}.")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.Debian.in ${doc_dir}/changelog.Debian @ONLY)
  add_custom_command(
    OUTPUT ${doc_dir}/changelog.Debian.gz
    COMMAND gzip -9nkf ${doc_dir}/changelog.Debian
    DEPENDS ${doc_dir}/changelog.Debian
    VERBATIM)
  add_custom_target(release_docs ALL DEPENDS ${doc_dir}/changelog.Debian.gz)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${doc_dir}/changelog.Debian.gz
          DESTINATION share/doc/ostrel-cli)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION share/lintian/overrides
          RENAME ostrel-cli)

  if(OSTREL_DOCS)
    ostrel_generated_docs()
  endif()
  ostrel_debian_package()
endfunction()

# Manual pages from the command tree (tools/gen_man_pages.cpp), completions from the binary.
function(ostrel_generated_docs)
  add_executable(gen_man_pages ${CMAKE_SOURCE_DIR}/tools/gen_man_pages.cpp)
  target_compile_options(gen_man_pages PRIVATE ${OSTREL_WARNINGS})
  target_link_libraries(gen_man_pages PRIVATE ostrel_core)

  set(man_dir "${CMAKE_BINARY_DIR}/man")
  add_custom_command(
    OUTPUT ${man_dir}/pages.stamp
    COMMAND ${CMAKE_COMMAND} -DGENERATOR=$<TARGET_FILE:gen_man_pages> -DOUTDIR=${man_dir}/man1
            -DEPOCH=${OSTREL_SOURCE_DATE_EPOCH} -DVERSION=${OSTREL_VERSION}
            -P ${CMAKE_SOURCE_DIR}/cmake/release/man_pages.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${man_dir}/pages.stamp
    DEPENDS gen_man_pages ${CMAKE_SOURCE_DIR}/cmake/release/man_pages.cmake
    COMMENT "Generating manual pages"
    VERBATIM)

  set(completion_dir "${CMAKE_BINARY_DIR}/completions")
  set(completion_files "")
  foreach(shell_and_file IN ITEMS "bash|ostrel-cli" "zsh|_ostrel-cli" "fish|ostrel-cli.fish")
    string(REPLACE "|" ";" parts "${shell_and_file}")
    list(GET parts 0 shell)
    list(GET parts 1 file)
    add_custom_command(
      OUTPUT ${completion_dir}/${file}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:ostrel-cli> -DSHELL_NAME=${shell}
              -DHOME_DIR=${completion_dir}/home -DOUTPUT=${completion_dir}/${file}
              -P ${CMAKE_SOURCE_DIR}/cmake/release/completion.cmake
      DEPENDS ostrel-cli ${CMAKE_SOURCE_DIR}/cmake/release/completion.cmake
      COMMENT "Generating the ${shell} completion"
      VERBATIM)
    list(APPEND completion_files ${completion_dir}/${file})
  endforeach()
  add_custom_target(generated_docs ALL DEPENDS ${man_dir}/pages.stamp ${completion_files})

  install(DIRECTORY ${man_dir}/man1/ DESTINATION share/man/man1 FILES_MATCHING PATTERN "*.1.gz")
  install(FILES ${completion_dir}/ostrel-cli DESTINATION share/bash-completion/completions)
  # Debian's zsh searches /usr/local/share/zsh/site-functions and, below /usr, only the vendor
  # folders that belong to packages: the folder follows the prefix given at install time (CPack
  # installs the package with the prefix /usr below a DESTDIR).
  install(CODE "
    if(CMAKE_INSTALL_PREFIX MATCHES \"(^|/)usr/?$\")
      set(zsh_completion_dir share/zsh/vendor-completions)
    else()
      set(zsh_completion_dir share/zsh/site-functions)
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${zsh_completion_dir}\" TYPE FILE
         FILES \"${completion_dir}/_ostrel-cli\")")
  install(FILES ${completion_dir}/ostrel-cli.fish DESTINATION share/fish/vendor_completions.d)
endfunction()

function(ostrel_debian_package)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME ostrel-cli)
  set(CPACK_PACKAGE_VERSION "${OSTREL_DEBIAN_VERSION}")
  set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
  set(CPACK_PACKAGE_CONTACT "${OSTREL_PACKAGE_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${OSTREL_PACKAGE_SUMMARY}")
  set(CPACK_PACKAGE_DESCRIPTION "${OSTREL_PACKAGE_DESCRIPTION}")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION "${OSTREL_DEBIAN_VERSION}")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTREL_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${OSTREL_WEB_URL}")
  # Depends comes from dpkg-shlibdeps, run on the installed executable.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # What some commands start or need at run time: venv mode creates virtual environments, the
  # bash completion is loaded by bash-completion; check-system runs curl and ping, docker mode
  # runs docker.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-venv, bash-completion")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "docker.io, curl, iputils-ping")
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  include(CPack)
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ostrel_release_setup)
