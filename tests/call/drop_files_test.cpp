// DOOR32.SYS and DOOR.SYS read into DoorInfo, the names kept as text, the
// choice of format by name and the sysop of today's boards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call/command_line.h"
#include "call/door_info.h"
#include "call/drop_files.h"
#include "call/board_system_files.h"

namespace {

// Everything one read leaves behind, so a test can check the record, the extras, the reported
// labels in their order and the fault together.
struct Read {
  call::DoorInfoRecord info;
  call::DropFileExtras extras;
  std::vector<std::string> bad;
  call::DropFileFault fault;
  // Lines count from 1, so 0 means none is missing. It stays 0 for the other fault kinds too: a
  // BadHandle or EmptyName shows only in fault.
  int missing = 0;  // the fault's line when a line is missing
};

// Both parsers go through here with the same context. The fixed start second comes back as timeOn,
// and the labels of bad numbers are collected in bad instead of being printed.
Read ReadFile(bool door32, const std::vector<std::string>& lines, bool com1Named = false) {
  Read r;
  call::DropFileContext context;
  context.startSecond = 36000;
  // Only port 1 can count as named, so a COM2 line is never affected by com1Named.
  context.lineNamed = [com1Named](int port) { return com1Named && port == 1; };
  context.onBadNumber = [&r](const std::string& label) { r.bad.push_back(label); };
  r.fault = door32 ? call::ParseDoor32Sys(r.info, r.extras, lines, context)
                   : call::ParseDoorSys(r.info, r.extras, lines, context);
  if (r.fault.kind == call::DropFileFault::Kind::MissingLine) r.missing = r.fault.line;
  return r;
}

std::vector<std::string> Door32(const std::string& commType = "2", const std::string& rate = "0") {
  return {commType, "7", rate, "Test BBS", "42", "Jane\x1B[2J Doe", "", "30", "55", "1", "3"};
}

std::vector<std::string> DoorSys(const std::string& com = "COM0:") {
  std::vector<std::string> lines(52, "0");
  lines[0] = com;
  lines[1] = "19200";
  lines[3] = "2";
  lines[9] = "Bob\x07 Jones";
  lines[14] = "90";
  lines[18] = "45";
  lines[19] = "GR";
  lines[34] = "BOB JONES";
  lines[35] = "Bobby";
  return lines;
}

// The defaults of Door32() are a socket call: type 2 with handle 7 gives port 1 and the inherited
// line telnet:fd:7. Fields the format has no line for, such as spitfirePath and downloadsPerDay,
// must come out empty or 0.
TEST(Door32Sys, FieldsLineAndClock) {
  const Read r = ReadFile(true, Door32());
  ASSERT_EQ(r.missing, 0);
  EXPECT_TRUE(r.bad.empty());
  EXPECT_EQ(r.info.userNumber, 42);
  EXPECT_EQ(r.info.welcomeName, "Jane[2J Doe");  // ESC dropped
  EXPECT_EQ(r.info.userName, "Jane[2J Doe");     // no alias: the real name
  EXPECT_EQ(r.info.securityLevel, 30);
  EXPECT_EQ(r.info.thisTime, 55);
  EXPECT_EQ(r.info.timeOn, 36000);
  EXPECT_EQ(r.info.extraTime, 0);
  EXPECT_TRUE(r.info.ansiGraphics);
  EXPECT_EQ(r.info.nodeNumber, 3);
  EXPECT_TRUE(r.info.dteLock);
  EXPECT_EQ(r.info.maxBaud, 38400);
  EXPECT_EQ(r.info.spitfirePath, "");
  EXPECT_EQ(r.info.downloadsPerDay, 0);
  EXPECT_EQ(r.info.comPort, 1);
  EXPECT_EQ(r.info.baudRate, 38400);  // rate 0 on a socket
  EXPECT_EQ(r.extras.inheritedLine, "telnet:fd:7");
}

// Without KIOSKA_COM1 the type picks the line: 0 is local with port and rate 0, 1 is fd:N, 2 is
// telnet:fd:N. A named COM1 gives port 1 and no inherited line whatever the type. A rate of 0 on a
// used line becomes 38400, while 2400 is kept.
TEST(Door32Sys, CommTypeDecidesTheLineUnlessKioskaCom1IsSet) {
  struct Case {
    const char* commType;
    const char* rate;
    bool com1Named;
    int port;
    int baud;
    const char* inherited;
    std::vector<std::string> bad;
  };
  // "5" is a number but no known type, and "x" is no number. Both are reported under the same
  // label and the call falls back to local.
  const Case cases[] = {
      {"0", "0", false, 0, 0, "", {}},
      {"1", "9600", false, 1, 9600, "fd:7", {}},
      {"2", "0", false, 1, 38400, "telnet:fd:7", {}},
      {"0", "0", true, 1, 38400, "", {}},    // a standard-I/O door
      {"2", "2400", true, 1, 2400, "", {}},  // KIOSKA_COM1 wins over the handle
      {"5", "0", false, 0, 0, "", {"Comm Type"}},
      {"x", "0", false, 0, 0, "", {"Comm Type"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.commType) + (c.com1Named ? " with KIOSKA_COM1" : ""));
    const Read r = ReadFile(true, Door32(c.commType, c.rate), c.com1Named);
    EXPECT_EQ(r.info.comPort, c.port);
    EXPECT_EQ(r.info.baudRate, c.baud);
    EXPECT_EQ(r.extras.inheritedLine, c.inherited);
    EXPECT_EQ(r.bad, c.bad);
  }
}

// A bad number is not a fault: the field becomes 0, its label is reported in file order, and the
// rest of the file is still read.
TEST(Door32Sys, AliasIsTheUserNameAndBadNumbersAreReported) {
  std::vector<std::string> lines = Door32();
  lines[6] = "JD";
  lines[7] = "30 ";  // trailing blank: bad, as in SFDOORS.DAT
  lines[8] = "lots";
  const Read r = ReadFile(true, lines);
  EXPECT_EQ(r.info.userName, "JD");
  EXPECT_EQ(r.info.welcomeName, "Jane[2J Doe");
  EXPECT_EQ(r.info.securityLevel, 0);
  EXPECT_EQ(r.info.thisTime, 0);
  EXPECT_EQ(r.bad, (std::vector<std::string>{"Security Level", "Time Left"}));
}

TEST(DoorSys, FieldsAndPorts) {
  const Read r = ReadFile(false, DoorSys());
  ASSERT_EQ(r.missing, 0);
  EXPECT_TRUE(r.bad.empty());
  // Line 36, the alias, is the caller; line 10, the full name, is greeted.
  EXPECT_EQ(r.info.userName, "Bobby");
  EXPECT_EQ(r.info.welcomeName, "Bob Jones");
  EXPECT_EQ(r.info.otherName, "Bobby");
  EXPECT_EQ(r.info.securityLevel, 90);
  EXPECT_EQ(r.info.thisTime, 45);
  EXPECT_TRUE(r.info.ansiGraphics);
  EXPECT_EQ(r.info.nodeNumber, 2);
  EXPECT_EQ(r.extras.sysopName, "BOB JONES");
  EXPECT_EQ(r.info.comPort, 0);
  EXPECT_EQ(r.info.baudRate, 0);

  struct Case {
    const char* com;
    bool com1Named;
    int port;
    int baud;
    bool bad;
  };
  // The port name is taken in any case and without its colon, as "com1" shows. "LOCAL" holds no
  // port number, so it is reported and the call becomes local.
  for (const Case& c : {Case{"COM2:", false, 2, 19200, false}, Case{"com1", false, 1, 19200, false},
                        Case{"COM0:", true, 1, 19200, false}, Case{"LOCAL", false, 0, 0, true},
                        // A port number past 255 is no port: never wrapped into COM0 (local) or COM1.
                        Case{"COM256:", false, 0, 0, true}, Case{"COM257:", false, 0, 0, true}}) {
    SCOPED_TRACE(c.com);
    const Read p = ReadFile(false, DoorSys(c.com), c.com1Named);
    EXPECT_EQ(p.info.comPort, c.port);
    EXPECT_EQ(p.info.baudRate, c.baud);
    EXPECT_EQ(p.bad, c.bad ? std::vector<std::string>{"Com Port"} : std::vector<std::string>{});
    // DOOR.SYS hands over no descriptor, so the inherited line stays empty for every port.
    EXPECT_EQ(p.extras.inheritedLine, "");
  }
  // Without an alias (line 36 empty, or the file ending before it) the full
  // name is the caller.
  std::vector<std::string> noAlias = DoorSys();
  noAlias[35] = "";
  EXPECT_EQ(ReadFile(false, noAlias).info.userName, "Bob Jones");
  noAlias.resize(20);
  EXPECT_EQ(ReadFile(false, noAlias).info.userName, "Bob Jones");
  std::vector<std::string> noGraphics = DoorSys();
  noGraphics[19] = "NG";
  EXPECT_FALSE(ReadFile(false, noGraphics).info.ansiGraphics);
}

TEST(DropFiles, ShortFilesNameTheirFirstMissingLine) {
  struct Case {
    bool door32;
    std::size_t lines;
    int missing;
  };
  for (const Case c : {Case{true, 0, 1}, Case{true, 10, 11}, Case{true, 11, 0}, Case{false, 0, 1}, Case{false, 19, 20},
                       Case{false, 20, 0}}) {
    std::vector<std::string> lines = c.door32 ? Door32() : DoorSys();
    lines.resize(c.lines);
    const Read r = ReadFile(c.door32, lines);
    EXPECT_EQ(r.missing, c.missing) << (c.door32 ? "DOOR32.SYS " : "DOOR.SYS ") << c.lines;
  }
  // DOOR.SYS of 20 lines: no sysop name, no alias.
  std::vector<std::string> twenty = DoorSys();
  twenty.resize(20);
  const Read r = ReadFile(false, twenty);
  EXPECT_EQ(r.extras.sysopName, "");
  EXPECT_EQ(r.info.otherName, "");
  EXPECT_TRUE(r.bad.empty());
}

// Line 2 matters only where the call takes its line from the file; a fault
// is found before any bad number is reported.
TEST(Door32Sys, AHandleTheCallWouldUseMustBeADescriptorNumber) {
  using Kind = call::DropFileFault::Kind;
  // The inherited field is compared only when no fault is expected; text is the refused handle as
  // the fault repeats it.
  struct Case {
    const char* commType;
    const char* handle;
    bool com1Named;
    Kind fault;
    const char* text;
    const char* inherited;
  };
  // Zero is a valid descriptor and 2147483647, the largest 32-bit signed number, still fits. "$1F"
  // is hexadecimal: 1 * 16 + 15 = 31. A trailing blank is refused, as in the other numbers, and
  // the ESC is dropped from the text before it is repeated.
  const Case cases[] = {
      {"2", "0", false, Kind::None, "", "telnet:fd:0"},
      {"1", "$1F", false, Kind::None, "", "fd:31"},
      {"2", "2147483647", false, Kind::None, "", "telnet:fd:2147483647"},
      {"2", "-1", false, Kind::BadHandle, "-1", ""},
      {"1", "99999999999", false, Kind::BadHandle, "99999999999", ""},
      {"2", "", false, Kind::BadHandle, "", ""},
      {"2", "7 ", false, Kind::BadHandle, "7 ", ""},
      {"2", "\x1B[2J-1", false, Kind::BadHandle, "[2J-1", ""},
      {"2", "-1", true, Kind::None, "", ""},   // the board names the line
      {"0", "-1", false, Kind::None, "", ""},  // a local call has no line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.commType) + " " + c.handle + (c.com1Named ? " with KIOSKA_COM1" : ""));
    std::vector<std::string> lines = Door32(c.commType);
    lines[1] = c.handle;
    lines[2] = "fast";  // a bad number that must not be reported before a fault
    const Read r = ReadFile(true, lines, c.com1Named);
    EXPECT_EQ(r.fault.kind, c.fault);
    if (c.fault != Kind::None) {
      EXPECT_EQ(r.fault.line, 2);
      EXPECT_EQ(r.fault.text, c.text);
      EXPECT_TRUE(r.bad.empty());
    } else {
      EXPECT_EQ(r.extras.inheritedLine, c.inherited);
    }
  }
}

TEST(DropFiles, ACallerWithoutANameIsRefused) {
  using Kind = call::DropFileFault::Kind;
  struct Case {
    bool door32;
    const char* real;   // DOOR.SYS: line 10
    const char* alias;  // DOOR32.SYS line 7, DOOR.SYS line 36
    int faultLine;      // 0: read
    const char* userName;
  };
  // A name counts as empty when nothing but blanks is left after control characters are dropped,
  // as with "\x01 ". It is not trimmed, though: " Jane" keeps its blank. One usable name of the
  // two is enough, and if both are empty the fault names the real name's line, 6 or 10.
  for (const Case& c :
       {Case{true, "", "", 6, ""}, Case{true, "  ", "\x01 ", 6, ""}, Case{true, "", "JS", 0, "JS"},
        Case{true, "Jane", "   ", 0, "Jane"}, Case{true, " Jane", "", 0, " Jane"}, Case{false, "", "", 10, ""},
        Case{false, "\x1B\x1B", "", 10, ""}, Case{false, "Bob", "", 0, "Bob"}, Case{false, "", "Bobby", 0, "Bobby"},
        Case{false, "Bob", "   ", 0, "Bob"}}) {
    SCOPED_TRACE(std::string(c.door32 ? "DOOR32.SYS " : "DOOR.SYS ") + c.real + "/" + c.alias);
    std::vector<std::string> lines = c.door32 ? Door32() : DoorSys();
    if (c.door32) {
      lines[5] = c.real;
      lines[6] = c.alias;
      lines[7] = "high";
    } else {
      lines[9] = c.real;
      lines[14] = "high";
      lines[35] = c.alias;  // line 36, the alias that is the caller where given
    }
    const Read r = ReadFile(c.door32, lines);
    EXPECT_EQ(r.fault.kind, c.faultLine != 0 ? Kind::EmptyName : Kind::None);
    EXPECT_EQ(r.fault.line, c.faultLine);
    if (c.faultLine == 0) {
      EXPECT_EQ(r.info.userName, c.userName);
    } else {
      EXPECT_TRUE(r.bad.empty());
    }
  }
  // SFDOORS.DAT: the name is line 2; a file of 24 lines is whole.
  std::vector<std::string> sf(24, "0");
  sf[1] = " \x07 ";
  call::DoorInfoRecord info;
  // A marker value: if a refused file changed the record, this text would be gone.
  info.userName = "untouched";
  std::vector<std::string> bad;
  auto report = [&bad](const std::string& label) { bad.push_back(label); };
  call::DropFileFault fault = call::ReadSfDoors(info, sf, report);
  EXPECT_EQ(fault.kind, Kind::EmptyName);
  EXPECT_EQ(fault.line, 2);
  EXPECT_EQ(info.userName, "untouched");
  EXPECT_TRUE(bad.empty());
  sf[1] = "Ann";
  fault = call::ReadSfDoors(info, sf, report);
  EXPECT_EQ(fault.kind, Kind::None);
  EXPECT_EQ(info.userName, "Ann");
  EXPECT_EQ(info.downloadsPerDay, 1);  // no line 25: one download
  bad.clear();                         // lines 26 on, read as empty, are reported as before
  sf.resize(23);
  fault = call::ReadSfDoors(info, sf, report);
  EXPECT_EQ(fault.kind, Kind::MissingLine);
  EXPECT_EQ(fault.line, 24);
  EXPECT_TRUE(bad.empty());
}

TEST(DropFiles, FormatByNameInAnyCase) {
  struct Case {
    const char* name;
    call::DropFile format;
  };
  // Only the last part of the path counts, after either kind of slash, and it must match whole:
  // "mydoor.sys" and "door.sys.bak" are not DOOR.SYS. Any unknown name is read as SFDOORS.DAT.
  for (const Case c :
       {Case{"door32.sys", call::DropFile::Door32}, Case{"/srv/bbs/node1/DOOR32.SYS", call::DropFile::Door32},
        Case{"C:\\NODE1\\Door.Sys", call::DropFile::DoorSys}, Case{"door.sys.bak", call::DropFile::SfDoors},
        Case{"SFDOORS.DAT", call::DropFile::SfDoors}, Case{"mydoor.sys", call::DropFile::SfDoors}}) {
    EXPECT_EQ(call::DropFileOf(c.name), c.format) << c.name;
  }
}

TEST(DropFiles, NamesLoseControlCharactersInEveryFormat) {
  // Bytes 01h, 1Bh and 7Fh go, but E1h stays, since names may hold code page characters above 7Fh.
  // The printable rest of an escape sequence stays as plain text.
  EXPECT_EQ(call::NameText("A\x01\x1B[31mB\x7F\xE1", 30), "A[31mB\xE1");
  EXPECT_EQ(call::NameText(std::string(40, 'N') + "\x1B", 30), std::string(30, 'N'));
  // SFDOORS.DAT's three names, as the mend keeps them.
  std::vector<std::string> lines(32, "0");
  lines[1] = "Evil\x1B[2J";
  lines[2] = "\x1B]0;x\x07Other";
  lines[3] = "W\x7F";
  std::size_t pos = 0;
  // The first function hands out the next line and the second tells whether the end is reached.
  // Past the end the first gives empty strings, so reading too far stays harmless.
  const call::LineSource source{[&]() { return pos < lines.size() ? lines[pos++] : std::string(); },
                                [&]() { return pos >= lines.size(); }};
  call::DoorInfoRecord info;
  call::ParseDoorInfo(info, source, [](const std::string&) {});
  EXPECT_EQ(info.userName, "Evil[2J");
  EXPECT_EQ(info.otherName, "]0;xOther");
  EXPECT_EQ(info.welcomeName, "W");
}

TEST(DropFiles, SysopByLevelSwitchOrDoorSysName) {
  call::DoorInfoRecord info;
  info.userName = "Bobby";
  info.welcomeName = "Bob Jones";
  struct Case {
    const char* commandLine;
    const char* sysopName;
    std::int32_t level;
    bool sysop;
  };
  // Without a usable switch even level 255 makes no sysop. With 100 the limit itself counts: 100
  // is enough and 99 is not. The switch takes / or -, = or :, in any case. The sysop name from
  // DOOR.SYS may match either name of the caller, ignoring case, but only as a whole, so "Bob"
  // fails at "Bob Jones".
  for (const Case c :
       {Case{"", "", 255, false}, Case{" /SYSOPLEVEL=100", "", 100, true}, Case{" /SYSOPLEVEL=100", "", 99, false},
        Case{" -sysoplevel:50", "", 50, true}, Case{" /SYSOPLEVEL=x", "", 255, false}, Case{"", "bob jones", 0, true},
        Case{"", "BOBBY", 0, true}, Case{"", "Bob", 0, false}}) {
    call::CommandLine = c.commandLine;
    EXPECT_EQ(call::IsSysopByDropFile(info, c.sysopName, c.level), c.sysop) << c.commandLine << " " << c.sysopName;
  }
  // CommandLine is shared by the whole process, so a switch left here would reach later tests. The
  // loop uses only EXPECT, so this line is reached even after a failed case.
  call::CommandLine = "";
}

}  // namespace
