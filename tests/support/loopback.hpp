#pragma once
// Loopback ports for tests that start a server: only 127.0.0.1 is ever a target.

// A port on 127.0.0.1 that the system has just handed out as free.
int FreeLoopbackPort();
// Whether something accepts connections on 127.0.0.1 at the port.
bool AcceptsOnLoopback(int port);

#include <string>

// One connection of a ser2net 4 configuration: a device served on 127.0.0.1 at the port, over
// RFC 2217 or as raw TCP, at the line settings given ("9600n81"), with no character delay.
std::string Ser2netConnection(const std::string& name, bool rfc2217, int port,
                              const std::string& device, const std::string& line);

// The connection inside ser2net's TLS (its ssl accepter, with this certificate and key).
std::string Ser2netOverTls(std::string connection, const std::string& cert, const std::string& key);
