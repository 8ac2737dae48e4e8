#pragma once
// Errors of the serial service: a code and a message in the system's language.
#include <stdexcept>
#include <string>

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

enum class SystemLanguageKind { Simplified, Traditional, English };

// From LC_ALL, then LC_MESSAGES, then LANG: zh_CN and zh_SG Simplified, other zh Traditional,
// anything else English.
SystemLanguageKind SystemLanguage();
std::string CommErrorMessage(int code, SystemLanguageKind language);

// what() is the service's fixed message for the code (the text the window shows); the system's
// reason and the device stay with it for the operator's detail text.
class CommError : public std::runtime_error {
 public:
  explicit CommError(CommErrorCode code, int systemError = 0, std::string device = {},
                     std::string detail = {}, int holderPid = 0);
  CommErrorCode code() const { return code_; }
  int systemError() const { return systemError_; }  // errno; 0 when no system call failed
  const std::string& device() const { return device_; }
  // What the service knew beyond the system's error ("locked by process 12 (minicom)"), or "".
  const std::string& reason() const { return reason_; }
  // Everything known beyond the code, in one line: the device, the system's reason, the reason.
  std::string detail() const;
  // The process that holds the port, when the open knew it (a UUCP lock file); 0 otherwise.
  int holderPid() const { return holderPid_; }

 private:
  CommErrorCode code_;
  int systemError_;
  std::string device_;
  std::string reason_;
  int holderPid_;
};

// What the service was doing when a system call failed.
enum class CommStage { Open, ReadSettings, ApplySettings, StartThread };
// The one place where errno becomes an error code.
CommErrorCode CommErrorFromErrno(CommStage stage, int err);

}  // namespace serial
