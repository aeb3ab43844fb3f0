// The caller's character set: /CHARSET=CP437 (the default: the door's own
// bytes), /CHARSET=UTF8 (the line translates, platform/lines/line_codec.h) or
// /CHARSET=AUTO (an ANSI caller's terminal is asked; any other caller gets
// CP437).
//
// The probe: CR, one two-byte UTF-8 character and a cursor-position request
// (ESC[6n); the answer (ESC[row;colR) is read for up to 2 s, however much else
// arrives meanwhile. The character took one column on a UTF-8 terminal and
// two on one that shows each byte: column 2 means UTF-8, anything else, or no
// answer, CP437. Then CR, two blanks and CR erase it. What else the caller
// types during the probe is dropped.
#pragma once

#include <string_view>

namespace terminal {

enum class CharsetChoice { Cp437, Utf8, Auto, Unknown };

// The switch's value, in any case ("" is CP437; "UTF-8" is UTF8).
CharsetChoice ParseCharsetChoice(std::string_view value);

// The column the probe's answer reports (ESC [ row ; col R, parameters read
// as the terminal sends them), or 0 when bytes hold no complete answer.
int ProbeAnswerColumn(std::string_view bytes);

// After the port is open: the line's character set as /CHARSET says. An
// unknown value is reported on the local screen and ends the door (exit 1)
// before the caller sees anything.
void SetUpCallerCharset(int port, bool ansi);

}  // namespace terminal
