/*
 * Runs a child program with posix_spawnp and reads its standard output, its standard error or both
 * through one pipe. start fills pid and readHandle. reap collects the exit status once, and after
 * that ended stays true until release. isRunning, getExitCode and kill each reap without blocking
 * first, so a child that has exited is noticed by whichever of them is called next. release runs
 * in the destructor and at the start of every start: it kills a child not yet reaped and closes
 * the pipe, so one object runs one child at a time.
 */
#include "app/SpawnedProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// The parent's environment, handed unchanged to the child.
extern char** environ;

SpawnedProcess::~SpawnedProcess()
{
    release();
}

void SpawnedProcess::release()
{
    // A child not yet reaped is killed here, and kill waits for it, so release never leaves an
    // unreaped child behind.
    if (pid != 0 && ! ended)
        kill();
    if (readHandle >= 0)
        close (readHandle);
    pid = 0;
    readHandle = -1;
    ended = false;
    leadsGroup = false;
    exitCode = 0;
}

bool SpawnedProcess::start (const juce::StringArray& arguments, int streamFlags)
{
    // An empty list names no program to run.
    if (arguments.isEmpty())
        return false;
    release();

    // Everything the child needs is made here, before it exists.
    std::vector<std::string> storage;
    // Empty arguments are dropped, so the argv the child sees can be shorter than the list given.
    for (auto& argument : arguments)
        if (argument.isNotEmpty())
            storage.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    int pipeHandles[2] = { -1, -1 };
    // O_CLOEXEC keeps both ends out of the child. The only pipe descriptors the child holds are
    // the copies dup2 places on its standard streams, because dup2 clears close-on-exec on the
    // copy.
    if (pipe2 (pipeHandles, O_CLOEXEC) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Each stream either joins the pipe's write end or goes to /dev/null. With both flags set,
    // stdout and stderr share one pipe and their bytes interleave.
    auto route = [&actions, &pipeHandles] (bool wanted, int stream)
    {
        if (wanted)
            posix_spawn_file_actions_adddup2 (&actions, pipeHandles[1], stream);
        else
            posix_spawn_file_actions_addopen (&actions, stream, "/dev/null", O_WRONLY, 0);
    };
    route ((streamFlags & wantStdOut) != 0, STDOUT_FILENO);
    route ((streamFlags & wantStdErr) != 0, STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    const bool ownGroup = (streamFlags & inOwnProcessGroup) != 0;
    if (ownGroup)
    {
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 with POSIX_SPAWN_SETPGROUP makes the child lead a new group whose id equals its
        // pid. kill later uses this by sending to -pid.
        posix_spawnattr_setpgroup (&attributes, 0);
    }

    pid_t child = 0;
    const int error = posix_spawnp (&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    // The parent drops its write end at once, so reads reach end of file when the child and
    // everything sharing its streams have exited.
    close (pipeHandles[1]);

    if (error != 0)
    {
        close (pipeHandles[0]);
        return false;
    }

    pid = child;
    readHandle = pipeHandles[0];
    ended = false;
    leadsGroup = ownGroup;
    exitCode = 0;
    return true;
}

bool SpawnedProcess::reap (bool wait)
{
    // If nothing was started, or one reap has already succeeded, the stored state is returned and
    // waitpid is not called again.
    if (pid == 0 || ended)
        return ended;

    int status = 0;
    pid_t result;
    // The wait is retried when a signal interrupts it.
    do
        result = waitpid (pid, &status, wait ? 0 : WNOHANG);
    while (result < 0 && errno == EINTR);

    // With WNOHANG, a result of 0 means the child is still running.
    if (result == 0)
        return false;

    // A waitpid error other than EINTR also marks the child ended, and exitCode stays 0.
    ended = true;
    // A normal exit gives the value passed to exit. Death by a signal gives the signal number, for
    // example 9 after kill's SIGKILL.
    if (result == pid)
        exitCode = WIFEXITED (status)     ? (juce::uint32) WEXITSTATUS (status)
                   : WIFSIGNALED (status) ? (juce::uint32) WTERMSIG (status)
                                          : 0;
    return true;
}

bool SpawnedProcess::isRunning()
{
    return pid != 0 && ! reap (false);
}

int SpawnedProcess::readProcessOutput (void* destBuffer, int numBytesToRead)
{
    if (readHandle < 0 || numBytesToRead <= 0)
        return 0;

    // A zero-timeout poll keeps this call from ever blocking: it returns 0 when no bytes are
    // waiting.
    pollfd ready { readHandle, POLLIN, 0 };
    // POLLHUP lets the read run once the writers are gone, and that read then returns 0.
    if (poll (&ready, 1, 0) <= 0 || (ready.revents & (POLLIN | POLLHUP)) == 0)
        return 0;

    const auto n = read (readHandle, destBuffer, (size_t) numBytesToRead);
    // End of file and read errors both come back as 0, the same result as no data.
    return n > 0 ? (int) n : 0;
}

juce::String SpawnedProcess::readAllProcessOutput()
{
    juce::MemoryOutputStream output;
    if (readHandle < 0)
        return {};

    char buffer[4096];
    // This loop blocks until end of file, that is, until every copy of the pipe's write end has
    // been closed.
    for (;;)
    {
        const auto n = read (readHandle, buffer, sizeof (buffer));
        if (n > 0)
            output.write (buffer, (size_t) n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    return output.toUTF8();
}

bool SpawnedProcess::waitForProcessToFinish (int timeoutMs)
{
    // A negative timeout waits without limit; in that case the deadline is never checked.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    while (isRunning())
    {
        if (timeoutMs >= 0 && juce::Time::getMillisecondCounter() >= deadline)
            return false;
        // The loop polls every 2 ms and does not block in waitpid.
        juce::Thread::sleep (2);
    }
    return true;
}

juce::uint32 SpawnedProcess::getExitCode()
{
    reap (false);
    return exitCode;
}

bool SpawnedProcess::kill()
{
    // If the child was already reaped, this returns true; if nothing was ever started, it returns
    // false.
    if (pid == 0 || reap (false))
        return pid != 0;
    // A group leader is killed together with its whole group by negating the pid.
    if (::kill (leadsGroup ? -pid : pid, SIGKILL) != 0)
        return false;
    // This reap blocks, so on return the child is gone and exitCode holds the signal number.
    reap (true);
    return true;
}
