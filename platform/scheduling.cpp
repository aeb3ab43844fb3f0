#include "platform/scheduling.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

bool bulk = false;
bool idle = false;  // the door runs under the idle policy now

// The ordinary policy, and the right to come back to it from the idle one.
bool MayGoIdle() {
  if (sched_getscheduler(0) != SCHED_OTHER) return false;
  if (geteuid() == 0) return true;
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return false;
  if (limit.rlim_cur == RLIM_INFINITY) return true;
  const int nice = getpriority(PRIO_PROCESS, 0);
  return static_cast<long>(limit.rlim_cur) >= 20 - nice;
}

bool SetPolicy(int policy) {
  const sched_param param{};
  return sched_setscheduler(0, policy, &param) == 0;
}

}  // namespace

void SetBulkWork(bool on) {
  if (on == bulk) return;
  bulk = on;
  if (on) {
    idle = MayGoIdle() && SetPolicy(SCHED_IDLE);
  } else if (idle) {
    idle = !SetPolicy(SCHED_OTHER);
  }
}

bool BulkWork() { return bulk; }

}  // namespace platform
