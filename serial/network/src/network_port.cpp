// The grammar of a network port's name: its scheme (from the table of schemes), HOST:PORT, and
// a TLS port's options after a '?', percent-encoded where they hold what would split a name.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

#include "serial/network_port.hpp"
#include "verifier.hpp"

namespace serial {
namespace {

// What a port's TLS options may hold unencoded; anything else is written %XX.
bool KeptInUrl(unsigned char c) {
  // The cast to unsigned char made by the callers matters: std::isalnum is undefined for negative
  // values, which a plain char above 0x7F can be. A '%' is not in the kept set, so a literal one
  // is encoded too and decodes back to itself.
  return std::isalnum(c) ||
         std::string_view("-._~/:\\@+").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string Encoded(std::string_view value) {
  std::string out;
  // Holds '%', two hex digits and the terminating null, so it is exactly full: a comma (0x2C)
  // becomes "%2C".
  char hex[4];
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (KeptInUrl(c)) {
      out += ch;
    } else {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Undoes Encoded and is strict about it: a character that would split a name or a list of ports is
// refused when it stands raw and accepted when escaped. "a%2Cb" gives "a,b", while "a,b" gives
// nullopt. An empty value decodes to an empty string, which ParseOptions then refuses.
std::optional<std::string> Decoded(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c < 0x20 || c == 0x7f || c == ',' || c == '=' || c == '?' || c == '#') return std::nullopt;
    if (c != '%') {
      out += value[i];
      continue;
    }
    int byte = 0;
    // An escape needs three characters from i on. The test comes before from_chars so that its end
    // pointer cannot pass the end of the view.
    if (value.size() - i < 3) return std::nullopt;
    const auto [end, ec] = std::from_chars(value.data() + i + 1, value.data() + i + 3, byte, 16);
    // Both digits must be consumed, so "%4G" fails although from_chars reads the 4. Control
    // characters are refused in escaped form as well, so "%0A" cannot bring a line break into an
    // option.
    if (ec != std::errc() || end != value.data() + i + 3 || byte < 0x20 || byte == 0x7f)
      return std::nullopt;
    out += static_cast<char>(byte);
    // The loop's own ++i steps over the third character of the escape.
    i += 2;
  }
  return out;
}

// The options after a TLS port's '?': nothing said and the options, or what is wrong with them.
Said ParseOptions(std::string_view query, TlsOptions& options) {
  const Said usage = Said::Fact(TlsOptionsUsage());
  if (query.empty()) return Said(Phrase::NameNoOption, {usage});
  // Takes one item off the front of the query in each round. In "ca=a.pem&key=k.pem" the first
  // item is "ca=a.pem" and the rest is "key=k.pem"; without a further '&' the query becomes empty
  // and the loop ends after this item.
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = item.find('=');
    // Without an '=' eq is npos, and the whole item is taken as the key. The key is looked up
    // first, so an unknown word is reported as unknown and not as lacking a value.
    const std::string key(item.substr(0, eq));
    // Points at the member of options that the table row names, so a new row in kTlsOptionKeys is
    // parsed here without further code.
    std::string* field = nullptr;
    for (const TlsOptionKey& k : kTlsOptionKeys) {
      if (k.key == key) field = &(options.*k.field);
    }
    if (field == nullptr) return Said(Phrase::NameUnknownOption, {Said::Fact(key), usage});
    const std::optional<std::string> value =
        eq == std::string_view::npos ? std::nullopt : Decoded(item.substr(eq + 1));
    if (!value || value->empty()) return Said(Phrase::NameOptionNeedsValue, {Said::Fact(key)});
    // An empty field means "not given yet". This works because empty values were refused just
    // above, and it needs options to come in empty.
    if (!field->empty()) return Said(Phrase::NameOptionTwice, {Said::Fact(key)});
    *field = *value;
  }
  if (!options.fingerprint.empty()) {
    // Normalized before it is stored, so two spellings of one fingerprint lead to the same Url().
    const std::optional<std::string> normal = NormalFingerprint(options.fingerprint);
    if (!normal) return Said(Phrase::NameFingerprintForm);
    options.fingerprint = *normal;
  }
  // The rules on combinations are checked after the loop because the options may come in any
  // order: a cert may stand before its key.
  switch (BrokenTlsRule(options)) {
    case TlsOptionsFault::CertWithoutKey:
      return Said(Phrase::NameCertWithoutKey);
    case TlsOptionsFault::KeypassWithoutKey:
      return Said(Phrase::NameKeypassWithoutKey);
    case TlsOptionsFault::CaAndFingerprint:
      return Said(Phrase::NameCaAndFingerprint);
    case TlsOptionsFault::None:
      break;
  }
  return {};
}

// Passphrases by the port's URL, held in memory for the life of the process. Every access to byUrl
// must hold mutex.
struct Passphrases {
  std::mutex mutex;
  std::map<std::string, std::string> byUrl;
};
// A static inside the function is built at the first call, and the language makes that safe
// between threads, so other static initializers may call this too.
Passphrases& KeptPassphrases() {
  static Passphrases kept;
  return kept;
}

}  // namespace

// An empty passphrase forgets the entry, so KeptPassphrase cannot tell "none kept" from "kept
// empty". The url is compared as text: keep and look up with the same spelling.
void KeepPassphrase(const std::string& url, std::string passphrase) {
  Passphrases& kept = KeptPassphrases();
  const std::lock_guard lock(kept.mutex);
  if (passphrase.empty())
    kept.byUrl.erase(url);
  else
    kept.byUrl[url] = std::move(passphrase);
}

// Returns a copy made under the lock, since another thread may replace or erase the entry as soon
// as the lock is gone.
std::string KeptPassphrase(const std::string& url) {
  Passphrases& kept = KeptPassphrases();
  const std::lock_guard lock(kept.mutex);
  const auto found = kept.byUrl.find(url);
  return found == kept.byUrl.end() ? std::string() : found->second;
}

// Reports the first broken rule only, in the order of the tests. An empty field counts as not
// given.
TlsOptionsFault BrokenTlsRule(const TlsOptions& options) {
  // True when exactly one of the two is given, so a key without a cert ends here as well.
  if (options.cert.empty() != options.key.empty()) return TlsOptionsFault::CertWithoutKey;
  if (!options.ca.empty() && !options.fingerprint.empty()) return TlsOptionsFault::CaAndFingerprint;
  if (!options.keypass.empty() && options.key.empty()) return TlsOptionsFault::KeypassWithoutKey;
  return TlsOptionsFault::None;
}

// Builds the usage from the same table that ParseOptions reads. A row marked together is joined to
// the one before it with "&", the others with the caller's separator; the first row gets neither.
std::string TlsOptionsUsage(std::string_view between) {
  std::string usage;
  for (const TlsOptionKey& k : kTlsOptionKeys) {
    if (!usage.empty()) usage += k.together ? std::string_view("&") : between;
    usage += std::string(k.key) + "=" + std::string(k.form);
  }
  return usage;
}

// A colon in the host can only mean IPv6, which needs brackets to keep its colons apart from the
// port's: "::1" and "4001" give "[::1]:4001".
std::string NetworkPort::Text() const {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

// The reverse of ParseNetworkPort. Options come out in the table's order and empty ones are left
// out, so names that differ only in the order of their options, the case of the scheme or leading
// zeros of the port end up with one URL.
std::string NetworkPort::Url() const {
  std::string url = Text();
  url = std::string(NetworkPrefix(setsLineSettings, tls)) + url;
  if (!tls) return url;
  std::string query;
  for (const TlsOptionKey& k : kTlsOptionKeys) {
    const std::string& value = options.*k.field;
    if (!value.empty())
      query += (query.empty() ? "?" : "&") + std::string(k.key) + "=" + Encoded(value);
  }
  return url + query;
}

// Goes through a full parse and back to text, so the other options survive and the result is in
// Url()'s form. A name that does not parse or has no TLS gives nullopt.
std::optional<std::string> PinnedPortName(std::string_view name, const std::string& fingerprint) {
  std::optional<NetworkPort> port = ParseNetworkPort(name);
  if (!port || !port->tls) return std::nullopt;
  port->options.ca.clear();  // the pin trusts this certificate in place of any CA
  port->options.fingerprint = fingerprint;
  return port->Url();
}

// Merges the given options into those of the name. An option the name already has with the same
// value is passed over; a different value is a clash, reported with its key and the name's own
// value. added.name is filled only when the whole merge went through.
TlsOptionsAdded WithTlsOptions(std::string_view name, const TlsOptions& given) {
  std::optional<NetworkPort> port = ParseNetworkPort(name);
  TlsOptionsAdded added;
  if (!port || !port->tls) {
    added.tlsPort = false;
    return added;
  }
  for (const TlsOptionKey& k : kTlsOptionKeys) {
    const std::string& add = given.*k.field;
    std::string& own = port->options.*k.field;
    if (add.empty() || add == own) continue;
    if (!own.empty()) {
      added.clash = k.key;
      added.own = own;
      return added;
    }
    own = add;
  }
  added.name = port->Url();
  return added;
}

// Accepts a SHA-256 fingerprint with or without a known prefix, with or without colons and in
// either case, and returns one form: "sha256:" and 32 upper-case pairs. Its own output passes
// through unchanged.
std::optional<std::string> NormalFingerprint(std::string_view text) {
  const auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  // Folds the text only, so the prefixes compared with it must be written in lower case.
  const auto startsWith = [&](std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (lower(text[i]) != prefix[i]) return false;
    return true;
  };
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  // openssl x509 -fingerprint -sha256 prints "sha256 Fingerprint=…" (3.x) or "SHA256 …" (1.1).
  for (const std::string_view prefix : {"sha256 fingerprint=", "sha256:"}) {
    if (startsWith(prefix)) {
      text.remove_prefix(prefix.size());
      break;
    }
  }
  std::string digits;
  for (const char c : text) {
    // Colons are dropped wherever they stand; the count of digits below decides whether the value
    // is whole.
    if (c == ':') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // SHA-256 has 32 bytes, two hex digits each. A shorter hash such as SHA-1, with 40 digits, is
  // refused here.
  if (digits.size() != 64) return std::nullopt;
  std::string normal = "sha256:";
  // Puts a colon before each pair but the first: "ABCD…" becomes "sha256:AB:CD:…".
  for (size_t i = 0; i < digits.size(); i += 2) normal += (i ? ":" : "") + digits.substr(i, 2);
  return normal;
}

namespace {

// Finds the words for a name that ParseNetworkPort refuses. The tests run from the left of the
// name to the right where they can, and later ones rely on earlier ones having passed. An empty
// result means the name is good or is no network name at all.
Said ProblemOf(std::string_view name, NameFault& fault) {
  std::string scheme;
  const size_t colon = name.find(':');
  if (colon != std::string_view::npos) scheme = std::string(name.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const NetworkSchemeName* row = nullptr;
  for (const NetworkSchemeName& r : kNetworkSchemeNames) {
    // The last three characters of a prefix are its "://". Comparing without them still recognizes
    // a scheme whose slashes are missing or miscounted, which leads to the suggestion further
    // down.
    if (r.prefix.substr(0, r.prefix.size() - 3) == scheme) row = &r;
  }
  if (row == nullptr) {
    if (!IsNetworkName(name)) return {};  // a device path or a COM name
    std::string list;
    for (const NetworkSchemeName& r : kNetworkSchemeNames)
      list += (list.empty() ? "" : ", ") + std::string(r.prefix);
    return Said(Phrase::NameUnknownScheme, {Said::Fact(scheme), Said::Fact(list)});
  }
  const size_t question = name.find('?');
  if (question != std::string_view::npos) {
    if (!row->tls)
      return Said(Phrase::NameOptionsNeedTls,
                  {Said::Fact(std::string(NetworkPrefix(row->setsLineSettings, true)))});
    TlsOptions options;
    // The options are judged first and then cut off, so the parse below tests scheme, host and
    // port alone and a failure there is not the options' doing.
    if (Said problem = ParseOptions(name.substr(question + 1), options); !problem.empty())
      return problem;
    name = name.substr(0, question);
  }
  if (ParseNetworkPort(name)) return {};
  std::string_view rest = name.substr(colon + 1);
  size_t slashes = 0;
  while (slashes < rest.size() && rest[slashes] == '/') ++slashes;
  rest.remove_prefix(slashes);
  const Said usage = Said::Fact(std::string(row->prefix) + std::string(kNetworkForm));
  if (rest.empty()) return Said(Phrase::NameNoHostPort, {usage});
  // "rfc2217+tls:/host:4001" has one slash and is answered with the same name with two.
  if (slashes != 2)
    return Said(Phrase::NameDidYouMean,
                {Said::Fact(std::string(row->prefix) + std::string(rest)), usage});
  const size_t portColon = rest.rfind(':');
  const bool bracketed = !rest.empty() && rest.front() == '[';
  // In "[::1]" the last colon lies inside the brackets and is no port separator. An unclosed
  // bracket ends here too, since find then gives npos, which is larger than any position.
  if (portColon == std::string_view::npos || (bracketed && portColon < rest.find(']'))) {
    fault = NameFault::NoPortNumber;
    return Said(Phrase::NameNoPortNumber, {usage});
  }
  const std::string_view service = rest.substr(portColon + 1);
  if (service.empty() || service.find_first_not_of("0123456789") != std::string_view::npos)
    return Said(Phrase::NameBadPortNumber, {Said::Fact(std::string(service)), usage});
  const std::string_view host = rest.substr(0, portColon);
  if (host.empty() || host == "[]") return Said(Phrase::NameNoHost, {usage});
  if (!bracketed && host.find(':') != std::string_view::npos)
    return Said(Phrase::NameIpv6Brackets,
                {Said::Fact(std::string(row->prefix) + "[" + std::string(host) +
                            "]:" + std::string(service))});
  // The length is tested first because std::stoi throws on a number too large for int; five digits
  // always fit, and the test above left digits only.
  if (service.size() > 5 || std::stoi(std::string(service)) < 1 ||
      std::stoi(std::string(service)) > 65535)
    return Said(Phrase::NamePortRange, {Said::Fact(std::string(service))});
  const std::string_view bare = bracketed ? host.substr(1, host.size() - 2) : host;
  if (Said problem = tls::AddressFormProblem(bare); !problem.empty()) return problem;
  // What is left is a host with a character or a form that the parser does not take.
  return Said(Phrase::NameBadHost, {Said::Fact(std::string(host)), usage});
}

}  // namespace

// Separates the one fault a caller can tell apart, a missing port number, from all others. fault
// may be null, and is otherwise always written, with None for a name without a problem.
Said NetworkNameProblem(std::string_view name, NameFault* fault) {
  NameFault kind = NameFault::None;
  Said problem = ProblemOf(name, kind);
  if (kind == NameFault::None && !problem.empty()) kind = NameFault::Other;
  if (fault != nullptr) *fault = kind;
  return problem;
}

// Only name is folded, so prefix must already be in lower case.
bool StartsWithFolded(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
  }
  return true;
}

bool IsNetworkName(std::string_view name) {
  const size_t scheme = name.find("://");
  return scheme != std::string_view::npos && scheme > 0 &&
         name.substr(0, scheme).find('/') == std::string_view::npos;
}

// Either the whole name is good or nothing is returned. NetworkNameProblem relies on this verdict,
// so a rule changed here needs its words in ProblemOf.
std::optional<NetworkPort> ParseNetworkPort(std::string_view url) {
  const NetworkSchemeName* row = nullptr;  // the longest prefix: "rfc2217+tls://" over none
  for (const NetworkSchemeName& r : kNetworkSchemeNames) {
    if (StartsWithFolded(url, r.prefix) && (!row || r.prefix.size() > row->prefix.size())) row = &r;
  }
  if (row == nullptr) return std::nullopt;
  NetworkPort p;
  p.setsLineSettings = row->setsLineSettings;
  p.tls = row->tls;
  url.remove_prefix(row->prefix.size());
  if (const size_t question = url.find('?'); question != std::string_view::npos) {
    if (!p.tls || !ParseOptions(url.substr(question + 1), p.options).empty()) return std::nullopt;
    url = url.substr(0, question);
  }
  size_t colon = 0;
  if (!url.empty() && url.front() == '[') {
    const size_t close = url.find(']');
    // The port's colon must follow the bracket directly. For "[::1]:4001" close is 4 and colon
    // becomes 5, leaving "::1" as the host.
    if (close == std::string_view::npos || close + 1 >= url.size() || url[close + 1] != ':')
      return std::nullopt;
    p.host = std::string(url.substr(1, close - 1));
    colon = close + 1;
  } else {
    colon = url.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    p.host = std::string(url.substr(0, colon));
    if (p.host.find(':') != std::string::npos) return std::nullopt;  // IPv6 needs brackets
  }
  const std::string_view service = url.substr(colon + 1);
  int number = 0;
  // from_chars reports overflow in ec and does not throw, and it skips no spaces. Comparing end
  // with the end of the text refuses "4001x".
  const auto [end, ec] = std::from_chars(service.data(), service.data() + service.size(), number);
  // A host name, an IPv4 address or an IPv6 address (with a zone): nothing that could split a
  // list of ports ("," "=") or a line.
  constexpr std::string_view kHostCharacters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_:%";
  if (p.host.empty() || p.host.find_first_not_of(kHostCharacters) != std::string::npos ||
      ec != std::errc() || end != service.data() + service.size() || number < 1 || number > 65535 ||
      !tls::AddressFormProblem(p.host).empty())
    return std::nullopt;
  // Written anew from the number, so "04001" is kept as "4001".
  p.port = std::to_string(number);
  return p;
}

}  // namespace serial
