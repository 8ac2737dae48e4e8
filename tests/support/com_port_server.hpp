#pragma once
// A serial device server of our own on a loopback port, for what a real one will not do on
// demand: refuse the COM port option, never answer, clamp the rate, send its data a byte at a
// time with 0xFF in it, suspend the flow, report a line error, drop the connection mid-answer.
// Its Telnet code is written from RFC 2217, not from the product's.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ComPortServer {
 public:
  enum class Mode : uint8_t {
    Echo,              // accepts the option, confirms each setting, echoes data a byte at a time
    Refuse,            // answers DONT to the COM port option
    Silent,            // accepts the connection, never answers
    ClampRate,         // confirms every rate as 9600
    DropMidAnswer,     // echoes half of the first data, then closes
    NoParity,          // confirms every parity as none (a line that cannot carry parity); no echo
    KeepsFlowControl,  // answers "no flow control" with hardware flow control
    SuspendForGood,    // suspends the flow before it confirms the stop bits, never resumes
    Sink,              // as Echo, but takes data without echoing it
  };
  explicit ComPortServer(Mode mode);  // listens on 127.0.0.1, a port the system chose
  ~ComPortServer();                   // stops the thread and closes every socket
  ComPortServer(const ComPortServer&) = delete;
  ComPortServer& operator=(const ComPortServer&) = delete;

  std::string Url() const;  // rfc2217://127.0.0.1:PORT
  int Port() const { return port_; }
  // Data bytes received, the Telnet layer removed.
  std::vector<uint8_t> Received() const;
  // Sends, escaped: a banner before the negotiation, a line error, a flow suspend and resume.
  void SendRaw(const std::vector<uint8_t>& bytes);
  // Whether a client has connected.
  bool Connected() const { return clientFd_ >= 0; }
  // The last rate the client asked for.
  uint32_t RequestedRate() const { return rate_; }
  // Stops or starts reading from the client (a server whose port stalled).
  void SetReading(bool reading) { reading_ = reading; }

 private:
  void Serve();
  void Handle(const std::vector<uint8_t>& sub);
  void Reply(uint8_t command, const std::vector<uint8_t>& value);

  Mode mode_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<int> clientFd_{-1};
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> rate_{0};
  std::atomic<bool> reading_{true};
  mutable std::mutex mutex_;
  std::vector<uint8_t> received_;
  std::thread thread_;
};
