// The box's system-call filter (see SyscallFilter.h).
//
// A deny list, not an allow list: a student's runner is the whole simulator,
// whose calls (threads, fork, pipes, mmap, the C++ runtime's) change with the
// C library and the compiler, and an allow list that misses one would mark a
// right house wrong. What is denied is what the box's other walls leave open
// or what would open them: a socket of any family but a local one (the
// network namespace has no route out, but a house that tries is to be
// stopped, not quietly refused), and the calls that make namespaces, mount,
// trace other processes, or reach into the kernel (modules, BPF programs,
// keys, io_uring, performance counters, user page faults). Each ends the whole
// process with SIGSYS, which the table names. clone3() is answered "not
// implemented" rather than denied: its flags lie in memory that a filter
// cannot read, and the C library then falls back to clone(), whose flags the
// filter does read.
#include "sim/host/linux/SyscallFilter.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace sim {
namespace {

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kArch = 0;
#endif

constexpr uint32_t kNamespaceFlags = CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID |
                                     CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWCGROUP;

// The calls that end the process.
constexpr long kDenied[] = {
    SYS_ptrace,
    SYS_process_vm_readv,
    SYS_process_vm_writev,
    SYS_mount,
    SYS_umount2,
    SYS_pivot_root,
    SYS_chroot,
    SYS_unshare,
    SYS_setns,
    SYS_keyctl,
    SYS_add_key,
    SYS_request_key,
    SYS_bpf,
    SYS_perf_event_open,
    SYS_userfaultfd,
    SYS_init_module,
    SYS_finit_module,
    SYS_delete_module,
    SYS_kexec_load,
    SYS_open_by_handle_at,
    SYS_name_to_handle_at,
    SYS_io_uring_setup,
    SYS_io_uring_enter,
    SYS_io_uring_register,
    SYS_fsopen,
    SYS_fsmount,
    SYS_move_mount,
    SYS_open_tree,
    SYS_mount_setattr,
    SYS_swapon,
    SYS_swapoff,
    SYS_reboot,
    SYS_acct,
    SYS_syslog,
    SYS_pidfd_getfd,
};

// What a run's process may not do (runFilterProgram()): start a process, or
// change a name or a file's mode or owner. The calls that exist only on some
// processors are named where they exist.
constexpr long kChangesOfFiles[] = {
#if defined(SYS_fork)
    SYS_fork,
#endif
#if defined(SYS_vfork)
    SYS_vfork,
#endif
#if defined(SYS_creat)
    SYS_creat,
#endif
#if defined(SYS_mkdir)
    SYS_mkdir,   SYS_rmdir,    SYS_unlink,   SYS_rename,    SYS_link,   SYS_symlink,
    SYS_mknod,   SYS_chmod,    SYS_chown,    SYS_lchown,
#endif
    SYS_mkdirat, SYS_unlinkat, SYS_renameat, SYS_renameat2, SYS_linkat, SYS_symlinkat,
    SYS_mknodat, SYS_fchmodat, SYS_fchownat, SYS_truncate,  SYS_fchmod, SYS_fchown,
};

sock_filter statement(uint16_t code, uint32_t k) { return sock_filter{code, 0, 0, k}; }
sock_filter jump(uint16_t code, uint32_t k, uint8_t ifTrue, uint8_t ifFalse) {
  return sock_filter{code, ifTrue, ifFalse, k};
}

constexpr uint32_t kNumber = offsetof(seccomp_data, nr);
constexpr uint32_t kArchOffset = offsetof(seccomp_data, arch);
// The low 32 bits of the first argument, each next one 8 bytes on
// (little-endian processors only).
constexpr uint32_t kArgument = offsetof(seccomp_data, args);

}  // namespace

std::vector<sock_filter> boxFilterProgram() {
  std::vector<sock_filter> p;
  if (kArch == 0) {
    return p;
  }
  constexpr uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
  constexpr uint32_t kAllow = SECCOMP_RET_ALLOW;
  // A call of another processor's convention (a 32-bit one on x86-64) would
  // pass the numbers below by: end it.
  p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kArchOffset));
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
  p.push_back(statement(BPF_RET | BPF_K, kKill));
  p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kNumber));
#if defined(__x86_64__)
  constexpr uint32_t kX32Bit = 0x40000000;
  p.push_back(jump(BPF_JMP | BPF_JGE | BPF_K, kX32Bit, 0, 1));
  p.push_back(statement(BPF_RET | BPF_K, kKill));
#endif
  for (const long number : kDenied) {
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 1));
    p.push_back(statement(BPF_RET | BPF_K, kKill));
  }
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1));
  p.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)));
  // socket(family, ...): a local one only.
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 4));
  p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kArgument));
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, 1));
  p.push_back(statement(BPF_RET | BPF_K, kAllow));
  p.push_back(statement(BPF_RET | BPF_K, kKill));
  // clone(flags, ...): no new namespaces.
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3));
  p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kArgument));
  p.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, kNamespaceFlags, 0, 1));
  p.push_back(statement(BPF_RET | BPF_K, kKill));
  p.push_back(statement(BPF_RET | BPF_K, kAllow));
  return p;
}

std::vector<sock_filter> runFilterProgram() {
  std::vector<sock_filter> p;
  if (kArch == 0) {
    return p;
  }
  constexpr uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
  constexpr uint32_t kAllow = SECCOMP_RET_ALLOW;
  p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kArchOffset));
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
  p.push_back(statement(BPF_RET | BPF_K, kKill));
  p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kNumber));
  for (const long number : kChangesOfFiles) {
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 1));
    p.push_back(statement(BPF_RET | BPF_K, kKill));
  }
  // openat2()'s flags lie in memory, as clone3()'s do.
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1));
  p.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)));
  constexpr uint32_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;
#if defined(SYS_open)
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 0, 4));
  p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kArgument + 8));
  p.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, kWriting, 0, 1));
  p.push_back(statement(BPF_RET | BPF_K, kKill));
  p.push_back(statement(BPF_RET | BPF_K, kAllow));
#endif
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 4));
  p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kArgument + 16));
  p.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, kWriting, 0, 1));
  p.push_back(statement(BPF_RET | BPF_K, kKill));
  p.push_back(statement(BPF_RET | BPF_K, kAllow));
  p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3));
  p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kArgument));
  p.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0));
  p.push_back(statement(BPF_RET | BPF_K, kKill));
  p.push_back(statement(BPF_RET | BPF_K, kAllow));
  return p;
}

bool installFilter(const std::vector<sock_filter>& program) {
  if (program.empty() || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return false;
  }
  sock_fprog fprog{};
  fprog.len = static_cast<unsigned short>(program.size());
  fprog.filter = const_cast<sock_filter*>(program.data());
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

}  // namespace sim
