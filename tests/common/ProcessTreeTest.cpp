/*
 * Checks that the process tree of this program holds the children started by its main thread and
 * by another thread, and that its memory figure is above zero. Two sleeping processes serve as the
 * children and are killed at the end.
 */
#include "common/ProcessTree.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Starts `sleep 30` and answers its pid; 0 when it could not be started.
pid_t StartSleeper()
{
    char program[] = "sleep";
    char seconds[] = "30";
    char *argv[] = {program, seconds, nullptr};
    pid_t pid = 0;
    return posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) == 0 ? pid : 0;
}

bool Contains(const std::vector<qint64> &tree, pid_t pid)
{
    return std::find(tree.begin(), tree.end(), qint64(pid)) != tree.end();
}

TEST(ProcessTree, HoldsChildrenStartedByAnyThread)
{
    const pid_t fromMain = StartSleeper();
    pid_t fromWorker = 0;
    // The thread has ended before the tree is read, while its child sleeps on; the child must
    // still count as one of this process.
    std::thread([&] { fromWorker = StartSleeper(); }).join();
    ASSERT_GT(fromMain, 0);
    ASSERT_GT(fromWorker, 0);

    const std::vector<qint64> tree = ProcessTree(getpid());
    // The process asked about comes first, ahead of its children.
    EXPECT_EQ(tree.front(), getpid());
    EXPECT_TRUE(Contains(tree, fromMain));
    EXPECT_TRUE(Contains(tree, fromWorker)) << "a child started by another thread is missing";
    EXPECT_GT(ProcessTreePssKiB(getpid()), 0);

    // Waiting after the kill reaps the children, so no zombies stay behind in this process's tree.
    for (pid_t pid : {fromMain, fromWorker}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

} // namespace
