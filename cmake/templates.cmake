# Embeds the app templates (templates/simple, templates/tree, templates/demo) into ostrel_core.
#
# Included from the top-level CMakeLists.txt, this file declares a build step that turns every file
# under templates/ into a byte array of a generated source file. Run with `cmake -P` (script mode),
# it is that build step: it reads OSTREL_TEMPLATES_DIR and writes OSTREL_TEMPLATES_CPP.

# Files that never belong to a template (caches left by running an app's code in place).
function(ostrel_template_files out_var root)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  list(FILTER files EXCLUDE REGEX "(^|/)__pycache__/|\\.pyc$|(^|/)\\.DS_Store$")
  list(SORT files)
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  ostrel_template_files(files "${OSTREL_TEMPLATES_DIR}")
  set(arrays "")
  set(entries "")
  set(index 0)
  foreach(relative IN LISTS files)
    if(relative MATCHES "[\"\\\\]")
      message(FATAL_ERROR "template path cannot be embedded: ${relative}")
    endif()
    file(READ "${OSTREL_TEMPLATES_DIR}/${relative}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    if(size EQUAL 0)
      set(bytes "0")
    else()
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
      # Break the array into lines of 32 bytes to keep the generated file readable.
      string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
    endif()
    string(APPEND arrays "static const unsigned char file${index}[] = {\n${bytes}\n};\n")
    string(APPEND entries
      "    {\"${relative}\", std::string_view(reinterpret_cast<const char*>(file${index}), ${size})},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  if(index EQUAL 0)
    message(FATAL_ERROR "no template files found in ${OSTREL_TEMPLATES_DIR}")
  endif()
  file(WRITE "${OSTREL_TEMPLATES_CPP}.tmp"
    "// Generated at build time from templates/; do not edit.\n"
    "#include \"runtime/app_templates.hpp\"\n\n"
    "namespace ostrel::runtime {\n\nnamespace {\n${arrays}\n"
    "const EmbeddedFile files[] = {\n${entries}};\n\n}  // namespace\n\n"
    "std::span<const EmbeddedFile> embeddedTemplateFiles() { return files; }\n\n"
    "}  // namespace ostrel::runtime\n")
  file(RENAME "${OSTREL_TEMPLATES_CPP}.tmp" "${OSTREL_TEMPLATES_CPP}")
  return()
endif()

set(OSTREL_TEMPLATES_DIR "${CMAKE_CURRENT_SOURCE_DIR}/templates")
set(OSTREL_TEMPLATES_CPP "${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_templates.cpp")
# Re-run the configuration when files are added or removed; the list's hash is part of the build
# command, so a removed file also regenerates the source.
file(GLOB_RECURSE OSTREL_TEMPLATE_GLOB CONFIGURE_DEPENDS LIST_DIRECTORIES false
  "${OSTREL_TEMPLATES_DIR}/*")
ostrel_template_files(OSTREL_TEMPLATE_FILES "${OSTREL_TEMPLATES_DIR}")
string(MD5 OSTREL_TEMPLATE_LIST_HASH "${OSTREL_TEMPLATE_FILES}")
list(TRANSFORM OSTREL_TEMPLATE_FILES PREPEND "${OSTREL_TEMPLATES_DIR}/" OUTPUT_VARIABLE
  OSTREL_TEMPLATE_PATHS)

add_custom_command(
  OUTPUT "${OSTREL_TEMPLATES_CPP}"
  COMMAND "${CMAKE_COMMAND}" "-DOSTREL_TEMPLATES_DIR=${OSTREL_TEMPLATES_DIR}"
          "-DOSTREL_TEMPLATES_CPP=${OSTREL_TEMPLATES_CPP}"
          "-DOSTREL_TEMPLATE_LIST_HASH=${OSTREL_TEMPLATE_LIST_HASH}"
          -P "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS ${OSTREL_TEMPLATE_PATHS} "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Embedding app templates"
  VERBATIM)
target_sources(ostrel_core PRIVATE "${OSTREL_TEMPLATES_CPP}")
# Lets the unit tests compare the embedded bytes with the files they came from.
target_compile_definitions(ostrel_core INTERFACE
  "OSTREL_TEMPLATES_SOURCE_DIR=\"${OSTREL_TEMPLATES_DIR}\"")
