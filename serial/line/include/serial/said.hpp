#pragma once
// The serial library's own words: why a port did not open, what is wrong with a port's name, a
// kept line's refusal. Each phrase is one row of the library's one table (said.cpp), in the three
// languages; it is said as protocol::Said (protocol/said.hpp), which each owner says in its
// language.
#include <cstdint>
#include <string_view>

#include "protocol/language.hpp"
#include "protocol/said.hpp"

namespace serial {

enum class Phrase : uint16_t {
  // The kinds of network failure, as their words head an owner's details (NetworkFailureKinds):
  // those of Closed and NotTls are ServerClosed and NotTls below.
  FailureRefused,
  FailureNoSuchName,
  FailureTimedOut,
  FailureNotRfc2217,
  FailureSettingChanged,
  FailureFlowControl,
  FailureTlsVersion,
  FailureNotTrusted,
  FailureNameMismatch,
  FailureExpired,
  FailureNotYetValid,
  FailurePinMismatch,
  FailureClientCertificate,
  FailureCertificateFiles,
  FailureTlsFailed,
  // A port that keeps its server's line settings: %1 the prefix that sets them.
  KeptLineDetect,
  KeptLineChange,
  // The files a TLS port names: %1 which file (one of the four below), %2 its path.
  CaFile,
  CertificateFile,
  KeyFile,
  PassphraseFile,
  FileUnreadable,  // %3: the system's words
  FileNotRegular,
  FileTooLarge,       // %3: its size, %4: the most such a file may hold
  FileReadByOthers,   // %3: who else may read it, %4: the command that mends it
  FileModeByOthers,   // %3: the file's mode
  FileUnusable,       // %3: the TLS library's words
  FileNoCertificate,  // a PEM certificate, that is
  CaFileBadBlock,     // %3: the certificate's number in the file
  KeyFileNoKey,       // %1: the key file
  KeyFileNotPkcs8,    // %1: the key file
  KeyNotRsa,          // %1: the key file
  KeyOlderForm,       // %1: the key file
  KeyCannotOpen,      // %1: the key file, %2: why (a phrase below)
  KeyNotKept,         // %1: the key file, %2: the step, %3: the system's words
  KeyContainerStep,
  KeyImportStep,
  KeyMismatch,         // %1: the key file, %2: the certificate file
  KeyNeeded,           // a client certificate without its key
  KeyPassphraseWrong,  // %1: the key file
  KeyPassphraseNone,   // %1: the key file
  // Why an encrypted key is not opened.
  KeyEncryptionNotDecoded,
  KeyEncryptionOther,
  KeyDerivationTooLong,     // %1: its iterations, %2: the most run
  KeyDerivationSaltShort,   // %1: its bytes, %2: the least needed
  KeyParametersNotDecoded,  // %1: whose (PBKDF2, PBES2)
  KeyIterationsRange,
  KeyLengthRange,
  KeyDerivationOther,
  KeyDerivationHash,
  KeyCipherOther,
  KeyCipherLength,
  KeyCipherIv,
  KeyContentsBlocks,
  HmacFailed,
  // The session and its server.
  TlsUnavailable,   // %1: the system's words
  TlsInternal,      // %1: the TLS library's words
  HandshakeFailed,  // %1: the TLS library's words
  HandshakeTimedOut,
  HandshakeRefused,          // %1: the alert's words
  ClientCertificateRefused,  // %1: the certificate file, %2: the alert's words
  ClientCertificateWanted,
  SessionAlert,
  DroppedWithoutCertificate,
  DroppedTheCertificate,
  SessionBroken,
  VersionRefused,
  NotTls,
  NotTlsWords,      // %1: the TLS library's words
  NotTlsButTelnet,  // %1: the port's name without TLS
  // The server's certificate.
  ServerCertificate,
  IssuerCertificate,  // %1: the issuer's subject
  Untrusted,          // %1: why (the two below), %2 subject, %3 and %4 dates, %5 fingerprint
  PinAdvice,          // %1: the verdict, %2: the fingerprint
  SelfSigned,
  IssuedByUntrusted,  // %1: the issuer
  PinMismatch,        // %1: the server's fingerprint, %2: the pinned one
  Expired,            // %1: whose (ServerCertificate or IssuerCertificate), %2: when
  NotYetValid,        // %1: whose, %2: from when
  Weak,               // %1: whose, %2: the weakness (the four below)
  WeakKeyKind,        // %1: the key's algorithm
  WeakKeyUnsized,     // %1: the key's algorithm
  WeakKeySize,        // %1: its bits, %2: the algorithm, %3: the least accepted
  WeakPssParameters,
  WeakSignature,  // %1: the hash
  NoCertificateSent,
  CertificateRefused,  // %1: the system's words (or the chain faults below, joined)
  // The chain engine's faults (Windows), joined by FaultsJoined.
  ChainNotForServers,
  ChainBadSignature,
  ChainRevoked,
  ChainIssuerNoCa,
  ChainBreaksConstraints,
  ChainConstraintsUnchecked,
  ChainBadExtension,
  ChainBreaksPolicy,
  ChainLoop,
  ChainStatus,        // %1: the status bits not named above
  FaultsJoined,       // %1: the faults so far, %2: one more
  NamesMalformed,     // %1: the host
  NamedAsDns,         // %1: the host
  NamedAsCommonName,  // %1: the host
  NamedOthers,        // %1: the names it holds, %2: the host
  NoName,
  ConstraintExcludes,  // %1: the name
  ConstraintDoesNotPermit,
  CertificateNotDecoded,
  ChainNotDecoded,
  ConstraintsNotDecoded,
  // The connection.
  LookupTimedOut,  // %1: the time allowed
  NameDoesNotResolve,
  NameDoesNotResolveWhy,  // %1: the system's words
  ConnectTimedOut,        // %1: the time allowed
  ServerClosed,
  ClosedInHandshake,
  SpeaksTls,            // %1: the port's name with TLS
  NotRfc2217,           // %1: the server
  KeepsFlowControl,     // %1: which
  SettingNotConfirmed,  // %1: the setting (one of the four below)
  SettingBaud,
  SettingDataBits,
  SettingParity,
  SettingStopBits,
  SettingChanged,  // %1: what was asked, %2: what the server set
  // What is wrong with a port's name: %1 … as each says.
  NameNoOption,          // %1: the options' usage
  NameUnknownOption,     // %1: the key, %2: the usage
  NameOptionNeedsValue,  // %1: the key
  NameOptionTwice,       // %1: the key
  NameFingerprintForm,
  NameCertWithoutKey,
  NameKeypassWithoutKey,
  NameCaAndFingerprint,
  NameUnknownScheme,   // %1: the scheme, %2: the schemes there are
  NameOptionsNeedTls,  // %1: the prefix inside TLS
  NameNoHostPort,      // %1: the form
  NameDidYouMean,      // %1: the name meant, %2: the form
  NameNoPortNumber,    // %1: the form
  NameBadPortNumber,   // %1: what was given, %2: the form
  NameNoHost,          // %1: the form
  NameIpv6Brackets,    // %1: the name with them
  NamePortRange,       // %1: the port
  NameBadHost,         // %1: the host, %2: the form
  NameNotOfRow,        // %1: the form
  NameNoLoopName,      // %1: the form
  NameNotNetworkPort,  // %1: the schemes there are
  AddressNotIpv6,      // %1: the host
  AddressIpv6Unusual,  // %1: the host, %2: how to write it
  AddressTrailingDot,  // %1: the host, %2: how to write it
  AddressUnusual,      // %1: the host
  // A system's serial device or a line in memory.
  NoDevice,
  LockedBy,      // %1: the process, %2: the lock file
  HeldByReader,  // %1: the program, %2: its process, %3: the setting that insists
  NoSuchPort,
  NoSuchPortWhy,  // %1: the system's words
  PortBusy,       // %1: the system's words
  FarEndMissing,
  OpenAlready,
  Seconds,    // %1: how many
  WithWords,  // %1: a phrase, %2: the system's words that came with it
  kCount,
};

using protocol::Said;
// A phrase's three texts, for protocol::Said.
const protocol::Texts& PhraseTexts(Phrase phrase);

}  // namespace serial
