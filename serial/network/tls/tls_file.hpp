#pragma once
// The files a TLS port names (a CA file, a client certificate, its key, a passphrase file), read
// whole before anything goes out: each a regular file of a sane size, opened without blocking, so
// that a FIFO, a device or a huge file is refused in words and never waited on beyond the
// cancel. Secrets read from them are wiped when done with.
#include <cstddef>
#include <string>
#include <vector>

#include "serial/said.hpp"

namespace serial::tls {

// The most each kind of file may hold: a CA bundle, a PEM certificate or key, a passphrase.
inline constexpr size_t kMostCaFileBytes = 4 << 20;
inline constexpr size_t kMostPemFileBytes = 1 << 20;
inline constexpr size_t kMostPassphraseFileBytes = 64 << 10;

struct TlsFile {
  std::string bytes;
  Said problem;  // nothing when read; else why not ("cannot read the CA file PATH: ...")
};
// what: Phrase::CaFile, KeyFile, ... as the refusal names it. One implementation per platform.
TlsFile ReadTlsFile(const std::string& path, Phrase what, size_t most);

// Why a file the system described is not read (nothing when it is): both platforms' words.
inline Said TlsFileRefusal(Phrase what, const std::string& path, bool regular,
                           unsigned long long size, size_t most) {
  if (!regular) return Said(Phrase::FileNotRegular, {Said(what), Said::Fact(path)});
  if (size > most)
    return Said(Phrase::FileTooLarge,
                {Said(what), Said::Fact(path), Said::Fact(std::to_string(size)),
                 Said::Fact(std::to_string(most))});
  return {};
}
// A file the system could not open or read: its words.
inline Said TlsFileUnreadable(Phrase what, const std::string& path, std::string systemWords) {
  return Said(Phrase::FileUnreadable,
              {Said(what), Said::Fact(path), Said::Fact(std::move(systemWords))});
}
// A file read whole that the TLS library would not use: its words.
inline Said TlsFileUnusable(Phrase what, const std::string& path, std::string libraryWords) {
  return Said(Phrase::FileUnusable,
              {Said(what), Said::Fact(path), Said::Fact(std::move(libraryWords))});
}

// Overwrites a secret's bytes where the compiler cannot leave the stores out.
inline void Wipe(void* data, size_t size) {
  auto* p = static_cast<volatile unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}
inline void Wipe(std::string& secret) {
  Wipe(secret.data(), secret.size());
  secret.clear();
}
template <typename T>
void Wipe(std::vector<T>& secret) {
  Wipe(secret.data(), secret.size() * sizeof(T));
  secret.clear();
}

// Wipes a secret when the scope ends, a refusal's throw too.
template <typename T>
class WipedOnExit {
 public:
  explicit WipedOnExit(T& secret) : secret_(secret) {}
  ~WipedOnExit() { Wipe(secret_); }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  T& secret_;
};

}  // namespace serial::tls
