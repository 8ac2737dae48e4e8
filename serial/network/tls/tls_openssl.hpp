#pragma once
// The TLS library on Linux, OpenSSL, which the program loads on a TLS port's first open.
#include <string>

namespace serial::tls {

// Loads the library of that name and looks up every function a TLS session uses: "" when it has
// them all, else why it cannot serve (the reason a TLS port's open then gives). With use, they
// become the sessions' functions; without, the library is only checked and unloaded again.
std::string LoadLibraryProblem(const std::string& library, bool use);

}  // namespace serial::tls
