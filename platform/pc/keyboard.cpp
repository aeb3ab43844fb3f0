// The BIOS keyboard buffer.
#include "platform/pc/keyboard.h"

#include <deque>

#include "platform/core/host_wait.h"

namespace platform {
namespace {

struct Keyboard {
  std::deque<BiosKey> buffer;
  HostKeyPoll poll = nullptr;
  HostKeyPoll roomMade = nullptr;
  bool (*discard)() = nullptr;
};

Keyboard& Kbd() {
  static Keyboard k;
  return k;
}

}  // namespace

bool BiosKeyWaiting() {
  Keyboard& k = Kbd();
  if (k.buffer.empty() && k.poll != nullptr) k.poll();
  return !k.buffer.empty();
}

bool BiosPeekKey(BiosKey& key) {
  if (!BiosKeyWaiting()) return false;
  key = Kbd().buffer.front();
  return true;
}

BiosKey BiosReadKey() {
  while (!BiosKeyWaiting()) HostWait(1000);
  Keyboard& k = Kbd();
  const BiosKey key = k.buffer.front();
  k.buffer.pop_front();
  if (k.roomMade != nullptr) k.roomMade();
  return key;
}

void BiosFlushKeys() {
  Keyboard& k = Kbd();
  // Taking in the terminal's bytes may stop at a full buffer: go on until the
  // terminal has nothing more (bounded, in case a flood never ends).
  for (int round = 0; round < 64; ++round) {
    if (k.poll != nullptr) k.poll();
    const bool held = k.discard != nullptr && k.discard();
    const bool empty = k.buffer.empty() && !held;
    k.buffer.clear();
    if (empty) break;
  }
}

bool PushBiosKey(BiosKey key) {
  Keyboard& k = Kbd();
  if (BiosKeyRoom() == 0) return false;
  k.buffer.push_back(key);
  return true;
}

int BiosKeyRoom() { return BiosKeyBufferSize - static_cast<int>(Kbd().buffer.size()); }

void SetHostKeyPoll(HostKeyPoll poll) { Kbd().poll = poll; }

void SetHostKeyBacklog(HostKeyPoll roomMade, bool (*discard)()) {
  Kbd().roomMade = roomMade;
  Kbd().discard = discard;
}

void ResetKeyboardForTest() {
  Keyboard& k = Kbd();
  k.buffer.clear();
  if (k.discard != nullptr) k.discard();
}

}  // namespace platform
