// The MIDI file export: the bytes of a small lightshow against a file worked out
// by hand, the file read back by the framework and by the system's midicsv, the
// placing of cues closer than the minimum gap, and every refusal of the command.

#include "app/Globals.h"
#include "app/SpawnedProcess.h"
#include "archive/MidiExport.h"
#include "support/DbFixture.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
/** The controller's lists: bank 3 "Strobe" with "Off" at 0 and "Flash" at 5;
    "Wash" (bank 1) has no "Off". */
LightingLists testLists()
{
    // The order of the banks gives the bank note numbers. "Strobe" is index 3, the note 3 the
    // expected file sends on the bank channel. "Unknown bank" is not listed, so a cue on it is
    // left out.
    LightingLists lists;
    lists.banks = { "Intro", "Wash", "Chorus", "Strobe" };
    // A preset's position in its bank's list is its note number, so "Flash" is 5 and "Off" is 0.
    // "Wash" has no "Off", which the gap test relies on to drop its timed cue. Every other bank
    // falls back to "Off", "One".
    lists.presetsOf = [] (const juce::String& bank)
    {
        if (bank == "Strobe")
            return juce::StringArray { "Off", "A", "B", "C", "D", "Flash" };
        if (bank == "Wash")
            return juce::StringArray { "Blue", "Red" };
        return juce::StringArray { "Off", "One" };
    };
    return lists;
}

// Copies the block into a vector so whole files compare with EXPECT_EQ and a mismatch is printed
// byte by byte.
std::vector<juce::uint8> bytesOf (const juce::MemoryBlock& block)
{
    auto* data = (const juce::uint8*) block.getData();
    return { data, data + block.getSize() };
}

// 120 BPM, 960 ticks per quarter: a cue at 1 s of 2 s on Strobe/Flash, and a
// cue on a bank the controller does not know (left out).
const std::vector<juce::uint8> expectedFile {
    'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    1, 0, 1, 0x03, 0xc0, // format 1, 1 track, 960
    'M',  'T',  'r',  'k',  0,    0,    0,    47,                              // track length
    0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20,                                  // tempo 500000 us
    0x8f, 0x00, 0x9e, 0x03, 0x7f, 0x00, 0x9f, 0x05, 0x7f,                      // tick 1920: bank 3, preset 5 on
    0x81, 0x40, 0x8e, 0x03, 0x00, 0x00, 0x8f, 0x05, 0x00,                      // tick 2112: offs
    0x9c, 0x40, 0x9e, 0x03, 0x7f, 0x00, 0x9f, 0x00, 0x7f,                      // tick 5760: bank 3, "Off" on
    0x81, 0x40, 0x8e, 0x03, 0x00, 0x00, 0x8f, 0x00, 0x00,                      // tick 5952: offs
    0x00, 0xff, 0x2f, 0x00
}; // end of track
} // namespace

class MidiExportTest : public DbTest
{
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // The lightshow row is looked up by the track's AudioFileID, so the test relies on
        // addTrack having created one.
        auto track = addTrack ("Song", "Album/Song.wav");
        lightShowId =
            db().querySingleInt (formatSql ("SELECT LightShowID FROM LightShows WHERE AudioFileID=%d", { track.id }));
        // Clears the stored export settings so each test starts from the defaults (960 PPQN, 5 ms
        // gap) with no remembered folder.
        for (auto* key : { "exportPpqn", "exportMinGap", "exportMidiDir" })
            userSettings()->removeValue (key);
    }

    void addCue (float time, float duration, const juce::String& bank, const juce::String& preset)
    {
        db().execQuery (
            formatSql ("INSERT INTO VovirCues(LightShowID, CueTime, CueDuration, BankName, PresetName) "
                       "VALUES(%d, %f, %f, '%s', '%s')",
                       { lightShowId, (double) time, (double) duration, cleanedForDb (bank), cleanedForDb (preset) }));
    }

    // Only message and okCancel dialogs are joined, as "title: text", so file choosers never
    // appear. Tests compare the whole sequence in the order shown.
    juce::String messages() const
    {
        juce::StringArray texts;
        for (auto& shown : dialogs.shown())
            if (shown.kind == "message" || shown.kind == "okCancel")
                texts.add (shown.title + ": " + shown.text);
        return texts.joinIntoString (" | ");
    }

    int lightShowId = -1;
};

TEST_F (MidiExportTest, ASmallLightshowGivesTheFileWorkedOutByHand)
{
    addCue (1.0f, 2.0f, "Strobe", "Flash");
    // This cue is at 0.5 s but on a bank missing from the lists, so it must leave no bytes in the
    // file.
    addCue (0.5f, 0.0f, "Unknown bank", "Flash");
    auto file = folder.getChildFile ("Song.mid");
    dialogs.answerFile (file);
    // The queued file is the chooser's answer.
    runMidiExportCommand (lightShowId, testLists());

    EXPECT_EQ (messages(), "Export finished: Lightshow successfully exported to MIDI file.");
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    // At 120 BPM and 960 PPQN one second is 1920 ticks. The cue starts at tick 1920 (delta 0x8f
    // 0x00), and its offs follow 192 ticks (0.1 s) later at 2112 (0x81 0x40). Its end at 3 s, tick
    // 5760, sends "Off" after a delta of 3648 (0x9c 0x40), again with offs 192 ticks later. The
    // track length 47 is 7 tempo bytes, four 9-byte groups and 4 end bytes.
    EXPECT_EQ (bytesOf (written), expectedFile);
    // A successful export remembers the folder of the chosen file.
    EXPECT_EQ (userSettings()->getValue ("exportMidiDir"), folder.getFullPathName());

    // Read back by the framework: tempo, and the notes on channels 15 and 16.
    juce::MidiFile midi;
    juce::FileInputStream in (file);
    ASSERT_TRUE (midi.readFrom (in));
    EXPECT_EQ (midi.getTimeFormat(), 960);
    ASSERT_EQ (midi.getNumTracks(), 1);
    juce::StringArray seen;
    // Only tempo and note events are collected. The framework turns deltas into absolute ticks, so
    // the timestamps read 1920, 2112 and so on.
    for (auto* event : *midi.getTrack (0))
    {
        auto& m = event->message;
        if (m.isTempoMetaEvent())
            seen.add ("tempo " + juce::String (m.getTempoSecondsPerQuarterNote(), 3));
        else if (m.isNoteOnOrOff())
            seen.add (juce::String (m.getTimeStamp()) + (m.isNoteOn() ? " on " : " off ")
                      + juce::String (m.getChannel()) + "/" + juce::String (m.getNoteNumber()));
    }
    // The bank goes on channel 15 and the preset on 16, and each note is switched off at the
    // following group's time.
    EXPECT_EQ (seen.joinIntoString (", "), "tempo 0.500, 1920 on 15/3, 1920 on 16/5, 2112 off 15/3, 2112 off 16/5, "
                                           "5760 on 15/3, 5760 on 16/0, 5952 off 15/3, 5952 off 16/0");

    // Read back by the system's converter (channels counted from 0 there).
    SpawnedProcess midicsv;
    // Runs the system's midicsv as a separate program; the test stops here if it cannot be
    // started.
    ASSERT_TRUE (midicsv.start (juce::StringArray { "midicsv", file.getFullPathName() }));
    auto csv = midicsv.readAllProcessOutput();
    EXPECT_TRUE (csv.contains ("0, 0, Header, 1, 1, 960")) << csv;
    EXPECT_TRUE (csv.contains ("1, 0, Tempo, 500000")) << csv;
    // midicsv counts channels from 0, so the framework's 15 and 16 appear here as 14 and 15.
    EXPECT_TRUE (csv.contains ("1, 1920, Note_on_c, 14, 3, 127")) << csv;
    EXPECT_TRUE (csv.contains ("1, 5760, Note_on_c, 15, 0, 127")) << csv;
    EXPECT_TRUE (csv.contains ("1, 5952, Note_off_c, 15, 0, 0")) << csv;
    // End of track has delta 0, so it sits at the tick of the last offs.
    EXPECT_TRUE (csv.contains ("1, 5952, End_track")) << csv;
}

TEST_F (MidiExportTest, RepeatedStatusBytesAreLeftOutAndTheConverterReadsThemBack)
{
    // The times given here are taken as ticks and rounded, at a division of 96.
    auto bytes = bytesOf (standardMidiFile (96, { { 0.0, { 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 } },
                                                  { 0.0, { 0x9e, 0x01, 0x7f } },
                                                  { 10.4, { 0x9e, 0x02, 0x7f } },
                                                  { 10.6, { 0x8e, 0x01, 0x00 } },
                                                  { 5.0, { 0x8e, 0x02, 0x00 } } }));
    // 10.4 rounds to tick 10 and 10.6 to 11, giving deltas 0x0a and 0x01. The event at 5.0 is
    // earlier than the one before it, so it gets delta 0 and lands at 11 too. A message with the
    // same status as the previous one is written without its status byte, e.g. 0x0a 0x02 0x7f for
    // the second note-on.
    const std::vector<juce::uint8> track { 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x00, 0x9e, 0x01, 0x7f, 0x0a, 0x02,
                                           0x7f, 0x01, 0x8e, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0xff, 0x2f, 0x00 };
    // The first 22 bytes are the 14-byte header chunk plus the 8-byte track chunk header.
    ASSERT_EQ (bytes.size(), 22 + track.size());
    EXPECT_EQ (std::vector<juce::uint8> (bytes.begin() + 22, bytes.end()), track);

    auto file = folder.getChildFile ("Running.mid");
    file.replaceWithData (bytes.data(), bytes.size());
    SpawnedProcess midicsv;
    ASSERT_TRUE (midicsv.start (juce::StringArray { "midicsv", file.getFullPathName() }));
    auto csv = midicsv.readAllProcessOutput();
    // Reading through running status, midicsv finds the second note-on at tick 10 and the moved
    // note-off at tick 11.
    EXPECT_TRUE (csv.contains ("1, 10, Note_on_c, 14, 2, 127")) << csv;
    EXPECT_TRUE (csv.contains ("1, 11, Note_off_c, 14, 2, 0")) << csv;
}

TEST_F (MidiExportTest, CuesCloserThanTheGapArePushedOn)
{
    struct Case
    {
        const char* what;
        std::vector<ExportCue> cues;
        std::vector<double> onTimes; // seconds of the bank notes, in order
    };
    // Each pushed note lands 5.1 ms after the one before it, as in 1.0 to 1.0051. The third cue
    // shares the second's time, so it is pushed again from the second's new time, to 1.0102. A
    // duration shorter than the gap pushes its "Off" note the same way. A cue left out still
    // counts as the time to keep away from.
    const std::vector<Case> cases {
        { "two point cues 2 ms apart, a third at the second's time",
          { { 1.0f, 0.0f, "Strobe", "A" }, { 1.002f, 0.0f, "Strobe", "B" }, { 1.002f, 0.0f, "Strobe", "C" } },
          { 1.0, 1.0051, 1.0102 } },
        { "a duration shorter than the gap", { { 2.0f, 0.003f, "Strobe", "Flash" } }, { 2.0, 2.0051 } },
        { "a skipped cue still pushes later ones",
          { { 1.0f, 0.0f, "Unknown", "A" }, { 1.001f, 0.0f, "Strobe", "A" } },
          { 1.0051 } },
        { "a cue with a duration on a bank without Off is left out",
          { { 1.0f, 1.0f, "Wash", "Red" }, { 4.0f, 0.0f, "Wash", "Red" } },
          { 4.0 } },
    };

    MidiExportSettings settings; // 960, 5 ms
    // 120 BPM is two quarters a second, so 960 PPQN gives 1920 ticks per second for turning ticks
    // back into seconds.
    const double ticksPerSecond = 120.0 / 60.0 * 960.0;
    for (auto& c : cases)
    {
        std::vector<double> onTimes;
        // Calls the event builder directly at 120 BPM, with no command and no file. Only 0x9e
        // events, the note-ons on the bank channel, are timed.
        for (auto& event : lightshowMidiEvents (120.0f, c.cues, testLists(), settings))
            if (event.bytes[0] == 0x9e)
                onTimes.push_back (event.ticks / ticksPerSecond);
        ASSERT_EQ (onTimes.size(), c.onTimes.size()) << c.what;
        for (size_t i = 0; i < onTimes.size(); ++i)
            EXPECT_NEAR (onTimes[i], c.onTimes[i], 1e-5) << c.what << " #" << i;
    }
}

TEST_F (MidiExportTest, TheSettingsAreUsedAsStoredAndHeldToTheirRanges)
{
    struct Case
    {
        const char* ppqn;
        const char* gap;
        int expectedPpqn;
        float expectedGap;
    };
    // The cases show rounding and clamping. "9.5" gives 10, a PPQN below 4 rises to 4 and one
    // above 2048 falls to 2048. The gap is held between 0 and 100 ms.
    const Case cases[] {
        { "480", "10", 480, 10.0f }, { "9.5", "0", 10, 0.0f }, { "100000", "150", 2048, 100.0f }, { "1", "-3", 4, 0.0f }
    };
    for (auto& c : cases)
    {
        userSettings()->setValue ("exportPpqn", c.ppqn);
        userSettings()->setValue ("exportMinGap", c.gap);
        // Reads the values that were stored as strings just above.
        auto settings = MidiExportSettings::fromUserSettings();
        EXPECT_EQ (settings.ppqn, c.expectedPpqn) << c.ppqn;
        EXPECT_EQ (settings.minGapMs, c.expectedGap) << c.gap;
    }

    // The division in the header is the PPQN used for the ticks.
    addCue (1.0f, 0.0f, "Strobe", "A");
    // The gap stored by the last case ("-3", held to 0) stays in place for this export.
    userSettings()->setValue ("exportPpqn", "480");
    auto file = folder.getChildFile ("Half.mid");
    dialogs.answerFile (file);
    runMidiExportCommand (lightShowId, testLists());
    juce::MidiFile midi;
    juce::FileInputStream in (file);
    ASSERT_TRUE (midi.readFrom (in));
    EXPECT_EQ (midi.getTimeFormat(), 480);
    // Event 0 is the tempo, so event 1 is the cue's first note. One second at 120 BPM is two
    // quarters, which is 960 ticks at 480 PPQN.
    EXPECT_EQ (midi.getTrack (0)->getEventPointer (1)->message.getTimeStamp(), 960.0);
}

TEST_F (MidiExportTest, EveryRefusalSaysWhyAndLeavesFilesAlone)
{
    // An id of -1 is refused as no lightshow loaded.
    runMidiExportCommand (-1, testLists());
    EXPECT_EQ (messages(), "No lightshow loaded: Please load a lightshow first");

    dialogs.clear();
    // The lightshow exists but has no cues yet.
    runMidiExportCommand (lightShowId, testLists());
    EXPECT_EQ (messages(), "Nothing to export!: Lightshow contains no cues");

    addCue (1.0f, 0.0f, "Strobe", "A");

    // Cancelling the chooser ends quietly.
    dialogs.clear();
    // No file answer is queued, so the chooser is cancelled. The one dialog counted is the chooser
    // itself, with no message after it.
    runMidiExportCommand (lightShowId, testLists());
    EXPECT_EQ (dialogs.count(), 1);

    // Upper-case extension: refused, the folder still stored, the chooser again.
    dialogs.clear();
    auto sub = folder.getChildFile ("exports");
    sub.createDirectory();
    // The extension check is case-sensitive, so ".MID" is refused.
    dialogs.answerFile (sub.getChildFile ("Song.MID"));
    runMidiExportCommand (lightShowId, testLists());
    EXPECT_EQ (messages(), "Filename incorrect: Your MIDI file should end with '.mid' (e.g. 'MySong.mid'");
    EXPECT_EQ (userSettings()->getValue ("exportMidiDir"), sub.getFullPathName());
    // Nothing is written under the refused name. The chooser then opens again and, with no answer
    // left, is cancelled.
    EXPECT_FALSE (sub.getChildFile ("Song.MID").exists());

    // An existing file: "No" asks again and keeps it, "Yes" leaves only the new export.
    auto existing = sub.getChildFile ("Song.mid");
    // The old file is about 3000 bytes, so a size under 100 afterwards shows it was replaced
    // rather than written over in place.
    existing.replaceWithText (juce::String::repeatedString ("an older and much longer file ", 100));
    dialogs.clear();
    dialogs.answerFile (existing);
    // Button 2 answers the overwrite question with "No" and leads back to the chooser; the button
    // 1 queued next answers "Yes".
    dialogs.answerButton (2);
    dialogs.answerFile (existing);
    dialogs.answerButton (1);
    runMidiExportCommand (lightShowId, testLists());
    EXPECT_EQ (messages(),
               "Overwrite?: Do you want to overwrite the existing file? | Overwrite?: Do you want to "
               "overwrite the existing file? | Export finished: Lightshow successfully exported to MIDI file.");
    juce::MidiFile midi;
    juce::FileInputStream in (existing);
    EXPECT_TRUE (midi.readFrom (in));
    EXPECT_LT (existing.getSize(), 100);

    // A place that cannot be written.
    dialogs.clear();
    // The parent folder does not exist, so saving fails and the error is the only message shown.
    dialogs.answerFile (folder.getChildFile ("no such folder/Song.mid"));
    runMidiExportCommand (lightShowId, testLists());
    EXPECT_EQ (messages(), "Error: Could not save the MIDI file! Please try choosing a different location");
}

TEST_F (MidiExportTest, ANameTypedWithoutTheExtensionGetsIt)
{
    addCue (1.0f, 2.0f, "Strobe", "Flash");

    struct Case
    {
        const char* typed;
        const char* written;
    };
    // A name whose extension is not ".mid" gets ".mid" added rather than swapped in, so "Set 2.v3"
    // becomes "Set 2.v3.mid". A name already ending in ".mid" is kept as typed.
    for (auto& c :
         { Case { "Encore", "Encore.mid" }, Case { "Set 2.v3", "Set 2.v3.mid" }, Case { "Opener.mid", "Opener.mid" } })
    {
        SCOPED_TRACE (c.typed);
        dialogs.clear();
        dialogs.answerFile (folder.getChildFile (c.typed));
        runMidiExportCommand (lightShowId, testLists());

        EXPECT_EQ (messages(), "Export finished: Lightshow successfully exported to MIDI file.");
        juce::MemoryBlock written;
        EXPECT_TRUE (folder.getChildFile (c.written).loadFileAsData (written));
        EXPECT_EQ (bytesOf (written), expectedFile);
        if (juce::String (c.typed) != c.written)
        {
            // Only the name with the extension is written; the typed name leaves no file.
            EXPECT_FALSE (folder.getChildFile (c.typed).exists());
        }
    }

    // The longer name already exists: asked about, and "No" keeps it and asks for a name again.
    auto existing = folder.getChildFile ("Encore.mid");
    existing.replaceWithText ("an older file");
    dialogs.clear();
    // The overwrite question concerns the name with ".mid" added, not the typed one.
    dialogs.answerFile (folder.getChildFile ("Encore"));
    dialogs.answerButton (2);
    runMidiExportCommand (lightShowId, testLists());
    EXPECT_EQ (messages(), "Overwrite?: Do you want to overwrite the existing file?");
    // "No" leaves the old content. The chooser then reopens with no answer left, so only the one
    // question is shown.
    EXPECT_EQ (existing.loadFileAsString(), "an older file");
}
