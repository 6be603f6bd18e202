#pragma once

#include "core/BlockClock.h"
#include "core/DelayedLevels.h"
#include "core/LightFader.h"
#include "core/PresetIndex.h"
#include "core/ShowLibrary.h"
#include "core/TimedCueQueue.h"
#include "core/TimecodeQueue.h"

#include <atomic>
#include <chrono>
#include <semaphore>

namespace lighting
{

/** The lighting controller without its plug-in wrapper: the stored shows, cue
    recall with fades, the burst pair, the footswitch link to the host and the
    live DMX output.

    Threads: the control side (the host's function-table calls, the editor, the
    plug-in's timer) may run on different threads and is guarded by one lock. The
    audio side (process) never locks or allocates: cues reach it through a
    lock-free handoff, and it publishes the output levels as atomics. Timed cues
    come from the host's audio thread, ahead of the block they start in, through
    a lock-free queue; their presets are looked up in an index of the loaded show
    that the control side rebuilds whenever the shows change.

    Timing of the DMX output: a block is computed ahead of the moment it is heard
    (by the audio device's output latency, which the host reports). Once a timed
    cue has started, every change of the levels is stamped with the moment its
    sample is heard plus the show's light latency, and the frame sender sends it
    then (DelayedLevels). A cue from the control side (a recall by hand or by a
    remote) has no sample that is heard: it, and the changes that follow it, go
    out as soon as they are computed, until the next timed cue. */
/** Wakes the frame sender from any thread, the host's audio thread included: an
    atomic flag and, only when it was not raised yet, one semaphore release (an
    atomic add and, only while the sender sleeps, one futex wake), so a block
    never locks, allocates or waits, and the sender sleeps until it is woken or
    its own next moment comes instead of looking for new levels every few
    milliseconds. */
class SenderWake final
{
public:
    void raise() noexcept
    {
        if (! raised.exchange (true))
            signal.release();
    }

    /** Waits until raised (true) or until timeoutMs have passed (false). */
    bool wait (int timeoutMs)
    {
        if (! signal.try_acquire_for (std::chrono::milliseconds (juce::jmax (0, timeoutMs))))
            return false;
        raised.store (false);
        return true;
    }

private:
    std::counting_semaphore<> signal { 0 };
    std::atomic<bool> raised { false };
};

class LightingController final
{
public:
    /** Loads the shows from storeFile, or seeds it with the starter library when
        it is missing or unreadable. */
    explicit LightingController (juce::File storeFile);
    ~LightingController();

    //==============================================================================
    // Control side

    /** Runs f (ShowLibrary&) under the state lock and returns its result. Call
        markChanged() inside f after editing. */
    template <typename Function>
    auto withLibrary (Function&& f)
    {
        const juce::ScopedLock sl (lock);
        const LibraryFollower follower { *this }; // f may edit the shows, load another or change its output
        return f (shows);
    }

    /** Records that the shows were edited: they are saved by the next saveIfNeeded(). */
    void markChanged() noexcept;

    /** Grows with every change to the shows or the loaded show (for views to refresh). */
    std::uint32_t getChangeCount() const noexcept { return changeCount.load(); }

    bool loadShow (const juce::String& name);

    /** Recalls a preset of the loaded show with this fade; false when it does not
        exist. Inside a burst only the last recall is applied, at its end. */
    bool triggerPreset (const juce::String& bankName, const juce::String& presetName, float fadeSeconds);
    void beginCueBurst();
    void endCueBurst();

    void setTempo (float bpm) noexcept { tempo.store (bpm); }
    float getTempo() const noexcept { return tempo.load(); }

    /** The host's footswitch functions (null clears them). Safe from any thread. */
    void setHostCallbacks (const HostApiTable* host) noexcept;
    void footswitchNext() const noexcept;
    void footswitchPrev() const noexcept;

    /** Writes the shows to the store file when they changed since the last save. */
    bool saveIfNeeded();
    juce::File getStoreFile() const { return storeFile; }

    /** The whole library for the host's saved state. */
    std::unique_ptr<juce::XmlElement> createStateXml();
    bool restoreStateXml (const juce::XmlElement& xml);

    //==============================================================================
    // Timed cues (the host's audio thread, one at a time, before the block they
    // start in is processed; never locking or allocating)

    /** Queues a recall of a preset of the loaded show that starts its fade at
        this sample of the next block processed; false when the preset does not
        exist. Inside a timed burst only the last recall counts, applied where the
        burst ends. */
    bool triggerPresetAt (const char* bankName, const char* presetName, float fadeSeconds, int sampleOffset) noexcept;

    /** The timed burst pair. Nothing happens at the beginning's offset: the
        burst's last recall starts at the end's offset. */
    void beginCueBurstAt (int sampleOffset) noexcept;
    void endCueBurstAt (int sampleOffset) noexcept;

    /** Timed cues given up because the queue was full when newer ones came. */
    int getNumTimedCuesDropped() const noexcept { return timedCues.getNumDropped(); }

    /** Queues one frame's timecode label, beginning at this sample of the next
        block processed: the frame sender sends it (Art-Net timecode through OLA)
        when that sample is heard, plus the light latency, as it sends a timed
        cue's light. Out-of-range numbers are brought into range. False when the
        queue was full (the label is dropped, never reordered). */
    bool sendTimecodeAt (int hours, int minutes, int seconds, int frames, int type, int sampleOffset) noexcept;

    /** Timecode labels dropped because a queue was full. */
    int getNumTimecodesDropped() const noexcept { return timecodeIn.getNumDropped() + timecodeOut.getNumDropped(); }

    /** The audio device's output latency, in samples at the rate of the blocks
        (the host's timed slot; any thread). */
    void setOutputLatency (int samples) noexcept { outputLatencySamples.store (juce::jmax (0, samples)); }
    int getOutputLatency() const noexcept { return outputLatencySamples.load(); }

    //==============================================================================
    // Audio side (one thread)

    /** Processes one block: applies the newest cue from the control side at its
        first sample and each queued timed cue at its own sample (offsets are kept
        inside the block and never go back), moving the fade on from one to the
        next, so a fade starts exactly where its cue lands. */
    void processBlock (int numSamples, double sampleRate) noexcept;

    /** The same, with the moment the block is processed (seconds of the steady
        clock, see steadySeconds) given instead of read from the clock. */
    void processBlock (int numSamples, double sampleRate, double processedAt) noexcept;

    /** Applies the newest cue, if any, and moves the fade on by this much time
        (timed cues waiting start at its beginning). */
    void process (double seconds) noexcept;

    //==============================================================================
    // Any thread

    std::uint8_t getOutputLevel (int channel) const noexcept;
    int getOutputLevels (std::uint8_t* dest, int maxChannels) const noexcept;

    /** Copies the whole universe as one consistent frame (never half of one block's
        update and half of the next) and returns the output's serial number, which
        grows every time the audio side changes the levels. Never blocks the audio side. */
    std::uint32_t readOutput (DmxLevels& dest) const noexcept;

    /** The output's serial number alone: it moves whenever the levels change. */
    std::uint32_t getOutputSerial() const noexcept { return outputSerial.load (std::memory_order_acquire); }

    /** Frame sender only: the newest change of the levels due at `now` (steady
        clock seconds) and not taken before, and when the next one is due. */
    DelayedLevels::Due takeDueOutput (double now, DmxLevels& dest) noexcept { return delayed.take (now, dest); }

    /** Frame sender only: takes the oldest timecode label due at `now` (false when
        none is), in the order they came. */
    bool takeDueTimecode (double now, TimecodeFrame& dest) noexcept;

    /** Frame sender only: when the oldest waiting timecode label is due
        (DelayedLevels::never when none waits). */
    double nextTimecodeDue() const noexcept;

    /** True once (then false) after a block wrote levels or timecode for the
        frame sender (which the block also wakes through getSenderWake()). */
    bool takeNewLevels() noexcept { return newLevels.exchange (false); }

    /** How many cues have reached the output so far. */
    int getNumCuesApplied() const noexcept { return cuesApplied.load(); }

    /** The DMX output settings of the loaded show. */
    DmxOutputSettings getOutputSettings() const noexcept;

    /** The frame sender's wake-up, raised when a cue is published, the output
        settings change or a block writes new levels. */
    SenderWake& getSenderWake() noexcept { return senderWake; }

private:
    /** At the end of a locked scope, copies the loaded show's output settings
        into the atomics (so the frame sender reads them without taking the lock)
        and rebuilds the timed cues' preset index when the shows changed. */
    struct LibraryFollower
    {
        LightingController& owner;
        ~LibraryFollower() { owner.followLibrary(); }
    };

    void publishCue (const Cue& cue);
    void followLibrary();
    void run (int numSamples, double secondsPerSample, double blockStart, double audibleDelay) noexcept;
    DmxLevels faderLevels() const noexcept;

    juce::CriticalSection lock;
    juce::CriticalSection saveLock; // one writer of the store file at a time
    ShowLibrary shows;
    const juce::File storeFile;
    std::uint32_t savedChangeCount = 0;
    std::atomic<std::uint32_t> changeCount { 0 };

    int burstDepth = 0;
    bool burstHasCue = false;
    Cue burstCue;

    CueHandoff handoff;
    LightFader fader; // audio side only

    PresetIndexHandoff presetIndex;
    std::uint32_t indexedRevision = 0, indexedChangeCount = 0; // guarded by lock, like hasIndex
    bool hasIndex = false;
    TimedCueQueue timedCues;
    TimecodeQueue<64> timecodeIn;   // the host's audio thread to the block processing
    TimecodeQueue<512> timecodeOut; // stamped with their moment, to the frame sender
    int timedBurstDepth = 0;        // the timed burst: the host's audio thread only
    bool timedBurstHasCue = false;
    Cue timedBurstCue;
    std::array<std::atomic<std::uint8_t>, (size_t) numChannels> output {};
    std::atomic<std::uint32_t> outputSerial { 0 }; // odd while the audio side writes the levels
    std::atomic<int> cuesApplied { 0 };
    std::atomic<bool> newLevels { false };

    DelayedLevels delayed;
    BlockClock blockClock;     // audio side only
    bool followsAudio = false; // audio side only: the last cue was a timed one
    std::atomic<int> outputLatencySamples { 0 };
    std::atomic<int> outputLightLatencyMs { 0 };

    std::atomic<bool> outputEnabled { true };
    std::atomic<int> outputUniverse { 1 };
    SenderWake senderWake;

    std::atomic<float> tempo { 120.0f };
    std::atomic<void (*)()> hostNext { nullptr }, hostPrev { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LightingController)
};

} // namespace lighting
