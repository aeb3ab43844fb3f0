/*
 * Runs one caller's visit from start-up to exit. RunDoor sets up the door, opens the caller's
 * port, enters the board, greets the caller and loops in the menu until Q, then logs the end and
 * halts. The steps share DoorInfo and PortNumber, which are set up in StartUp and read by nearly
 * everything after it. A board that cannot be entered ends the run before the greeting.
 */
#include "door/main_menu.h"

#include <string>

#include "ads/ad_files.h"
#include "ads/board_lock.h"
#include "ads/caller_stats.h"
#include "ads/delete_ad.h"
#include "ads/edit_ad.h"
#include "ads/post_ad.h"
#include "ads/quick_scan.h"
#include "ads/scan.h"
#include "call/call_trace.h"
#include "call/caller_log.h"
#include "call/command_line.h"
#include "call/door_info.h"
#include "call/board_system_files.h"
#include "common/clock_text.h"
#include "common/text.h"
#include "common/welcome_box.h"
#include "door/banners.h"
#include "download/extract.h"
#include "platform/core/host_wait.h"
#include "platform/core/runtime.h"
#include "platform/core/system_log.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/pc/local_output.h"
#include "terminal/caller_charset.h"
#include "system/errors.h"
#include "terminal/caller_io.h"
#include "terminal/local_screen.h"
#include "terminal/paging.h"
#include "terminal/serial_driver.h"

namespace door {

// The last key accepted by MainMenu, kept after the menu returns.
std::uint8_t MenuChoice = 0;
bool FirstVisit = false;
// Set by Greet only for a returning caller; on a first visit it keeps its default value.
common::PackedDateTime PreviousVisit;
std::int32_t VisitCount = 0;

namespace {

using call::BuildCommandLine;
using call::DoorInfo;
using call::HasSwitch;
using call::IsSysop;
using call::PortNumber;
using call::SetUpDoor;
using call::SetUpLog;
using call::WriteLog;
// Carriage return: in MainMenu it shows the menu again without starting anything.
constexpr std::uint8_t Enter = 13;

using terminal::Send;

// The order matters: the switches must be built before the system log and the caller log are set
// up from them, and the posting list and categories are loaded last, once the door's own settings
// are in place.
void StartUp() {
  // Logged from the first step on: a failure before the switches are read
  // goes to the default facility.
  platform::UseSystemLog();
  platform::InstallSignalHandlers();
  terminal::ComDriverStartUp();
  terminal::InitLocalScreen();
  BuildCommandLine();
  call::SetUpSystemLog();
  call::WarnUnknownSwitches(platform::ProgramArguments());
  SetUpLog();
  terminal::OpenLocalConsole();
  SetUpDoor();
  terminal::ResetPaging();
  ads::LoadPostingList();
  ads::LoadCategories();
}

// Needs the port open and the board entered, since it both sends text and reads the board's files.
void Greet() {
  const bool ansi = DoorInfo.ansiGraphics;
  Send("\r\n");
  if (ansi) Send("\x1B[0;1m");
  // The byte E1 is the sharp s of code page 437, which looks like a beta.
  Send("KIOSKA Maintenance Door - Version 4.2\xE1\r\n");
  Send("\r\n\r\n");
  if (ansi) terminal::ResetColors(PortNumber);
  const ads::VisitResult visit = ads::LoadCallerStats(DoorInfo.userName);
  // Copied to the globals so that the visit's details outlive this method.
  FirstVisit = visit.firstVisit;
  VisitCount = visit.visitCount;
  if (FirstVisit) {
    Send("Welcome to the Kioska door - this is your first time here!\r\n");
  } else {
    PreviousVisit = visit.previousVisit;
    const common::DateTimeParts last = PreviousVisit.Unpack();
    Send("Welcome back to the Kioska door\r\n");
    Send("You were last here on " + common::NumberText(last.month) + "-" + common::NumberText(last.day) + "-" +
         common::NumberText(last.year) + "\r\n");
  }
  for (const std::string& line : common::WelcomeBox(ansi)) Send(line + "\r\n");
  if (ansi) Send("\x1B[0m");
  Send("Press any key to continue...");
  // Keys typed while the box was being sent are thrown away, so they do not answer the prompt
  // unseen.
  terminal::ClearInput(PortNumber);
  (void)terminal::WaitKey(PortNumber);
  Send("\r\n\r\n\r\n");
  if (ansi) Send("\x1B[1;35m");
  Send("Welcome to the KIOSKA Door, " + DoorInfo.welcomeName + "\r\n");
  Send("You have accessed this door " + common::NumberText(VisitCount) + " times.\r\n");
  // Both ad counts are taken before OpenAdDatabase runs, so they must not depend on it.
  Send("There are " + common::NumberText(ads::CountAds()) + " ads on this database;\r\n");
  Send("You have submitted " + common::NumberText(ads::CountCallerAds()) + " of those ads.\r\n");
  Send("Opening Databases - please wait... ");
  if (ansi) terminal::ResetColors(PortNumber);
  Send("\r\n");
  ads::OpenAdDatabase();
}

// The board's files are opened only once the door holds its share of the
// board (ads/board_lock.h): a door never runs beside a compaction, nor on a
// board that one left half done.
void EnterBoardOrLeave() {
  // Returns to RunDoor only when the board is open; the other results tell the local screen, the
  // caller and the failure report, then stop.
  const ads::BoardEntry entry = ads::EnterBoard(ads::MaintenanceWaitMs);
  if (entry == ads::BoardEntry::Open) return;
  // A lock that cannot be had at all ends with its DOS number and reason.
  const platform::FileFailure failure = platform::LastFileFailure();
  // These defaults fit the case of a running compaction; the cases below replace what differs.
  int code = ads::MaintenanceExitCode;
  std::string what = ads::RunLockFileName;
  std::string why;
  switch (entry) {
    case ads::BoardEntry::BeingMaintained:
      platform::LocalScreenLine("kiocheck is compacting the ads (KIOSKA.RUN is held): the caller was turned away");
      why = "held by kiocheck compacting the ads: the caller was turned away";
      break;
    case ads::BoardEntry::CompactionUnfinished:
      platform::LocalScreenLine("A compaction of the ads did not finish (KIOSKA.CMP): run kiocheck to complete it");
      what = "KIOSKA.CMP";
      why = "a compaction of the ads did not finish: run kiocheck to complete it";
      break;
    // The failure's own code is used when there is one, otherwise the maintenance code stays. The
    // reason is looked up afterwards so that it matches the code finally reported.
    default:
      platform::LocalScreenLine("KIOSKA.RUN cannot be opened or created: the door does not start");
      if (failure.code != 0) code = failure.code;
      why = sys::FailureReason(code);
      break;
  }
  // The caller is told before the port is closed, while text can still reach the line.
  Send("\r\n" + std::string(ads::MaintenanceMessage) + "\r\n");
  if (PortNumber != 0) terminal::ComCloseKeepLine(PortNumber);
  // RunDoor goes straight on to Greet after this method, so turning the caller away relies on this
  // call ending the program.
  sys::StopForFailure(code, what, why);
}

// Does not check who is asking: MainMenu has already held back L from callers who are not the
// sysop, and deals with Q and Enter itself.
void Dispatch(std::uint8_t choice) {
  switch (choice) {
    case '1': ads::ScanAds(); break;
    case '2': ads::QuickScan(); break;
    case '3': ads::PostAd(); break;
    case '4': ads::EditAd(); break;
    case '5': ads::DeleteAd(); break;
    case '6': ads::UndeleteAd(); break;
    case 'D': download::DownloadAds(); break;
    case 'L': ads::ListCallers(); break;
    default: break;
  }
}

}  // namespace

// Each round sends the whole menu afresh, so the minutes left and the sysop check are current
// after every action.
void MainMenu() {
  while (true) {
    const bool ansi = DoorInfo.ansiGraphics;
    for (const std::string& line : MenuBanner(ansi)) terminal::SendTextBreakable(PortNumber, line + "\r\n");
    if (ansi) terminal::ResetColors(PortNumber);
    Send("\r\nYou have " + common::NumberText(terminal::MinutesLeft()) + " minutes left\r\n");
    const bool sysop = IsSysop(DoorInfo.spitfirePath, DoorInfo.securityLevel);
    Send(sysop ? "Enter Choice [1 2 3 4 5 6 D Q L]: " : "Enter Choice [1 2 3 4 5 6 D Q]: ");
    // L is in the accepted keys for everyone. From a caller who is not the sysop it is ignored,
    // and the key is asked for again without redrawing the menu.
    while (true) {
      MenuChoice = terminal::GetChoice(PortNumber, "123456DQL\r", Enter);
      if (MenuChoice != 'L' || sysop) break;
    }
    Send(std::string(1, static_cast<char>(MenuChoice)) + "\r\n");
    // Leaves before the pause below, so quitting is not delayed.
    if (MenuChoice == 'Q') return;
    platform::Delay(1000);
    // Drops what was typed during the one-second pause, so that stray keys do not reach the chosen
    // action.
    terminal::ClearInput(PortNumber);
    if (MenuChoice != Enter) Dispatch(MenuChoice);
  }
}

void RunDoor() {
  StartUp();
  FirstVisit = false;
  // Possible only after StartUp, which sets up the log and fills in the caller's name.
  WriteLog(DoorInfo.userName + " began KIOSKA on " + common::DateText() + " at " + common::TimeText());
  call::LogCallStart();
  if (!HasSwitch("/NOLABELS")) {
    terminal::StatusLabel1 = " " + DoorInfo.userName + " ";
    terminal::StatusLabel2 = TitleLabel;
  }
  // With dteLock the port is opened at the configured baudRate, otherwise at maxBaud.
  terminal::OpenCallerPort(PortNumber, DoorInfo.dteLock ? DoorInfo.baudRate : DoorInfo.maxBaud, 8, 1, 'N');
  // Port and character set come before the board check because a refusal there also sends the
  // caller a message.
  terminal::SetUpCallerCharset(PortNumber, DoorInfo.ansiGraphics);
  EnterBoardOrLeave();
  Greet();
  MainMenu();
  call::NoteCallEnd("quit");
  WriteLog(DoorInfo.userName + " ended door with Quit");
  Send("One second please...\r\n");
  // Port 0 is skipped, as in EnterBoardOrLeave; otherwise the port closes only after the last text
  // has been sent.
  if (PortNumber != 0) terminal::ComCloseKeepLine(PortNumber);
  platform::Halt(0);
}

}  // namespace door
