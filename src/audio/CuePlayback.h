#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** What fires while a lightshow plays: for one window of play, the cues, the
    "Off" ends of timed cues, the memos with their MIDI chunks and the count-in
    beats whose times lie in it, in the order they are carried out. Plain data
    in, plain data out: no component and no thread of its own, so the same
    decision can be made anywhere the lightshow's objects are known. */
namespace CuePlayback
{
/** One object of a lightshow as playback sees it. Times in seconds from the
    start of the audio file. */
struct Item
{
    enum class Kind
    {
        cue,
        memo,
        countIn
    };

    Kind kind = Kind::cue;
    double time = 0, duration = 0;
    /** An object marked invalid (its preset or bank is gone) never fires; a
        count-in still shows its beat. */
    bool valid = true;
    juce::String bank, preset;                      // a cue's preset
    double fadeIn = 0, fadeOut = 0;                 // a cue's fades
    juce::String text;                              // a memo's display text, a count-in's beat
    int startMidiEventId = -1, endMidiEventId = -1; // a memo's chunks, sent at its start and end
};

/** The stretch of play to handle, as file times in seconds. */
struct Window
{
    double from = 0, to = 0;
    /** Play went back (a jump or a rewind): everything from `from` on fires again. */
    bool wentBack = false;
    /** Play goes on from an earlier window: what lies at or before this time was
        handled by it and does not fire again. −1 when play starts afresh. */
    double handledUpTo = -1;

    /** Whether a time lies in the window. */
    bool contains (double t) const noexcept;

    /** The window from the last handled time to `now`: lastTime is the play
        position handled last (−1: none), lastEnd the upper end of the last
        window, start the earliest time that plays (the trim start). */
    static Window between (double lastTime, double lastEnd, double now, double start) noexcept;
};

/** One thing to carry out, in order. */
struct Firing
{
    enum class Kind
    {
        beginBurst, ///< many cues at once follow: the controller may hold its output until endBurst
        preset,     ///< recall bank/preset with that fade
        memoText,   ///< show that memo text (empty: clear it)
        midiEvent,  ///< transmit the stored MIDI event (a memo's chunk)
        endBurst
    };

    Kind kind = Kind::preset;
    juce::String bank, preset;
    double fade = 0;
    juce::String text;
    int midiEventId = -1;

    bool operator== (const Firing&) const = default;
};

/** One thing an item does in a window, before it is spelled out as a Firing.
    The burst marks belong to the window, everything else to one item. */
enum class Action
{
    beginBurst,
    cueOn,          ///< the cue's preset with its fade-in
    cueOff,         ///< a timed cue's end: its bank's "Off" preset with its fade-out
    memoShow,       ///< a memo's text
    memoStartChunk, ///< a memo's start chunk
    memoClear,      ///< a memo's end: the text cleared
    memoEndChunk,   ///< a memo's end chunk
    countInBeat,    ///< a count-in's beat text
    countInClear,   ///< a count-in's end: the text cleared
    endBurst
};

/** Whether an action happens at its item's end rather than at its start. */
bool atItemEnd (Action action) noexcept;

/** What one item does in the window, in order (at most four actions). */
struct Actions
{
    Action list[4] {};
    int size = 0;

    const Action* begin() const noexcept { return list; }
    const Action* end() const noexcept { return list + size; }
};

/** The rules for one item: what firingsIn() carries out for it in the window.
    Allocates nothing, so the audio thread can apply the same rules. */
Actions actionsOf (const Item& item, const Window& window) noexcept;

/** Whether the window is long enough (more than a second) to be wrapped in a burst. */
bool isBurst (const Window& window) noexcept;

/** An action spelled out with the item's bank, preset, fade, text or chunk. */
Firing firingOf (const Item& item, Action action);

/** Everything that fires in the window, in the order of the items, each
    item's firings in this order: a cue's preset, then its "Off" end when it is
    timed and ended in the window too (a jump past it); a memo's text and start
    chunk, then its clearing and end chunk; a count-in's beat or, once it ended,
    an empty memo text. A window longer than a second is wrapped in a burst. */
std::vector<Firing> firingsIn (const std::vector<Item>& items, const Window& window);
} // namespace CuePlayback
