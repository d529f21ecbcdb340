// Runs a test body in a child process with namespaces of its own, so that the
// segments or interfaces it makes never meet those of other runs on this machine,
// and vanish with the child.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace own_namespace {

const int kCannotUnshare = 77;

} // namespace own_namespace

// flags as for unshare(2). Without the privilege for them, a user namespace of the
// child's own supplies it where the machine allows that; else the test is skipped.
template <typename Body>
void InOwnNamespaces(int flags, Body body)
{
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (unshare(flags) != 0 && unshare(flags | CLONE_NEWUSER) != 0)
            _exit(own_namespace::kCannotUnshare);
        body();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == own_namespace::kCannotUnshare)
        GTEST_SKIP() << "no namespaces of its own for this test here (unshare " << flags << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks in the child failed (see above)";
}
