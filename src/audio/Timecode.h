#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

/** The frame rates timecode is sent at. 29.97 is drop-frame: 30000/1001 frames
    a second, labelled as at 30 with two labels skipped every minute but each
    tenth, so the labels keep up with the clock. */
enum class TimecodeRate
{
    fps24,
    fps25,
    fps2997drop,
    fps30
};

/** A timecode label: hours, minutes, seconds and frames. */
struct Timecode
{
    int hours = 0, minutes = 0, seconds = 0, frames = 0;

    /** "01:02:03:04"; drop-frame puts ';' before the frames: "01:02:03;04". */
    juce::String toString (bool dropFrame) const;

    bool operator== (const Timecode&) const = default;
};

namespace timecode
{
/** Frames counted a second by the labels: 24, 25 or 30 (29.97 counts 30). */
int framesPerLabelSecond (TimecodeRate rate) noexcept;
bool isDropFrame (TimecodeRate rate) noexcept;
/** Frames from 00:00:00:00 to 24:00:00:00 (29.97 drop-frame: 2,589,408). */
int64_t framesPerDay (TimecodeRate rate) noexcept;

/** The label of a frame counted from 00:00:00:00; any frame number (negative
    ones included) wraps around the 24 hours first. */
Timecode fromFrameNumber (int64_t frameNumber, TimecodeRate rate) noexcept;
/** The frame number of a label, each field brought into its range first (hours
    0–23, minutes and seconds 0–59, frames 0 to the rate's last; a drop-frame
    label that does not exist becomes the next one that does). */
int64_t toFrameNumber (Timecode label, TimecodeRate rate) noexcept;

/** The frame (counted from sample 0 = frame 0) that sample `sample` lies in. */
int64_t frameAtSample (int64_t sample, double sampleRate, TimecodeRate rate) noexcept;
/** The first sample at or after the instant frame `frame` begins: frame f begins
    f × 1/fps seconds after sample 0, computed exactly, so nothing drifts over hours. */
int64_t frameStartSample (int64_t frame, double sampleRate, TimecodeRate rate) noexcept;
/** The first sample at or after `part` / `partsPerFrame` frames from sample 0
    (the quarter frames of MIDI timecode, the half bits of LTC). */
int64_t fractionStartSample (int64_t part, int partsPerFrame, double sampleRate, TimecodeRate rate) noexcept;
/** The part of a frame (of `partsPerFrame`) that sample `sample` lies in. */
int64_t fractionAtSample (int64_t sample, int partsPerFrame, double sampleRate, TimecodeRate rate) noexcept;

/** The hour at which a song's labels start when timecode counts each song's
    own time: the hour stored for its place in the show, brought into 0-23; with
    none stored, its number in the show (song N at N:00:00:00, song 24 at 0 and
    so on round the day). */
int songStartHour (int songNumber, std::optional<int> storedHour) noexcept;
/** The highest start hour a song can be given. */
constexpr int maxStartHour = 23;

/** A start hour as typed: empty text clears it (the song's number gives the
    hour again), a whole number is brought into 0-23, anything else is no hour. */
struct TypedStartHour
{
    bool valid = false;
    std::optional<int> hour;
};
TypedStartHour parseStartHour (const juce::String& text);

/** The sample rates taken; others are brought to the nearest end. */
constexpr double minSampleRate = 8000.0, maxSampleRate = 768000.0;
double clampSampleRate (double sampleRate) noexcept;
} // namespace timecode

/** How a song's audio is labelled: frame 0 of its audio (sample 0) carries the
    label startHour:00:00:00 moved by offsetFrames (negative moves earlier),
    wrapping around 24 hours. */
struct TimecodeClock
{
    TimecodeRate rate = TimecodeRate::fps25;
    double sampleRate = 48000.0;
    int startHour = 0;        ///< 0–23; others are brought into range
    int64_t offsetFrames = 0; ///< any value; wraps

    /** The frame number (from 00:00:00:00, within one day) that labels frame `frame` of the audio. */
    int64_t frameNumberOf (int64_t frame) const noexcept;
    Timecode labelOf (int64_t frame) const noexcept;
    /** The label of the frame that sample `sample` lies in (samples before 0 count as 0). */
    Timecode labelAtSample (int64_t sample) const noexcept;
};
