#pragma once
// Windows: the system's words for its error codes (FormatMessage), for the rooms' lines and for
// callers that name what the system refused.
#include <string>
#include <system_error>

namespace serial {

// The system's words for a Windows error code in UTF-8, as every text of the library is, without
// the line's end and full stop; "" when it has none.
std::string WindowsSystemWords(unsigned long code);
// Those words, or "error 5" when the system has none.
std::string WindowsErrorText(unsigned long code);
// The system's errors as std::error_code: message() is WindowsErrorText.
const std::error_category& WindowsErrorCategory();

}  // namespace serial
