#pragma once
// Why a port could not be opened, in facts the operator can act on: the window and standard
// error turn them into words.
#include <string>
#include <vector>

#include "serial/errors.hpp"

namespace serial {

struct PortDiagnosis {
  std::string device;  // the path that was opened
  // The system's reason (strerror), or the service's detail: the library's phrase, which an
  // owner says in its language; reason() is its English.
  Said said;
  std::string reason() const { return said.English(); }
  // Permission denied. group: a group that may read and write the character device and whose
  // members the user can join (never root); otherwise ownerOnly, with the owner's name: only the
  // owner may open it, unless a udev rule (GROUP=, MODE=) gives the device to a group.
  std::string group;
  bool ownerOnly = false;
  std::string owner;
  // Busy: the processes that hold the device (its lock file's, or those with it open), the ones
  // that use it first: a pseudo-terminal's other end (a simulated radio) comes last.
  struct Holder {
    int pid = 0;
    std::string name;  // "?" when unknown
  };
  std::vector<Holder> holders;
  // When a holder only reads the port (it holds no lock): the environment setting with which the
  // port opens all the same ("RADIOSET_OPEN_HELD_PORTS=1"); "" otherwise.
  std::string insist;
  bool gone = false;                              // the device does not exist (any more)
  NetworkFailure failure = NetworkFailure::None;  // a network port's, said in the owner's words
};

// procRoot is /proc, where the holder of a busy device is looked for among open descriptors.
PortDiagnosis Diagnose(const CommError& error, const std::string& procRoot = "/proc");

}  // namespace serial
