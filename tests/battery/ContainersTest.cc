// Copies of the program in containers that share one /dev/shm: their own PID
// namespaces, their own user namespaces. Real namespaces, made by unshare(1)
// and nsenter(1), so these cases need root; each runs on a private /dev/shm.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/NamedMutexPosix.h"
#include "tests/battery/Battery.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/Subprocess.h"
#include "tests/support/Text.h"

namespace battery {
namespace {

using testsupport::Child;
using testsupport::countOf;

const std::string kInOwnPidNamespace = "unshare --pid --fork --kill-child ";
// What follows sees no /proc: a tmpfs over it in a mount namespace of its
// own, as some sandboxes give their processes. AddressSanitizer's runtime
// reads its options and, at the end, the threads from /proc, so a copy built
// with it cannot run so.
const std::string kProcHidden =
    "unshare --mount --propagation private sh -c 'mount -t tmpfs tmpfs /proc && exec \"$@\"' sh ";
const std::string kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
// As nobody, in a user namespace of its own in which nobody is root.
const std::string kNobodyAsRootInside = kAsNobody + "unshare --user --map-root-user ";
// The same, one user namespace further down, as a rootless container inside
// another is: its map leads to the first level's root, not to nobody.
const std::string kNobodyTwoLevelsDown = kNobodyAsRootInside + "unshare --user --map-root-user ";
const std::string kCannotTellUser = "cannot tell this process's real user";
const char* const kNoProcForAsan = "AddressSanitizer's runtime needs /proc; skipped under it";
const char* const kNoProcForWrapper =
    "the wrapper around the program (a memory checker) needs /proc; skipped under it";

// Why a copy cannot run with /proc hidden here; nullptr when it can.
const char* whyProcCannotBeHidden() {
  if (testsupport::kAddressSanitizer) {
    return kNoProcForAsan;
  }
  const char* wrapper = std::getenv("PHUS_BATTERY_WRAPPER");
  return wrapper != nullptr && *wrapper != '\0' ? kNoProcForWrapper : nullptr;
}

bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Why the namespaces of `prefix` cannot be made here; "" when they can.
std::string cannotMake(const std::string& prefix) {
  if (geteuid() != 0) {
    return "needs root to make PID namespaces and to run a step as another user";
  }
  const std::string probe = prefix + "true >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) {
    return "'" + prefix + "true' fails here";
  }
  return "";
}

// Starts the cars of a copy and waits until it asks for the stop.
void startCars(Child& copy) {
  ASSERT_TRUE(copy.waitForOutput(kStartPrompt, kLineBound)) << copy.output();
  copy.send("s\n");
  ASSERT_TRUE(copy.waitForOutput(kStopPrompt, kLineBound)) << copy.output();
}

// Stops the cars of each copy at once (each may be in a car's pause of up to
// eight seconds), answers the last prompts and checks the ends and the logs.
void stopCheckAndEnd(const std::vector<Child*>& copies) {
  for (Child* copy : copies) {
    copy->send("x\n");
  }
  for (size_t i = 0; i < copies.size(); ++i) {
    Child& copy = *copies[i];
    ASSERT_TRUE(copy.waitForOutput(kEndPrompt, kEndBound)) << "copy " << i << ":\n"
                                                           << copy.output();
    copy.send("q\n");
  }
  for (size_t i = 0; i < copies.size(); ++i) {
    Child& copy = *copies[i];
    EXPECT_EQ(copy.finish(kEndBound), 0) << "copy " << i << ":\n" << copy.output();
    EXPECT_EQ(checkLog(copy.output()), "") << "copy " << i;
  }
}

// Each case makes its namespaces with a prefix of commands and runs on a
// /dev/shm of its own; it is skipped, with the reason, where either cannot be
// had.
class ContainersTest : public ::testing::Test {
 protected:
  void prepare(const std::string& prefix) {
    if (const std::string why = cannotMake(prefix); !why.empty()) {
      GTEST_SKIP() << why;
    }
    shm_.emplace(size_t{1024} * 1024);
    if (!shm_->ready()) {
      GTEST_SKIP() << shm_->skipReason();
    }
  }

 private:
  std::optional<PrivateShm> shm_;
};

// A robust mutex knows its owner by the thread id that the owner's PID
// namespace gives it, and in every new namespace the car threads get the same
// small ids. Were such copies to share the mutex, they would take each
// other's ownership for their own and enter together, and one would crash in
// the other's unlock. They do not meet: each has a house of its own, as two
// Windows sessions do.
TEST_F(ContainersTest, CopiesInSeparatePidNamespacesNeverMeet) {
  // With /proc hidden too: the namespace is told without it. Copies that
  // met would add the remark at once, so fewer show that.
  const struct {
    std::string prefix;
    size_t copies;
  } rounds[] = {{kInOwnPidNamespace, 6}, {kInOwnPidNamespace + kProcHidden, 3}};
  for (const auto& [prefix, kCopies] : rounds) {
    SCOPED_TRACE(prefix);
    if (whyProcCannotBeHidden() != nullptr && prefix.find(kProcHidden) != std::string::npos) {
      std::cout << "hidden /proc: " << whyProcCannotBeHidden() << "\n";
      continue;
    }
    prepare(prefix);
    if (IsSkipped()) {
      return;
    }
    std::vector<std::optional<Child>> copies(kCopies);
    for (std::optional<Child>& copy : copies) {
      copy.emplace(Child::start(shellWithPhus("/bin/bash", "exec " + prefix + "\"$@\"")));
    }
    for (std::optional<Child>& copy : copies) {
      startCars(*copy);
    }
    // Long enough for every car thread to pass the mutex a few times.
    for (std::optional<Child>& copy : copies) {
      copy->waitForOutput(kNotInAnyLog, 1500ms);
    }
    std::vector<Child*> all;
    all.reserve(kCopies);
    for (std::optional<Child>& copy : copies) {
      all.push_back(&*copy);
    }
    stopCheckAndEnd(all);
    for (size_t i = 0; i < kCopies; ++i) {
      EXPECT_EQ(countOf(copies[i]->output(), kRemark), 0U) << "copy " << i << ":\n"
                                                           << copies[i]->output();
    }
    // Each took its name away with it.
    EXPECT_EQ(testsupport::listDirectory(mutexDirectory()), std::set<std::string>{});
  }
}

// Copies that do share a PID namespace, as the processes of one container do,
// still share the mutex; also when the second cannot see /proc.
TEST_F(ContainersTest, CopiesInOnePidNamespaceMeet) {
  for (const std::string& second : {std::string(), kProcHidden}) {
    SCOPED_TRACE("second copy: " + second);
    if (whyProcCannotBeHidden() != nullptr && !second.empty()) {
      std::cout << "hidden /proc: " << whyProcCannotBeHidden() << "\n";
      continue;
    }
    prepare(kInOwnPidNamespace + second);
    if (IsSkipped()) {
      return;
    }
    // The namespace's first process is its init, whose end kills every other
    // process in it; so neither copy may be that one.
    Child init = Child::start({"/usr/bin/unshare", "--pid", "--fork", "--kill-child", "/bin/sh",
                               "-c", "echo ready; exec sleep 1000"});
    ASSERT_TRUE(init.waitForOutput("ready\n", kLineBound)) << init.output();
    const std::string joining =
        "exec nsenter --pid=/proc/" + std::to_string(init.pid()) + "/ns/pid_for_children ";
    Child first = Child::start(shellWithPhus("/bin/bash", joining + "\"$@\""));
    startCars(first);
    Child copy = Child::start(shellWithPhus("/bin/bash", joining + second + "\"$@\""));
    startCars(copy);
    copy.waitForOutput(kNotInAnyLog, 1500ms);
    stopCheckAndEnd({&first, &copy});
    EXPECT_EQ(countOf(first.output(), kRemark), 0U) << first.output();
    EXPECT_EQ(countOf(copy.output(), kRemark), 1U) << copy.output();
  }
}

// A copy killed in a container leaves its file, which no later namespace
// would ever start afresh; the next copy to open the name removes it.
TEST_F(ContainersTest, AFileLeftByACopyKilledInItsNamespaceIsRemovedByTheNext) {
  prepare(kInOwnPidNamespace);
  if (IsSkipped()) {
    return;
  }
  {
    Child killed =
        Child::start(shellWithPhus("/bin/bash", "exec " + kInOwnPidNamespace + "\"$@\""));
    startCars(killed);
    killed.kill(SIGKILL);  // unshare, whose --kill-child takes phus with it
    killed.finish(kEndBound);
  }
  const std::set<std::string> left = testsupport::listDirectory(mutexDirectory());
  ASSERT_EQ(left.size(), 1U) << "the killed copy's file";
  Child next = Child::start(shellWithPhus("/bin/bash", "exec " + kInOwnPidNamespace + "\"$@\""));
  startCars(next);
  const std::set<std::string> now = testsupport::listDirectory(mutexDirectory());
  EXPECT_EQ(now.count(*left.begin()), 0U) << *left.begin() << " is still there";
  EXPECT_EQ(now.size(), 1U) << "only the running copy's file";
  stopCheckAndEnd({&next});
  EXPECT_EQ(countOf(next.output(), kRemark), 0U) << next.output();
}

// A user in a user namespace of their own is root there. Their copies must
// meet their own copies outside it, and must never take root's place: that
// would lock the real root out until somebody removed it. Every copy is
// driven by its prompts and all end together, so that a loaded machine only
// makes each wait longer for what it waits for.
TEST_F(ContainersTest, AUserNamespaceKeepsItsUsersPlaceAndLeavesRootsAlone) {
  prepare(kNobodyAsRootInside);
  if (IsSkipped()) {
    return;
  }
  const std::string nobodysPlace = "/dev/shm/qel-mutex-65534";
  const std::string rootsPlace = "/dev/shm/qel-mutex-0";

  Child inside = Child::start(shellWithPhus("/bin/bash", "exec " + kNobodyAsRootInside + "\"$@\""));
  startCars(inside);
  EXPECT_TRUE(exists(nobodysPlace + "/" + platform::mutexFileName(kMutexName)));
  EXPECT_FALSE(exists(rootsPlace));

  Child outside = Child::start(shellWithPhus("/bin/bash", "exec " + kAsNobody + "\"$@\""));
  startCars(outside);
  Child root = Child::start(shellWithPhus("/bin/bash", "exec \"$@\""));
  startCars(root);

  stopCheckAndEnd({&inside, &outside, &root});
  EXPECT_EQ(countOf(inside.output(), kRemark), 0U) << inside.output();
  EXPECT_EQ(countOf(outside.output(), kRemark), 1U) << outside.output();
  EXPECT_EQ(countOf(root.output(), kRemark), 0U) << root.output();
}

// Two user namespaces down the kernel shows only the map to the level above,
// which names the first level's root: taking that name made root's place
// nobody's and locked root out. The copy meets nobody then and says why;
// root's copy runs as ever afterwards.
TEST_F(ContainersTest, ACopyTwoUserNamespacesDownNeverTakesRootsPlace) {
  prepare(kNobodyTwoLevelsDown);
  if (IsSkipped()) {
    return;
  }
  const std::string rootsPlace = "/dev/shm/qel-mutex-0";
  {
    CopyWithErrors deep("exec " + kNobodyTwoLevelsDown + "\"$@\"");
    startCars(deep.child());
    EXPECT_FALSE(exists(rootsPlace));
    stopCheckAndEnd({&deep.child()});
    EXPECT_EQ(countOf(deep.child().output(), kRemark), 0U) << deep.child().output();
    EXPECT_EQ(countOf(deep.errors(), kCannotTellUser), 1U) << deep.errors();
  }
  EXPECT_EQ(testsupport::listDirectory("/dev/shm"), std::set<std::string>{});
  const Ended root = runToEnd("exec \"$@\"");
  EXPECT_EQ(root.status, 0) << root.output << root.errors;
  EXPECT_EQ(root.errors, "");
  EXPECT_EQ(checkLog(root.output), "");
}

// Where the user already has a place, a copy two levels down finds it by its
// owner, which the kernel shows as the copy's own id only when it is: it
// meets the user's copies.
TEST_F(ContainersTest, ACopyTwoUserNamespacesDownMeetsItsUsersCopies) {
  prepare(kNobodyTwoLevelsDown);
  if (IsSkipped()) {
    return;
  }
  Child outside = Child::start(shellWithPhus("/bin/bash", "exec " + kAsNobody + "\"$@\""));
  startCars(outside);
  CopyWithErrors deep("exec " + kNobodyTwoLevelsDown + "\"$@\"");
  startCars(deep.child());
  stopCheckAndEnd({&outside, &deep.child()});
  EXPECT_EQ(countOf(outside.output(), kRemark), 0U) << outside.output();
  EXPECT_EQ(countOf(deep.child().output(), kRemark), 1U) << deep.child().output();
  EXPECT_EQ(deep.errors(), "");
  EXPECT_FALSE(exists("/dev/shm/qel-mutex-0"));
}

}  // namespace
}  // namespace battery
