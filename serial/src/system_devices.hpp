#pragma once
// The system's serial devices as a backend, one file per platform (door_linux.cpp: ttys,
// door_windows.cpp: COM ports); PortBackend puts the network lines in front of it.
#include <functional>
#include <memory>
#include <string>

#include "serial/backend.hpp"

namespace serial {

std::shared_ptr<Backend> SystemDevices(std::function<std::string(int)> nameOfPort);

}  // namespace serial
