/*
 * Copies the stream's buffer in one go, opened binary so no byte is translated.
 */
#include "platform/tests/support/read_file.h"

#include <fstream>
#include <sstream>

namespace testenv {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace testenv
