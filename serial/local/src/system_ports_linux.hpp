#pragma once
// The ports of a Linux machine, read from sysfs (system_ports_linux.cpp): a fixed mapping of kernel
// device names that does not shift when devices come and go: ttyS<k> -> COM<k+1>,
// ttyUSB<k> -> COM<33+k>, ttyACM<k> -> COM<65+k>. The roots are parameters so that tests bring
// a sysfs and a device folder of their own.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "serial/system_ports.hpp"

namespace serial {

// COM number of a kernel tty name ("ttyUSB0" -> 33), 0 when it has none.
int PortNumberOfDevice(std::string_view kernelName);

// The serial devices under sysClassTty (ttyS ports whose "type" is 0 have no UART), sorted by
// number. A device's path is devRoot + its kernel name.
std::vector<PortEntry> ListDevices(const std::filesystem::path& sysClassTty,
                                   const std::filesystem::path& devRoot = "/dev");

// What sysfs says of the USB adapter behind a tty ("FTDI FT232R USB UART (A50285BI)"), from the
// USB device above sysClassTty/<name>/device; "" for a port that is not on USB.
std::string UsbDescription(const std::filesystem::path& ttyDirectory);

// UsbIdentityOf with sysfs' class folder and the by-path folder given.
std::optional<UsbIdentity> UsbIdentityOf(const std::string& devicePath,
                                         const std::filesystem::path& sysClassTty,
                                         const std::filesystem::path& byPathDir);

}  // namespace serial
