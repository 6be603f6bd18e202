#pragma once

#include "support/OlaTestDaemon.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

/** Light against sound: a song whose audio holds a marker (a short loud burst in
    silence) at each cue's sample, a JACK client that notes when each marker
    leaves the audio device, and the pairing of those moments with the DMX frames
    that came back from OLA, all on std::chrono::steady_clock. */
namespace soundmarkers
{
using Clock = std::chrono::steady_clock;

/** The marker: this many frames at markerLevel, on every channel. */
inline constexpr int markerLength = 48;
inline constexpr float markerLevel = 0.5f;

/** Writes a 16-bit WAV of silence with a marker starting at each of the given
    frames; false when it could not. */
bool writeMarkedSong (const juce::File& file, const std::vector<int64_t>& markerFrames, int64_t lengthFrames,
                      double sampleRate, int channels = 2);

/** A client of the current JACK server (JACK_DEFAULT_SERVER) with one input,
    fed by whatever feeds a playback port of the device. In its process callback
    it finds each marker's first frame (a sample at least half the marker's level
    after a stretch of quiet) and notes when that frame leaves the device: the
    frame's time on JACK's clock plus the playback port's latency.

    JACK's clock here (jack_get_time) reads CLOCK_MONOTONIC_RAW, while
    steady_clock reads CLOCK_MONOTONIC: the two run apart by the NTP rate
    correction and have different origins. The probe pairs readings of both when
    it starts listening and again whenever the onsets are read, and converts
    along the line through the first and the latest pair. */
class SoundMarkerProbe final
{
public:
    SoundMarkerProbe();
    ~SoundMarkerProbe();

    /** Connects the input to the port that feeds playbackPort (e.g. the
        program's output connected to "system:playback_1"); an empty string on
        success, else the reason. */
    juce::String listenTo (const juce::String& playbackPort);

    /** The playback port's latency in frames, as read by listenTo(). */
    int getPlaybackLatency() const noexcept { return latency.load(); }
    size_t numOnsets() const noexcept { return count.load (std::memory_order_acquire); }

    /** When each marker so far left the device, in order. Message thread. */
    std::vector<Clock::time_point> onsets();

private:
    struct ClockPair
    {
        double steadyMicros = 0, jackMicros = 0;
    };

    static int processCallback (std::uint32_t numFrames, void* self);
    int process (std::uint32_t numFrames);
    ClockPair readClocks() const;

    static constexpr size_t capacity = 8192;
    void* client = nullptr; // jack_client_t
    void* input = nullptr;  // jack_port_t
    std::atomic<int> latency { 0 };
    std::atomic<double> rate { 48000.0 };
    std::unique_ptr<std::uint64_t[]> times; // JACK microseconds, written by the process callback
    std::atomic<size_t> count { 0 };
    std::int64_t quiet = 0; // process callback only
    ClockPair firstPair;

    JUCE_DECLARE_NON_COPYABLE (SoundMarkerProbe)
};

/** |light − sound| and light − sound over all cues, in milliseconds. */
struct Spread
{
    int cues = 0;
    double medianAbs = 0, p95Abs = 0, maxAbs = 0, median = 0;

    /** "median 1.2 ms, p95 3.4 ms, max 5.6 ms (signed median +1.0 ms, light late when positive), 200 cues" */
    juce::String describe() const;
};

/** Pairs each cue (its levels, in order) with the first frame that carried them
    and with the n-th sound onset. Every change of the lights to one of the cues'
    looks must be the next cue's, and there must be exactly one onset per cue;
    otherwise `error` says which cue's light or sound never arrived. */
struct Pairing
{
    std::vector<double> lightMinusSoundMs;
    juce::String error;

    Spread spread() const;
};

Pairing pairLightsWithSounds (const std::vector<OlaProbe::Frame>& frames,
                              const std::vector<lighting::DmxLevels>& cueLevels,
                              const std::vector<Clock::time_point>& sounds);
} // namespace soundmarkers
