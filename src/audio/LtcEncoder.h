#pragma once

#include "audio/Timecode.h"

#include <array>
#include <cstdint>

/** Writes linear timecode: the 80-bit frames of the play position as a
    biphase-mark audio signal. Frame f of the audio begins exactly at the sample
    where that frame begins for the play position (sample 0 = frame 0), and every
    bit and half bit sits at its exact place in time, so the signal stays locked
    to the audio sample over hours. User bits, colour frame and binary group flags
    are zero.

    Edges rise linearly over about 31 µs (25 µs from 10 % to 90 %), centred on the
    instant of the transition, so the signal is not a razor edge. The amplitude is
    the level's peak.

    prepare() and locate() on the thread that owns the encoder while process() is
    not running; process() on the audio thread: no allocation, no lock, no system call. */
class LtcEncoder final
{
public:
    /** The rate and level (dBFS peak, −60 to 0; others are brought into range).
        Play then stands at sample 0 labelled 00:00:00:00. */
    void prepare (double sampleRate, TimecodeRate rate, float levelDb = -18.0f) noexcept;

    /** Play goes on from `samplePosition` (after a jump or a stop; samples
        before 0 count as 0), with sample 0 labelled startHour:00:00:00 moved by
        offsetFrames. */
    void locate (int64_t samplePosition, int startHour, int64_t offsetFrames) noexcept;

    /** Writes the signal of the next numSamples samples (replacing what `out` held). */
    void process (float* out, int numSamples) noexcept;

    /** The sample the next process() call begins with. */
    int64_t getPosition() const noexcept { return position; }
    const TimecodeClock& getClock() const noexcept { return clock; }
    float getPeakGain() const noexcept { return amplitude; }

    /** The 80 bits of a frame in the order they are sent, one bit per entry. */
    using FrameBits = std::array<uint8_t, 80>;
    static FrameBits frameBits (Timecode label, TimecodeRate rate) noexcept;

private:
    static constexpr int halfBitsPerFrame = 160;

    bool transitionAt (int64_t halfBitIndex) noexcept;
    void findNextTransition() noexcept;
    const FrameBits& bitsOfFrame (int64_t frame) noexcept;

    TimecodeClock clock;
    float amplitude = 0.125f;
    float halfRamp = 0.75f; // half the edge's length, in samples

    int64_t position = 0;       // the next sample to write
    int64_t nextHalfBit = 0;    // the half-bit boundary of the next transition
    int64_t nextTransition = 0; // its sample
    int64_t lastTransition = 0; // the sample of the transition before it
    float polarity = -1.0f;     // the level before nextTransition

    int64_t loadedFrame = -1;
    FrameBits bits {};
};
