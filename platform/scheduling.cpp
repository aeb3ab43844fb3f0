#include "platform/scheduling.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

namespace {

// The kernel's struct sched_attr (the C library of this host has no wrapper
// for sched_setattr, and <linux/sched/types.h> clashes with <sched.h>).
struct SchedAttr {
  std::uint32_t size;
  std::uint32_t policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime;  // for the fair policies: the time slice, 0 for the default
  std::uint64_t deadline;
  std::uint64_t period;
};

// Long enough that a woken interactive door (default slice, a few ms) always
// counts as the shorter one; short enough that the listers' turns on a core
// keep their callers' output flowing.
constexpr std::uint64_t BulkSliceNs = 20'000'000;

bool bulk = false;
// Only a door started under the ordinary policy changes its own: a sysop
// who started it as batch or idle work chose that for the whole call.
enum class Ordinary { Unknown, Yes, No } ordinary = Ordinary::Unknown;

bool StartedOrdinary() {
  if (ordinary == Ordinary::Unknown) ordinary = sched_getscheduler(0) == SCHED_OTHER ? Ordinary::Yes : Ordinary::No;
  return ordinary == Ordinary::Yes;
}

bool SetAttr(std::uint32_t policy, std::uint64_t slice) {
  SchedAttr attr{};
  attr.size = sizeof attr;
  attr.policy = policy;
  // Keep the nice value the door was started with: lowering it again later
  // would need a privilege the door does not have.
  attr.nice = static_cast<std::int32_t>(getpriority(PRIO_PROCESS, 0));
  attr.runtime = slice;
  return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

}  // namespace

void SetBulkWork(bool on) {
  if (on == bulk) return;
  bulk = on;
  if (!StartedOrdinary()) return;
  if (on) {
    if (!SetAttr(SCHED_BATCH, BulkSliceNs)) (void)SetAttr(SCHED_BATCH, 0);
  } else {
    (void)SetAttr(SCHED_OTHER, 0);
  }
}

bool BulkWork() { return bulk; }

}  // namespace platform
