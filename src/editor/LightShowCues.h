#pragma once

#include "audio/CuePlayback.h"
#include "audio/CueSchedule.h"
#include "editor/TimelineObjects.h"

#include <memory>
#include <vector>

/** A lightshow's cues, memos and the count-in beats before its memos, read from
    its rows the way the waveform editor shows and plays them. Both the editor
    and the show (which compiles the next AutoStart song's cues before that song
    is loaded anywhere) go through here, so that both compile the same items. */
namespace LightShowCues
{
/** The objects of one lightshow, in the editor's order: its cues by time, then
    its memos by time, each memo preceded by its count-in beats. */
struct Objects
{
    std::vector<std::unique_ptr<TimelineObj>> objects;
    /** One line per missing bank or preset, when checked against the controller. */
    juce::String problems;
};

/** Reads the lightshow's rows. Count-in beats last 60 / bpm seconds each. While a
    lighting controller is connected, each cue is checked against its current
    show: a cue whose bank, preset or (timed cues) the bank's "Off" is missing is
    marked invalid and adds a problem line. Message thread. */
Objects read (int lightShowId, float bpm);

/** The objects as playback sees them, in the same order. */
std::vector<CuePlayback::Item> playbackItems (const std::vector<std::unique_ptr<TimelineObj>>& objects);

/** Identifies what a schedule was compiled from (a lightshow playing over one
    audio file), so that the player can tell a schedule of the same song from
    one of another. */
juce::String sourceOf (int lightShowId, const juce::String& audioPath);

/** The schedule the waveform editor would publish for this lightshow once loaded,
    compiled from the database: its tempo, trims, cues, memos and count-ins.
    trackLength: the audio file's length in seconds (0 or less: unknown). Null
    without an open database or lightshow, and while the lightshow names a
    lighting show other than the controller's current one: the editor loads that
    show first, and its cues are checked against it. Message thread. */
std::unique_ptr<const CueSchedule> compile (int lightShowId, double sampleRate, double trackLength);
} // namespace LightShowCues
