#pragma once

#include "remote/OscControl.h"
#include "remote/OscSettings.h"

#include <juce_events/juce_events.h>

/** Joins OSC control to the show player: applies the OSC settings (at start and
    whenever the preferences change them), hands the show's state to the OSC
    thread while it runs, and carries out its requests on the message thread
    (play and stop against what plays, a song chosen by its number as a double
    click chooses it). Message thread. */
class OscShowLink final : private juce::Timer
{
public:
    /** Applies the stored settings and answers the preferences' OSC rows. */
    OscShowLink();
    ~OscShowLink() override;

    /** Starts, restarts or stops the server as the settings say; a port that
        cannot be opened is told in the status and once on the standard error stream. */
    void apply (const OscSettings& settings);

    /** "Off", "Listening on 127.0.0.1:9000; 1 subscriber; 0 messages ignored",
        or why the port could not be opened. */
    juce::String statusText() const;

    OscControl& getControl() noexcept { return control; }

    /** The show's state as the show player shows it now. */
    static OscShowState currentState();
    /** Chooses that song (counted from 1) in the open show player; false when
        there is no such song or the show player is not open. */
    static bool chooseSong (int songNumber);
    /** Whether either player sounds. */
    static bool anythingPlays();

private:
    void timerCallback() override;

    OscControl control;
    OscSettings applied;
    juce::String failure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscShowLink)
};
