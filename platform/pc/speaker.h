// The PC speaker beyond Sound and NoSound (local_output.h): the siren, and a
// tap for tests.
//
// A tone "starts" when the speaker goes from silent to sounding; only then
// does the sysop's bell ring. A change of pitch while it sounds (AlertBeep's
// second tone, every step of a siren sweep) rings nothing, so a siren pass
// rings once.
#pragma once

#include <functional>

namespace platform {

// The siren: `passes` sweep passes with pauseMs of Delay between them. A pass
// plays, five times over, the tone rising from lowHz to highHz in steps of
// 1 Hz, falling back to lowHz, rising again and falling again, with no pause
// between steps (the sweep takes no time here), then silence.
void Siren(int passes, int lowHz, int highHz, int pauseMs);

// For tests: every Sound(hz) and NoSound (as 0) is handed to the tap;
// nullptr removes it.
void SetSpeakerTapForTest(std::function<void(int hz)> tap);

// The frequency now sounding, 0 when silent.
int SpeakerFrequency();

}  // namespace platform
