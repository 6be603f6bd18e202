// The show's sequencing alone: a ShowSequencer over plain songs with real WAV
// files, driving both real file players (no device: songs are loaded, never
// started). No show player, no database.

#include "audio/FilePlayerProcessor.h"
#include "show/ShowSequencer.h"
#include "support/ScriptedDialogs.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <deque>

namespace
{
/** A decision the sequencer took on its own: which song to load, and how. */
struct Chosen
{
    int index;
    bool force, playNow, loop;
    bool operator== (const Chosen&) const = default;
};

std::ostream& operator<< (std::ostream& out, const Chosen& c)
{
    return out << "{" << c.index << (c.force ? ", force" : "") << (c.playNow ? ", play" : "")
               << (c.loop ? ", loop" : "") << "}";
}
} // namespace

class ShowSequencerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int counter = 0;
        folder = TestHome::folder().getChildFile ("sequencer-" + juce::String (++counter));
        folder.createDirectory();
        sequencer.players = [this] { return ShowPlayers { &backing, &click }; };
        // The sequencer's own choices are recorded, then carried out; the players
        // here have no device, so nothing is started.
        sequencer.loadChosen = [this] (int index, bool force, bool playNow, bool loop)
        {
            chosen.push_back ({ index, force, playNow, loop });
            sequencer.loadSong (index, force, false, loop);
        };
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::String wav (const juce::String& name, double frequency = 440.0)
    {
        auto file = folder.getChildFile (name + ".wav");
        EXPECT_TRUE (writeSineWav (file, 0.2, 48000.0, frequency));
        return file.getFullPathName();
    }

    juce::String notAudio (const juce::String& name)
    {
        auto file = folder.getChildFile (name + ".wav");
        EXPECT_TRUE (file.replaceWithText ("this is no audio file"));
        return file.getFullPathName();
    }

    /** A song with its own backing track (and click track when asked). */
    ShowSong& addSong (bool autoStart = false, bool loop = false, bool withClick = false)
    {
        auto& song = storage.emplace_back();
        const auto n = juce::String ((int) storage.size());
        song.elementId = (int) storage.size();
        song.audioPath = wav ("song" + n, 300.0 + 50.0 * (double) storage.size());
        song.clickPath = withClick ? wav ("click" + n, 1000.0) : juce::String();
        song.duration = 0.2;
        song.autoStart = autoStart;
        song.loop = loop;
        song.fileExists = true;
        return song;
    }

    void useSongs()
    {
        std::vector<ShowSong*> list;
        for (auto& song : storage)
            list.push_back (&song);
        sequencer.setSongs (list);
        sequencer.preload();
    }

    ScriptedDialogs dialogs;
    juce::File folder;
    FilePlayerProcessor backing, click;
    std::deque<ShowSong> storage; // addresses stay put as songs are added
    ShowSequencer sequencer;
    std::vector<Chosen> chosen;
};

TEST_F (ShowSequencerTest, PreloadMarksTracksThatWillNotPlayAndLoadingPassesOverThem)
{
    addSong (false, false, true);
    addSong().audioPath = notAudio ("damaged");
    addSong().clickPath = folder.getChildFile ("gone.wav").getFullPathName();
    addSong().clickPath = notAudio ("damaged-click");
    useSongs();

    EXPECT_EQ (backing.getNumPreloaded(), 3) << "every readable backing track is opened ahead";
    EXPECT_EQ (click.getNumPreloaded(), 1);
    EXPECT_TRUE (storage[0].backingReadable);
    EXPECT_TRUE (storage[0].clickProblem.isEmpty());
    EXPECT_FALSE (storage[1].backingReadable);
    EXPECT_EQ (storage[2].clickProblem, "missing");
    EXPECT_EQ (storage[3].clickProblem, "cannot be read");
    EXPECT_TRUE (storage[3].backingReadable) << "a bad click track leaves its song playable";
    EXPECT_EQ (dialogs.count(), 0) << "the sequencer reports nothing itself";

    struct Case
    {
        int from, step;
        bool wrap;
        int expected;
    };
    const Case cases[] = {
        { 0, 1, false, 0 }, { 1, 1, false, 2 }, { 1, -1, false, 0 }, { 4, 1, false, -1 },
        { 4, 1, true, 0 },  { 1, 1, true, 2 },  { -1, -1, true, 3 }, { -1, 1, false, -1 },
    };
    for (auto& c : cases)
        EXPECT_EQ (sequencer.loadableFrom (c.from, c.step, c.wrap), c.expected)
            << "from " << c.from << " step " << c.step << (c.wrap ? " wrapping" : "");

    sequencer.loadSong (1, true, false, false);
    EXPECT_EQ (sequencer.getCurrentIndex(), -1) << "a song whose backing cannot be read never becomes current";
    EXPECT_FALSE (backing.hasTransport());
}

TEST_F (ShowSequencerTest, LoadingPutsTheSongInBothPlayersBetweenTheTwoCallbacks)
{
    addSong (false, false, true);
    addSong();
    useSongs();

    juce::StringArray steps;
    auto inBacking = [this] { return juce::File (backing.currentFile).getFileName(); };
    sequencer.onSongLoading = [&] (int index)
    { steps.add ("loading " + juce::String (index) + " over " + inBacking()); };
    sequencer.onSongLoaded = [&] (int index) { steps.add ("loaded " + juce::String (index) + " as " + inBacking()); };

    sequencer.loadSong (0, true, false, false);
    EXPECT_EQ (sequencer.getCurrentIndex(), 0);
    EXPECT_EQ (backing.currentFile, storage[0].audioPath);
    EXPECT_EQ (click.currentFile, storage[0].clickPath);
    EXPECT_TRUE (click.hasTransport());

    sequencer.loadSong (1, false, false, false);
    EXPECT_EQ (backing.currentFile, storage[1].audioPath);
    EXPECT_FALSE (click.hasTransport()) << "a song without a click track leaves the click player empty";

    sequencer.loadSong (1, false, false, false); // current already, not forced
    EXPECT_EQ (steps, juce::StringArray ({ "loading 0 over ", "loaded 0 as song1.wav", "loading 1 over song1.wav",
                                           "loaded 1 as song2.wav" }));

    // A backing track that is gone: the click must not play alone.
    storage[0].audioPath = folder.getChildFile ("vanished.wav").getFullPathName();
    sequencer.loadSong (0, true, false, false);
    EXPECT_FALSE (backing.hasTransport());
    EXPECT_FALSE (click.hasTransport());
}

TEST_F (ShowSequencerTest, AnAutoStartSongQueuesTheNextPlayableSongInBothPlayers)
{
    struct Case
    {
        const char* what;
        int current;
        bool queued;
    };
    addSong (true);                              // 0: AutoStart, next is 1
    addSong (false);                             // 1: waits
    addSong (true).audioPath = notAudio ("bad"); // 2: cannot be loaded
    addSong (true);                              // 3: AutoStart, the next is 0
    useSongs();

    const Case cases[] = {
        { "AutoStart song", 0, true },
        { "song that waits", 1, false },
        { "AutoStart song at the end wraps to the first", 3, true },
    };
    for (auto& c : cases)
    {
        sequencer.loadSong (c.current, true, false, false);
        EXPECT_EQ (backing.hasFollowOn(), c.queued) << c.what;
        EXPECT_EQ (click.hasFollowOn(), c.queued) << c.what;
    }

    // A missing next track is not queued: it is offered to be located when its song loads.
    storage[1].fileExists = false;
    sequencer.loadSong (0, true, false, false);
    EXPECT_FALSE (backing.hasFollowOn());
}

TEST_F (ShowSequencerTest, EndsAndStopsChooseTheSongToLoad)
{
    addSong (false);
    addSong (true);
    addSong (false).audioPath = notAudio ("bad");
    addSong (false, true);
    useSongs();

    // The end of a song loads the next playable one, started when the one that
    // ended is an AutoStart song; the end of the last wraps to the first.
    struct EndCase
    {
        int current;
        Chosen expected;
    };
    const EndCase ends[] = {
        { 0, { 1, true, false, false } },
        { 1, { 3, true, true, true } },
        { 3, { 0, true, false, false } },
    };
    for (auto& c : ends)
    {
        sequencer.loadSong (c.current, true, false, false);
        chosen.clear();
        sequencer.songEnded();
        ASSERT_EQ (chosen.size(), 1u) << "after song " << c.current;
        EXPECT_EQ (chosen[0], c.expected) << "after song " << c.current;
        EXPECT_EQ (sequencer.getCurrentIndex(), c.expected.index);
    }

    // A chosen song waits for the stop of a loaded track ...
    sequencer.loadSong (0, true, false, false);
    chosen.clear();
    sequencer.requestSong (3, true);
    EXPECT_EQ (sequencer.getPendingIndex(), 3);
    EXPECT_TRUE (sequencer.getPendingPlay());
    EXPECT_TRUE (chosen.empty());
    sequencer.requestSong (2, false);
    EXPECT_EQ (sequencer.getPendingIndex(), 3) << "a song that cannot be loaded is never chosen";
    sequencer.playerStopped();
    EXPECT_EQ (chosen, (std::vector<Chosen> { { 3, false, true, true } }));
    EXPECT_EQ (sequencer.getPendingIndex(), -1);
    EXPECT_EQ (sequencer.getCurrentIndex(), 3);

    // ... and loads at once when no track is loaded: no stop would ever come.
    backing.loadFile ({}, 0, 0, false);
    chosen.clear();
    sequencer.requestSong (1, false);
    EXPECT_EQ (chosen, (std::vector<Chosen> { { 1, false, false, false } }));
    EXPECT_EQ (sequencer.getCurrentIndex(), 1);
    EXPECT_EQ (backing.currentFile, storage[1].audioPath);
}

TEST_F (ShowSequencerTest, CurrentAndPendingSongsFollowAReorderAndStayOnARebuild)
{
    for (int i = 0; i < 4; ++i)
        addSong();
    useSongs();
    sequencer.loadSong (1, true, false, false);
    sequencer.fadeOutFor (2, true);

    auto s = [this] (size_t i) { return &storage[i]; };
    sequencer.reorderSongs ({ s (2), s (3), s (1), s (0) });
    EXPECT_EQ (sequencer.getCurrentIndex(), 2);
    EXPECT_EQ (sequencer.getPendingIndex(), 0);

    sequencer.setSongs ({ s (0), s (1), s (2), s (3) }); // a rebuild keeps the indices
    EXPECT_EQ (sequencer.getCurrentIndex(), 2);
    EXPECT_EQ (sequencer.getPendingIndex(), 0);

    sequencer.reorderSongs ({ s (1), s (3) }); // songs 2 and 0 removed
    EXPECT_EQ (sequencer.getCurrentIndex(), -1);
    EXPECT_EQ (sequencer.getPendingIndex(), -1);
    EXPECT_EQ (&sequencer.getSong (1), s (3));
}
