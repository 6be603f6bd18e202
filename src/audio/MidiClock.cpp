/*
 * Turns the song's sample positions into MIDI beat clock messages added to a TimedMidiList. play()
 * anchors the tempo at sample 0, sends Start, or a Song Position Pointer and Continue, and picks
 * the first pulse owed. process() adds each pulse whose due sample falls in the block. tempo,
 * anchorSample and anchorPulse fix every pulse's exact instant, and nextPulse names the next one
 * to send. expectedSample lets process() notice a jump and call play() again.
 */
#include "audio/MidiClock.h"

#include "audio/Timecode.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint8_t clockPulse = 0xf8, startMessage = 0xfa, continueMessage = 0xfb, stopMessage = 0xfc;
} // namespace

double MidiClock::clampBpm (double bpm) noexcept
{
    if (! std::isfinite (bpm))
        return 120.0;
    return std::clamp (bpm, minBpm, maxBpm);
}

void MidiClock::prepare (double newSampleRate) noexcept
{
    sampleRate = timecode::clampSampleRate (newSampleRate);
    playing = false;
}

std::array<uint8_t, 3> MidiClock::songPositionMessage (int64_t sixteenths) noexcept
{
    const auto v = (int) std::clamp<int64_t> (sixteenths, 0, 16383);
    return { 0xf2, (uint8_t) (v & 0x7f), (uint8_t) ((v >> 7) & 0x7f) };
}

long double MidiClock::dueSample (int64_t pulse) const noexcept
{
    // At 48 kHz and 120 bpm a pulse lasts 48000 × 60 / (120 × 24) = 1000 samples, so pulse 6 is
    // due at sample 6000 from an anchor at 0.
    const auto samplesPerPulse = (long double) sampleRate * 60.0L / ((long double) tempo * pulsesPerQuarter);
    return (long double) anchorSample + ((long double) pulse - anchorPulse) * samplesPerPulse;
}

int64_t MidiClock::sampleOfPulse (int64_t pulse) const noexcept
{
    return (int64_t) std::ceil (dueSample (pulse));
}

void MidiClock::play (int64_t samplePosition, double bpm, TimedMidiList& out, int sampleOffset) noexcept
{
    stop (out, sampleOffset);
    samplePosition = std::max<int64_t> (0, samplePosition);
    tempo = clampBpm (bpm);
    anchorSample = 0;
    anchorPulse = 0;

    if (samplePosition == 0)
    {
        out.add (sampleOffset, { startMessage });
        nextPulse = 0;
    }
    else
    {
        // The pulses so far at this tempo, then the sixteenth at or after them.
        const auto pulses =
            (long double) samplePosition * (long double) tempo * pulsesPerQuarter / ((long double) sampleRate * 60.0L);
        auto sixteenth = (int64_t) std::ceil (pulses / pulsesPerSixteenth);
        // Example at 1000 samples a pulse: position 10000 is 10 pulses, and 10 / 6 rounds up to
        // sixteenth 2, whose pulse 12 lies at sample 12000. The loop only steps on if rounding
        // left that sample before the position.
        while (sampleOfPulse (sixteenth * pulsesPerSixteenth) < samplePosition)
            ++sixteenth;
        const auto spp = songPositionMessage (sixteenth);
        out.add (sampleOffset, spp.data(), (int) spp.size());
        out.add (sampleOffset, { continueMessage });
        nextPulse = sixteenth * pulsesPerSixteenth;
    }
    playing = true;
    // The first sample of the block the messages went into, so that block's own process() call is
    // not taken for a jump.
    expectedSample = samplePosition - sampleOffset;
}

void MidiClock::stop (TimedMidiList& out, int sampleOffset) noexcept
{
    if (playing)
        out.add (sampleOffset, { stopMessage });
    playing = false;
}

void MidiClock::process (int64_t firstSample, int numSamples, double bpm, TimedMidiList& out) noexcept
{
    if (! playing || numSamples <= 0)
        return;
    if (firstSample != expectedSample)
        play (firstSample, bpm, out);

    const auto newTempo = clampBpm (bpm);
    if (newTempo != tempo)
    {
        // Keep the pulses' phase at the block's start; the new tempo runs from there.
        const auto samplesPerPulse = (long double) sampleRate * 60.0L / ((long double) tempo * pulsesPerQuarter);
        // Example at 1000 samples a pulse from an anchor at 0: a block at sample 2500 sets
        // anchorPulse to 2.5, and pulse 3 then comes half a pulse of the new tempo after it.
        anchorPulse += (long double) (firstSample - anchorSample) / samplesPerPulse;
        anchorSample = firstSample;
        tempo = newTempo;
    }

    const auto end = firstSample + numSamples;
    for (auto at = sampleOfPulse (nextPulse); at < end; at = sampleOfPulse (nextPulse))
    {
        out.add ((int) std::max<int64_t> (0, at - firstSample), { clockPulse });
        ++nextPulse;
    }
    expectedSample = end;
}
