#pragma once

#include "core/LightingController.h"

namespace lighting
{
class OlaLink;

/** Sends the controller's output universe to OLA's daemon from a thread of its own.

    The audio thread only publishes levels, each with the moment it is due
    (LightingController::takeDueOutput); this thread takes them as whole frames
    without ever blocking it, and never takes the controller's lock, so neither
    the audio nor the host's calls can wait for the daemon. It sleeps until the
    next change is due and sends it then: the first levels of a cue at their very
    moment, the steps of a fade at most maxFramesPerSecond; and at least every
    keepAliveSeconds when nothing changes. When the daemon is missing or goes away
    the thread tries again every retrySeconds and resumes by itself. */
class DmxOutput final : private juce::Thread
{
public:
    static constexpr double maxFramesPerSecond = 44.0; // the DMX line's own limit
    static constexpr double keepAliveSeconds = 0.5;
    static constexpr double retrySeconds = 2.0;
    static constexpr double answerTimeoutSeconds = 3.0;
    /** The last stretch before a frame's moment that the sender sleeps to the
        moment instead of waiting for a wake-up in whole milliseconds. */
    static constexpr double finalSleepSeconds = 0.002;

    enum class State
    {
        off,
        connecting,
        notRunning,
        sending,
        failed
    };

    struct Status
    {
        State state = State::connecting;
        int universe = 1;
        juce::String reason; // OLA's words when sending failed

        /** The link state in plain words, for the editor. */
        juce::String describe() const;
    };

    DmxOutput (LightingController& controller, int rpcPort);
    ~DmxOutput() override;

    /** The daemon's RPC port: $RAV_OLA_PORT when it holds a port number, else OLA's default. */
    static int rpcPortFromEnvironment();

    Status getStatus() const;

    /** Frames handed to the daemon so far. */
    std::uint64_t getFramesSent() const noexcept { return framesSent.load(); }

    /** The last frame that started a cue: when it was due and when it was handed
        to the daemon (seconds of the steady clock), for measurements. */
    struct CueFrame
    {
        double dueTime = 0.0, sentTime = 0.0;
    };
    CueFrame getLastCueFrame() const;

    /** Timecode labels handed to the daemon so far, those due while there was no
        connection to hand them to, and the latest any was handed over after its
        moment (seconds), for measurements. */
    std::uint64_t getTimecodesSent() const noexcept { return timecodesSent.load(); }
    std::uint64_t getTimecodesMissed() const noexcept { return timecodesMissed.load(); }
    double getWorstTimecodeLateness() const noexcept { return worstTimecodeLateness.load(); }

private:
    void run() override;
    /** Waits until the moment `until` (steady clock seconds), or until the control
        side wakes it or a block writes new levels, whichever comes first. The last
        two milliseconds are slept to the moment, not in whole milliseconds. */
    void waitUntil (double until);
    void setStatus (State state, int universe, const juce::String& reason = {});
    /** Sends (or, without a connection, lets go of) the timecode labels due by now. */
    void sendDueTimecode (OlaLink& link);

    LightingController& controller;
    const int port;

    mutable juce::SpinLock statusLock;
    Status status;
    CueFrame lastCueFrame;
    std::atomic<std::uint64_t> framesSent { 0 };
    std::atomic<std::uint64_t> timecodesSent { 0 }, timecodesMissed { 0 };
    std::atomic<double> worstTimecodeLateness { 0.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DmxOutput)
};

} // namespace lighting
