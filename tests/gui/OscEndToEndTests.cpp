// OSC control as a console uses it: the real program on a JACK dummy device,
// OSC switched on in the settings, a three-song show driven with liblo's
// oscsend while liblo's oscdump, subscribed, hears the show's state.

#include "app/Globals.h"
#include "app/MainHostWindow.h"
#include "app/MainPanels.h"
#include "app/OscShowLink.h"
#include "audio/FilePlayerProcessor.h"
#include "editor/Timeline.h"
#include "gui/GuiTestSupport.h"
#include "show/SetPlayer.h"
#include "show/SetTimeline.h"
#include "support/AudioTestSupport.h"
#include "support/OscTestSupport.h"
#include "support/ScriptedDialogs.h"
#include "support/ShowBuilder.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
bool pump (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return pumpUntil (condition, timeoutMs, std::function<void()> {});
}

int currentSong()
{
    return setPlayer->timeline->getCurrentIndex();
}

bool stopPromptShowing()
{
    return timeline != nullptr && timeline->editor->isStopConfirmShowing();
}
} // namespace

TEST (OscEndToEnd, AConsoleDrivesTheShowAndHearsItsState)
{
    JackDummyServer server;
    if (! server.isRunning())
        GTEST_SKIP() << "no JACK server could be started here";

    installProgram();
    ScriptedDialogs dialogs;
    ProgramGlobals globals;
    const int port = freeUdpPort();
    userSettings()->setValue ("dcRequiredToStop", 1);
    userSettings()->setValue ("fadeTime", 0.0);
    userSettings()->setValue ("setPlayImmediate", 0);
    userSettings()->setValue ("gridmodeTip", 1);
    userSettings()->setValue (OscSettings::enabledKey, 1);
    userSettings()->setValue (OscSettings::portKey, port);

    auto window = std::make_unique<MainHostWindow>();
    ASSERT_TRUE (window->isStarted()) << dialogs.titles().joinIntoString (" / ");
    auto& osc = window->oscLink->getControl();
    ASSERT_TRUE (osc.isRunning());
    EXPECT_EQ (osc.getBoundAddress() + ":" + juce::String (osc.getBoundPort()), "127.0.0.1:" + juce::String (port));

    std::vector<int> songs;
    for (int song = 1; song <= 3; ++song)
        songs.push_back (ShowBuilder::importSong ("Set", "Song " + juce::String (song), 30.0));
    window->switchToWindow (setPlayerPanel, ShowBuilder::showOf ("Saturday", songs));
    ASSERT_EQ (currentSong(), 0);

    OscDump dump;
    ASSERT_TRUE (dump.started);
    ASSERT_TRUE (dump.subscribeTo (port)) << dump.heard;
    EXPECT_TRUE (dump.hears ("/show/song is 1 \"Song 1\"")) << dump.heard;
    EXPECT_TRUE (dump.hears ("/memo s \"Set\nSong 1\"")) << dump.heard;

    // Play, and play again: a repeated play never stops the song.
    ASSERT_EQ (oscsend (port, { "/transport/play" }), 0);
    ASSERT_TRUE (pump ([] { return filePlayer->isPlaying(); }));
    EXPECT_TRUE (dump.hears ("/show/playing i 1")) << dump.heard;
    const int handled = osc.getHandledCount() + 1;
    ASSERT_EQ (oscsend (port, { "/transport/play" }), 0);
    EXPECT_TRUE (pump ([&] { return osc.getHandledCount() == handled; }));
    EXPECT_TRUE (filePlayer->isPlaying());
    EXPECT_FALSE (stopPromptShowing());

    // The position goes out while it plays.
    EXPECT_TRUE (dump.hears ("/show/position f 1.")) << dump.heard;

    // Stop needs its second press, as the footswitch does ("dcRequiredToStop").
    ASSERT_EQ (oscsend (port, { "/transport/stop" }), 0);
    ASSERT_TRUE (pump ([] { return stopPromptShowing(); }));
    EXPECT_TRUE (filePlayer->isPlaying());
    ASSERT_EQ (oscsend (port, { "/transport/stop" }), 0);
    EXPECT_TRUE (pump ([] { return ! filePlayer->isPlaying(); }));
    EXPECT_TRUE (dump.hears ("/show/playing i 0")) << dump.heard;

    // Songs by number, then the previous one.
    ASSERT_EQ (oscsend (port, { "/transport/song", "i", "3" }), 0);
    EXPECT_TRUE (pump ([] { return currentSong() == 2; }));
    EXPECT_TRUE (dump.hears ("/show/song is 3 \"Song 3\"")) << dump.heard;
    ASSERT_EQ (oscsend (port, { "/transport/prev" }), 0);
    EXPECT_TRUE (pump ([] { return currentSong() == 1; }));
    EXPECT_TRUE (dump.hears ("/show/song is 2 \"Song 2\"")) << dump.heard;

    // A song the show does not have, or any song while the show player is not
    // open: ignored and counted, the show stays where it is.
    int ignored = osc.getIgnoredCount() + 1;
    ASSERT_EQ (oscsend (port, { "/transport/song", "f", "4.0" }), 0);
    EXPECT_TRUE (pump ([&] { return osc.getIgnoredCount() == ignored; }));
    window->switchToWindow (lightshowListPanel, -1);
    ++ignored;
    ASSERT_EQ (oscsend (port, { "/transport/song", "i", "1" }), 0);
    EXPECT_TRUE (pump ([&] { return osc.getIgnoredCount() == ignored; }));
    EXPECT_EQ (currentSong(), 1);

    // Quitting ends the server and frees its port.
    window.reset();
    EXPECT_TRUE (UdpSocket (port).bound);
}
