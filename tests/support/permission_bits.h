#pragma once
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Root writes and reads through permission bits. A process that must meet
// them as an ordinary user does (a read-only folder or file) drops, for
// itself and every program it starts, the capabilities that let root pass.
// Call it in a child process: it cannot be undone. Nothing for other users.
inline void meet_permission_bits() {
  if (::geteuid() != 0) return;
  const unsigned caps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
  for (const unsigned cap : caps) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  for (const unsigned cap : caps) {
    data[0].effective &= ~(1u << cap);
    data[0].permitted &= ~(1u << cap);
    data[0].inheritable &= ~(1u << cap);
  }
  ::syscall(SYS_capset, &header, data);
}
