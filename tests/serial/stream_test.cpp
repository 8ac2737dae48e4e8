// A TLS stream over a socket, with a session of the test's own whose "records" are the bytes as
// they are: the handshake's deadline holds against a server that never stops talking, a server
// that is no TLS one is named, and the radio's bytes pass both ways.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "serial/errors.hpp"
#include "stream.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A handshake done once the server has sent `needed` bytes (never, for 0); records are plain.
class PlainSession : public serial::tls::Session {
 public:
  explicit PlainSession(size_t needed) : needed_(needed) {}
  void Feed(std::span<const uint8_t> bytes) override {
    fed_.insert(fed_.end(), bytes.begin(), bytes.end());
  }
  Progress Handshake() override {
    if (done_) return Progress::Done;
    if (needed_ == 0 || fed_.size() < needed_) return Progress::More;
    fed_.erase(fed_.begin(), fed_.begin() + static_cast<long>(needed_));
    done_ = true;
    return Progress::Done;
  }
  [[noreturn]] void Throw(const serial::NetworkPort& port) override {
    throw serial::CommError(serial::CommErrorCode::CannotOpen, 0, port.Url(), "failed");
  }
  bool ClientCertificateAsked() const override { return false; }
  void Encrypt(std::span<const uint8_t> plain) override {
    out_.insert(out_.end(), plain.begin(), plain.end());
  }
  Status Decrypt(std::vector<uint8_t>& plain, std::error_code&) override {
    plain.insert(plain.end(), fed_.begin(), fed_.end());
    fed_.clear();
    return Status::Open;
  }
  void Close() override {}
  std::vector<uint8_t> TakeOutput() override { return std::exchange(out_, {}); }
  std::string Version() const override { return "TLS 1.3"; }

 private:
  size_t needed_;
  bool done_ = false;
  std::vector<uint8_t> fed_, out_;
};

struct SocketPair {
  int fds[2] = {-1, -1};
  SocketPair() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  }
  ~SocketPair() {
    if (fds[1] >= 0) ::close(fds[1]);
  }
  serial::net::Socket Ours() { return std::exchange(fds[0], -1); }  // the stream closes it
  void Send(const std::vector<uint8_t>& bytes) const {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

serial::NetworkPort Port() {
  serial::NetworkPort port;
  port.tls = true;
  port.host = "127.0.0.1";
  port.port = "4001";
  return port;
}

// What the handshake's end is: its failure kind and words.
TEST(TlsStream, AHandshakeEndsAtItsDeadlineAndANonTlsServerIsNamed) {
  const struct {
    std::vector<uint8_t> first;  // what the server sends first
    bool chatters;               // and then keeps sending handshake records
    serial::NetworkFailure failure;
    const char* says;
  } cases[] = {
      {{0x16, 0x03, 0x03}, true, serial::NetworkFailure::TimedOut, "in time"},
      {{0xFF, 0xFB, 0x2C}, false, serial::NetworkFailure::NotTls, "but Telnet: rfc2217://"},
      {{'S', 'S', 'H'}, false, serial::NetworkFailure::NotTls, "does not speak TLS"},
  };
  for (const auto& c : cases) {
    SocketPair pair;
    pair.Send(c.first);
    std::atomic<bool> stop{false};
    std::thread chatter([&] {
      while (c.chatters && !stop) {
        const uint8_t record[] = {0x16, 0x03, 0x03, 0x00};
        // No signal once the stream has closed its end: the send fails instead.
        if (::send(pair.fds[1], record, sizeof record, MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
          ::usleep(1000);
      }
    });
    const auto start = Clock::now();
    try {
      serial::net::TlsStream stream(pair.Ours(), Port(), std::make_unique<PlainSession>(0),
                                    start + std::chrono::milliseconds(300), serial::kNoCancel);
      ADD_FAILURE() << "a handshake that cannot finish finished";
    } catch (const serial::CommError& e) {
      EXPECT_EQ(e.failure(), c.failure) << e.reason();
      EXPECT_NE(e.reason().find(c.says), std::string::npos) << e.reason();
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    stop = true;
    chatter.join();
  }
}

// After the handshake the radio's bytes go out as the session's records and come back from the
// server's, unchanged; the stream says its session's version.
TEST(TlsStream, TheRadiosBytesPassBothWays) {
  SocketPair pair;
  pair.Send({0x16, 0x03, 0x03, 0x01, 0x02});  // the handshake
  serial::net::TlsStream stream(pair.Ours(), Port(), std::make_unique<PlainSession>(5),
                                Clock::now() + std::chrono::seconds(5), serial::kNoCancel);
  EXPECT_EQ(stream.Security(), "TLS 1.3");
  pair.Send({0x55, 0xAA});  // a record of the radio's bytes
  std::vector<uint8_t> got(16);
  ASSERT_EQ(stream.Wait(true, false, 5000, serial::kNoCancel), serial::net::Waited::Ready);
  const serial::IoResult r = stream.Receive(got);
  ASSERT_TRUE(r.moved());
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + static_cast<long>(r.bytes)),
            (std::vector<uint8_t>{0x55, 0xAA}));
  const uint8_t request[] = {0x55, 0xAA, 0x03, 0x24, 0x00, 0x00, 0x27};
  ASSERT_EQ(stream.Send(request).bytes, sizeof request);
  ASSERT_EQ(stream.Wait(false, true, 5000, serial::kNoCancel), serial::net::Waited::Ready);
  uint8_t seen[16] = {};
  ssize_t n = 0;
  for (int i = 0; i < 500 && n < static_cast<ssize_t>(sizeof request); ++i) {
    const ssize_t more =
        ::recv(pair.fds[1], seen + n, sizeof seen - static_cast<size_t>(n), MSG_DONTWAIT);
    if (more > 0)
      n += more;
    else
      ::usleep(1000);
  }
  EXPECT_EQ(std::vector<uint8_t>(seen, seen + n),
            std::vector<uint8_t>(std::begin(request), std::end(request)));
}

}  // namespace
