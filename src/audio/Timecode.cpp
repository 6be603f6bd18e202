/*
 * Converts between timecode labels, frame numbers counted within one day, and sample positions.
 * Labels count with framesPerLabelSecond and the drop-frame skips, while sample positions use
 * fpsOf's exact fraction, so 29.97 is placed at 30000/1001 frames a second though its labels count
 * 30. fractionAtSample() estimates a part and then checks it against fractionStartSample().
 * TimecodeClock adds start hour, offset and audio frame as day frame numbers and turns the sum
 * into a label.
 */
#include "audio/Timecode.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Frames a second as a fraction: 30000/1001 for 29.97. */
struct Fps
{
    long double num, den;
};

Fps fpsOf (TimecodeRate rate) noexcept
{
    switch (rate)
    {
        case TimecodeRate::fps24:
            return { 24.0L, 1.0L };
        case TimecodeRate::fps25:
            return { 25.0L, 1.0L };
        case TimecodeRate::fps2997drop:
            return { 30000.0L, 1001.0L };
        case TimecodeRate::fps30:
            break;
    }
    return { 30.0L, 1.0L };
}

// Drop-frame: a ten-minute block holds 17,982 frames, a minute after its first 1,798.
constexpr int64_t dropTenMinutes = 17982, dropMinute = 1798;

// Far beyond any play position (about 70 years of half bits at 768 kHz), yet
// products stay exact in long double's 64-bit mantissa.
constexpr int64_t partLimit = int64_t (1) << 40;
constexpr int64_t sampleLimit = int64_t (1) << 52;

int64_t wrap (int64_t value, int64_t modulus) noexcept
{
    // C++ % keeps the dividend's sign, so a negative remainder is lifted: wrap(−1, 24) is 23.
    const auto r = value % modulus;
    return r < 0 ? r + modulus : r;
}
} // namespace

juce::String Timecode::toString (bool dropFrame) const
{
    return juce::String::formatted ("%02d:%02d:%02d%c%02d", hours, minutes, seconds, dropFrame ? ';' : ':', frames);
}

namespace timecode
{
int framesPerLabelSecond (TimecodeRate rate) noexcept
{
    switch (rate)
    {
        case TimecodeRate::fps24:
            return 24;
        case TimecodeRate::fps25:
            return 25;
        case TimecodeRate::fps2997drop:
        case TimecodeRate::fps30:
            break;
    }
    return 30;
}

bool isDropFrame (TimecodeRate rate) noexcept
{
    return rate == TimecodeRate::fps2997drop;
}

int64_t framesPerDay (TimecodeRate rate) noexcept
{
    if (isDropFrame (rate))
        return 24 * 6 * dropTenMinutes;
    return int64_t (24) * 3600 * framesPerLabelSecond (rate);
}

Timecode fromFrameNumber (int64_t frameNumber, TimecodeRate rate) noexcept
{
    auto f = wrap (frameNumber, framesPerDay (rate));
    if (isDropFrame (rate))
    {
        // Put back the labels skipped before this frame, then count as at 30.
        const auto tens = f / dropTenMinutes, rest = f % dropTenMinutes;
        f += 18 * tens + (rest > 1 ? 2 * ((rest - 2) / dropMinute) : 0);
    }
    const auto fps = framesPerLabelSecond (rate);
    Timecode t;
    t.frames = (int) (f % fps);
    const auto totalSeconds = f / fps;
    t.seconds = (int) (totalSeconds % 60);
    t.minutes = (int) ((totalSeconds / 60) % 60);
    t.hours = (int) (totalSeconds / 3600);
    return t;
}

int64_t toFrameNumber (Timecode label, TimecodeRate rate) noexcept
{
    const auto fps = framesPerLabelSecond (rate);
    const int64_t h = std::clamp (label.hours, 0, 23), m = std::clamp (label.minutes, 0, 59),
                  s = std::clamp (label.seconds, 0, 59);
    int64_t fr = std::clamp (label.frames, 0, fps - 1);
    // Minutes not divisible by ten have no frames 0 and 1 at second 0, so 00:01:00;00 becomes
    // 00:01:00;02.
    if (isDropFrame (rate) && s == 0 && fr < 2 && m % 10 != 0)
        fr = 2;
    const auto minutes = 60 * h + m;
    auto f = (60 * minutes + s) * fps + fr;
    if (isDropFrame (rate))
        f -= 2 * (minutes - minutes / 10);
    return f;
}

int songStartHour (int songNumber, std::optional<int> storedHour) noexcept
{
    if (storedHour.has_value())
        return std::clamp (*storedHour, 0, maxStartHour);
    // With no stored hour, song 25 starts at hour 1 and song −1 at hour 23.
    return (int) wrap (songNumber, 24);
}

TypedStartHour parseStartHour (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return { true, std::nullopt };
    const auto digits = trimmed.startsWithChar ('-') || trimmed.startsWithChar ('+') ? trimmed.substring (1) : trimmed;
    // One sign at most and up to nine digits, so getIntValue() cannot leave int's range; "+" or
    // "1.5" is no hour.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 9)
        return {};
    return { true, std::clamp (trimmed.getIntValue(), 0, maxStartHour) };
}

double clampSampleRate (double sampleRate) noexcept
{
    if (! std::isfinite (sampleRate))
        return 48000.0;
    return std::clamp (sampleRate, minSampleRate, maxSampleRate);
}

int64_t fractionStartSample (int64_t part, int partsPerFrame, double sampleRate, TimecodeRate rate) noexcept
{
    const auto fps = fpsOf (rate);
    const auto parts = (long double) std::max (1, partsPerFrame);
    const auto p = (long double) std::clamp (part, -partLimit, partLimit);
    // Example: quarter 1 at 25 fps and 48 kHz is 1 × 48000 / (25 × 4) = 480. Frame 1 at 29.97 is
    // 1001 × 48000 / 30000 = 1601.6, rounded up to 1602.
    const auto exact = p * fps.den * (long double) clampSampleRate (sampleRate) / (fps.num * parts);
    return std::clamp ((int64_t) std::ceil (exact), -sampleLimit, sampleLimit);
}

int64_t fractionAtSample (int64_t sample, int partsPerFrame, double sampleRate, TimecodeRate rate) noexcept
{
    const auto fps = fpsOf (rate);
    const auto parts = std::max (1, partsPerFrame);
    const auto s = std::clamp (sample, -sampleLimit, sampleLimit);
    auto p = (int64_t) std::floor ((long double) s * fps.num * (long double) parts
                                   / (fps.den * (long double) clampSampleRate (sampleRate)));
    // The quotient may round to a neighbour; settle it against the boundaries themselves.
    while (fractionStartSample (p + 1, parts, sampleRate, rate) <= s && p < partLimit)
        ++p;
    while (fractionStartSample (p, parts, sampleRate, rate) > s && p > -partLimit)
        --p;
    // Here fractionStartSample(p) ≤ s < fractionStartSample(p + 1), unless p stopped at
    // ±partLimit.
    return p;
}

int64_t frameAtSample (int64_t sample, double sampleRate, TimecodeRate rate) noexcept
{
    return fractionAtSample (sample, 1, sampleRate, rate);
}

int64_t frameStartSample (int64_t frame, double sampleRate, TimecodeRate rate) noexcept
{
    return fractionStartSample (frame, 1, sampleRate, rate);
}
} // namespace timecode

int64_t TimecodeClock::frameNumberOf (int64_t frame) const noexcept
{
    const auto day = timecode::framesPerDay (rate);
    // The frame number of startHour:00:00:00, which every audio frame is counted from.
    const auto start = timecode::toFrameNumber ({ std::clamp (startHour, 0, 23), 0, 0, 0 }, rate);
    // Each term is wrapped into one day before the sum, so the sum stays below three days of
    // frames however large offsetFrames or frame is.
    return wrap (start + wrap (offsetFrames, day) + wrap (frame, day), day);
}

Timecode TimecodeClock::labelOf (int64_t frame) const noexcept
{
    return timecode::fromFrameNumber (frameNumberOf (frame), rate);
}

Timecode TimecodeClock::labelAtSample (int64_t sample) const noexcept
{
    return labelOf (timecode::frameAtSample (std::max<int64_t> (0, sample), sampleRate, rate));
}
