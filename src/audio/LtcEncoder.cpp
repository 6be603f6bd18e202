#include "audio/LtcEncoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
void putBcd (LtcEncoder::FrameBits& bits, int firstUnitBit, int unitBits, int firstTensBit, int tensBits,
             int value) noexcept
{
    for (int i = 0; i < unitBits; ++i)
        bits[(size_t) (firstUnitBit + i)] = (uint8_t) (((value % 10) >> i) & 1);
    for (int i = 0; i < tensBits; ++i)
        bits[(size_t) (firstTensBit + i)] = (uint8_t) (((value / 10) >> i) & 1);
}

// The edge's length: 25 µs from 10 % to 90 % of a linear ramp is 31.25 µs end to end.
constexpr double edgeSeconds = 25.0e-6 / 0.8;
} // namespace

LtcEncoder::FrameBits LtcEncoder::frameBits (Timecode label, TimecodeRate rate) noexcept
{
    // Bring the fields into range the way frame numbers do.
    label = timecode::fromFrameNumber (timecode::toFrameNumber (label, rate), rate);

    FrameBits b {};
    putBcd (b, 0, 4, 8, 2, label.frames);
    putBcd (b, 16, 4, 24, 3, label.seconds);
    putBcd (b, 32, 4, 40, 3, label.minutes);
    putBcd (b, 48, 4, 56, 2, label.hours);
    b[10] = timecode::isDropFrame (rate) ? 1 : 0;

    // Sync word, bits 64–79: 0011 1111 1111 1101.
    for (int i = 66; i <= 77; ++i)
        b[(size_t) i] = 1;
    b[79] = 1;

    // The polarity-correction bit makes the count of zeros (and so of ones) in
    // the frame even: every frame then begins with an edge of the same direction.
    const auto correctionBit = rate == TimecodeRate::fps25 ? 59 : 27;
    int ones = 0;
    for (auto bit : b)
        ones += bit;
    b[(size_t) correctionBit] = (uint8_t) (ones % 2);
    return b;
}

void LtcEncoder::prepare (double sampleRate, TimecodeRate rate, float levelDb) noexcept
{
    clock.rate = rate;
    clock.sampleRate = timecode::clampSampleRate (sampleRate);
    const auto db = std::isfinite (levelDb) ? std::clamp (levelDb, -60.0f, 0.0f) : -18.0f;
    amplitude = std::pow (10.0f, db / 20.0f);
    halfRamp = (float) (clock.sampleRate * edgeSeconds * 0.5);
    locate (0, 0, 0);
}

void LtcEncoder::locate (int64_t samplePosition, int startHour, int64_t offsetFrames) noexcept
{
    clock.startHour = std::clamp (startHour, 0, 23);
    clock.offsetFrames = offsetFrames;
    position = std::max<int64_t> (0, samplePosition);
    loadedFrame = -1;

    // The first half-bit boundary at or after the position.
    auto first = timecode::fractionAtSample (position, halfBitsPerFrame, clock.sampleRate, clock.rate);
    if (timecode::fractionStartSample (first, halfBitsPerFrame, clock.sampleRate, clock.rate) < position)
        ++first;

    // The level there is what continuous play would have: each frame begins
    // from the same level (its count of edges is even), and each edge before
    // `first` inside the frame turns it over.
    polarity = -1.0f;
    const auto frameStart = (first / halfBitsPerFrame) * halfBitsPerFrame;
    for (auto h = frameStart; h < first; ++h)
        if (transitionAt (h))
            polarity = -polarity;

    nextHalfBit = first - 1;
    findNextTransition();
    lastTransition = std::numeric_limits<int64_t>::min() / 2; // no edge in reach before the position
}

const LtcEncoder::FrameBits& LtcEncoder::bitsOfFrame (int64_t frame) noexcept
{
    if (frame != loadedFrame)
    {
        bits = frameBits (clock.labelOf (frame), clock.rate);
        loadedFrame = frame;
    }
    return bits;
}

bool LtcEncoder::transitionAt (int64_t halfBitIndex) noexcept
{
    // Biphase mark: an edge at the start of every bit, and one in the middle of a 1.
    if (halfBitIndex % 2 == 0)
        return true;
    const auto frame = halfBitIndex / halfBitsPerFrame;
    return bitsOfFrame (frame)[(size_t) ((halfBitIndex % halfBitsPerFrame) / 2)] != 0;
}

void LtcEncoder::findNextTransition() noexcept
{
    do
        ++nextHalfBit;
    while (! transitionAt (nextHalfBit));
    nextTransition = timecode::fractionStartSample (nextHalfBit, halfBitsPerFrame, clock.sampleRate, clock.rate);
}

void LtcEncoder::process (float* out, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i, ++position)
    {
        while (position >= nextTransition)
        {
            polarity = -polarity;
            lastTransition = nextTransition;
            findNextTransition();
        }
        // A linear edge centred on each transition: zero at the transition's
        // sample, full level half an edge away on either side.
        const auto distance = std::min (position - lastTransition, nextTransition - position);
        const auto shape = distance >= (int64_t) halfRamp + 1 ? 1.0f : std::min (1.0f, (float) distance / halfRamp);
        out[i] = amplitude * polarity * shape;
    }
}
