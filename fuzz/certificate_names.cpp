// A certificate's names as its DER holds them, whatever the bytes: nothing is read past its end,
// a name that is not readable matches nothing, and what is shown holds no control byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "printable.hpp"
#include "verifier.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte splits the rest: the subjectAltName's value, then the subject's DER.
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  const size_t split = std::min<size_t>(data[0], bytes.size());
  using namespace serial::tls;
  const CertificateNames names = NamesOf(bytes.first(split), bytes.subspan(split));
  for (const char* host : {"radio.example", "a.radio.example", "127.0.0.1", "::1"}) {
    if (names.malformed && NameMatches(names, host)) std::abort();
    MustBePrintable(NameMismatchReason(names, host));
  }
  for (const std::string& d : names.dns) MustBePrintable(Printable(d));
  // Any text as a host: an address read from it reads back the same.
  const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const auto address = AddressBytes(text)) {
    const auto again = AddressBytes(AddressText(*address));
    if (!again || *again != *address) std::abort();
  }
  return 0;
}
