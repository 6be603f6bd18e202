/*
 * Runs the program in the background under /bin/sh and tracks it through three files named after
 * the run: its output, its process id and its exit status. The constructor writes the script that
 * fills them. waitForOutput and waitForEnd reread the files every 50 ms until the text appears,
 * the status is written or the time is up. kill signals the program through the pid file, not the
 * shell. The destructor kills a program still running, then waits for the shell.
 */
#pragma once

#include "app/SpawnedProcess.h"

#include <juce_core/juce_core.h>

#include <csignal>

/** The real program run by a shell that writes its output to a file, so that
    reading it never blocks and the status is never lost; its boxes are answered
    on the console (first button). */
class ProgramRun final
{
public:
    ProgramRun (const juce::File& folder, const juce::String& name, const juce::String& arguments)
        : out (folder.getChildFile (name + ".out")), status (folder.getChildFile (name + ".status")),
          pid (folder.getChildFile (name + ".pid"))
    {
        /* Files left by an earlier run with the same name are removed, so hasEnded and output
           never read stale contents. */
        for (auto& f : { out, status, pid })
            f.deleteFile();
        /* Single-quotes a value for the shell, with each quote inside becoming '\'' (it's becomes
           'it'\''s'). */
        auto quoted = [] (const juce::String& s) { return "'" + s.replace ("'", "'\\''") + "'"; };
        /* The arguments stay unquoted so the shell splits them into words. $! is the program's
           pid, and wait $! yields its exit status. */
        auto script = "RAV_DIALOGS=console " + quoted (RAV_APP_PATH) + " " + arguments + " > "
                      + quoted (out.getFullPathName()) + " 2>&1 & echo $! > " + quoted (pid.getFullPathName())
                      + "; wait $!; echo $? > " + quoted (status.getFullPathName());
        started = shell.start (juce::StringArray { "/bin/sh", "-c", script }, 0);
    }

    ~ProgramRun()
    {
        if (! hasEnded())
            kill (SIGKILL);
        shell.waitForProcessToFinish (10000);
    }

    bool waitForOutput (const juce::String& text, int timeoutMs) const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! output().contains (text) && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (50);
        return output().contains (text);
    }

    bool waitForEnd (int timeoutMs) const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! hasEnded() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (50);
        return hasEnded();
    }

    void kill (int signal) const
    {
        /* A missing or empty pid file gives 0. The check keeps ::kill (0, ...) from signalling the
           whole process group. */
        auto programPid = pid.loadFileAsString().trim().getIntValue();
        if (programPid > 0)
            ::kill (programPid, signal);
    }

    /* The status file can exist but be empty while echo is still writing it, so only non-empty
       contents count as ended. */
    bool hasEnded() const { return status.existsAsFile() && status.loadFileAsString().trim().isNotEmpty(); }
    int exitStatus() const { return status.loadFileAsString().trim().getIntValue(); }
    juce::String output() const { return out.loadFileAsString(); }

    bool started = false;

private:
    juce::File out, status, pid;
    SpawnedProcess shell;
};
