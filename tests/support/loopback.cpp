#include "loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

}  // namespace

int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 asks the system for a free one. Nothing holds the number once the socket is closed, so
  // the caller should use it soon.
  sockaddr_in a = Loopback(0);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool AcceptsOnLoopback(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in a = Loopback(port);
  // This makes a real connection and drops it at once, which the server at the port will see.
  const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

std::string Ser2netConnection(const std::string& name, bool rfc2217, int port,
                              const std::string& device, const std::string& line) {
  // The text is YAML, so the indentation and line breaks are part of its meaning.
  return "connection: &" + name + "\n  accepter: " + (rfc2217 ? "telnet(rfc2217)," : "") +
         "tcp,127.0.0.1," + std::to_string(port) + "\n  connector: serialdev," + device + "," +
         line + ",local\n  options:\n    kickolduser: true\n    chardelay: false\n";
}

std::string Ser2netOverTls(std::string connection, const std::string& cert,
                           const std::string& key) {
  connection.insert(connection.find("tcp,127.0.0.1,"), "ssl(key=" + key + ",cert=" + cert + "),");
  return connection;
}
