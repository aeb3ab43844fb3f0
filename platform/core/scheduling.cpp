#include "platform/core/scheduling.h"

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

bool bulk = false;
bool idle = false;  // the door runs under the idle policy now

// The privilege itself, not the user: root in a container may lack it.
bool MayRaisePriority() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_SYS_NICE / 32].effective & (1u << (CAP_SYS_NICE % 32))) != 0;
}

// The ordinary policy, and the right to come back to it from the idle one.
bool MayGoIdle() {
  if (sched_getscheduler(0) != SCHED_OTHER) return false;
  if (MayRaisePriority()) return true;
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
