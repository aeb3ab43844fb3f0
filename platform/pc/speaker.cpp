// The PC speaker: tones become the sysop's bell; durations are the callers'
// own delays and still pass.
#include "platform/pc/speaker.h"

#include <unistd.h>

#include <cstdio>

#include "platform/core/host_wait.h"
#include "platform/pc/local_output.h"
#include "platform/pc/video.h"

namespace platform {
namespace {

int frequency = 0;
std::function<void(int)> speakerTap;
BellSink bellSink = nullptr;
long bells = 0;

// Sounds both end points: the test comes before the step, so equal ends give one tone and a
// falling sweep stops exactly at its target.
void Sweep(int from, int to) {
  const int step = from <= to ? 1 : -1;
  for (int hz = from;; hz += step) {
    Sound(hz);
    if (hz == to) break;
  }
}

}  // namespace

void SetSysopBellSink(BellSink sink) { bellSink = sink; }

void RingSysopBell() {
  // Counted first, so a ring that nothing sounds still counts.
  bells++;
  if (bellSink != nullptr && bellSink()) return;
  if (!StdoutScreenActive()) return;
  const int fd = isatty(STDOUT_FILENO) != 0 ? STDOUT_FILENO : (isatty(STDERR_FILENO) != 0 ? STDERR_FILENO : -1);
  if (fd < 0) return;
  // The bell bypasses stdio, so text still buffered has to go out ahead of it.
  std::fflush(stdout);
  [[maybe_unused]] ssize_t n = write(fd, "\a", 1);
}

long SysopBellCount() { return bells; }

void Sound(int hz) {
  if (hz <= 0) {
    NoSound();
    return;
  }
  if (speakerTap) speakerTap(hz);
  // Tested before the new pitch is stored: 440 then 880 without a NoSound between rings once.
  if (frequency == 0) RingSysopBell();
  frequency = hz;
}

void NoSound() {
  if (speakerTap) speakerTap(0);
  frequency = 0;
}

int SpeakerFrequency() { return frequency; }

void Siren(int passes, int lowHz, int highHz, int pauseMs) {
  // A sweep through 0 would silence the speaker midway and ring again on the next tone.
  if (lowHz <= 0 || highHz <= 0) return;
  for (int pass = 0; pass < passes; ++pass) {
    if (pass > 0) Delay(pauseMs);
    for (int round = 0; round < 5; ++round) {
      Sweep(lowHz, highHz);
      Sweep(highHz, lowHz);
      Sweep(lowHz, highHz);
      Sweep(highHz, lowHz);
    }
    // Silence makes the next pass ring anew: three passes give three rings and two pauses.
    NoSound();
  }
}

void SetSpeakerTapForTest(std::function<void(int)> tap) { speakerTap = std::move(tap); }

}  // namespace platform
