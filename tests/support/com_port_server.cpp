/*
 * Serves one client on a thread started by the constructor. Serve splits the incoming stream into
 * data, which it stores and may echo, and Telnet sequences; Handle takes each complete
 * subnegotiation and answers through Reply, with the mode bending the answers. The test's thread
 * shares the received bytes under a mutex and the rest through atomics.
 */
#include "com_port_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t COM_PORT = 44;

}  // namespace

ComPortServer::ComPortServer(Mode mode) : mode_(mode) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; the number can be read back only after the bind.
  a.sin_port = 0;
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listenFd_, 4);
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ComPortServer::~ComPortServer() {
  // Serve looks at this flag between waits of at most 50 ms. The join comes before the closes so
  // that the thread never uses a closed descriptor.
  stop_ = true;
  thread_.join();
  if (clientFd_ >= 0) ::close(clientFd_);
  ::close(listenFd_);
}

std::string ComPortServer::Url() const {
  return "rfc2217://127.0.0.1:" + std::to_string(port_);
}

std::vector<uint8_t> ComPortServer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void ComPortServer::SendRaw(const std::vector<uint8_t>& bytes) {
  const int fd = clientFd_;
  // Bytes go out exactly as given, so the caller doubles any data 0xFF. Before a client connects
  // they are dropped; MSG_NOSIGNAL keeps a closed peer from killing the process with SIGPIPE.
  if (fd >= 0) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void ComPortServer::Reply(uint8_t command, const std::vector<uint8_t>& value) {
  // A confirmation carries the command plus 100: command 1 is answered as 101. A 0xFF in the value
  // is doubled, or it would read as the start of a Telnet command.
  std::vector<uint8_t> out = {IAC, SB, COM_PORT, static_cast<uint8_t>(command + 100)};
  for (uint8_t b : value) {
    out.push_back(b);
    if (b == IAC) out.push_back(IAC);
  }
  out.insert(out.end(), {IAC, SE});
  SendRaw(out);
}

void ComPortServer::Handle(const std::vector<uint8_t>& sub) {
  if (sub.size() < 2 || sub[0] != COM_PORT) return;
  std::vector<uint8_t> value(sub.begin() + 2, sub.end());
  if (sub[1] == 1 && value.size() == 4) {
    // Most significant byte first: 00 00 25 80 is 9600. Stored before the clamp, so
    // RequestedRate() gives what the client asked for.
    rate_ =
        uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 | uint32_t{value[2]} << 8 | value[3];
    if (mode_ == Mode::ClampRate) value = {0x00, 0x00, 0x25, 0x80};  // 9600
  }
  if (sub[1] == 12) return;  // an old server: no purge confirmed
  if (mode_ == Mode::NoParity && sub[1] == 3) value = {1};
  if (mode_ == Mode::KeepsFlowControl && sub[1] == 5 && value == std::vector<uint8_t>{1})
    value = {3};
  if (mode_ == Mode::SuspendForGood && sub[1] == 4) SendRaw({IAC, SB, COM_PORT, 108, IAC, SE});
  Reply(sub[1], value);
}

void ComPortServer::Serve() {
  pollfd p{listenFd_, POLLIN, 0};
  while (!stop_ && ::poll(&p, 1, 50) == 0) {
  }
  if (stop_) return;
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  // Without TCP_NODELAY the system could merge the single-byte sends of the echo.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  clientFd_ = fd;
  // Kept outside the receive loop, so a sequence cut between two reads carries on where it
  // stopped.
  enum { Data, Iac, Verb, Sub, SubIac } state = Data;
  uint8_t verb = 0;
  std::vector<uint8_t> sub;
  size_t echoed = 0;
  while (!stop_) {
    pollfd c{fd, POLLIN, 0};
    if (!reading_ || ::poll(&c, 1, 50) <= 0) {
      // Unread bytes pile up in the socket while reading is off; the short sleep keeps this loop
      // from spinning.
      if (!reading_) ::poll(nullptr, 0, 5);
      continue;
    }
    uint8_t buf[512];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // The descriptor stays open until the destructor, so Connected() remains true after the client
    // leaves.
    if (n <= 0) return;
    if (mode_ == Mode::Silent) continue;
    std::vector<uint8_t> data;
    for (ssize_t i = 0; i < n; ++i) {
      const uint8_t b = buf[i];
      switch (state) {
        case Data:
          if (b == IAC)
            state = Iac;
          else
            data.push_back(b);
          break;
        case Iac:
          if (b == IAC) {
            data.push_back(IAC);
            state = Data;
          } else if (b == SB) {
            sub.clear();
            // Covers 251 to 254, the verbs followed by an option byte; SB, 250, is taken above.
            state = Sub;
          } else if (b >= WILL) {
            verb = b;
            state = Verb;
          } else {
            state = Data;
          }
          break;
        case Verb:
          if (verb == WILL && b == COM_PORT)
            SendRaw({IAC, mode_ == Mode::Refuse ? DONT : DO, COM_PORT});
          state = Data;
          break;
        case Sub:
          if (b == IAC)
            state = SubIac;
          else
            sub.push_back(b);
          break;
        case SubIac:
          if (b == IAC) {
            sub.push_back(IAC);
            state = Sub;
          } else {
            // Any other byte after IAC abandons the subnegotiation unanswered.
            if (b == SE) Handle(sub);
            state = Data;
          }
          break;
      }
    }
    if (data.empty()) continue;
    {
      std::lock_guard lock(mutex_);
      received_.insert(received_.end(), data.begin(), data.end());
    }
    if (mode_ == Mode::Sink || mode_ == Mode::NoParity) continue;
    // The data back, escaped, one byte a send.
    for (uint8_t b : data) {
      // With eight bytes in the first batch, the connection ends after four are echoed.
      if (mode_ == Mode::DropMidAnswer && echoed == data.size() / 2) {
        ::shutdown(fd, SHUT_RDWR);
        return;
      }
      std::vector<uint8_t> one = {b};
      if (b == IAC) one.push_back(IAC);
      SendRaw(one);
      ++echoed;
    }
  }
}
