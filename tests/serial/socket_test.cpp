// The raw TCP line's socket.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "as_user.hpp"
#include "bytes.hpp"
#include "com_port_server.hpp"
#include "network_lines.hpp"
#include "serial/errors.hpp"
#include "serial/failing_reads.hpp"
#include "serial/network.hpp"
#include "telnet.hpp"
#include "test_directory.hpp"
#include "tls_openssl.hpp"
#include "tls_server.hpp"

namespace {

// A raw TCP port whose server reset the connection fails its writes; no SIGPIPE ends the
// program (this test would die of it).
TEST(TcpLine, AWriteAfterAResetFailsWithoutASignal) {
  sockaddr_in a{};
  const int listener = ListenOnLoopback(1, a);
  auto line = serial::OpenRawTcpLine(
      *serial::ParseNetworkPort("tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port))), kShort);
  const int peer = ::accept(listener, nullptr, nullptr);
  const linger reset{1, 0};
  ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(peer);
  ::close(listener);
  const auto frame = Bytes("55 AA 03 24 00 00 27");
  serial::IoResult r = serial::IoResult::Moved(0);
  for (int i = 0; i < 100 && r.kind != serial::IoResult::Kind::Failed; ++i) {
    r = line->Write(frame);
    ::poll(nullptr, 0, 1);
  }
  ASSERT_EQ(r.kind, serial::IoResult::Kind::Failed);
  EXPECT_TRUE(r.error == std::errc::broken_pipe || r.error == std::errc::connection_reset)
      << r.error.message();
}

}  // namespace
