# Writes OUTPUT, the package's copyright file in Debian's machine-readable
# format, from the repository's LICENSE: one text for both.
file(READ "${LICENSE}" license)
string(REGEX REPLACE "^MIT License\n\n" "" license "${license}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder_line "${license}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^Copyright \\(c\\) [^\n]*\n\n" "" license "${license}")
string(STRIP "${license}" license)
# Continuation lines begin with a blank; an empty one is " .".
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
file(WRITE "${OUTPUT}" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: mlox640-tools

Files: *
Copyright: ${holder}
License: Expat

License: Expat
 ${license}
")
