/*
 * Builds cue, memo and count-in Items with the test defaults filled in, and turns a Firing into
 * the short text the cue tests compare against. Each builder sets only the fields its kind uses
 * and leaves the rest of the Item as default-constructed.
 */
#pragma once

// Plain descriptions of a lightshow's objects for the cue tests, and a firing
// written the way their cases expect it.

#include "audio/CuePlayback.h"

#include <string>

namespace CueTestItems
{
using CuePlayback::Firing;
using CuePlayback::Item;

// Every cue gets the bank "Bank"; for example, cue (2.0, 4.0, "Red") fades in over 0.5 and out
// over 0.25 unless those arguments are given.
inline Item cue (double time, double duration, const char* preset, double fadeIn = 0.5, double fadeOut = 0.25,
                 bool valid = true)
{
    Item item;
    item.kind = Item::Kind::cue;
    item.time = time;
    item.duration = duration;
    item.bank = "Bank";
    item.preset = preset;
    item.fadeIn = fadeIn;
    item.fadeOut = fadeOut;
    item.valid = valid;
    return item;
}

// The chunk arguments fill the memo's start and end MIDI event ids, and both default to -1.
inline Item memo (double time, double duration, const char* text, int startChunk = -1, int endChunk = -1,
                  bool valid = true)
{
    Item item;
    item.kind = Item::Kind::memo;
    item.time = time;
    item.duration = duration;
    item.text = text;
    item.startMidiEventId = startChunk;
    item.endMidiEventId = endChunk;
    item.valid = valid;
    return item;
}

inline Item countIn (double time, double duration, const char* beat, bool valid = true)
{
    Item item;
    item.kind = Item::Kind::countIn;
    item.time = time;
    item.duration = duration;
    item.text = beat;
    item.valid = valid;
    return item;
}

/** A firing written the way a case expects it. */
inline std::string describe (const Firing& f)
{
    switch (f.kind)
    {
        case Firing::Kind::beginBurst:
            return "begin";
        case Firing::Kind::endBurst:
            return "end";
        case Firing::Kind::preset:
            return (f.bank + " | " + f.preset + " " + juce::String (f.fade)).toStdString();
        case Firing::Kind::memoText:
            return "memo '" + f.text.toStdString() + "'";
        case Firing::Kind::midiEvent:
            return "chunk " + std::to_string (f.midiEventId);
    }
    // Reached only for a kind value that the switch does not list.
    return "?";
}
} // namespace CueTestItems
