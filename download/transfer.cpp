// Sections: the helpers; the compressor; the protocol menu; sending.
#include "download/transfer.h"

#include <algorithm>
#include <array>
#include <limits>

#include "call/caller_log.h"
#include "call/door_info.h"
#include "common/clock_text.h"
#include "common/text.h"
#include "platform/core/clock.h"
#include "platform/core/host_wait.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/file_runtime.h"
#include "platform/pc/local_output.h"
#include "system/errors.h"
#include "system/run_program.h"
#include "terminal/caller_io.h"
#include "terminal/local_screen.h"
#include "terminal/serial_driver.h"

namespace download {

namespace {

using call::PortNumber;

constexpr char CtrlA = '\x01';
constexpr int SettleAfterTransferMs = 3000;
// After the settle wait (or at once, when the transfer could not be
// started), what the caller's side still sends (a receiver that repeats its
// start or end frame, a terminal's answer) is discarded until the line has
// been quiet this long, or for at most QuietLimitMs more, so that no stray
// byte becomes a menu choice.
constexpr std::int64_t QuietAfterTransferMs = 2000;
constexpr std::int64_t QuietLimitMs = 10000;
// The notice on the local screen while DSZ runs.
constexpr std::string_view TransferTitle = "KIOSKA Door - sending the ads";

using terminal::Send;

std::string WithNodeNumber(std::string_view text, int nodeNumber) {
  const std::string node = common::NumberText(nodeNumber);
  std::string out;
  for (const char c : text) {
    if (c == CtrlA) {
      out += node;
    } else {
      out += c;
    }
  }
  return out;
}

struct Protocol {
  char key;
  std::string_view message;
  std::string_view command;
};

constexpr std::array Protocols{
    Protocol{'X', "Begin receiving XMODEM transfer of file...", " sx "},
    Protocol{'Y', "Begin receiving YMODEM transfer of file...", " sx -k "},
    Protocol{'B', "Begin receiving YMODEM Batch transfer of file...", " sb -k "},
    Protocol{'Z', "Begin receiving ZMODEM transfer of file...", " sz "},
};

// A name without a directory, a drive or a device of its own: no '/', '\\'
// or ':', and not "." or "..".
bool IsPlainFileName(std::string_view name) {
  const std::string trimmed = common::TrimChar(name, 'B', ' ');
  return name.find_first_of("/\\:") == std::string_view::npos && trimmed != "." && trimmed != "..";
}

const Protocol* FindProtocol(char key) {
  for (const Protocol& p : Protocols) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

void DiscardUntilQuiet() {
  const std::int64_t start = platform::MonotonicMs();
  std::int64_t quietSince = start;
  while (true) {
    const std::int64_t now = platform::MonotonicMs();
    if (terminal::ComInputCount(PortNumber) > 0) {
      terminal::ClearInput(PortNumber);
      quietSince = now;
    }
    const std::int64_t left = std::min(quietSince + QuietAfterTransferMs, start + QuietLimitMs) - now;
    if (left <= 0) return;
    platform::HostWait(static_cast<int>(left));
  }
}

// Why the door ended a program, for the log; "" when it ended by itself or
// the door is ending anyway. A caller who left ends the call at the door's
// next wait, as a lost carrier does.
std::string EndedByTheDoor(platform::ChildEnd end) {
  switch (end) {
    case platform::ChildEnd::LineDropped: return "the caller hung up";
    case platform::ChildEnd::IdleLimit: return "nothing moved on the line for 3 minutes";
    default: return "";
  }
}

void LogIfEndedByTheDoor(const sys::ProgramRun& run, std::string_view program) {
  if (const std::string why = EndedByTheDoor(run.end); !why.empty()) {
    call::WriteLog(".   " + std::string(program) + " ended by the door: " + why);
  }
}

}  // namespace

// ---------------------------------------------------------------- the helpers

std::int32_t FileSizeOf(std::string_view name) {
  platform::DosHandle handle = platform::NoDosHandle;
  if (platform::DosOpen(name, platform::AccessRead, handle) != platform::DosOk) return -1;
  std::int64_t size = 0;
  const int code = platform::DosFileSize(handle, size);
  platform::DosClose(handle);
  if (code != platform::DosOk) return -1;
  return static_cast<std::int32_t>(std::min<std::int64_t>(size, std::numeric_limits<std::int32_t>::max()));
}

std::string NumberWithCommas(std::int32_t number) {
  const std::string text = common::NumberText(number);
  const std::size_t signLength = number < 0 ? 1 : 0;
  std::string digits = text.substr(signLength);
  if (digits.size() > 3) digits.insert(digits.size() - 3, ",");
  if (digits.size() > 7) digits.insert(digits.size() - 7, ",");
  return text.substr(0, signLength) + digits;
}

// ---------------------------------------------------------------- the compressor

bool ReadCompressorFile(std::string& line1, std::string& line2) {
  platform::TextFile file(CompressorFileName);
  {
    platform::UncheckedIo unchecked;
    file.Reset();
  }
  if (sys::OpenFailed()) return false;
  line1 = file.ReadLn(common::MaxTextLength);
  line2 = file.ReadLn(common::MaxTextLength);
  file.Close();
  return true;
}

CompressorCommand ParseCompressorLines(std::string_view line1, std::string_view line2, int nodeNumber) {
  CompressorCommand command;
  // The name is the first word; the arguments are what follows its last
  // character, so a line that begins with blanks still splits at the word.
  const int start = common::WordPosition(line1, 1);
  if (start > 0) {
    const std::string word = common::WordSpan(line1, 1, 1);
    command.program = common::UpperCase(word);
    command.arguments = WithNodeNumber(line1.substr(static_cast<std::size_t>(start - 1) + word.size()), nodeNumber);
  }
  command.output = common::TruncateText(WithNodeNumber(line2, nodeNumber), static_cast<int>(MaxSendName));
  return command;
}

std::string OfferCompression(const std::string& extractName) {
  std::string line1;
  std::string line2;
  if (!ReadCompressorFile(line1, line2)) return extractName;
  const CompressorCommand command = ParseCompressorLines(line1, line2, call::DoorInfo.nodeNumber);
  // An incomplete definition would run nothing or send nothing: the sysop
  // hears of it, the caller is not asked.
  if (command.program.empty()) {
    platform::LocalScreenLine("KIOS.DAT names no compressor on its first line: the file is sent as it is");
    return extractName;
  }
  if (common::TrimChar(command.output, 'B', ' ').empty()) {
    platform::LocalScreenLine("KIOS.DAT names no file to send on its second line: the file is sent as it is");
    return extractName;
  }
  // The file named there is sent to the caller and then deleted: a path
  // would hand out, and remove, any file the door may read.
  if (!IsPlainFileName(command.output)) {
    const std::string why = "its second line must name a file in the door's directory: " + command.output;
    platform::LocalScreenLine("KIOS.DAT is not used: " + why);
    call::WriteLog(".   KIOS.DAT not used: " + why);
    return extractName;
  }

  terminal::ClearInput(PortNumber);
  Send("Do you want to " + command.program + " the file [Y/n]? ");
  const char answer = static_cast<char>(terminal::GetChoice(PortNumber, "YN", 'Y'));
  call::WriteLog(std::string(".   User responded to compress: ") + answer);
  Send(std::string(1, answer) + "\r\n");
  if (answer == 'N') {
    Send("\r\n");
    return extractName;
  }

  const std::string commandText = command.program + " " + command.arguments;
  Send(commandText);
  call::WriteLog(".   " + commandText);
  const sys::ProgramRun run = sys::StartProgram(command.program, command.arguments);
  const std::int32_t result = run.result;
  call::WriteLog(".   " + command.program + " completed at " + common::TimeText() +
                 " with return code: " + common::NumberText(result));
  LogIfEndedByTheDoor(run, command.program);
  if (run.end == platform::ChildEnd::IdleLimit) {
    // Half an archive is nobody's: it goes, the extract stays as after any
    // compression.
    (void)platform::DosDelete(common::UpperCase(command.output));
    terminal::LogOffIdle(PortNumber);
  }
  Send("\r\n\r\n");

  std::string toSend = extractName;
  if (result == 0) {
    const std::string output = common::UpperCase(command.output);
    if (FileSizeOf(output) >= 0) {
      toSend = output;
    } else {
      // Sending (and then deleting) a file that is not there would end the
      // door; the extract goes instead.
      platform::LocalScreenLine(command.program + " wrote no " + output + ": the file is sent as it is");
    }
  }
  terminal::ClearInput(PortNumber);
  return toSend;
}

// ---------------------------------------------------------------- the protocol menu

char ChooseProtocol() {
  terminal::ClearInput(PortNumber);
  Send("\r\n" + common::WordSpan(call::DoorInfo.userName, 1, 1) + ", please choose a protocol.\r\n\r\n");
  Send("<X>modem, <Y>modem, Ymodem <B>atch, <Z>modem, (Q)uit\r\n");
  Send("Enter Choice [X Y B Z Q]: ");
  char choice = 'Q';
  if (PortNumber == 0) {
    Send("\r\n\r\nOOPS! - You are running local...\r\n\r\n");
  } else {
    choice = static_cast<char>(terminal::GetChoice(PortNumber, "XYZBQ", ' '));
    Send(std::string(1, choice) + "\r\n");
    call::WriteLog(std::string(".   Protocol chosen: ") + choice);
  }
  Send("\r\n");
  return choice;
}

// ---------------------------------------------------------------- sending

std::string DszCommandLine(int comPort, std::int32_t baudRate, char protocol, std::string_view name) {
  const Protocol* p = FindProtocol(protocol);
  return "port " + common::NumberText(comPort) + " est 0 " + common::NumberText(baudRate) +
         std::string(p != nullptr ? p->command : " ") + std::string(name);
}

bool SendFile(const std::string& name, char protocol) {
  const Protocol* p = FindProtocol(protocol);
  if (p == nullptr) return true;
  const std::size_t slash = name.find_last_of("/\\:");
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::size_t dot = base.find('.');
  const std::string stem = base.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : base.substr(dot + 1);
  const std::string size = NumberWithCommas(FileSizeOf(name));

  Send("Ready to send " + common::UpperCase(stem) + "." + common::UpperCase(extension) + "  (total of " + size +
       " bytes);\r\n");
  call::WriteLog(".   Sending " + common::UpperCase(name) + "; Total of " + size + " bytes at " + common::TimeText());
  terminal::ShowTransferStatus(TransferTitle, call::DoorInfo.userName, terminal::MinutesLeft());
  Send(std::string(p->message) + "\r\n");
  Send("Press Control-X several times to abort!\r\n");

  const sys::ProgramRun run =
      sys::StartProgram("DSZ", DszCommandLine(call::DoorInfo.comPort, call::DoorInfo.baudRate, protocol, name));
  if (!run.started) {
    // Nothing will come: the caller hears so instead of waiting for ever,
    // and the log says why beside the code.
    Send("Sorry, the transfer could not be started.\r\n");
    call::WriteLog(".   DSZ could not be started: " + run.whyNotStarted);
  }
  call::WriteLog(".   DSZ completed at " + common::TimeText() + " with DSZ code: " + common::NumberText(run.result));
  LogIfEndedByTheDoor(run, "DSZ");
  if (run.end == platform::ChildEnd::IdleLimit) return false;
  // Nobody is left to send anything: the next wait ends the call.
  if (run.end == platform::ChildEnd::LineDropped) return true;
  // The caller's receiver may already be sending its start frames, and goes
  // on repeating them when no sender answers: none of that is a menu choice.
  if (run.started) platform::Delay(SettleAfterTransferMs);
  terminal::ClearInput(PortNumber);
  DiscardUntilQuiet();
  return true;
}

}  // namespace download
