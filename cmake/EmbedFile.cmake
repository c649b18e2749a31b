# cmake -DNAME=... -DINPUT=... -DOUTPUT=... -P EmbedFile.cmake
file(READ ${INPUT} hex HEX)
file(SIZE ${INPUT} size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}\n#include <cstddef>\n#include <cstdint>\n"
     "extern const std::uint8_t resource_${NAME}[];\nextern const std::size_t resource_${NAME}_size;\n"
     "// One byte more than the file, so an empty file still makes an array.\n"
     "const std::uint8_t resource_${NAME}[] = {\n${bytes}0x00};\n"
     "const std::size_t resource_${NAME}_size = ${size};\n")
