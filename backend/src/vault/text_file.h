// Reading a whole text file, for the commands that answer or rewrite a
// note's full content.
#pragma once

#include <string>

#include "common/result.h"

namespace penmoor {

// The whole file as UTF-8 text: the system's error text when it cannot be
// opened or read, "stream did not contain valid UTF-8" for other content.
// Only a regular file is read: a pipe or a device behind a note's name
// would block or never end.
Result<std::string> read_utf8_file(const std::string& path);

}  // namespace penmoor
