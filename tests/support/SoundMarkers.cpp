/*
 * Builds marked test songs, listens through a JACK client for the moment each marker leaves the
 * audio device, and pairs those moments with the DMX frames that OLA returned. writeMarkedSong
 * writes the song. SoundMarkerProbe::listenTo joins JACK and connects the probe's input to
 * whatever feeds a playback port. From then on the real-time process() appends onset times on
 * JACK's clock to a fixed array, which onsets() converts to steady_clock. pairLightsWithSounds
 * matches the n-th light change with the n-th onset, and Pairing::spread() summarises the
 * differences.
 */
#include "support/SoundMarkers.h"
#include "support/TestAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <jack/jack.h>

#include <algorithm>
#include <cmath>

namespace soundmarkers
{
namespace
{
// A marker starts where a sample reaches half its level after at least this much
// quiet: longer than the marker, far shorter than the time between two cues.
constexpr float onsetLevel = markerLevel / 2;
constexpr std::int64_t quietBefore = 2400;

// Microseconds since steady_clock's origin, as a double so that readClocks can average two
// readings and onsets() can interpolate between pairs.
double steadyMicros (Clock::time_point t)
{
    return std::chrono::duration<double, std::micro> (t.time_since_epoch()).count();
}

// The class stores its JACK handles as void*; this function and asPort cast them back for the JACK
// calls.
jack_client_t* asClient (void* c)
{
    return static_cast<jack_client_t*> (c);
}

jack_port_t* asPort (void* p)
{
    return static_cast<jack_port_t*> (p);
}
} // namespace

bool writeMarkedSong (const juce::File& file, const std::vector<int64_t>& markerFrames, int64_t lengthFrames,
                      double sampleRate, int channels)
{
    juce::AudioBuffer<float> buffer (channels, (int) lengthFrames);
    buffer.clear();
    // Each marker is cut off at lengthFrames: one starting 10 frames before the end gets only 10
    // loud frames, and one at or past the end gets none.
    for (auto start : markerFrames)
        for (int c = 0; c < channels; ++c)
            for (auto i = start; i < std::min (start + markerLength, lengthFrames); ++i)
                buffer.setSample (c, (int) i, markerLevel);
    return writeWav (file, buffer, sampleRate, 16);
}

//==============================================================================
SoundMarkerProbe::SoundMarkerProbe() : times (new std::uint64_t[capacity]), quiet (quietBefore)
{
}

SoundMarkerProbe::~SoundMarkerProbe()
{
    // Deactivating first stops the process callback before the client it uses is closed.
    if (client != nullptr)
    {
        jack_deactivate (asClient (client));
        jack_client_close (asClient (client));
    }
}

juce::String SoundMarkerProbe::listenTo (const juce::String& playbackPort)
{
    // The client is opened, given its port and activated only on the first call; later calls reuse
    // it and only make another connection.
    if (client == nullptr)
    {
        jack_status_t status {};
        // JackNoStartServer makes the call fail at once when no server runs, instead of starting
        // one.
        client = jack_client_open ("rav-sound-probe", JackNoStartServer, &status);
        if (client == nullptr)
            return "the sound probe could not join the JACK server (status " + juce::String ((int) status) + ")";
        input = jack_port_register (asClient (client), "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (input == nullptr)
            return "the sound probe could not register its input";
        // Kept so that process() can turn the latency in frames into microseconds.
        rate = (double) jack_get_sample_rate (asClient (client));
        // JACK needs the callback set before activation; it receives this probe as its argument.
        jack_set_process_callback (asClient (client), &SoundMarkerProbe::processCallback, this);
        if (jack_activate (asClient (client)) != 0)
            return "the sound probe could not be activated";
    }

    auto* playback = jack_port_by_name (asClient (client), playbackPort.toRawUTF8());
    if (playback == nullptr)
        return "JACK has no port " + playbackPort;

    // Only the first port feeding playbackPort is followed. The list is allocated by JACK and
    // freed with jack_free, and an empty list counts as nothing playing.
    auto** sources = jack_port_get_all_connections (asClient (client), playback);
    if (sources == nullptr || sources[0] == nullptr)
    {
        jack_free (sources);
        return "nothing plays into " + playbackPort;
    }
    const juce::String source (sources[0]);
    jack_free (sources);
    // EEXIST means the two ports are already connected, as on a repeated call, and is accepted.
    if (const auto error = jack_connect (asClient (client), source.toRawUTF8(), jack_port_name (asPort (input)));
        error != 0 && error != EEXIST)
        return "the sound probe could not connect to " + source;

    jack_latency_range_t range {};
    // The range is in frames; its maximum is taken as the time from a frame's cycle to its leaving
    // the device.
    jack_port_get_latency_range (playback, JackPlaybackLatency, &range);
    latency = (int) range.max;
    // Anchors the JACK-to-steady conversion in onsets(); each call to listenTo sets it afresh.
    firstPair = readClocks();
    return {};
}

int SoundMarkerProbe::processCallback (std::uint32_t numFrames, void* self)
{
    return static_cast<SoundMarkerProbe*> (self)->process (numFrames);
}

int SoundMarkerProbe::process (std::uint32_t numFrames)
{
    const auto* samples = static_cast<const float*> (jack_port_get_buffer (asPort (input), numFrames));
    // This is the frame time of the cycle's first frame, so sample i sits at frame cycleStart + i.
    const auto cycleStart = jack_last_frame_time (asClient (client));
    // Example: 1024 frames of latency at 48000 Hz rounds to 21333 microseconds.
    const auto latencyMicros = (std::uint64_t) std::llround (latency.load() * 1.0e6 / rate.load());
    for (std::uint32_t i = 0; i < numFrames; ++i)
    {
        // quiet counts samples below half the marker level and starts at quietBefore, so the first
        // loud sample ever seen is an onset. Any loud sample resets it, so the rest of a marker's
        // samples add nothing.
        if (std::abs (samples[i]) < onsetLevel)
        {
            ++quiet;
            continue;
        }
        const auto n = count.load (std::memory_order_relaxed);
        // Past capacity, onsets are dropped, but quiet is still reset.
        if (quiet >= quietBefore && n < capacity)
        {
            // The entry is written before count is published with release, so a reader that
            // acquires count sees every entry below it complete.
            times[n] = jack_frames_to_time (asClient (client), cycleStart + i) + latencyMicros;
            count.store (n + 1, std::memory_order_release);
        }
        quiet = 0;
    }
    return 0;
}

SoundMarkerProbe::ClockPair SoundMarkerProbe::readClocks() const
{
    // The narrowest of a few readings of JACK's clock between two of steady_clock.
    ClockPair best;
    // 1e9 microseconds is far wider than one reading, so the first attempt sets best.
    double narrowest = 1.0e9;
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const auto before = Clock::now();
        const auto jack = (double) jack_get_time();
        const auto after = Clock::now();
        const auto width = steadyMicros (after) - steadyMicros (before);
        if (width < narrowest)
        {
            narrowest = width;
            // The JACK reading is paired with the midpoint of the steady readings around it; the
            // narrowest bracket leaves the least doubt about when it was taken.
            best = { (steadyMicros (before) + steadyMicros (after)) / 2, jack };
        }
    }
    return best;
}

std::vector<Clock::time_point> SoundMarkerProbe::onsets()
{
    std::vector<Clock::time_point> result;
    // Without a client nothing was recorded and firstPair was never set.
    if (client == nullptr)
        return result;

    const auto latest = readClocks();
    const auto span = latest.jackMicros - firstPair.jackMicros;
    // Steady microseconds per JACK microsecond between the first and the latest pair, measured
    // only after more than a second of JACK time; before that, both clocks are taken to run at one
    // rate. Example: 10000000 JACK against 10000100 steady microseconds gives 1.00001.
    const auto slope = span > 1.0e6 ? (latest.steadyMicros - firstPair.steadyMicros) / span : 1.0;
    // Pairs with the callback's release store, so times[0] to times[n - 1] are complete.
    const auto n = count.load (std::memory_order_acquire);
    for (size_t i = 0; i < n; ++i)
    {
        // Each JACK time is moved along the line through firstPair: an onset 2 s after it on
        // JACK's clock lands 2 s times slope after firstPair.steadyMicros.
        const auto micros = firstPair.steadyMicros + ((double) times[i] - firstPair.jackMicros) * slope;
        result.push_back (Clock::time_point (
            std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double, std::micro> (micros))));
    }
    return result;
}

//==============================================================================
juce::String Spread::describe() const
{
    // The plus sign is added only for a non-negative median, because juce::String already prints
    // the minus of a negative one.
    return "median " + juce::String (medianAbs, 2) + " ms, p95 " + juce::String (p95Abs, 2) + " ms, max "
           + juce::String (maxAbs, 2) + " ms (signed median " + (median >= 0 ? "+" : "") + juce::String (median, 2)
           + " ms, light late when positive), " + juce::String (cues) + " cues";
}

Spread Pairing::spread() const
{
    Spread s;
    s.cues = (int) lightMinusSoundMs.size();
    if (lightMinusSoundMs.empty())
        return s;

    // signedMs keeps the direction for the signed median; absMs holds the magnitudes for the
    // median, p95 and max.
    auto signedMs = lightMinusSoundMs;
    std::sort (signedMs.begin(), signedMs.end());
    std::vector<double> absMs;
    for (auto d : lightMinusSoundMs)
        absMs.push_back (std::abs (d));
    std::sort (absMs.begin(), absMs.end());

    // Nearest rank: the smallest value with at least p of the values at or below it.
    const auto rank = [] (const std::vector<double>& sorted, double p)
    { return sorted[(size_t) std::max (0.0, std::ceil (p * (double) sorted.size()) - 1)]; };
    // Example with 200 cues: p95 takes index ceil(190) - 1 = 189, the 190th smallest. With one
    // cue, every rank is index 0.
    s.medianAbs = rank (absMs, 0.5);
    s.p95Abs = rank (absMs, 0.95);
    s.maxAbs = absMs.back();
    s.median = rank (signedMs, 0.5);
    return s;
}

Pairing pairLightsWithSounds (const std::vector<OlaProbe::Frame>& frames,
                              const std::vector<lighting::DmxLevels>& cueLevels,
                              const std::vector<Clock::time_point>& sounds)
{
    Pairing pairing;
    const auto cueName = [] (size_t cue) { return "cue " + juce::String ((int) cue + 1); };

    // The moments the lights changed to one of the cues' looks, in order.
    std::vector<Clock::time_point> lights;
    const lighting::DmxLevels* shown = nullptr;
    for (auto& frame : frames)
    {
        // Frames whose levels match no cue are skipped, and so are repeats of the look last
        // counted.
        auto look = std::find (cueLevels.begin(), cueLevels.end(), frame.levels);
        if (look == cueLevels.end() || (shown != nullptr && *shown == frame.levels))
            continue;
        // The number of changes so far is the index of the cue this change must belong to.
        const auto cue = lights.size();
        if (cue >= cueLevels.size())
        {
            pairing.error = "the lights changed more often than there are cues";
            return pairing;
        }
        // A change to the look of a cue other than the expected one means the expected cue's frame
        // never arrived. Two successive cues with equal levels make only one change, and the size
        // check below then names the second of them.
        if (frame.levels != cueLevels[cue])
        {
            pairing.error = cueName (cue) + "'s light never reached OLA (the next change showed another cue's look)";
            return pairing;
        }
        // Points at the first cue in cueLevels with these levels; only its value is compared.
        shown = &*look;
        lights.push_back (frame.arrived);
    }
    if (lights.size() < cueLevels.size())
    {
        pairing.error = cueName (lights.size()) + "'s light never reached OLA";
        return pairing;
    }
    // There must be exactly one sound onset per cue, neither fewer nor more.
    if (sounds.size() < cueLevels.size())
    {
        pairing.error = cueName (sounds.size()) + "'s sound never left the audio device";
        return pairing;
    }
    if (sounds.size() > cueLevels.size())
    {
        pairing.error = juce::String ((int) sounds.size()) + " sound markers left the device for "
                        + juce::String ((int) cueLevels.size()) + " cues";
        return pairing;
    }

    for (size_t i = 0; i < cueLevels.size(); ++i)
        pairing.lightMinusSoundMs.push_back (std::chrono::duration<double, std::milli> (lights[i] - sounds[i]).count());
    return pairing;
}
} // namespace soundmarkers
