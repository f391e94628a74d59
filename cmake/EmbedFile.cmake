# Script mode: writes OUT, a C++ source defining the bytes of the file IN as
# `const unsigned char NAME[]` and `const std::size_t NAME_size` in namespace NS.
file(READ ${IN} hex HEX)
file(SIZE ${IN} size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" hex "${hex}")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#include <cstddef>\n\nnamespace ${NS} {\n"
  "extern const unsigned char ${NAME}[] = {\n${hex}0};\n"
  "extern const std::size_t ${NAME}_size = ${size};\n}\n")
