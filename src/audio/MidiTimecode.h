#pragma once

#include "audio/TimedMidi.h"
#include "audio/Timecode.h"

#include <array>
#include <cstdint>

/** MIDI timecode for the play position: quarter-frame messages (0xF1) four a
    frame, each at the sample where its quarter of a frame begins (sample 0 =
    frame 0), and the full-frame message that tells receivers where play stands
    after a jump, a stop or a song change.

    The eight pieces of a cycle span two frames and begin on frames whose frame
    number (from 00:00:00:00) is even; all eight describe the frame in which
    piece 0 is sent (a receiver adds the two frames the cycle took). The pieces
    are a pure function of the position, so a block that follows a jump just
    carries on with the pieces due there.

    process() is for the audio thread: no allocation, no lock. */
class MidiTimecode final
{
public:
    void prepare (double sampleRate, TimecodeRate rate) noexcept;

    /** Sample 0 is labelled startHour:00:00:00 moved by offsetFrames from now on. */
    void setLabels (int startHour, int64_t offsetFrames) noexcept;

    /** Adds the quarter-frame messages due in the block (its first sample of the
        song and its length), each at its offset inside the block. */
    void process (int64_t firstSample, int numSamples, TimedMidiList& out) const noexcept;

    /** Adds the full-frame message for the frame that sample `samplePosition` lies in. */
    void addFullFrame (int64_t samplePosition, TimedMidiList& out, int sampleOffset = 0) const noexcept;

    /** F0 7F 7F 01 01 hh mm ss ff F7, the rate in hh's bits 5–6. */
    static std::array<uint8_t, 10> fullFrameMessage (Timecode label, TimecodeRate rate) noexcept;
    /** The data byte of quarter-frame piece 0–7 describing `label`: the piece
        number in the high nibble, its part of the label in the low one. */
    static uint8_t quarterFrameData (int piece, Timecode label, TimecodeRate rate) noexcept;

    const TimecodeClock& getClock() const noexcept { return clock; }

private:
    TimecodeClock clock;
};
