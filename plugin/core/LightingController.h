#pragma once

#include "core/LightFader.h"
#include "core/PresetIndex.h"
#include "core/ShowLibrary.h"
#include "core/TimedCueQueue.h"

#include <atomic>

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
    that the control side rebuilds whenever the shows change. */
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

    /** True once (then false) after a block changed the levels with a timed cue.
        The host's audio thread must not signal the frame sender's event, so the
        sender polls this instead. */
    bool takeTimedCueOutput() noexcept { return timedCueOutput.exchange (false); }

    //==============================================================================
    // Audio side (one thread)

    /** Processes one block: applies the newest cue from the control side at its
        first sample and each queued timed cue at its own sample (offsets are kept
        inside the block and never go back), moving the fade on from one to the
        next, so a fade starts exactly where its cue lands. */
    void processBlock (int numSamples, double sampleRate) noexcept;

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

    /** How many cues have reached the output so far. */
    int getNumCuesApplied() const noexcept { return cuesApplied.load(); }

    /** The DMX output settings of the loaded show. */
    DmxOutputSettings getOutputSettings() const noexcept;

    /** The frame sender's wake-up, signalled when a cue is published or the output
        settings change (null clears it; cleared under the lock, so no signal can
        reach an event after it is gone). */
    void setOutputWakeUp (juce::WaitableEvent* event);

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
    void run (int numSamples, double secondsPerSample) noexcept;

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
    int timedBurstDepth = 0; // the timed burst: the host's audio thread only
    bool timedBurstHasCue = false;
    Cue timedBurstCue;
    std::array<std::atomic<std::uint8_t>, (size_t) numChannels> output {};
    std::atomic<std::uint32_t> outputSerial { 0 }; // odd while the audio side writes the levels
    std::atomic<int> cuesApplied { 0 };
    std::atomic<bool> timedCueOutput { false };

    std::atomic<bool> outputEnabled { true };
    std::atomic<int> outputUniverse { 1 };
    juce::WaitableEvent* outputWakeUp = nullptr; // guarded by lock

    std::atomic<float> tempo { 120.0f };
    std::atomic<void (*)()> hostNext { nullptr }, hostPrev { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LightingController)
};

} // namespace lighting
