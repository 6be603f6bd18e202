#pragma once

#include "audio/TimedMidi.h"

#include <array>
#include <cstdint>

/** MIDI beat clock for the play position: 0xF8 pulses, 24 a quarter note, each at
    the first sample at or after the instant it is due (sample 0 = beat 0), and
    the Start (0xFA), Stop (0xFC), Continue (0xFB) and Song Position Pointer
    (0xF2) messages that tell receivers where play stands.

    The tempo may change from one block to the next; pulses then keep their
    phase at the block's start and go on at the new tempo. A block that does not
    begin where the last one ended is a jump: receivers are stopped, told the new
    position and continued, as play() does.

    Everything is for the audio thread: no allocation, no lock. */
class MidiClock final
{
public:
    void prepare (double sampleRate) noexcept;

    /** Play starts or resumes at `samplePosition` (at `bpm`, taken to have held
        since sample 0). From the song's start: Start, and the first pulse at
        once. Elsewhere: the Song Position Pointer of the next sixteenth note at
        or after the position, Continue, and pulses from that sixteenth on (a
        receiver counts its first pulse after Continue as that sixteenth). If play
        was running, Stop comes first. The messages go at `sampleOffset` of the
        block that begins at samplePosition − sampleOffset. */
    void play (int64_t samplePosition, double bpm, TimedMidiList& out, int sampleOffset = 0) noexcept;

    /** Play stops: Stop, if it was running. */
    void stop (TimedMidiList& out, int sampleOffset = 0) noexcept;

    /** Adds the pulses due in the block (its first sample of the song and its
        length) at `bpm`. Nothing while stopped. */
    void process (int64_t firstSample, int numSamples, double bpm, TimedMidiList& out) noexcept;

    bool isPlaying() const noexcept { return playing; }
    /** The pulse (24 a quarter note, from beat 0) that is sent next. */
    int64_t getNextPulse() const noexcept { return nextPulse; }

    /** F2, then the position in sixteenth notes (14 bits, low 7 first), brought into 0–16383. */
    static std::array<uint8_t, 3> songPositionMessage (int64_t sixteenths) noexcept;

    static constexpr int pulsesPerQuarter = 24, pulsesPerSixteenth = 6;
    static constexpr double minBpm = 1.0, maxBpm = 1000.0;

private:
    /** The instant (in samples, exact) pulse `pulse` is due, from the anchor. */
    long double dueSample (int64_t pulse) const noexcept;
    int64_t sampleOfPulse (int64_t pulse) const noexcept;
    static double clampBpm (double bpm) noexcept;

    double sampleRate = 48000.0;
    bool playing = false;
    double tempo = 120.0;

    // The tempo holds from the anchor on: at anchorSample the pulse count was anchorPulse.
    int64_t anchorSample = 0;
    long double anchorPulse = 0;

    int64_t nextPulse = 0;
    int64_t expectedSample = 0; // where the next block should begin
};
