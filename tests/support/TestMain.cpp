// Runs every test with HOME and XDG_DATA_HOME inside a temporary folder, so no
// test ever touches a real user's data, settings or plug-ins, and with JUCE's
// message manager alive on the main thread and the program's settings and audio
// formats set up as at start-up.

#include "app/Globals.h"
#include "data/RaDatabase.h"
#include "midi/MidiServer.h"
#include "support/TestEnvironment.h"
#include "support/XlibSetup.h"
#include "ui/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    setUpXlibAsTheProgramDoes();
    // The tests use only the JACK servers they start themselves: a JACK client
    // that finds none must fail at once, not fork a server of its own (which
    // outlives the test, and under the address sanitizer can hang before its
    // exec on a lock the sanitizer's runtime held at the fork).
    setenv ("JACK_NO_START_SERVER", "1", 1);
    ::testing::InitGoogleTest (&argc, argv);
    makeSureWindowManagerAtomsExist();

    TestHome home;
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;

        juce::AudioFormatManager formats;
        registerAudioFormats (formats);
        formatManager = &formats;

        juce::ApplicationProperties settings;
        settings.setStorageParameters (settingsOptions());
        appProperties = &settings;

        result = RUN_ALL_TESTS();

        MidiServer::deleteInstance();
        RaDatabase::deleteInstance();
        appProperties = nullptr;
        formatManager = nullptr;
    }
    return result;
}
