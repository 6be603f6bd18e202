#include "core/DmxOutput.h"

#include "core/OlaLink.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace lighting
{
namespace
{
double secondsNow()
{
    return steadySeconds(); // the clock the controller stamps its levels with
}
} // namespace

juce::String DmxOutput::Status::describe() const
{
    switch (state)
    {
        case State::off:
            return "DMX output is off";
        case State::connecting:
            return juce::String (juce::CharPointer_UTF8 ("Connecting to OLA\xe2\x80\xa6"));
        case State::notRunning:
            return juce::String (juce::CharPointer_UTF8 ("OLA is not running \xe2\x80\x94 start it with: olad"));
        case State::sending:
            return "Sending to OLA universe " + juce::String (universe);
        case State::failed:
            return "Sending failed: " + reason;
    }
    return {};
}

//==============================================================================
DmxOutput::DmxOutput (LightingController& c, int rpcPort) : juce::Thread ("DMX output"), controller (c), port (rpcPort)
{
    // A cue's frame must leave when its sound does: the sender runs at the
    // lowest real-time priority, ahead of every ordinary thread (the screen, the
    // disk) and behind the audio. Where the system allows no real-time threads
    // it runs as an ordinary one.
    juce::Thread::RealtimeOptions belowTheAudio;
    belowTheAudio.priority = 0;
    if (! startRealtimeThread (belowTheAudio))
        startThread();
}

DmxOutput::~DmxOutput()
{
    signalThreadShouldExit();
    controller.getSenderWake().raise();
    // The loop never blocks on the daemon, so it ends within one pass.
    stopThread (10000);
}

int DmxOutput::rpcPortFromEnvironment()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("RAV_OLA_PORT", {}).trim();
    const auto number = text.getIntValue();
    return text.containsOnly ("0123456789") && juce::isPositiveAndBelow (number, 65536) && number > 0
               ? number
               : OlaLink::defaultRpcPort;
}

DmxOutput::Status DmxOutput::getStatus() const
{
    const juce::SpinLock::ScopedLockType sl (statusLock);
    return status;
}

void DmxOutput::setStatus (State state, int universe, const juce::String& reason)
{
    const juce::SpinLock::ScopedLockType sl (statusLock);
    status = { state, universe, reason };
}

DmxOutput::CueFrame DmxOutput::getLastCueFrame() const
{
    const juce::SpinLock::ScopedLockType sl (statusLock);
    return lastCueFrame;
}

//==============================================================================
void DmxOutput::run()
{
    constexpr double frameInterval = 1.0 / maxFramesPerSecond;

    OlaLink link (port);
    DmxLevels levels {}, current {}, sent {};
    bool haveSent = false;
    int sentUniverse = -1;
    double lastFrameTime = 0.0, nextConnectTime = 0.0;
    controller.readOutput (current);

    while (! threadShouldExit())
    {
        const auto now = secondsNow();
        const auto settings = controller.getOutputSettings();
        double wakeAt = now + keepAliveSeconds;

        if (! settings.enabled)
        {
            // Switched off leaves the universe dark too. olad drops what a closing
            // connection still carries, so the link stays until the dark frame is
            // answered (or briefly, if olad does not answer).
            if (link.isConnected() && haveSent)
            {
                link.send (sentUniverse, DmxLevels {});
                haveSent = false;
            }
            link.poll();
            if (link.isConnected() && (link.getUnanswered() == 0 || now - link.getOldestUnansweredTime() > 0.5))
                link.disconnect();

            nextConnectTime = 0.0;
            setStatus (State::off, settings.universe);
            wakeAt = now + (link.isConnected() ? 0.005 : 1.0); // switching it on wakes the thread at once
        }
        else if (! link.isConnected() && now < nextConnectTime)
        {
            wakeAt = nextConnectTime;
        }
        else
        {
            if (! link.isConnected())
            {
                nextConnectTime = now + retrySeconds;
                if (link.connect())
                {
                    haveSent = false;
                    if (getStatus().state != State::failed) // a failure stays shown until olad answers
                        setStatus (State::connecting, settings.universe);
                }
                else
                {
                    setStatus (State::notRunning, settings.universe);
                }
            }

            if (link.isConnected() && haveSent && settings.universe != sentUniverse)
            {
                // OLA's outputs hold a universe's last frame for good: a universe the
                // show no longer drives is left dark, not frozen on its last look.
                link.send (sentUniverse, DmxLevels {});
                haveSent = false;
            }

            if (link.isConnected())
            {
                // The newest levels due by now; a cue's first levels go out at once,
                // a fade's steps wait for their frame slot.
                const auto due = controller.takeDueOutput (now, levels);
                if (due.taken)
                    current = levels;

                auto pending = ! haveSent || settings.universe != sentUniverse || current != sent;
                const bool slotFree = now - lastFrameTime >= frameInterval;
                if ((pending && (slotFree || (due.taken && due.cue))) || now - lastFrameTime >= keepAliveSeconds)
                {
                    link.send (settings.universe, current);
                    const auto sentTime = secondsNow();
                    ++framesSent;
                    sent = current;
                    sentUniverse = settings.universe;
                    haveSent = true;
                    lastFrameTime = now;
                    pending = false;
                    if (due.taken && due.cue)
                    {
                        const juce::SpinLock::ScopedLockType sl (statusLock);
                        lastCueFrame = { due.dueTime, sentTime };
                    }
                }

                sendDueTimecode (link);
                link.poll();

                if (! link.isConnected())
                {
                    setStatus (State::notRunning, settings.universe); // olad closed the connection
                }
                else if (link.getUnanswered() > 0 && now - link.getOldestUnansweredTime() > answerTimeoutSeconds)
                {
                    link.disconnect();
                    nextConnectTime = now + retrySeconds;
                    setStatus (State::failed, settings.universe, "OLA does not answer");
                }
                else if (link.hasAnswer())
                {
                    if (link.getLastError().empty())
                        setStatus (State::sending, settings.universe);
                    else
                        setStatus (State::failed, settings.universe, juce::String (link.getLastError()));
                }

                if (! link.isConnected())
                    wakeAt = nextConnectTime;
                else if (pending)
                    wakeAt = std::min (lastFrameTime + frameInterval, due.nextTime); // the change waits for its slot
                else
                    wakeAt = std::min (lastFrameTime + keepAliveSeconds, due.nextTime);
                if (link.isConnected())
                    wakeAt = std::min (wakeAt, controller.nextTimecodeDue());
            }
            else
            {
                wakeAt = now + retrySeconds;
            }
        }

        // Labels that could not be sent are let go of once due, so that a link
        // that comes back resumes with the current time, not a backlog.
        if (! link.isConnected())
            sendDueTimecode (link);
        waitUntil (wakeAt);
    }
}

void DmxOutput::sendDueTimecode (OlaLink& link)
{
    TimecodeFrame frame;
    while (controller.takeDueTimecode (secondsNow(), frame))
    {
        if (! link.isConnected())
        {
            ++timecodesMissed;
            continue;
        }
        link.sendTimecode (frame);
        ++timecodesSent;
        const auto lateness = secondsNow() - frame.dueTime;
        if (lateness > worstTimecodeLateness.load())
            worstTimecodeLateness.store (lateness);
    }
}

void DmxOutput::waitUntil (double until)
{
    // The control side and the host's audio thread (new levels) both raise the
    // controller's sender wake-up. It waits in whole milliseconds, so the last
    // stretch is slept to the moment instead.
    for (;;)
    {
        const auto remaining = until - secondsNow();
        if (remaining <= 0.0 || threadShouldExit() || controller.takeNewLevels())
            return;

        if (remaining <= finalSleepSeconds)
        {
            std::this_thread::sleep_for (std::chrono::duration<double> (remaining));
            return;
        }

        const auto waitMs = juce::jmax (1, (int) ((remaining - finalSleepSeconds) * 1000.0));
        if (controller.getSenderWake().wait (waitMs))
            return;
    }
}

} // namespace lighting
