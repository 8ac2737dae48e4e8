#pragma once
// The TLS layer of a network line: a client session that does no I/O of its own. The line feeds
// it what the socket received and sends what it gives out, so the line's waits and cancel stay
// the line's. One implementation per platform, each from the system: OpenSSL (tls_openssl.cpp),
// Schannel (tls_schannel.cpp).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "handshake_watch.hpp"
#include "serial/cancel.hpp"
#include "serial/errors.hpp"
#include "serial/network.hpp"
#include "tls_words.hpp"

namespace serial {

// A network port that would not open: its URL, the system's error (0: none), the reason in the
// library's words, and the kind of failure the window words in its own language.
[[noreturn]] inline void RefuseOpen(const NetworkPort& port, int err, Said reason,
                                    NetworkFailure failure) {
  throw CommError(CommErrorCode::CannotOpen, err, port.Url(), std::move(reason)).Because(failure);
}

}  // namespace serial

namespace serial::tls {

class Session {
 public:
  virtual ~Session() = default;
  // Bytes from the server.
  virtual void Feed(std::span<const uint8_t> bytes) = 0;
  enum class Progress { Done, More, Failed };
  // Takes the handshake as far as the bytes fed allow: Done, More (bytes from the server
  // needed), or Failed; what it has to send is in TakeOutput either way.
  virtual Progress Handshake() = 0;
  // Why the handshake failed, named (not trusted, a name or a date that does not fit, the
  // version refused, a client certificate wanted): throws CommError (UntrustedServer for a
  // certificate the operator may pin).
  [[noreturn]] virtual void Throw(const NetworkPort& port) = 0;
  // Whether the server asked for a client certificate (TLS 1.3 says whether it took it only
  // after the handshake).
  virtual bool ClientCertificateAsked() const = 0;
  // Encrypts the radio's bytes into records for TakeOutput.
  virtual void Encrypt(std::span<const uint8_t> plain) = 0;
  enum class Status { Open, Ended, Failed };
  // Appends what the records fed so far hold: Ended when the server closed the session, Failed
  // (with error) on a fault.
  virtual Status Decrypt(std::vector<uint8_t>& plain, std::error_code& error) = 0;
  // Ends the session as TLS says: its close_notify alert waits in TakeOutput.
  virtual void Close() = 0;
  // What the session has for the server (handshake messages, records, alerts).
  virtual std::vector<uint8_t> TakeOutput() = 0;
  // "TLS 1.3", once the handshake is done.
  virtual std::string Version() const = 0;
  // The description of the alert with which the server ended the session, or -1 (none, or one
  // the system does not say).
  virtual int Alert() const { return -1; }
};

// A session for a port (tls set), its files read and checked: throws CommError (CannotOpen) for
// a file that cannot be read, a key that others may read or that does not match its certificate;
// OpenCancelled when the cancel ends an encrypted key's derivation.
std::unique_ptr<Session> StartSession(const NetworkPort& port, CancelHandle cancel);

// Whether a secret file's permissions let others than its owner read it (nothing said when
// not): ssh's rule. what: Phrase::KeyFile or PassphraseFile, as the refusal names it.
Said KeyFileProblem(const std::string& path, Phrase what);

}  // namespace serial::tls
