// Connecting: RFC 8305's turns between a server's addresses, every stage's deadline, and the
// cancel at every stage (the lookup, the connect, the negotiation).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "com_port_server.hpp"
#include "network_lines.hpp"
#include "serial/errors.hpp"
#include "serial/network.hpp"

namespace {

// A loopback port that takes no connection: its one place in the queue is taken, so the
// system drops every further SYN and a connect waits for good.
struct SilentListener {
  sockaddr_in a{};
  int listener = ListenOnLoopback(0, a);
  int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = ntohs(a.sin_port);
  SilentListener() { ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a); }
  ~SilentListener() {
    ::close(filler);
    ::close(listener);
  }
};

TEST(NetworkConnect, ASilentFirstAddressLeavesTheNextItsTurn) {
  SilentListener silent;
  ComPortServer server(ComPortServer::Mode::Echo);
  serial::NetworkTimeouts t = kShort;
  t.resolve = [&](const serial::NetworkPort&) {
    return std::vector<serial::NetworkAddress>{{"127.0.0.1", std::to_string(silent.port)},
                                               {"127.0.0.1", std::to_string(server.Port())}};
  };
  EXPECT_NO_THROW(serial::OpenRfc2217Line(PortOf(server), serial::LineSettings{}, t));
  // Alone, the silent address fails at the deadline with the reason.
  t.resolve = [&](const serial::NetworkPort&) {
    return std::vector<serial::NetworkAddress>{{"127.0.0.1", std::to_string(silent.port)}};
  };
  t.connectMs = 300;
  try {
    serial::OpenRfc2217Line(PortOf(server), serial::LineSettings{}, t);
    ADD_FAILURE() << "connected to a port that takes no connection";
  } catch (const serial::CommError& e) {
    EXPECT_EQ(e.systemError(), ETIMEDOUT);
    EXPECT_NE(e.reason().find("no connection within 0.3 s"), std::string::npos) << e.reason();
  }
}

TEST(NetworkConnect, TheCancelEndsALookupAConnectAndANegotiation) {
  SilentListener silent;
  ComPortServer mute(ComPortServer::Mode::Silent);
  // A lookup that never comes back until the test ends.
  // Shared with the lookup's own thread, which may outlive this test's frame.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
  };
  const auto gate = std::make_shared<Gate>();
  const auto hang = [gate](const serial::NetworkPort&) {
    std::unique_lock lock(gate->m);
    gate->cv.wait(lock, [&] { return gate->released; });
    return std::vector<serial::NetworkAddress>{};
  };
  const auto silentOnly = [&](const serial::NetworkPort&) {
    return std::vector<serial::NetworkAddress>{{"127.0.0.1", std::to_string(silent.port)}};
  };
  serial::NetworkTimeouts lookup = kShort, connect = kShort, negotiate = kShort;
  lookup.resolve = hang;
  connect.resolve = silentOnly;
  negotiate.negotiateMs = 60000;
  for (const serial::NetworkTimeouts* t : {&lookup, &connect, &negotiate}) {
    Cancel cancel;
    std::thread raise([&] {
      ::poll(nullptr, 0, 100);
      cancel.Raise();
    });
    EXPECT_THROW(serial::OpenRfc2217Line(PortOf(mute), serial::LineSettings{}, *t, cancel.fds[0]),
                 serial::OpenCancelled);
    raise.join();
  }
  // Without a cancel the lookup is bounded by the connect's deadline all the same.
  lookup.connectMs = 200;
  try {
    serial::OpenRfc2217Line(PortOf(mute), serial::LineSettings{}, lookup);
    ADD_FAILURE() << "a lookup that never ends ended";
  } catch (const serial::CommError& e) {
    EXPECT_NE(e.reason().find("the name lookup took longer than 0.2 s"), std::string::npos)
        << e.reason();
  }
  {
    std::lock_guard lock(gate->m);
    gate->released = true;
  }
  gate->cv.notify_all();
}

}  // namespace
