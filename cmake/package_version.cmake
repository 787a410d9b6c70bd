# Writes OUTPUT, a header that defines MLOX640_VERSION_TEXT: the package and
# its version, with the commit when the source folder is a git checkout
# ("mlox640-tools 1.4.0, git 1a7e80b"). Run at every build; the file is
# rewritten only when its text changes, so a new commit rebuilds the three
# mains and nothing else.
set(text "${PACKAGE} ${VERSION}")
find_program(git_command git)
if(git_command AND EXISTS "${SOURCE}/.git")
  execute_process(COMMAND "${git_command}" -C "${SOURCE}" describe --always --dirty --abbrev=7
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND commit)
    string(APPEND text ", git ${commit}")
  endif()
endif()
set(content "// Made by cmake/package_version.cmake at build time.\n#pragma once\n#define MLOX640_VERSION_TEXT \"${text}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
