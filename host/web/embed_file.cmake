# cmake -DINPUT=FILE -DNAME=NAME -DOUTPUT=FILE.cpp -P embed_file.cmake
# Writes the bytes of INPUT as the page's one embedded file, called NAME.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.new" "// Made by host/web/embed_file.cmake from ${NAME}.
#include \"host/web/embedded_files.h\"

namespace whisker {
namespace {
const unsigned char bytes[${size} + 1] = {
${bytes}0};
}  // namespace

const std::vector<EmbeddedFile>& embedded_files() {
  static const std::vector<EmbeddedFile> files{{\"${NAME}\", bytes, ${size}}};
  return files;
}
}  // namespace whisker
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
