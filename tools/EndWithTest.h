#pragma once
// For the stand-ins that can run until they are ended (a loader that hangs, a
// dial-up connection that stays up): when the environment names the test process
// they serve (TW_TEST_PID), they end as soon as that process is gone. The program
// under test starts them, attached or not, so the kernel's parent-death signal
// cannot reach them; a test that dies still leaves none of them running.
#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

inline void endWithTest()
{
    bool ok = false;
    const int test = qEnvironmentVariableIntValue("TW_TEST_PID", &ok);
    if (!ok || test <= 0)
        return;
    std::thread([test] {
        while (::kill(pid_t(test), 0) == 0 || errno != ESRCH)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::_exit(3);
    }).detach();
}
