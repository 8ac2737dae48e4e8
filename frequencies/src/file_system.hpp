#pragma once
// What the INI store asks of the file system, one implementation per platform.
#include <cstdint>
#include <string>

#include "frequencies/ini_file.hpp"

namespace frequencies {

// Reads a regular file of at most limit bytes whole. The checks come before the open, so that
// neither a FIFO nor a device is ever opened (an open can wait for a writer, or raise a tty's
// modem lines); the open file is checked again, in case the file was swapped in between.
IniLoad ReadWhole(const std::string& fileName, std::uintmax_t limit, std::string& data);

}  // namespace frequencies
