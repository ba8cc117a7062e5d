// The host's reasons in the user's words.
//
//   HostErrorText   the German text for an errno value that users meet, the host's own for the rest
#pragma once

#include <string>

// What failed: a file, or the serial device of a COM port (whose refusals have their own advice).
enum class HostErrorSubject { File, SerialDevice };

// The reason for `hostErrno` as UTF-8 text, as strerror gives it: German for the errors a user
// meets (missing, no permission, busy, full, ...), the host's own text for the rest.
std::string HostErrorText(int hostErrno, HostErrorSubject subject = HostErrorSubject::File);
