/*
 * Produces MIDI timecode for the audio's sample positions from a TimecodeClock that prepare() and
 * setLabels() fill in. For each quarter-frame boundary in the block, process() derives both the
 * piece number and the label it describes from the boundary's index alone. It packs them with
 * quarterFrameData() and keeps no state between blocks. fullFrameMessage() and quarterFrameData()
 * both put the rate code above the hours.
 */
#include "audio/MidiTimecode.h"

#include <algorithm>

namespace
{
/** The rate code MIDI timecode carries: 0 = 24, 1 = 25, 2 = 29.97 drop-frame, 3 = 30. */
uint8_t rateCode (TimecodeRate rate) noexcept
{
    switch (rate)
    {
        case TimecodeRate::fps24:
            return 0;
        case TimecodeRate::fps25:
            return 1;
        case TimecodeRate::fps2997drop:
            return 2;
        case TimecodeRate::fps30:
            break;
    }
    return 3;
}

constexpr int quartersPerFrame = 4;
} // namespace

void MidiTimecode::prepare (double sampleRate, TimecodeRate rate) noexcept
{
    clock.rate = rate;
    clock.sampleRate = timecode::clampSampleRate (sampleRate);
}

void MidiTimecode::setLabels (int startHour, int64_t offsetFrames) noexcept
{
    clock.startHour = std::clamp (startHour, 0, 23);
    clock.offsetFrames = offsetFrames;
}

std::array<uint8_t, 10> MidiTimecode::fullFrameMessage (Timecode label, TimecodeRate rate) noexcept
{
    // Going through the frame number brings every field into range, so the hours fit the five bits
    // under the rate code; an hour of 25 becomes 23.
    label = timecode::fromFrameNumber (timecode::toFrameNumber (label, rate), rate);
    return { 0xf0,
             0x7f,
             0x7f,
             0x01,
             0x01,
             (uint8_t) ((rateCode (rate) << 5) | label.hours),
             (uint8_t) label.minutes,
             (uint8_t) label.seconds,
             (uint8_t) label.frames,
             0xf7 };
}

uint8_t MidiTimecode::quarterFrameData (int piece, Timecode label, TimecodeRate rate) noexcept
{
    piece &= 7;
    int value = 0;
    switch (piece / 2)
    {
        case 0:
            value = label.frames;
            break;
        case 1:
            value = label.seconds;
            break;
        case 2:
            value = label.minutes;
            break;
        default:
            value = label.hours | (rateCode (rate) << 5);
            break;
    }
    // Even pieces carry a field's low nibble, odd ones its upper three bits. Example: hour 1 at 25
    // fps gives 1 | 1 << 5 = 33, so piece 6 is 0x61 and piece 7 is 0x72.
    const auto nibble = piece % 2 == 0 ? value & 0x0f : (value >> 4) & 0x07;
    return (uint8_t) ((piece << 4) | nibble);
}

void MidiTimecode::addFullFrame (int64_t samplePosition, TimedMidiList& out, int sampleOffset) const noexcept
{
    const auto bytes = fullFrameMessage (clock.labelAtSample (samplePosition), clock.rate);
    out.add (sampleOffset, bytes.data(), (int) bytes.size());
}

void MidiTimecode::process (int64_t firstSample, int numSamples, TimedMidiList& out) const noexcept
{
    if (numSamples <= 0)
        return;
    const auto sr = clock.sampleRate;
    const auto first = std::max<int64_t> (0, firstSample);
    const auto end = first + numSamples;

    auto quarter = timecode::fractionAtSample (first, quartersPerFrame, sr, clock.rate);
    if (timecode::fractionStartSample (quarter, quartersPerFrame, sr, clock.rate) < first)
        ++quarter;

    for (;; ++quarter)
    {
        const auto at = timecode::fractionStartSample (quarter, quartersPerFrame, sr, clock.rate);
        if (at >= end)
            break;
        const auto frame = quarter / quartersPerFrame;
        // Pieces 0–3 fall in the cycle's first frame (an even frame number), 4–7 in its second.
        const auto secondFrame = clock.frameNumberOf (frame) % 2 != 0;
        const auto piece = (int) (quarter % quartersPerFrame) + (secondFrame ? 4 : 0);
        const auto described = clock.labelOf (secondFrame ? frame - 1 : frame);
        out.add ((int) (at - firstSample), { 0xf1, quarterFrameData (piece, described, clock.rate) });
    }
}
