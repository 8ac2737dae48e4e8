#pragma once
// What a network line reads and writes: a connected socket as it is, or a TLS session over it.
// Both keep the socket's rules: nothing blocks but the waits, and every wait ends at its deadline
// or at once on the cancel.
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "serial/backend.hpp"
#include "serial/cancel.hpp"
#include "socket.hpp"
#include "tls.hpp"

namespace serial::net {

class Stream {
 public:
  explicit Stream(Socket s) : socket_(s) {}
  virtual ~Stream() { CloseSocket(socket_); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // As Receive and SendSome (socket.hpp); Send may keep bytes it took (Unsent) until a wait for
  // writing hands them on.
  virtual IoResult Receive(std::span<uint8_t> buffer) { return net::Receive(socket_, buffer); }
  virtual IoResult Send(std::span<const uint8_t> bytes) { return SendSome(socket_, bytes); }
  virtual size_t Unsent() const { return 0; }
  // Bytes Receive has already taken off the socket.
  virtual bool HasBuffered() const { return false; }
  // As WaitSocket: readable when Receive has something to say, writable when Send takes bytes.
  virtual Waited Wait(bool read, bool write, int timeoutMs, CancelHandle cancel,
                      Sides* sides = nullptr) {
    return WaitSocket(socket_, read, write, timeoutMs, cancel, sides);
  }
  // "TLS 1.3", or "" for a plain stream.
  virtual std::string Security() const { return {}; }

 protected:
  Socket socket_;
};

// TLS over the socket. The handshake runs in the constructor within the deadline; it throws
// CommError (the session's named failure; the server closed the connection; no handshake within
// the time) or OpenCancelled.
class TlsStream : public Stream {
 public:
  TlsStream(Socket s, const NetworkPort& port, std::unique_ptr<tls::Session> session,
            std::chrono::steady_clock::time_point deadline, CancelHandle cancel);
  // Sends close_notify, as far as the socket takes it at once, before the socket closes.
  ~TlsStream() override;
  IoResult Receive(std::span<uint8_t> buffer) override;
  IoResult Send(std::span<const uint8_t> bytes) override;
  size_t Unsent() const override { return out_.size(); }
  bool HasBuffered() const override { return plainAt_ < plain_.size() || ended_ || fault_; }
  // How much decrypted data is kept before the socket is read again.
  static constexpr size_t kMostDecrypted = 64 * 1024;
  Waited Wait(bool read, bool write, int timeoutMs, CancelHandle cancel,
              Sides* sides = nullptr) override;
  std::string Security() const override { return session_->Version(); }

 private:
  // Hands the socket what it takes of out_ now; false when the connection is gone.
  bool Flush();
  // Reads what the socket has and decrypts it, without waiting.
  void Take();
  // The fault of a connection that failed or closed: a server that wanted a client certificate
  // and drops the connection before any data says no more.
  std::error_code Dropped(std::error_code socketError) const;
  void Queue();

  std::unique_ptr<tls::Session> session_;
  std::vector<uint8_t> out_;    // records for the server
  std::vector<uint8_t> plain_;  // the radio's bytes, decrypted; those before plainAt_ were read
  size_t plainAt_ = 0;
  bool ended_ = false;  // the server closed the connection or the session
  std::error_code fault_;
  bool certificateAsked_ = false;  // the server asked for a client certificate
  bool certificateGiven_ = false;  // and the port has one
  bool dataSeen_ = false;          // the server has sent data
};

}  // namespace serial::net
