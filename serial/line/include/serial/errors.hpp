#pragma once
// Errors of the serial service: a code and a message in the system's language.
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "protocol/language.hpp"
#include "serial/said.hpp"

namespace serial {

enum class CommErrorCode : int {
  OutOfMemory = 1,
  ReadBuffer = 2,
  WriteBuffer = 3,
  CannotOpen = 4,
  CommMask = 5,
  BufferSize = 6,
  ReadParams = 7,
  SetParams = 8,
  ReadEvent = 9,
  WriteEvent = 10,
  ReadThread = 11,
  WriteThread = 12,
  CloseReadThread = 13,
  CloseWriteThread = 14,
};

// What a network port's open met, for an owner that says it in its own language; the reason
// keeps the service's and the system's words.
enum class NetworkFailure : uint8_t {
  None,
  Refused,
  NoSuchName,
  TimedOut,
  Closed,
  NotRfc2217,
  SettingChanged,
  FlowControl,
  NotTls,
  TlsVersion,
  NotTrusted,
  NameMismatch,
  Expired,
  NotYetValid,
  PinMismatch,
  ClientCertificate,
  CertificateFiles,
  TlsFailed,
};
// Every failure but None with its name for scripts ("name-mismatch", "expired") and its words for
// an owner's details, in the order they are listed to users: the one list of the kinds.
struct NetworkFailureKind {
  NetworkFailure failure;
  std::string_view name;
  Phrase words;
};
std::span<const NetworkFailureKind> NetworkFailureKinds();
// The failure's name for scripts; "" for None.
std::string_view NetworkFailureName(NetworkFailure failure);

// From LC_ALL, then LC_MESSAGES, then LANG: zh_CN and zh_SG Simplified, other zh Traditional,
// anything else English.
protocol::Language SystemLanguage();
std::string CommErrorMessage(int code, protocol::Language language);

// what() is the service's fixed message for the code (the text the window shows); the system's
// reason and the device stay with it for the operator's detail text.
class CommError : public std::runtime_error {
 public:
  explicit CommError(CommErrorCode code, int systemError = 0, std::string device = {},
                     std::string detail = {}, int holderPid = 0);
  // With the library's own words for the reason, which each owner says in its language.
  CommError(CommErrorCode code, int systemError, std::string device, Said reason,
            int holderPid = 0);
  CommErrorCode code() const { return code_; }
  int systemError() const { return systemError_; }  // errno; 0 when no system call failed
  const std::string& device() const { return device_; }
  // What the service knew beyond the system's error ("locked by process 12 (minicom)"), or "".
  std::string reason() const { return said_.English(); }
  // The reason as said: the library's phrase, or the reason as a fact.
  const Said& said() const { return said_; }
  // Everything known beyond the code, in one line: the device and the reason (in English, or as
  // said in a language), or the system's words for the error when there is no reason.
  std::string detail() const { return Detail(protocol::Language::English); }
  std::string Detail(protocol::Language language) const;
  // The process that holds the port, when the open knew it (a UUCP lock file); 0 otherwise.
  int holderPid() const { return holderPid_; }
  NetworkFailure failure() const { return failure_; }
  CommError& Because(NetworkFailure failure) {
    failure_ = failure;
    return *this;
  }

 private:
  CommErrorCode code_;
  int systemError_;
  std::string device_;
  Said said_;
  int holderPid_;
  NetworkFailure failure_ = NetworkFailure::None;
};

// A line setting that a serial device server answered with another value ("requested odd, the
// server set none"): the line cannot carry it there. A CannotOpen error, so it reads as one.
class SettingRefused : public CommError {
 public:
  SettingRefused(std::string device, Said reason, std::string requested)
      : CommError(CommErrorCode::CannotOpen, 0, std::move(device), std::move(reason)),
        requested_(std::move(requested)) {
    Because(NetworkFailure::SettingChanged);
  }
  const std::string& requested() const { return requested_; }  // "odd", "38400"

 private:
  std::string requested_;
};

// What a TLS server showed of itself: what an operator compares before trusting it.
struct CertificateFacts {
  std::string fingerprint;  // "sha256:AB:CD:…", as a port's fingerprint option takes it
  std::string subject, issuer;
  std::string notBefore, notAfter;  // "2026-12-13 16:41:09 UTC"
};

// A TLS server whose certificate nothing trusts (self-signed, issued by an unknown CA): a
// CannotOpen error that carries the certificate, so the operator may pin it after comparing. Its
// reason is the verdict and how the command line pins it; an owner with its own way of pinning
// takes the verdict alone.
class UntrustedServer : public CommError {
 public:
  UntrustedServer(std::string device, Said verdict, CertificateFacts certificate)
      : CommError(CommErrorCode::CannotOpen, 0, std::move(device),
                  Said(Phrase::PinAdvice, {verdict, Said::Fact(certificate.fingerprint)})),
        verdict_(std::move(verdict)),
        certificate_(std::move(certificate)) {
    Because(NetworkFailure::NotTrusted);
  }
  const Said& verdict() const { return verdict_; }
  const CertificateFacts& certificate() const { return certificate_; }

 private:
  Said verdict_;
  CertificateFacts certificate_;
};

// A client key that is encrypted, and no passphrase given for it (or one that does not open it):
// a CannotOpen error of the certificate files, which the window answers by asking for one.
class EncryptedKey : public CommError {
 public:
  EncryptedKey(std::string device, Said reason, bool passphraseGiven)
      : CommError(CommErrorCode::CannotOpen, 0, std::move(device), std::move(reason)),
        passphraseGiven_(passphraseGiven) {
    Because(NetworkFailure::CertificateFiles);
  }
  bool passphraseGiven() const { return passphraseGiven_; }

 private:
  bool passphraseGiven_;
};

// An open that the cancel ended (Ctrl-C while connecting or negotiating).
class OpenCancelled : public std::runtime_error {
 public:
  OpenCancelled() : std::runtime_error("interrupted") {}
};

// What the service was doing when a system call failed.
enum class CommStage { Open, ReadSettings, ApplySettings, StartThread };
// The one place where errno becomes an error code.
CommErrorCode CommErrorFromErrno(CommStage stage, int err);

}  // namespace serial
