/*
 * Helpers the network tests share: a read loop bounded by a deadline, a pipe for cancelling a
 * wait, and a loopback listener.
 */
#include "network_lines.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

std::vector<uint8_t> ReadData(serial::Line& line, size_t count, bool& hungUp) {
  std::vector<uint8_t> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  hungUp = false;
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    // A wait that ends with nothing ready is retried until the deadline.
    if (line.WaitReadable(100'000, serial::kNoCancel) != serial::Line::Readiness::Ready) continue;
    uint8_t buf[64];
    const serial::IoResult r = line.Read(buf);
    if (r.kind == serial::IoResult::Kind::HungUp) {
      hungUp = true;
      break;
    }
    // One read can bring up to 64 bytes, so the result may hold more than count.
    if (r.moved()) got.insert(got.end(), buf, buf + r.bytes);
  }
  return got;
}

serial::NetworkPort PortOf(const ComPortServer& server) {
  return *serial::ParseNetworkPort(server.Url());
}

Cancel::Cancel() {
  EXPECT_EQ(::pipe(fds), 0);
}

Cancel::~Cancel() {
  ::close(fds[0]);
  ::close(fds[1]);
}

void Cancel::Raise() {
  // The byte is never read here, so the pipe's read end stays readable.
  EXPECT_EQ(::write(fds[1], "x", 1), 1);
}

int ListenOnLoopback(int backlog, sockaddr_in& a) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  a = sockaddr_in{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener, backlog);
  // The port was bound as 0; getsockname fills in the one the system chose.
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  return listener;
}
