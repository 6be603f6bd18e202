/*
 * Connects the OSC server held in control to the show player and both players. The constructor
 * wires the server's callbacks and the preferences' hooks to this object, then applies the stored
 * settings. apply restarts the server only when the settings or its running state differ, and
 * while it runs a 25 ms timer publishes the show's state. The destructor clears the global hooks
 * before stopping, so the preferences cannot reach an object being destroyed.
 */
#include "app/OscShowLink.h"

#include "app/Globals.h"
#include "app/StartupSettings.h"
#include "audio/FilePlayerProcessor.h"
#include "show/SetPlayer.h"
#include "show/SetTimeline.h"
#include "ui/OscPreferences.h"

#include <iostream>

OscShowLink::OscShowLink()
{
    // These capture nothing; they only read the global players and the show player.
    control.transportPlays = [] { return anythingPlays(); };
    control.onSongRequested = [] (int songNumber) { return chooseSong (songNumber); };

    // Without user settings a change is ignored rather than read as defaults.
    onOscSettingsChanged = [this]
    {
        if (auto* settings = userSettings())
            apply (OscSettings::read (*settings));
    };
    oscStatusText = [this] { return statusText(); };

    // At start, missing user settings give a default OscSettings.
    apply (userSettings() != nullptr ? OscSettings::read (*userSettings()) : OscSettings());
}

OscShowLink::~OscShowLink()
{
    onOscSettingsChanged = nullptr;
    oscStatusText = nullptr;
    stopTimer();
    control.stop();
}

void OscShowLink::apply (const OscSettings& settings)
{
    // A port that could not be opened is tried again at every change.
    if (settings == applied && control.isRunning() == settings.enabled)
        return;
    // The failure is cleared and the server stopped before any start, so every restart begins from
    // a stopped server with no old error.
    applied = settings;
    failure.clear();
    stopTimer();
    control.stop();

    if (! settings.enabled)
        return;

    const auto result = control.start (settings.port, settings.allowOtherDevices);
    if (result.failed())
    {
        failure = result.getErrorMessage();
        std::cerr << failure << std::endl;
        return;
    }
    // Often enough for ten positions a second; the OSC thread sends only what changed.
    startTimer (25);
}

juce::String OscShowLink::statusText() const
{
    if (failure.isNotEmpty())
        return failure;
    if (! control.isRunning())
        return "Off";
    // With one subscriber the text reads "1 subscriber; "; any other count, 0 included, takes the
    // plural.
    const int subscribers = control.getSubscriberCount();
    return "Listening on " + control.getBoundAddress() + ":" + juce::String (control.getBoundPort()) + "; "
           + juce::String (subscribers) + (subscribers == 1 ? " subscriber; " : " subscribers; ")
           + juce::String (control.getIgnoredCount()) + " messages ignored";
}

void OscShowLink::timerCallback()
{
    control.publish (currentState());
}

OscShowState OscShowLink::currentState()
{
    OscShowState state;
    if (setPlayer != nullptr && setPlayer->timeline != nullptr)
    {
        const auto& songs = setPlayer->timeline->getSongs();
        const int index = setPlayer->timeline->getCurrentIndex();
        // An index out of range leaves the number and name at their defaults; song numbers count
        // from 1, so index 0 is song 1.
        if (index >= 0 && index < (int) songs.size())
        {
            state.songNumber = index + 1;
            state.songName = songs[(size_t) index]->title;
        }
        state.memo = setPlayer->vertPanel->memoPanel->memoLabel.getText();
    }
    if (filePlayer != nullptr && filePlayer->hasTransport())
    {
        // As the show timeline shows it: the sample heard now.
        state.position = std::max (0.0, filePlayer->getCurrentPosition() - filePlayer->outputLatency);
        state.playing = filePlayer->isPlaying();
    }
    return state;
}

bool OscShowLink::chooseSong (int songNumber)
{
    if (setPlayer == nullptr || ! setPlayer->isVisible() || setPlayer->timeline == nullptr)
        return false;
    auto& timeline = *setPlayer->timeline;
    // Song 1 is index 0; 0, negative numbers and numbers past the list are refused.
    if (songNumber < 1 || songNumber > (int) timeline.getSongs().size())
        return false;
    timeline.chooseSong (songNumber - 1, setPlayImmediate != 0);
    return true;
}

bool OscShowLink::anythingPlays()
{
    return (filePlayer != nullptr && filePlayer->isPlaying()) || (filePlayerB != nullptr && filePlayerB->isPlaying());
}
