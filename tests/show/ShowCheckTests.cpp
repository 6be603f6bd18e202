// The pre-show check on a real library file with real audio files: a clean show
// is all well, and each way of breaking it gives its own lines. The MIDI outputs
// come through the MIDI device seam; the controller, the device, the lights'
// link and the disk are a table.

#include "data/SqlText.h"
#include "midi/MidiServer.h"
#include "show/ShowCheck.h"
#include "show/ShowCheckWindow.h"
#include "support/RecordingMidi.h"
#include "support/ShowBuilder.h"

namespace
{
// Bytes in one gibibyte, 1024 × 1024 × 1024 = 1073741824. The cast to int64 comes before the
// multiplying, so 50 * gib (about 53.7 billion) and 100 * gib do not overflow an int.
constexpr juce::int64 gib = (juce::int64) 1024 * 1024 * 1024;

/** What the stage has, as a table; the MIDI outputs are asked at the seam. */
struct StageTable final : ShowEnvironment
{
    // The banks Wash (Off, Blue, Red) and Spots (Off, Solo) hold every preset the cues of
    // CleanShow recall (Wash/Blue, Spots/Solo), so the clean show gives no cue lines.
    LightingShow loaded { true, true, { { "Wash", { "Off", "Blue", "Red" } }, { "Spots", { "Off", "Solo" } } } };
    // A show the controller knows besides the loaded one; a song naming it is not reported
    // missing.
    juce::StringArray otherShows { "Winter tour" };
    // Four active outputs on device 'system': the cases expect the click to need outputs 3-4, so
    // dropping to 2 gives an audio line.
    Audio audioState { true, "system", 4 };
    Dmx dmxState;
    // 50 GiB free of 100 GiB under /srv/library; the case "little room on the disk" lowers the
    // free bytes to 500 MB.
    Disk diskState { juce::File ("/srv/library"), 50 * gib, 100 * gib };
    // Zero gives no LTC line in the clean show; the LTC case sets 6 against the 4 active outputs.
    int ltc = 0;
    // The MIDI outputs are taken from this program environment, so they are the ones RecordingMidi
    // offers in SetUp rather than a field of the table.
    ShowCheckProgramEnvironment program { nullptr, {} };

    // An empty name or "Main" gives the loaded show with its banks; a name in otherShows gives a
    // show with no banks and its second flag false; any other name gives a default LightingShow,
    // which the "Summer tour" case reports as missing.
    LightingShow lightingShow (const juce::String& name) override
    {
        if (name.isEmpty() || name == "Main")
            return loaded;
        if (otherShows.contains (name))
            return { true, false, {} };
        return {};
    }
    juce::StringArray midiOutputs() override { return program.midiOutputs(); }
    Audio audio() override { return audioState; }
    Dmx dmx() override { return dmxState; }
    Disk disk() override { return diskState; }
    int ltcOutput() override { return ltc; }
};

/** A show of three songs, each with a backing and a click track (real WAV files
    in the media folder); song 1 has two cues and a memo whose chunk goes to the
    MIDI output "Synth A". */
struct CleanShow
{
    // Three songs, each with a click track, form the show "Gig"; the two cues and the memo all go
    // on song 1 and match the stage table, so a fresh CleanShow with a fresh StageTable is all
    // well.
    CleanShow()
    {
        for (int i = 0; i < 3; ++i)
        {
            lightShows.push_back (builder.addSong ({}));
            addClick (lightShows.back());
        }
        setId = ShowBuilder::showOf ("Gig", lightShows);
        addCue (lightShows[0], 5.0, "Wash", "Blue");
        addCue (lightShows[0], 10.0, "Spots", "Solo");
        addMemoSending (lightShows[0], 2.0, "Intro", "Synth A");
    }

    // The click is a real 0.2 s, 1000 Hz sine WAV named after the backing track plus " click"
    // (e.g. "Song 3 click.wav"), and its AudioFiles row points at the backing track through
    // MainAudioFileID.
    static void addClick (int lightShowId)
    {
        const auto track = ShowBuilder::trackOf (lightShowId);
        const auto name = AudioFileModel (track).getStringField ("Name") + " click";
        EXPECT_TRUE (writeSineWav (juce::File (mediaFolder + "Album/" + name + ".wav"), 0.2, 48000.0, 1000.0));
        RaDatabase::getInstance()->execQuery (
            formatSql ("INSERT INTO AudioFiles(Name, Path, LengthSecs, MainAudioFileID) VALUES('%s','%s',0.2,%d)",
                       { name, "Album/" + name + ".wav", track }));
    }

    // The cue has zero duration and fades; its time is in seconds, and the expected lines show it
    // as m:ss, so 65.0 becomes 1:05.
    static void addCue (int lightShowId, double time, const juce::String& bank, const juce::String& preset)
    {
        RaDatabase::getInstance()->execQuery (
            formatSql ("INSERT INTO VovirCues(LightShowID, CueTime, CueDuration, FadeInTime, FadeOutTime, BankName, "
                       "PresetName) VALUES(%d,%f,0,0,0,'%s','%s')",
                       { lightShowId, time, bank, preset }));
    }

    // The chunk is a MidiEvents row "Patch 5" in category "Synth" (shown in lines as 'Synth/Patch
    // 5') holding one message to the given device: status 192, a program change on the first
    // channel, with data 5. The memo lasts 4 and points at the chunk by StartMidiEventID.
    static void addMemoSending (int lightShowId, double time, const juce::String& memo, const juce::String& device)
    {
        auto& db = *RaDatabase::getInstance();
        db.execQuery ("INSERT INTO MidiEvents(Name, Category) VALUES('Patch 5','Synth')");
        // last_insert_rowid must be read right after the MidiEvents insert; any insert between
        // would give the id of the wrong row.
        const int chunk = db.querySingleInt ("SELECT last_insert_rowid()");
        db.execQuery (formatSql ("INSERT INTO MidiMessages(MidiEventID, Time, OutDevice, Channel, Message, Data1, "
                                 "Data2) VALUES(%d,0,'%s',0,192,5,0)",
                                 { chunk, device }));
        db.execQuery (formatSql ("INSERT INTO ShowMemos(LightShowID, MemoTime, MemoLength, ShortName, Memo, CountIn, "
                                 "StartMidiEventID) VALUES(%d,%f,4,'%s','%s',0,%d)",
                                 { lightShowId, time, memo, memo, chunk }));
    }

    // Songs are 0-based here but 1-based in the lines, so trackFile (1) is the file the line "2:
    // ... Song 2.wav" names.
    juce::File trackFile (int song) const
    {
        return juce::File (AudioFileModel (ShowBuilder::trackOf (lightShows[(size_t) song])).getFullPath());
    }
    juce::File clickFile (int song) const
    {
        AudioFileModel track (ShowBuilder::trackOf (lightShows[(size_t) song]));
        return juce::File (AudioFileModel (track.getClickTrackID()).getFullPath());
    }

    ShowBuilder builder;
    std::vector<int> lightShows;
    int setId = -1;
};

// Halving the file keeps its header but drops audio the header still claims, which the check
// reports as "cut short" rather than missing or unreadable.
void cutInHalf (const juce::File& file)
{
    const auto size = file.getSize();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    // The stream is placed at half the old size and truncated there: a 1000-byte file keeps its
    // first 500 bytes.
    out.setPosition (size / 2);
    ASSERT_TRUE (out.truncate().wasOk());
}

/** "position: problem" for each line, and every line says what to do. */
std::vector<juce::String> lines (const std::vector<ShowProblem>& problems)
{
    // Besides formatting, every problem is checked to carry advice, so each case also proves the
    // check says what to do.
    std::vector<juce::String> result;
    for (auto& p : problems)
    {
        EXPECT_TRUE (p.advice.isNotEmpty()) << p.problem;
        // Position 0 stands for the whole show, as the report test groups it under "The whole
        // show".
        result.push_back (juce::String (p.position) + ": " + p.problem);
    }
    return result;
}

class ShowCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // "Synth A" is offered, so the memo of song 1 is connected; "Nord" in the broken case is
        // not.
        midi.setOutputs ({ "Synth A", "Through" });
        setMidiDevices (&midi);
        // Deleting the MidiServer here means no instance from an earlier test, made before this
        // seam was set, takes part in the check.
        MidiServer::deleteInstance();
    }

    void TearDown() override
    {
        // The server is deleted before the seam is cleared, the reverse of SetUp, so no server is
        // left on a null seam.
        MidiServer::deleteInstance();
        setMidiDevices (nullptr);
    }

    RecordingMidi midi;
};
} // namespace

TEST_F (ShowCheckTest, ACleanShowIsAllWell)
{
    ShowDatabase database;
    ASSERT_TRUE (database.opened);
    CleanShow show;
    StageTable stage;

    // The results are compared whole; on failure the full report text is printed to show which
    // line appeared.
    const auto problems = ShowCheck::run (show.setId, stage);
    EXPECT_TRUE (problems.empty()) << (problems.empty() ? juce::String() : ShowCheckReport::text (problems));
    EXPECT_TRUE (ShowCheckReport::headline (problems).startsWith ("All is well"));
}

TEST_F (ShowCheckTest, EachBrokenShowGivesItsLines)
{
    struct Case
    {
        const char* what;
        std::function<void (CleanShow&, StageTable&)> breakIt;
        std::vector<juce::String> expected;
    };
    const std::vector<Case> cases {
        { "a backing track deleted",
          [] (CleanShow& s, StageTable&) { s.trackFile (1).deleteFile(); },
          { "2: The backing track Song 2.wav is missing" } },
        { "a click track cut in half",
          [] (CleanShow& s, StageTable&) { cutInHalf (s.clickFile (2)); },
          { "3: The click track Song 3 click.wav is cut short (the file ends before its audio does)" } },
        { "a backing track that is no audio",
          [] (CleanShow& s, StageTable&) { s.trackFile (0).replaceWithText ("these are not samples"); },
          { "1: The backing track Song 1.wav is not an audio file this program can read" } },
        { "a cue whose preset the controller lacks",
          [] (CleanShow& s, StageTable&) { CleanShow::addCue (s.lightShows[1], 65.0, "Wash", "Strobe"); },
          { "2: A cue at 1:05 recalls the preset 'Strobe' of the bank 'Wash', which the lighting controller does "
            "not have" } },
        { "cues of a bank the controller lacks",
          [] (CleanShow& s, StageTable&)
          {
              // Two cues of one unknown bank make one line with a count and the time of the first:
              // 2 cues, the first at 3.0 s shown as 0:03.
              CleanShow::addCue (s.lightShows[2], 3.0, "Lasers", "Fan");
              CleanShow::addCue (s.lightShows[2], 7.0, "Lasers", "Tunnel");
          },
          { "3: 2 cues (the first at 0:03) recall a preset of the bank 'Lasers', which the lighting controller does "
            "not have" } },
        { "a lighting show the controller lacks",
          [] (CleanShow& s, StageTable&)
          { LightShowModel (s.lightShows[0]).setStringField ("VovirShowName", "Summer tour"); },
          { "1: The lighting show 'Summer tour' is missing from the lighting controller" } },
        { "a memo's output not at the MIDI device seam",
          [] (CleanShow& s, StageTable&) { CleanShow::addMemoSending (s.lightShows[2], 62.0, "Solo", "Nord"); },
          { "3: The memo 'Solo' at 1:02 sends the MIDI chunk 'Synth/Patch 5' to 'Nord', which is not connected" } },
        { "no audio device",
          [] (CleanShow&, StageTable& t) { t.audioState = {}; },
          { "0: No audio device is open, so nothing can be heard" } },
        { "two outputs where the click needs four",
          [] (CleanShow&, StageTable& t) { t.audioState.activeOutputs = 2; },
          { "0: The audio device 'system' has 2 active outputs, but the click track needs outputs 3-4" } },
        { "LTC on an output the device lacks",
          [] (CleanShow&, StageTable& t) { t.ltc = 6; },
          { "0: The audio device 'system' has 4 active outputs, but the LTC timecode needs output 6" } },
        { "DMX on while OLA is not running",
          [] (CleanShow&, StageTable& t) {
              // The DMX fields are given in order as: on, universe, link state, message; a link
              // that is not running names the universe in its line.
              t.dmxState = { true, 2, ShowEnvironment::Dmx::Link::notRunning, {} };
          },
          { "0: OLA is not running, so no light reaches DMX universe 2" } },
        { "DMX on to a universe OLA has not patched",
          [] (CleanShow&, StageTable& t) {
              t.dmxState = { true, 1, ShowEnvironment::Dmx::Link::failed, "Universe doesn't exist" };
          },
          { "0: Sending to OLA universe 1 fails: Universe doesn't exist" } },
        { "DMX off: OLA is not asked for",
          [] (CleanShow&, StageTable& t) {
              // With DMX off no line is expected, even though the link is not running.
              t.dmxState = { false, 1, ShowEnvironment::Dmx::Link::notRunning, {} };
          },
          {} },
        { "little room on the disk",
          [] (CleanShow&, StageTable& t) { t.diskState.freeBytes = 500 * 1024 * 1024; },
          { "0: Only 500.0 MB is free on the disk of /srv/library, so the library may not be saved during the show" } },
        { "several at once, songs first in running order",
          [] (CleanShow& s, StageTable& t)
          {
              // Song lines come first by song (1 before 3) and the whole-show line (0) last,
              // whatever order the breaks were made in.
              t.audioState = {};
              s.clickFile (2).deleteFile();
              s.trackFile (0).deleteFile();
          },
          { "1: The backing track Song 1.wav is missing", "3: The click track Song 3 click.wav is missing",
            "0: No audio device is open, so nothing can be heard" } },
    };

    // Every case gets a new database, show and stage, so one case's breakage never carries into
    // the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ShowDatabase database;
        ASSERT_TRUE (database.opened);
        CleanShow show;
        StageTable stage;
        c.breakIt (show, stage);

        EXPECT_EQ (lines (ShowCheck::run (show.setId, stage)), c.expected);
    }
}

TEST_F (ShowCheckTest, TheReportGroupsLinesUnderTheirSongAndSaysWhatToDo)
{
    // Problems are given as position, heading, problem, advice; the two of position 2 share a
    // heading.
    const std::vector<ShowProblem> problems {
        { 2, "2. Ballad", "The backing track Ballad.wav is missing", "Put the file back" },
        { 2, "2. Ballad", "A cue recalls a preset the controller lacks", "Make the preset" },
        { 0, {}, "No audio device is open", "Choose one" },
    };
    // Each problem and advice gets a closing period, groups are split by a blank line, and
    // position 0 is headed "The whole show".
    EXPECT_EQ (ShowCheckReport::text (problems), "2. Ballad\n"
                                                 "  - The backing track Ballad.wav is missing.\n"
                                                 "    What to do: Put the file back.\n"
                                                 "  - A cue recalls a preset the controller lacks.\n"
                                                 "    What to do: Make the preset.\n"
                                                 "\n"
                                                 "The whole show\n"
                                                 "  - No audio device is open.\n"
                                                 "    What to do: Choose one.\n");
    // The headline counts every problem (3), not the groups (2).
    EXPECT_EQ (ShowCheckReport::headline (problems), "3 problems found: fix them before the show.");
}
