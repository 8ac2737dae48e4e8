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

class CommError : public std::runtime_error {
 public:
  explicit CommError(CommErrorCode code);
  CommErrorCode code() const { return code_; }

 private:
  CommErrorCode code_;
};

// What the service was doing when a system call failed.
enum class CommStage { Open, ReadSettings, ApplySettings, StartThread };
// The one place where errno becomes an error code.
CommErrorCode CommErrorFromErrno(CommStage stage, int err);

}  // namespace serial
