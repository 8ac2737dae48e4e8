#pragma once
// What the tests of the network lines share: reading a line's data with a deadline, the port of
// one of the tests' servers with short timeouts, a cancel raised by the test, and a listener on
// 127.0.0.1 at a port the system chose (POSIX).
#include <netinet/in.h>

#include <cstdint>
#include <vector>

#include "com_port_server.hpp"
#include "serial/backend.hpp"
#include "serial/network.hpp"

// Reads data bytes from a line until count have come or 5 s pass; hungUp says whether it ended.
std::vector<uint8_t> ReadData(serial::Line& line, size_t count, bool& hungUp);

inline const serial::NetworkTimeouts kShort{
    .connectMs = 2000, .negotiateMs = 500, .settingMs = 500};

serial::NetworkPort PortOf(const ComPortServer& server);

// A cancel raised by the test, as Ctrl-C raises the program's.
struct Cancel {
  int fds[2] = {-1, -1};
  Cancel();
  ~Cancel();
  Cancel(const Cancel&) = delete;
  Cancel& operator=(const Cancel&) = delete;
  void Raise();
};

// A socket listening on 127.0.0.1 at a port the system chose, with its address.
int ListenOnLoopback(int backlog, sockaddr_in& a);
