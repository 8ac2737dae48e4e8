#pragma once
// Loopback ports for tests that start a server: only 127.0.0.1 is ever a target.

// A port on 127.0.0.1 that the system has just handed out as free.
int FreeLoopbackPort();
// Whether something accepts connections on 127.0.0.1 at the port.
bool AcceptsOnLoopback(int port);
