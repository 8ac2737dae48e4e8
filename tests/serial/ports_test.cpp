#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "as_user.hpp"
#include "serial/ports.hpp"
#include "system_ports_linux.hpp"

using namespace serial;
namespace fs = std::filesystem;

TEST(Ports, PortNumberOfAText) {
  const struct {
    const char* text;
    int number;
  } cases[] = {{"COM3", 3},  {"com12", 12}, {"COM3 and more", 3}, {"COM", 0},
               {"COM0", 0},  {"COM-2", 0},  {"LPT1", 0},          {"", 0},
               {"Com 7", 7}, {"COM+4", 4},  {"COMx", 0}};
  for (const auto& c : cases) EXPECT_EQ(PortNumberOf(c.text), c.number) << c.text;
}

// An entry's name is COM and decimal digits, nothing else; a name that only looks like one is
// refused, never taken as a file in the current folder; a new network port takes the first free
// number from COM40.
TEST(Ports, EntryNamesAndTheNumberANetworkPortTakes) {
  const struct {
    const char* name;
    int number;
    bool malformed;
  } cases[] = {{"COM43", 43, false},    {"com9", 9, false},   {"COM9x", 0, true},
               {"COM 9", 0, true},      {"COM0", 0, true},    {"COMX", 0, true},
               {"/dev/COMX", 0, false}, {"./COM0", 0, false}, {"ttyUSB0", 0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(EntryPortNumber(c.name), c.number) << c.name;
    EXPECT_EQ(IsMalformedComName(c.name), c.malformed) << c.name;
  }
  EXPECT_EQ(FirstFreeNetworkNumber({}), 40);
  EXPECT_EQ(FirstFreeNetworkNumber({1, 40, 41, 43}), 42);
}

TEST(Ports, KernelNamesMapToFixedNumbers) {
  const struct {
    const char* kernel;
    int number;
    const char* path;
  } cases[] = {{"ttyS0", 1, "/dev/ttyS0"},      {"ttyS31", 32, "/dev/ttyS31"},
               {"ttyUSB0", 33, "/dev/ttyUSB0"}, {"ttyUSB2", 35, "/dev/ttyUSB2"},
               {"ttyACM0", 65, "/dev/ttyACM0"}, {"ttyACM31", 96, "/dev/ttyACM31"}};
  for (const auto& c : cases) {
    EXPECT_EQ(PortNumberOfDevice(c.kernel), c.number) << c.kernel;
    EXPECT_EQ(DefaultDevicePath(c.number), c.path);
  }
  for (const char* none : {"tty0", "ttyS", "ttyUSBx", "ttyS32", "console", "ttyAMA0"}) {
    EXPECT_EQ(PortNumberOfDevice(none), 0) << none;
  }
}

TEST(Ports, OverridesAndTheirMistakes) {
  std::ostringstream warnings;
  const auto entries = ParsePortOverrides(
      "COM9=/dev/pts/4,,com12=/dev/serial/by-id/usb-x,COM=/dev/x,COM3,COM5=relative,LPT1=/dev/"
      "lp0,COM7x=/dev/a",
      warnings);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (PortEntry{9, "COM9", "/dev/pts/4"}));
  EXPECT_EQ(entries[1], (PortEntry{12, "COM12", "/dev/serial/by-id/usb-x"}));
  const std::string w = warnings.str();
  EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 5);
  EXPECT_NE(w.find("\"COM5=relative\""), std::string::npos);
}

// A settings file its user may not read gives no saved ports and says why, once (root reads any
// file: this runs as an ordinary user).
TEST(Ports, ASettingsFileTheUserCannotReadIsSaidAndSkipped) {
  if (RerunAsOrdinaryUser()) return;
  const fs::path dir = fs::temp_directory_path() / ("radioset-conf-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "radioset.conf";
  std::ofstream(file) << "[NetworkPorts]\nCOM40=rfc2217://rack-3:4001\n";
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  std::ostringstream warnings;
  EXPECT_EQ(SavedPortOverrides(file, warnings), "");
  EXPECT_NE(warnings.str().find(file.string() + ": not read (" + std::strerror(EACCES) + ")"),
            std::string::npos)
      << warnings.str();
  // Nor is it written over: a save would drop the groups it cannot see.
  EXPECT_EQ(WriteSavedPorts(file, {{50, "COM50", "tcp://x:1"}}), std::strerror(EACCES));
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "[NetworkPorts]\nCOM40=rfc2217://rack-3:4001\n");
  fs::remove_all(dir);
}

// A save whose new file cannot be written whole (a full disk: the new file is /dev/full) says
// why and leaves the old file as it was, with no new file beside it.
TEST(Ports, ASaveThatCannotBeWrittenWholeLeavesTheOldFile) {
  const fs::path dir = fs::temp_directory_path() / ("radioset-full-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "radioset.conf";
  const std::string old = "[NetworkPorts]\nCOM40=rfc2217://rack-3:4001\n";
  std::ofstream(file) << old;
  fs::create_symlink("/dev/full", dir / "radioset.conf.new");
  const std::string why = WriteSavedPorts(file, {{50, "COM50", "tcp://x:1"}});
  EXPECT_NE(why.find(std::strerror(ENOSPC)), std::string::npos) << why;
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "radioset.conf.new")));
  fs::remove_all(dir);
}

// The window's saved network ports, as QSettings writes them (quoted where a value holds a
// comma, other groups beside), read without Qt; entries that are not COM<n>=URL are skipped.
TEST(Ports, SavedNetworkPortsAreReadFromTheUserSettings) {
  const fs::path dir = fs::temp_directory_path() / ("radioset-conf-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "radioset.conf";
  std::ostringstream warnings;
  EXPECT_EQ(SavedPortOverrides(file, warnings), "");  // none saved yet
  EXPECT_EQ(warnings.str(), "");
  std::ofstream(file) << "[General]\nCOM1=rfc2217://elsewhere:1\n\n"
                         "[NetworkPorts]\r\n"
                         "COM40=rfc2217://rack-3:4001\r\n"
                         "COM41=\"tcp://[::1]:4002\"\n"
                         "COM42=tcp://host:1, COM9=/dev/pts/1\n"
                         "com43=tcp://host:1\n"
                         "COM44=/dev/ttyUSB0\n"
                         "COM45 = tcp://10.0.0.1:7 ; a comment\n"
                         "[Other]\nCOM46=tcp://host:9\n";
  // A name is COM<number> in any case, as everywhere a port is named.
  EXPECT_EQ(SavedPortOverrides(file, warnings),
            "COM40=rfc2217://rack-3:4001,COM41=tcp://[::1]:4002,COM43=tcp://host:1,"
            "COM45=tcp://10.0.0.1:7");
  const std::string told = warnings.str();
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 2) << told;
  // The window writes the group anew through the same codec; the other groups stand.
  EXPECT_EQ(WriteSavedPorts(
                file, {{50, "COM50", "tcp://x:1"}, {51, "COM51", "rfc2217://[fe80::1%eth0]:4001"}}),
            "");
  EXPECT_EQ(SavedPortOverrides(file, warnings),
            "COM50=tcp://x:1,COM51=rfc2217://[fe80::1%eth0]:4001");
  std::ifstream in(file);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written,
            "[General]\nCOM1=rfc2217://elsewhere:1\n\n[NetworkPorts]\nCOM50=tcp://x:1\n"
            "COM51=rfc2217://[fe80::1%eth0]:4001\n[Other]\nCOM46=tcp://host:9\n");
  // RADIOSET_PORTS comes after the saved list, so it wins.
  const auto list = OverlayPorts({{9, "COM9", "/dev/ttyS8"}},
                                 CombinedOverrides("COM40=tcp://a:1", "COM40=tcp://b:2"), warnings);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].path, "tcp://b:2");

  warnings.str("");
  fs::remove(file);
  fs::create_directory(file);  // not a regular file: never opened
  EXPECT_EQ(SavedPortOverrides(file, warnings), "");
  EXPECT_NE(warnings.str().find("not read"), std::string::npos);
  fs::remove_all(dir);
}

TEST(Ports, TheListComesFromSysfsSkipsPhantomsAndIsSortedByNumber) {
  const fs::path root = fs::temp_directory_path() / ("radioset-sys-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const auto device = [&](const char* name, const char* type) {
    fs::create_directories(root / name);
    if (type) std::ofstream(root / name / "type") << type << "\n";
  };
  std::ostringstream warnings;
  EXPECT_EQ(ListSystemPorts({root, "/dev"}, "", warnings).size(), 4u);  // nothing: COM1 to COM4
  device("ttyS2", "4");
  device("ttyS0", "0");  // no UART behind it
  device("ttyUSB0", nullptr);
  device("tty1", nullptr);
  const auto list =
      ListSystemPorts({root, "/dev"}, "COM10=/dev/pts/7,COM33=/dev/serial/by-id/radio", warnings);
  std::vector<std::string> names;
  for (const auto& e : list) names.push_back(e.name + "=" + e.path);
  EXPECT_EQ(names, (std::vector<std::string>{"COM3=/dev/ttyS2", "COM10=/dev/pts/7",
                                             "COM33=/dev/serial/by-id/radio"}));
  EXPECT_EQ(DevicePathOf(list, 10), "/dev/pts/7");
  EXPECT_EQ(DevicePathOf(list, 34), "/dev/ttyUSB1");
  fs::remove_all(root);
}

// The adapter behind a tty, as sysfs shows it: ttyUSB sits two levels below the USB device
// (port, interface), ttyACM one (interface).
TEST(Ports, UsbAdaptersAreDescribedFromSysfs) {
  const fs::path root = fs::temp_directory_path() / ("radioset-usb-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const auto usbDevice = [&](const char* dir, const std::map<std::string, std::string>& files) {
    fs::create_directories(root / "devices" / dir);
    for (const auto& [name, text] : files)
      std::ofstream(root / "devices" / dir / name) << text << "\n";
  };
  const auto tty = [&](const char* name, const char* device) {
    fs::create_directories(root / "class" / name);
    fs::create_directories(root / "devices" / device);
    fs::create_directory_symlink(root / "devices" / device, root / "class" / name / "device");
  };
  usbDevice("usb1/1-1", {{"idVendor", "0403"},
                         {"idProduct", "6001"},
                         {"manufacturer", "FTDI"},
                         {"product", "FT232R USB UART"},
                         {"serial", "A50285BI"}});
  tty("ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0");
  usbDevice("usb1/1-2", {{"idVendor", "1a86"}, {"idProduct", "7523"}});  // no strings at all
  tty("ttyACM0", "usb1/1-2/1-2:1.0");
  tty("ttyS0", "platform/serial8250/tty/ttyS0");
  std::ofstream(root / "class" / "ttyS0" / "type") << "4\n";
  std::ostringstream warnings;
  const auto list = ListSystemPorts({root / "class", "/dev"}, "COM34=/dev/pts/3", warnings);
  std::vector<std::string> tips;
  for (const auto& e : list) tips.push_back(e.name + ": " + PortToolTip(e));
  EXPECT_EQ(tips, (std::vector<std::string>{
                      "COM1: /dev/ttyS0",
                      "COM33: /dev/ttyUSB0 \u2014 FTDI FT232R USB UART (A50285BI)",
                      "COM34: /dev/pts/3",
                      "COM65: /dev/ttyACM0 \u2014 USB 1a86:7523",
                  }));

  // Who each adapter is, reached by its node or by its by-path link, for a provisioning report.
  const fs::path dev = root / "dev", byPath = root / "dev" / "serial" / "by-path";
  fs::create_directories(byPath);
  for (const char* node : {"ttyUSB0", "ttyACM0", "ttyS0"}) std::ofstream(dev / node).put('\n');
  const fs::path slot = byPath / "pci-0000:00:14.0-usb-0:1:1.0-port0";
  fs::create_symlink("../../ttyUSB0", slot);
  const auto id = [&](const fs::path& path) {
    const auto usb = UsbIdentityOf(path.string(), root / "class", byPath);
    return usb ? usb->vid + ":" + usb->pid + " " + usb->serial + " " + usb->byPath : "none";
  };
  EXPECT_EQ(id(slot), "0403:6001 A50285BI " + slot.string());
  EXPECT_EQ(id(dev / "ttyUSB0"), "0403:6001 A50285BI " + slot.string());
  EXPECT_EQ(id(dev / "ttyACM0"), "1a86:7523  ");
  EXPECT_EQ(id(dev / "ttyS0"), "none");
  EXPECT_EQ(id(dev / "ttyUSB9"), "none");
  fs::remove_all(root);
}

// A Windows device instance ID names the USB adapter as sysfs does on Linux: VID and PID in
// lower-case hex, the serial number where the device has one (not an ID the system made up).
TEST(UsbIdentity, FromAWindowsDeviceInstanceId) {
  const struct {
    const char* id;
    const char* vid;  // "" when no identity
    const char* pid;
    const char* serial;
  } cases[] = {
      {"USB\\VID_0403&PID_6001\\A12345BC", "0403", "6001", "A12345BC"},
      {"USB\\VID_1A86&PID_7523\\5&1A2B3C4D&0&2", "1a86", "7523", ""},
      {"USB\\VID_2341&PID_0043&MI_00\\6&2BE6F7A&0&0000", "2341", "0043", ""},
      {"FTDIBUS\\VID_0403+PID_6015+DN04ABCDA\\0000", "0403", "6015", "DN04ABCDA"},
      {"ACPI\\PNP0501\\1", "", "", ""},
      {"USB\\VID_12&PID_3456\\X", "", "", ""},
  };
  for (const auto& c : cases) {
    const auto usb = serial::UsbIdentityFromInstanceId(c.id);
    EXPECT_EQ(usb ? usb->vid : "", c.vid) << c.id;
    EXPECT_EQ(usb ? usb->pid : "", c.pid) << c.id;
    EXPECT_EQ(usb ? usb->serial : "", c.serial) << c.id;
  }
}
