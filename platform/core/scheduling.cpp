#include "platform/core/scheduling.h"

#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

bool bulk = false;
// The door runs under the idle policy now; a signal handler reads it.
volatile sig_atomic_t idle = 0;
// Bulk work blocked in a host wait at the ordinary policy, to go back to
// the idle one when the wait is over (cleared by a signal that ends the call).
volatile sig_atomic_t parked = 0;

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

// The system call itself, which touches no state of the C library: a
// signal handler makes it too.
bool SetPolicy(int policy) {
  const sched_param param{};
  return syscall(SYS_sched_setscheduler, 0, policy, &param) == 0;
}

}  // namespace

void SetBulkWork(bool on) {
  if (on == bulk) return;
  bulk = on;
  parked = 0;
  if (on) {
    idle = MayGoIdle() && SetPolicy(SCHED_IDLE);
  } else if (idle != 0) {
    idle = !SetPolicy(SCHED_OTHER);
  }
}

bool RunsIdle() { return idle != 0; }

void BlockAtOrdinaryWeight() {
  if (idle == 0) return;
  if (!SetPolicy(SCHED_OTHER)) return;
  idle = 0;
  parked = 1;
}

void UnblockToBulkWork() {
  if (parked == 0) return;
  parked = 0;
  if (bulk) idle = SetPolicy(SCHED_IDLE);
}

bool BulkWork() { return bulk; }

void LeaveBulkWorkInSignalHandler() {
  const int saved = errno;
  parked = 0;
  if (idle != 0 && SetPolicy(SCHED_OTHER)) idle = 0;
  errno = saved;
}

}  // namespace platform
