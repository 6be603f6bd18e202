#pragma once

#include "audio/LtcEncoder.h"
#include "audio/MidiClock.h"
#include "audio/MidiTimecode.h"
#include "audio/TimecodeSettings.h"
#include "audio/TimedMidi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class FilePlayerProcessor;
namespace vovir
{
class AudioThreadTable;
}

/** The timecode and clock outputs of the backing track, a node of the processing
    graph that runs after the backing player in the same callback (the graph
    orders it so through an audio connection from the player, whose signal it
    ignores).

    Each block it reads what the player played in that block (the player's block
    snapshot) and
    - writes LTC for exactly those samples on its one output, delayed as the
      player's limiter delays the player's sound, so each LTC frame begins with
      the sample it labels as heard;
    - generates MIDI timecode (quarter frames while playing, a full frame after a
      locate, a stop or a song change) and MIDI clock (pulses at the song tempo of
      thePlayHead; Start from the song's top, Song Position Pointer and Continue
      after a locate, Stop on stop) into a lock-free queue, each message with the
      moment its sample is heard. A sender on the message thread takes them from
      the queue (drainMidi) and hands them to the MIDI outputs, timed.

    - hands the lighting controller each frame's label at the sample the frame
      begins (Art-Net timecode, which the controller sends through OLA when
      that sample is heard); the graph runs this node before the controller
      (its MIDI output, always empty, feeds the controller's), so the labels
      reach the controller before its block.

    Labels: in "song" counting song N of the show (1-based) starts at its start
    hour (the one stored for its place in the show, else N:00:00:00) at its
    trimmed start; in "show" counting the show's running time from the first
    song's start (00:00:00:00) labels the play position plus the song's start in
    the show. The offset setting moves either.

    Threads. The audio thread runs processBlock(); setSettings(), setSong() and
    setSongAfterHandOver() are for the message thread; they hand over through
    atomics. processBlock() never locks, allocates or waits. */
class TimecodeOutput final : public juce::AudioProcessor
{
public:
    TimecodeOutput();
    ~TimecodeOutput() override;

    //==============================================================================
    const juce::String getName() const override { return "Timecode"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return true; } // never any: see the class comment
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    //==============================================================================
    /** The player whose blocks it follows (the backing player). */
    void setSource (const FilePlayerProcessor* player) noexcept { source.store (player); }

    /** What is sent and how it is labelled; the next block relocates everything. */
    void setSettings (const TimecodeSettings& settings);
    TimecodeSettings getSettings() const;

    /** The song now current: its number in the show (from 1), where it starts
        in the show's running time, in seconds, and the start hour stored for it
        (none: its number's, see timecode::songStartHour). */
    void setSong (int number, double showStartSeconds, std::optional<int> startHour = std::nullopt) noexcept;
    /** The song the players go on with by themselves when the current one ends
        (a follow-on): the blocks take it at the moment the player does. */
    void setSongAfterHandOver (int number, double showStartSeconds,
                               std::optional<int> startHour = std::nullopt) noexcept;

    /** The label of the sample heard at the start of the last block, while the
        backing track plays (whichever outputs are chosen). */
    std::optional<Timecode> getHeardLabel() const noexcept;

    //==============================================================================
    /** Where a queued MIDI message goes. */
    enum class Destination
    {
        timecode,
        clock
    };

    /** One queued message: its bytes at `message.sampleOffset` samples after
        `blockHeardMs`, the moment the first sample of its block is heard (clock of
        juce::Time::getMillisecondCounterHiRes), at `sampleRate`. */
    struct QueuedMidi
    {
        Destination destination = Destination::timecode;
        TimedMidi message;
        double blockHeardMs = 0.0;
        double sampleRate = 48000.0;
    };

    /** Hands the queued messages over in order. Message thread. */
    void drainMidi (const std::function<void (const QueuedMidi&)>& take);

    /** Waits up to timeoutMs until a block queued messages since the last return;
        says whether one did. For the one thread that wakes the sender. */
    static bool waitForMidi (int timeoutMs);
    /** Ends that wait now (any thread). */
    static void wakeMidiWaiter() noexcept;

    /** Messages given up because the queue was full. */
    int getNumDropped() const noexcept { return dropped.load(); }

private:
    struct SongPlace
    {
        int number = 1;
        int hour = -1; // the stored start hour, -1 for none
        int64_t showStartMicros = 0;
    };
    static uint64_t pack (int number, double showStartSeconds, std::optional<int> startHour) noexcept;
    static SongPlace unpack (uint64_t packed) noexcept;

    void takeSettings() noexcept;
    /** Takes the song the player went on with, or the one the message thread set;
        true when the song changed. */
    bool takeSong (uint32_t tracksTaken) noexcept;
    /** Play (re)starts at sample `songSample` of the song, at `at` in the block. */
    void locate (int64_t songSample, int at) noexcept;
    /** Play stopped at `at` in the block (nothing when it was not playing). */
    void stop (int at) noexcept;
    /** The LTC and messages of `length` samples played from sample `songSample` of the song on, at `at`. */
    void run (int64_t songSample, int at, int length) noexcept;
    /** The sample the labels count: the song's own, or the show's running time. */
    int64_t timelineSample (int64_t songSample) const noexcept;
    int startHour() const noexcept;
    void queue (Destination destination, const TimedMidiList& list) noexcept;
    /** Hands the controller the label of every frame that begins in `length`
        samples from timeline sample `position` on, at `at` in the block. */
    void sendArtNetFrames (int64_t position, int at, int length) noexcept;
    void sendArtNetFrame (int64_t frame, int at) noexcept;
    void writeDelayed (float* out, int numSamples, int delay) noexcept;

    std::atomic<const FilePlayerProcessor*> source { nullptr };

    // Settings, handed over whole: the message thread writes them between two
    // changes of the serial (odd while it writes).
    std::atomic<uint32_t> settingsSerial { 0 };
    std::atomic<bool> ltcOn { false }, mtcOn { false }, clockOn { false }, countsShow { false }, artnetOn { false };
    std::atomic<int> rateIndex { 1 };
    std::atomic<int64_t> offsetFrames { 0 };
    std::atomic<float> levelDb { -18.0f };
    TimecodeSettings lastSettings; // message thread

    std::atomic<uint64_t> currentSong { pack (1, 0.0, std::nullopt) },
        songAfterHandOver { pack (1, 0.0, std::nullopt) };
    std::atomic<uint32_t> songSerial { 0 };

    // Audio thread.
    uint32_t settingsSeen = ~0u, songSeen = ~0u, tracksSeen = 0;
    uint64_t lastBlock = 0;
    bool tracksKnown = false;
    bool sendLtc = false, sendMtc = false, sendClock = false, showCounts = false, sendArtNet = false;
    const vovir::AudioThreadTable* lightLink = nullptr; // the controller's table, held for this block
    TimecodeRate rate = TimecodeRate::fps25;
    int64_t offset = 0;
    SongPlace song;
    bool playing = false;
    int64_t nextSongSample = 0; // where play goes on if nothing jumps
    double outputRate = 48000.0;
    double bpm = 120.0;
    LtcEncoder ltc;
    MidiTimecode mtc;
    MidiClock clock;
    TimedMidiList mtcList, clockList, scratch;
    std::vector<float> ltcBlock, delayLine;
    size_t delayWrite = 0;
    double blockHeardMs = 0.0;
    std::atomic<int32_t> heardLabel { -1 }; // hours, minutes, seconds, frames in its four bytes

    static constexpr int queueCapacity = 4096;
    juce::AbstractFifo fifo { queueCapacity };
    std::array<QueuedMidi, (size_t) queueCapacity> queued;
    std::atomic<int> dropped { 0 };
    bool queuedThisBlock = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimecodeOutput)
};

/** The timecode output of the processing graph, null outside its life. */
extern TimecodeOutput* timecodeOutput;
