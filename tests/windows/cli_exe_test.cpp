// radioset-cli.exe as a program under Wine: its JSON, its exit codes, and a read and a write of
// the table against the simulated radio on RADIOSET_TEST_PORT (see comm_test.cpp), with table
// files given as C:\… and Z:\… paths.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_directory.hpp"

namespace fs = std::filesystem;

namespace {

std::string RadioPort() {
  const char* port = std::getenv("RADIOSET_TEST_PORT");
  return port != nullptr ? port : "";
}

struct ExeRun {
  DWORD code = 0;
  std::string out, err;
};

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program with these arguments, its output kept in files; waits up to two minutes.
ExeRun Cli(const TestDirectory& dir, const std::vector<std::string>& args) {
  std::string line = "\"" RADIOSET_CLI_PROGRAM "\"";
  for (const std::string& a : args) line += " \"" + a + "\"";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const fs::path outFile = dir.path() / "out.txt", errFile = dir.path() / "err.txt";
  const HANDLE out = ::CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE err = ::CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = out;
  start.hStdError = err;
  PROCESS_INFORMATION process{};
  ExeRun run;
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                        &process)) {
    ADD_FAILURE() << "cannot start " << line;
  } else {
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0) << line;
    ::GetExitCodeProcess(process.hProcess, &run.code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(out);
  ::CloseHandle(err);
  run.out = ReadAll(outFile);
  run.err = ReadAll(errFile);
  return run;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What needs no radio: usage, a refused file, a port that is not there; each a JSON object on
// standard output beside its text on standard error.
TEST(CliExe, ExitCodesAndTheirJson) {
  const TestDirectory dir("radioset-cli-exe");
  const struct {
    std::vector<std::string> args;
    DWORD code;
    const char* json;
  } cases[] = {
      {{"--json", "frobnicate"}, 2, R"("kind":"usage")"},
      {{"--json", "-p", "COM240", "get", "channel"}, 4, R"("kind":"port")"},
      {{"--json", "-p", "COM240", "write-table", "Z:\\no\\such\\table.ini"},
       5,
       R"("kind":"refused")"},
      {{"--json", "-p", "COM1", "-p", "COM2", "get", "channel"}, 2, "provision only"},
  };
  for (const auto& c : cases) {
    const ExeRun run = Cli(dir, c.args);
    EXPECT_EQ(run.code, c.code) << c.args[1] << ": " << run.err;
    EXPECT_TRUE(Has(run.out, c.json)) << run.out;
    EXPECT_TRUE(Has(run.err, "radioset-cli: ")) << run.err;
  }
  const ExeRun version = Cli(dir, {"--version"});
  EXPECT_EQ(version.code, 0u);
  EXPECT_TRUE(Has(version.out, "radioset-cli ")) << version.out;
  // A refused connection says why, in the system's words.
  if (const char* refused = std::getenv("RADIOSET_TEST_REFUSED_PORT")) {
    const ExeRun run = Cli(dir, {"--json", "-p", refused, "get", "channel"});
    EXPECT_EQ(run.code, 4u) << run.err;
    EXPECT_TRUE(Has(run.err, "reason: ")) << run.err;
    EXPECT_TRUE(Has(run.out, "reason: ")) << run.out;  // the JSON message holds it too
  }
  // The help names Windows' places, none of Linux's.
  const ExeRun help = Cli(dir, {"--help"});
  EXPECT_TRUE(Has(help.out, "%APPDATA%\\radioset\\radioset.conf")) << help.out;
  EXPECT_FALSE(Has(help.out, "/dev/") || Has(help.out, "~/.config")) << help.out;
}

TEST(CliExe, TheTableIsReadAndWrittenThroughACOMPort) {
  if (RadioPort().empty()) GTEST_SKIP() << "no radio (RADIOSET_TEST_PORT)";
  const TestDirectory dir("radioset-cli-exe");
  const std::string port = RadioPort();
  const ExeRun ports = Cli(dir, {"--json", "ports"});
  EXPECT_EQ(ports.code, 0u) << ports.err;
  EXPECT_TRUE(Has(ports.out, "\"name\":\"" + port + "\"")) << ports.out;

  const ExeRun channel = Cli(dir, {"--json", "-p", port, "get", "channel"});
  EXPECT_EQ(channel.code, 0u) << channel.err;
  EXPECT_TRUE(Has(channel.out, R"({"channel":)")) << channel.out;

  // Read to a C:\ path, write back from a Z:\ path (Wine's drive for /).
  const fs::path onC = dir.path() / "table.ini";
  const ExeRun read = Cli(dir, {"--json", "-p", port, "read-table", "--out", onC.string()});
  ASSERT_EQ(read.code, 0u) << read.err;
  EXPECT_TRUE(Has(read.out, R"("channel":32)")) << read.out;
  const std::string table = ReadAll(onC);
  EXPECT_TRUE(Has(table, "[TX]")) << table;
  const std::string onZ =
      "Z:\\tmp\\radioset-cli-exe-" + std::to_string(::GetCurrentProcessId()) + ".ini";
  fs::copy_file(onC, onZ, fs::copy_options::overwrite_existing);
  const ExeRun write = Cli(dir, {"--json", "-p", port, "write-table", onZ});
  EXPECT_EQ(write.code, 0u) << write.err;
  EXPECT_TRUE(Has(write.out, R"("verified":32)")) << write.out;
  const ExeRun same = Cli(dir, {"--json", "-p", port, "diff-table", onZ});
  EXPECT_EQ(same.code, 0u) << same.out;

  // A provisioning unit and its report line.
  const fs::path report = dir.path() / "report.jsonl";
  const ExeRun unit = Cli(dir, {"-p", port, "provision", onZ, "--report", report.string()});
  EXPECT_EQ(unit.code, 0u) << unit.err;
  const std::string line = ReadAll(report);
  EXPECT_TRUE(Has(line, "\"station\":\"" + port + "\"")) << line;
  EXPECT_TRUE(Has(line, R"("result":"ok")")) << line;
  fs::remove(onZ);
}

// An adapter pulled mid-read (the radio on RADIOSET_TEST_PULLED_PORT closes its line after six
// answers) is a lost port at once: exit 4, the lost port named.
TEST(CliExe, APulledPlugIsALostPort) {
  const char* port = std::getenv("RADIOSET_TEST_PULLED_PORT");
  if (port == nullptr || *port == '\0') GTEST_SKIP() << "no radio (RADIOSET_TEST_PULLED_PORT)";
  const TestDirectory dir("radioset-cli-exe");
  const ExeRun read = Cli(dir, {"-p", port, "read-table"});
  EXPECT_EQ(read.code, 4u) << read.err;
  EXPECT_TRUE(Has(read.err, "was lost")) << read.err;
}

// A radio behind ser2net on loopback, over Winsock: the scan sets each step on the server.
TEST(CliExe, ARadioBehindADeviceServer) {
  const char* url = std::getenv("RADIOSET_TEST_NETWORK_PORT");
  if (url == nullptr || *url == '\0') GTEST_SKIP() << "no ser2net (RADIOSET_TEST_NETWORK_PORT)";
  const TestDirectory dir("radioset-cli-exe");
  const ExeRun channel = Cli(dir, {"--json", "-p", url, "get", "channel"});
  EXPECT_EQ(channel.code, 0u) << channel.err;
  EXPECT_TRUE(Has(channel.out, R"({"channel":)")) << channel.out;
  const ExeRun detect = Cli(dir, {"--json", "-p", url, "-b", "1200", "detect"});
  EXPECT_EQ(detect.code, 0u) << detect.err;
  EXPECT_TRUE(Has(detect.out, R"({"baud":9600,"parity":"none"})")) << detect.out;
  const ExeRun refused = Cli(dir, {"--json", "-p", "rfc2217://127.0.0.1:1", "get", "channel"});
  EXPECT_EQ(refused.code, 4u) << refused.err;

  // Two stations at once, a COM port and the network port, one report.
  if (RadioPort().empty()) return;
  const fs::path table = dir.path() / "table.ini";
  ASSERT_EQ(Cli(dir, {"-p", RadioPort(), "read-table", "--out", table.string()}).code, 0u);
  const fs::path report = dir.path() / "bench.jsonl";
  const ExeRun bench = Cli(dir, {"-p", RadioPort(), "-p", url, "provision", table.string(), "--set",
                                 "channel=7", "--report", report.string()});
  EXPECT_EQ(bench.code, 0u) << bench.err;
  const std::string lines = ReadAll(report);
  EXPECT_TRUE(Has(lines, "\"station\":\"" + RadioPort() + "\"")) << lines;
  EXPECT_TRUE(Has(lines, "\"station\":\"" + std::string(url) + "\"")) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
  EXPECT_TRUE(Has(bench.err, "station")) << bench.err;  // the summary
}

// Radios behind TLS, through Schannel: verified by a CA file by name and refused by an address
// the certificate does not name; a self-signed server refused with its fingerprint (the one
// openssl prints), which pasted into --fingerprint lets it in; a client certificate for the
// server that requires one.
TEST(CliExe, RadiosBehindTls) {
  const auto given = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  const std::string tls = given("RADIOSET_TEST_TLS_PORT"), ca = given("RADIOSET_TEST_TLS_CA");
  if (tls.empty()) GTEST_SKIP() << "no ser2net (RADIOSET_TEST_TLS_PORT)";
  const TestDirectory dir("radioset-cli-exe-tls");
  const ExeRun channel = Cli(dir, {"--json", "-p", tls, "--ca", ca, "get", "channel"});
  EXPECT_EQ(channel.code, 0u) << channel.err;
  EXPECT_TRUE(Has(channel.out, R"({"channel":)")) << channel.out;
  const ExeRun detect = Cli(dir, {"--json", "-p", tls, "--ca", ca, "-b", "1200", "detect"});
  EXPECT_EQ(detect.code, 0u) << detect.err;
  EXPECT_TRUE(Has(detect.out, R"({"baud":9600,"parity":"none"})")) << detect.out;

  std::string byAddress = tls;
  byAddress.replace(byAddress.find("localhost"), 9, "127.0.0.1");
  const ExeRun mismatch = Cli(dir, {"-p", byAddress, "--ca", ca, "get", "channel"});
  EXPECT_EQ(mismatch.code, 4u);
  EXPECT_TRUE(Has(mismatch.err, "is for localhost, not 127.0.0.1")) << mismatch.err;
  const ExeRun unknown = Cli(dir, {"-p", tls, "get", "channel"});
  EXPECT_EQ(unknown.code, 4u);
  EXPECT_TRUE(Has(unknown.err, "a CA not trusted here")) << unknown.err;

  const std::string self = given("RADIOSET_TEST_TLS_SELF_PORT"),
                    pin = given("RADIOSET_TEST_TLS_SELF_PIN");
  const ExeRun untrusted = Cli(dir, {"-p", self, "get", "channel"});
  EXPECT_EQ(untrusted.code, 4u);
  EXPECT_TRUE(Has(untrusted.err, "not trusted (self-signed)")) << untrusted.err;
  EXPECT_TRUE(Has(untrusted.err, "--fingerprint " + pin)) << untrusted.err << pin;
  const ExeRun pinned = Cli(dir, {"-p", self, "--fingerprint", pin, "get", "channel"});
  EXPECT_EQ(pinned.code, 0u) << pinned.err;

  // CA files read as on Linux: a self-signed server's own certificate is its root; a file with
  // a block that does not decode is refused whole.
  std::string selfPem = ca;
  selfPem.replace(selfPem.rfind("ca.pem"), 6, "self.pem");
  const ExeRun ownRoot = Cli(dir, {"-p", self, "--ca", selfPem, "get", "channel"});
  EXPECT_EQ(ownRoot.code, 0u) << ownRoot.err;
  const fs::path broken = dir.path() / "broken-ca.pem";
  std::ofstream(broken, std::ios::binary)
      << ReadAll(fs::path(ca)) << "-----BEGIN CERTIFICATE-----\nMIIB!!\n"
      << "-----END CERTIFICATE-----\n";
  const ExeRun brokenCa = Cli(dir, {"-p", tls, "--ca", broken.string(), "get", "channel"});
  EXPECT_EQ(brokenCa.code, 4u);
  EXPECT_TRUE(Has(brokenCa.err, "cannot use the CA file")) << brokenCa.err;

  const std::string mutual = given("RADIOSET_TEST_TLS_CLIENT_PORT");
  const ExeRun without = Cli(dir, {"-p", mutual, "--ca", ca, "get", "channel"});
  EXPECT_EQ(without.code, 4u);
  EXPECT_TRUE(Has(without.err, "asks for a client certificate")) << without.err;
  const ExeRun with =
      Cli(dir, {"-p", mutual, "--ca", ca, "--cert", given("RADIOSET_TEST_TLS_CLIENT_CERT"), "--key",
                given("RADIOSET_TEST_TLS_CLIENT_KEY"), "get", "channel"});
  EXPECT_EQ(with.code, 0u) << with.err;
  // The Windows build takes RSA client keys only, and a key must be its certificate's.
  std::string ecKey = given("RADIOSET_TEST_TLS_CLIENT_KEY");
  ecKey.replace(ecKey.rfind("client.key"), 10, "server.key");
  const ExeRun ec =
      Cli(dir, {"-p", mutual, "--ca", ca, "--cert", given("RADIOSET_TEST_TLS_CLIENT_CERT"), "--key",
                ecKey, "get", "channel"});
  EXPECT_EQ(ec.code, 4u);
  EXPECT_TRUE(Has(ec.err, "is not an RSA key")) << ec.err;
  // Files that hold no certificate or no key, each named.
  const std::string clientKey = given("RADIOSET_TEST_TLS_CLIENT_KEY");
  const ExeRun noCert = Cli(
      dir, {"-p", mutual, "--ca", ca, "--cert", clientKey, "--key", clientKey, "get", "channel"});
  EXPECT_EQ(noCert.code, 4u);
  EXPECT_TRUE(Has(noCert.err, "no PEM certificate in it")) << noCert.err;
  std::string certAsKey = clientKey;  // the certificate in a file only its owner may read
  certAsKey.replace(certAsKey.rfind("client.key"), 10, "client-cert-only.pem");
  const ExeRun noKey =
      Cli(dir, {"-p", mutual, "--ca", ca, "--cert", given("RADIOSET_TEST_TLS_CLIENT_CERT"), "--key",
                certAsKey, "get", "channel"});
  EXPECT_EQ(noKey.code, 4u);
  EXPECT_TRUE(Has(noKey.err, "no PEM private key in it")) << noKey.err;
  // Servers too weak to trust, in the words of the Linux build.
  const struct {
    const char* port;
    const char* says;
  } weak[] = {{"RADIOSET_TEST_TLS_WEAK_PORT", "has a 1024-bit RSA key (at least 2048 bits"},
              {"RADIOSET_TEST_TLS_SHA1_PORT", "is signed with SHA-1, which is not accepted"}};
  for (const auto& w : weak) {
    const ExeRun refused = Cli(dir, {"-p", given(w.port), "--ca", ca, "get", "channel"});
    EXPECT_EQ(refused.code, 4u) << w.port;
    EXPECT_TRUE(Has(refused.err, w.says)) << refused.err;
  }
  // A server of TLS 1.0 and 1.1 only: the version is named, as on Linux.
  const ExeRun old =
      Cli(dir, {"-p", given("RADIOSET_TEST_TLS_OLD_PORT"), "--ca", ca, "get", "channel"});
  EXPECT_EQ(old.code, 4u);
  EXPECT_TRUE(Has(old.err, "offers no TLS version accepted here")) << old.err;
  // Key files as on Linux: one that others may read is refused (Wine maps the file's mode to
  // its access list: 0644 lets everyone read it); an encrypted one is named and never prompted
  // for, opens with its passphrase's file, and a wrong passphrase is said so.
  const auto sibling = [&](const char* file) {
    std::string path = clientKey;
    return path.replace(path.rfind("client.key"), 10, file);
  };
  const struct {
    const char* file;
    const char* passphraseFile;
    const char* says;  // "" when the session opens
  } keys[] = {
      {"client-loose.key", nullptr, "may be read by others than its owner"},
      {"client-encrypted.key", nullptr,
       "is encrypted: give its passphrase with --key-passphrase-file"},
      {"client-encrypted.key", "client-key.pass", ""},
      {"client-encrypted.key", "wrong-key.pass", "the passphrase does not open the key file"}};
  for (const auto& k : keys) {
    std::vector<std::string> args = {"-p",     mutual,
                                     "--ca",   ca,
                                     "--cert", given("RADIOSET_TEST_TLS_CLIENT_CERT"),
                                     "--key",  sibling(k.file),
                                     "get",    "channel"};
    if (k.passphraseFile != nullptr) {
      args.insert(args.begin(), sibling(k.passphraseFile));
      args.insert(args.begin(), "--key-passphrase-file");
    }
    const ExeRun run = Cli(dir, args);
    EXPECT_EQ(run.code, *k.says ? 4u : 0u) << k.file << " " << run.err;
    EXPECT_TRUE(Has(run.err, k.says)) << run.err;
  }
}

// The factory's records from Windows: a unit into an SQLite file on a Z:\ path, and into the
// Linux side's PostgreSQL over loopback; each listed back.
TEST(CliExe, UnitsAreRecordedInSqliteAndInPostgresql) {
  if (RadioPort().empty()) GTEST_SKIP() << "no radio (RADIOSET_TEST_PORT)";
  const TestDirectory dir("radioset-cli-exe");
  const std::string port = RadioPort();
  const fs::path table = dir.path() / "records-table.ini";
  ASSERT_EQ(Cli(dir, {"-q", "-p", port, "read-table", "--out", table.string()}).code, 0u);
  std::vector<std::string> stores = {"sqlite:Z:\\tmp\\radioset-cli-exe-records-" +
                                     std::to_string(::GetCurrentProcessId()) + ".db"};
  if (const char* pg = std::getenv("RADIOSET_TEST_PG_URL")) stores.push_back(pg);
  for (const std::string& store : stores) {
    const ExeRun unit = Cli(dir, {"--json", "-p", port, "provision", table.string(), "--records",
                                  store, "--bench", "wine-bench"});
    EXPECT_EQ(unit.code, 0u) << store << ": " << unit.err;
    EXPECT_TRUE(Has(unit.out, R"("bench":"wine-bench")")) << unit.out;
    const ExeRun listed =
        Cli(dir, {"--json", "records", "--records", store, "--bench", "wine-bench"});
    EXPECT_EQ(listed.code, 0u) << listed.err;
    EXPECT_TRUE(Has(listed.out, R"("bench":"wine-bench")")) << store << ": " << listed.out;
  }
  if (stores.size() < 2) ADD_FAILURE() << "no PostgreSQL server (RADIOSET_TEST_PG_URL)";
}

}  // namespace
