#pragma once

#include "audio/CueSchedule.h"
#include "audio/Limiter.h"
#include "audio/TrackTransport.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct VovirApiTable;
namespace lighting
{
class BlockClock;
}

/** Codes a player stores in lastEvent before each change broadcast. Listeners
    read lastEvent when their (coalesced) callback runs. */
struct PlayerEvent
{
    enum Code : int
    {
        none = 0,
        started = 1,         ///< play() started the transport
        stopped = 2,         ///< a stop (immediate, or at the end of a fade-out) completed
        reachedEnd = 3,      ///< the track stopped at its end while not looping
        positionChanged = 4, ///< the position was set from outside or rewound for a loop
        tick = 5,            ///< every timer tick while playing
        looping = 6,         ///< looping was toggled
        slowTick = 7,        ///< every second timer tick while playing, right after tick
        looped = 8           ///< the track restarted at its start because looping is on
    };
};

/** The read-ahead thread of one player: fills the streaming rings of its tracks.

    Each pass asks every track for its next piece; a track says how soon it wants
    to be asked again (TimeSliceClient::useTimeSlice: 0 at once, a few
    milliseconds while it plays). When none has anything to do (every track stands
    still with a full ring, TrackTransport::untilWoken) the thread sleeps without a
    time limit until a track wakes it through getWake(): play, a new position, a
    rebase or a restart, from the message thread or the audio thread. */
class VovirCtrlTimeSlice final : public juce::Thread, private juce::Thread::Listener
{
public:
    VovirCtrlTimeSlice();
    ~VovirCtrlTimeSlice() override;

    /** Adds a client (a track given getWake()) and wakes the thread for it. */
    void addTimeSliceClient (juce::TimeSliceClient* client);
    /** Removes a client; returns once the thread no longer calls it. */
    void removeTimeSliceClient (juce::TimeSliceClient* client);

    ReadAheadWake& getWake() noexcept { return wake; }

    /** Passes over the clients so far. */
    uint64_t getNumPasses() const noexcept { return passes.load(); }
    /** True while the thread sleeps without a time limit (nothing to do until woken). */
    bool isSleepingUntilWoken() const noexcept { return sleepingUntilWoken.load(); }

    void run() override;

private:
    void exitSignalSent() override { wake.raise(); }

    ReadAheadWake wake;
    std::mutex lock;
    std::condition_variable callEnded;
    std::vector<juce::TimeSliceClient*> clients;  // guarded by lock
    juce::TimeSliceClient* beingCalled = nullptr; // guarded by lock
    std::atomic<uint64_t> passes { 0 };
    std::atomic<bool> sleepingUntilWoken { false };

    JUCE_DECLARE_NON_COPYABLE (VovirCtrlTimeSlice)
};

/** The program's audio device manager (the main window's), or null while there is
    no main window. The players ask it whether an output device is open. */
extern juce::AudioDeviceManager* playerDeviceManager;

/** Plays one preloaded track at a time, through a fade, a volume and a limiter.

    Threads. The audio thread runs processBlock(); everything else runs on the
    message thread, except the read-ahead thread that streams the tracks.
    processBlock() never locks, allocates, opens files or waits:
    - The track it plays is handed over through the atomic `audioTransport`.
      Every processBlock() call makes `callbackCounter` odd on entry and even on
      exit. A transport that the message thread takes out of use goes to a
      retired list with the counter value seen right after the handover, and is
      deleted (on the message thread) only once that value was even or the
      counter has moved on, i.e. once no callback can still hold the old pointer.
    - The limiter belongs to the audio thread: the message thread asks for a reset
      through `limiterResetPending`, taken at the start of the next block.
    - Fade, volume, loop and length fields are atomics. Events found on the audio
      thread (loop restart, end of the track) raise flags that the 66 ms timer
      turns into change broadcasts on the message thread.
*/
class FilePlayerProcessor final : public juce::AudioProcessor,
                                  public juce::ChangeBroadcaster,
                                  public juce::Timer,
                                  public juce::ChangeListener
{
public:
    FilePlayerProcessor();
    ~FilePlayerProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "FilePlayer"; }
    const juce::String getInputChannelName (int) const override { return "In"; }
    const juce::String getOutputChannelName (int) const override { return "Out"; }
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool silenceInProducesSilenceOut() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    //==============================================================================
    void preloadAudioFiles (std::vector<juce::String> paths, std::vector<double> trimStarts,
                            std::vector<double> trimEnds);
    void preloadAudioFile (juce::String path, double trimStart, double trimEnd);
    void unloadSources();
    void loadFile (juce::String path, double trimStart, double trimEnd, bool loop);
    void play (double fadeInSeconds);
    void setTrimTimes (double trimStart, double trimEnd);

    /** True when an audio output device is open; otherwise tells the user. */
    static bool isOutputDeviceValid();
    /** The same test without telling anyone. */
    static bool hasOutputDevice();
    /** What the user is told when there is no output device: how to get one here. */
    static const char* const noDeviceText;
    /** While the device that was open is lost (see AudioDeviceWatch): the box that
        says so, shown instead of the one above when something tries to play. */
    static std::function<void()> tellDeviceLost;

    /** The key of a preloaded track: path, start trim and end trim. */
    static juce::String sourceKey (const juce::String& path, double trimStart, double trimEnd);

    //==============================================================================
    // Message thread helpers used by the transport operations and other views.
    bool hasTransport() const noexcept { return currentTransport != nullptr; }
    bool isPlaying() const noexcept { return currentTransport != nullptr && currentTransport->isPlaying(); }
    /** Position in seconds of the current track (0 without one). */
    double getCurrentPosition() const noexcept;
    TrackTransport* getCurrentTransport() const noexcept { return currentTransport; }
    juce::AudioFormatReaderSource* getCurrentReaderSource() const noexcept { return currentReaderSource; }
    int getNumPreloaded() const noexcept { return (int) transports.size(); }
    TrackTransport* getTransport (const juce::String& key) const;

    /** Stops now: no fade, event stopped. */
    void stopNow();
    /** Starts a fade-out over the given time; the timer completes the stop. */
    void startFadeOut (double fadeOutSeconds);
    /** Moves the current track (clamped to 0 .. songLength), event positionChanged. */
    void seekTo (double seconds);
    void toggleLooping();

    /** Arms the track that follows the current one without a gap: when the backing
        player's track ends (not looping), both players go on with their queued
        track from the frame right after its last one, in the same audio block,
        and the timer then broadcasts reachedEnd with that track already current
        and playing. The click player takes the frame from the backing player's
        end on the host's sample clock, which the graph gives every node of one
        callback alike (it runs the backing player first). An empty path queues
        silence. A stop, pause or seek keeps it (it waits for the end); loading
        or unloading a track drops it, and a track that ends while fading out
        ends as usual.

        cues: the queued track's own schedule (backing player), compiled on the
        message thread from the lightshow that will play over it, and cuesSource,
        what it was compiled from. From the join sample on, the blocks take the
        new track's cues from it, in the block of the join, until a schedule is
        published for the track (see publishCueSchedule). */
    void queueFollowOn (const juce::String& path, double trimStart, double trimEnd, bool loop,
                        std::unique_ptr<const CueSchedule> cues = {}, const juce::String& cuesSource = {});
    /** Drops a queued track, and the schedule queued with it. */
    void cancelFollowOn();
    bool hasFollowOn() const noexcept { return (followOn.generation.load() & 1u) != 0; }
    /** True from the moment the queued track became current (the audio thread
        went on with it at the end of the last one) until the next loadFile():
        the track plays, but whoever showed the last one has not loaded it yet.
        Also before the timer has made it current here: the last track, stopped
        by the audio thread, does not stand still at its end. */
    bool playsTrackNotYetLoaded() const noexcept
    {
        return followOnTaken.load() || (handedOverTo != nullptr && handedOverTo == currentTransport);
    }
    /** True while the current track is one the audio thread went on with at the
        end of the last one, until the next play() or load: it has been playing
        since then, and a rewind would play its first moments twice. */
    bool continuesFollowOn() const noexcept
    {
        return playsTrackNotYetLoaded() || (continuingTrack && currentTransport != nullptr);
    }

    /** Frees transports that the audio thread can no longer hold (also done by the timer). */
    void releaseRetired();
    int getNumRetired() const noexcept { return (int) retired.size(); }

    /** The 66 ms timer: its broadcasts while the track plays, and what the audio
        thread left for the message thread. It stops itself once nothing has moved
        for a second (no track plays, fades or waits to follow the backing track's
        end, nothing is left to free); play, a queued track, a trim change and an
        unload start it again. */
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** True when something plays, fades, waits to follow a playing track or waits
        to be freed: the timer must run. */
    bool anythingMoves() const noexcept;

    //==============================================================================
    // Cues on the audio clock. While the track plays, each block takes what the
    // published schedule fires inside it: presets and burst marks go straight to
    // the lighting controller's timed slots, at their samples, when it has them;
    // everything else (memo texts, MIDI chunks, and the presets of a controller
    // without timed slots) waits in a fixed-size queue for the message thread.
    // While the transport stands still the message thread handles the position
    // itself and tells the blocks where it left off (continueCuesFrom).

    /** Makes `schedule` the one the blocks take from (message thread). restart:
        a new lightshow, whose next block fires everything from the start of the
        track up to it. A schedule published while the track that followed the
        last one gaplessly is not loaded yet fires nothing until the next one
        (that track's own cues, queued with it, go on meanwhile). source: what the
        schedule was compiled from; the same as the cues that came with the
        current track replaces them where play is, without a restart, so that
        nothing fires twice and nothing is skipped. */
    void publishCueSchedule (std::unique_ptr<const CueSchedule> schedule, bool restart,
                             const juce::String& source = {});

    /** Carries out, in order, what the blocks queued, then frees the schedules
        no block and no queued firing can still refer to. Message thread. */
    void drainFiredCues (const std::function<void (const CueSchedule&, const CueSchedule::Taken&)>& carryOut);

    /** The same, with the moment each firing's sample is heard, on the clock of
        juce::Time::getMillisecondCounterHiRes: the start of its block as the
        block clock puts it, plus its offset in the block and the device's output
        latency (the moment the controller sends a timed cue's light for). */
    void drainFiredCues (
        const std::function<void (const CueSchedule&, const CueSchedule::Taken&, double heardAtMs)>& carryOut);

    /** Waits up to timeoutMs (a negative one: without a limit) until a block of
        any player queued firings since the last return, and says whether one did. For the one thread that wakes whoever
        drains the queue, so that it can do so at once rather than at its next
        tick. The blocks raise it without locking, allocating or waiting. */
    static bool waitForFiredCues (int timeoutMs);
    /** Ends that wait now, as a block that queued firings would (any thread). */
    static void wakeFiredCueWaiter() noexcept;

    /** Where the last block started, on the clock of
        juce::Time::getMillisecondCounterHiRes (the time it was processed, without
        the jitter of the audio thread's wake-ups: see lighting::BlockClock). */
    double getLastBlockStartMs() const noexcept { return lastBlockStartMs.load(); }

    /** While held (the playhead is being dragged) the blocks take nothing: play
        goes on from where they left off once released. */
    void holdCues (bool hold) noexcept { cuesHeld.store (hold); }

    /** Where the blocks handled play up to, once the transport stopped. */
    struct CueHandover
    {
        bool ready = false;  ///< no block runs at the moment: the values can be used
        bool played = false; ///< blocks took cues since the last hand-over
        double playTime = -1, windowEnd = -1;
    };
    CueHandover takeCueHandover();

    /** The message thread handled play up to this transport position (frames of
        the current track), as CuePlayback::Window::between() takes it: the next
        block that starts there goes on from it. */
    void continueCuesFrom (int64_t frame, double playTime, double windowEnd);

    /** Firings given up because the queue was full. */
    int getNumFiredCuesDropped() const noexcept { return firedDropped.load(); }

    //==============================================================================
    /** What the last block played, published by processBlock() for the nodes the
        graph runs after this player in the same callback (the timecode output). */
    struct BlockSnapshot
    {
        std::atomic<uint64_t> block { 0 };       ///< blocks processed so far, the last one included
        std::atomic<bool> playing { false };     ///< the track played in that block
        std::atomic<int64_t> firstFrame { 0 };   ///< the track's frame (at the file's rate) it began with
        std::atomic<int> playedFrames { 0 };     ///< frames played from firstFrame on
        std::atomic<int> wrappedFrames { 0 };    ///< frames played again from the track's start after a loop wrap
        std::atomic<double> fileRate { 0 };      ///< the track's sample rate
        std::atomic<int> soundDelay { 0 };       ///< frames by which this player's limiter delays its sound
        std::atomic<int> heardAfterFrames { 0 }; ///< soundDelay plus the device's output latency
        std::atomic<double> blockStartMs { 0 };  ///< as getLastBlockStartMs()
        std::atomic<uint32_t> tracksTaken { 0 }; ///< tracks the audio thread went on with at a track's end
        /** The frame of the block at which the queued track took over (-1: none
            did inside the block), and the frames it played from its start on. */
        std::atomic<int> handOverAt { -1 }, handOverFrames { 0 };
    };
    const BlockSnapshot& getBlockSnapshot() const noexcept { return snapshot; }

    //==============================================================================
    std::atomic<double> sampleRate { 44100.0 };
    int tickCounter = 0;
    int lastEvent = PlayerEvent::none;
    float outputLatency = 0.0f;
    /** The device's output latency in samples, which the blocks pass on to the
        lighting controller (it sends a timed cue's light when its sample is heard). */
    std::atomic<int> outputLatencySamples { 0 };
    std::atomic<float> fadeGain { 1.0f };
    std::atomic<float> volumeGain { 1.0f };
    std::atomic<double> fadeStep { 0.0 };
    std::atomic<bool> fadingOut { false }, fadingIn { false }, fadeOutDone { false };
    std::atomic<double> songLength { 0.0 };
    bool loopOnLoad = false;
    std::atomic<bool> looping { false };
    std::atomic<int> blockSize { 1024 };
    std::atomic<bool> playRequested { false };
    juce::String currentFile;

private:
    struct Retired
    {
        // Declared in this order so that the transport goes before the source it reads.
        std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
        std::unique_ptr<TrackTransport> transport;
        uint64_t counterSeen = 0;
    };

    /** The track queued to follow the current one. The message thread writes it
        while disarmed; the audio thread reads it once `armed` is set. */
    struct FollowOn
    {
        // Odd while armed. Both threads disarm with a compare-exchange, so the
        // audio thread takes the fields it read only if they still belong to
        // the generation it saw.
        std::atomic<uint32_t> generation { 0 };
        std::atomic<TrackTransport*> transport { nullptr };
        std::atomic<bool> loop { false };
        std::atomic<uint64_t> endsAtArming { 0 };
        std::atomic<FilePlayerProcessor*> leader { nullptr }; // whose track end starts it
        std::atomic<int> cues { -1 };                         // the carriedCues slot of its schedule, or −1
        // Message thread only.
        juce::AudioFormatReaderSource* readerSource = nullptr;
        juce::String path;
        double length = 0.0;
    };

    void broadcast (PlayerEvent::Code event);
    /** Audio thread: where this block starts on the host's sample clock (the
        device player's, passed on by the graph), or on the player's own count of
        frames where there is no host clock. */
    int64_t blockStartSample (int numFrames) noexcept;
    /** Audio thread, start of a block of a player that follows another's end: the
        frame of this block at which the leader's track ended, 0 when that was
        before this block, −1 while it has not ended. */
    int followOnFrame (int64_t blockStart, int numFrames) const noexcept;
    /** Audio thread: a track is queued, and the end of this player's own track starts it. */
    bool leadsFollowOn() const noexcept;
    /** Audio thread: makes the queued track the one the blocks play, from its
        first frame. False when it was withdrawn meanwhile. */
    bool takeFollowOn() noexcept;
    /** Audio thread: plays the track taken at `from` to the end of the block. */
    void renderFollowOn (juce::AudioBuffer<float>& buffer, int from, int numFrames) noexcept;
    /** Message thread: the audio thread went on with the queued track. */
    void completeFollowOn();
    void setCurrentTransport (TrackTransport* transport, juce::AudioFormatReaderSource* readerSource);
    void requestLimiterReset() noexcept { limiterResetPending.store (true); }
    void wakeTimer();
    void restartFromAudioThread (TrackTransport& transport, juce::AudioBuffer<float>& buffer, int from, int numFrames);
    void applyGain (juce::AudioBuffer<float>& buffer, int numFrames, float previousFade, float newFade,
                    float previousVolume, float newVolume) noexcept;

    VovirCtrlTimeSlice readAheadThread;
    std::map<juce::String, std::unique_ptr<TrackTransport>> transports;
    std::map<juce::String, std::unique_ptr<juce::AudioFormatReaderSource>> readerSources;
    TrackTransport* currentTransport = nullptr;
    juce::AudioFormatReaderSource* currentReaderSource = nullptr;
    std::unique_ptr<Limiter> limiter;

    std::atomic<TrackTransport*> audioTransport { nullptr };
    std::atomic<uint64_t> callbackCounter { 0 };
    std::vector<Retired> retired;
    std::atomic<bool> limiterResetPending { false };
    std::atomic<bool> loopRestarted { false };
    float lastVolume = 1.0f; // audio thread only
    int idleTicks = 0;       // timer ticks in a row with nothing moving

    /** A request from the message thread to the cursor, read by the audio
        thread as a whole (the serial is odd while it is written). */
    struct CueRequest
    {
        std::atomic<uint32_t> serial { 0 };
        std::atomic<bool> restart { false };
        std::atomic<TrackTransport*> transport { nullptr }; // a position belongs to this track
        std::atomic<int64_t> frame { 0 };
        std::atomic<double> playTime { -1 }, windowEnd { -1 };
    };

    struct FiredCue
    {
        const CueSchedule* schedule = nullptr;
        CueSchedule::Taken taken;
        double heardAtMs = 0; // when its sample is heard (getMillisecondCounterHiRes)
    };

    /** Audio thread: the cues of the block's played frames (and of the frames
        played again from the start after a loop wrap). soundDelay: the frames by
        which this player's own processing delays the block's sound. */
    void fireCues (TrackTransport& transport, int64_t firstFrame, int playedFrames, int wrappedFrames, int soundDelay,
                   int blockOffset = 0) noexcept;
    /** Message thread: whether the blocks take the current track's cues from the
        schedule queued with it (no schedule was published for it since). */
    bool playsCarriedCues() const noexcept;
    /** Message thread: the queued schedule goes too (its track was withdrawn). */
    void withdrawCarriedCues (int slot);
    void takeCueRequest (const CueSchedule& schedule, TrackTransport& transport) noexcept;
    void deliverCue (VovirApiTable* timedSlots, const CueSchedule& schedule, const CueSchedule::Taken& taken,
                     int offsetBase) noexcept;
    void writeCueRequest (bool restart, TrackTransport* transport, int64_t frame, double playTime, double windowEnd);

    static constexpr int firedCapacity = 1024;
    ScheduleSlot cueSlot;
    CueSchedule::Cursor cueCursor;  // audio thread
    uint32_t appliedCueRequest = 0; // audio thread
    CueRequest cueRequest;
    std::atomic<bool> cuesHeld { false };
    // Tracks the audio thread went on with by itself, and the count the published
    // schedule belongs to: blocks fire only while the two agree.
    std::atomic<uint32_t> tracksTaken { 0 }, cueTrack { 0 };
    std::atomic<uint64_t> cueBlocksTaken { 0 };
    std::atomic<double> cueHandledTime { -1 }, cueHandledEnd { -1 };
    uint64_t cueBlocksHanded = 0;                     // message thread
    uint64_t blocksBeforeDrain = 0;                   // message thread: the slot's count before the last drain
    std::unique_ptr<lighting::BlockClock> blockClock; // audio thread
    std::atomic<double> lastBlockStartMs { 0 };
    double blockStartMs = 0;      // audio thread: the block being processed
    double msPerSample = 0;       // audio thread: at the rate of that block
    int heardAfterFrames = 0;     // audio thread: device latency plus this player's own delay, for that block
    bool queuedThisBlock = false; // audio thread
    juce::AbstractFifo firedFifo { firedCapacity };
    std::array<FiredCue, (size_t) firedCapacity> firedCues;
    std::atomic<int> firedDropped { 0 };

    BlockSnapshot snapshot;
    void publishSnapshot (const TrackTransport* transport, int64_t firstFrame, int playedFrames,
                          int wrappedFrames) noexcept;
    void publishHandOver (int frame, int frames) noexcept;

    FollowOn followOn;
    std::atomic<bool> followOnTaken { false };
    // The schedules queued with follow-on tracks, in two slots: one for the track
    // queued now, the other for a track the audio thread went on with, whose
    // blocks may still take from it until a schedule is published for it.
    std::array<ScheduleSlot, 2> carriedCues;
    std::array<juce::String, 2> carriedSources;    // message thread
    std::array<uint64_t, 2> carriedBeforeDrain {}; // message thread, as blocksBeforeDrain
    int armedCues = -1, takenCues = -1;            // message thread: slots of the armed and the last taken
    std::atomic<int> playingCues { -1 };           // the slot the last track taken brought, or −1
    std::atomic<uint32_t> playingCuesTrack { 0 };  // the count of tracks taken it belongs to
    // The sample of the host's clock after the last frame of the track that last
    // ended here with a follow-on taken, and how many such ends there were.
    std::atomic<int64_t> lastEndSample { 0 };
    std::atomic<uint64_t> songEnds { 0 };
    int64_t ownClock = 0;                   // audio thread: the next block's start where the host gives no clock
    TrackTransport* handedOverTo = nullptr; // message thread: the track the audio thread went on with
    bool continuingTrack = false;           // message thread: loadFile kept that track playing

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilePlayerProcessor)
};

/** The backing-track and click-track players (graph nodes 4 and 5), null outside
    the life of the processing graph. */
extern FilePlayerProcessor* filePlayer;
extern FilePlayerProcessor* filePlayerB;

/** Operations on both players at once: filePlayer first, then filePlayerB. */
struct RaTracks
{
    static void stop (double fadeOutSeconds);
    static void setCurrentTime (double seconds);
    static void toggleLooping();
};
