/*
 * Exercises the record models against a fixture database. Each test builds rows through the models
 * (tracks, light shows, cues, sets, memos, MIDI chunks) and then checks one of three things: the
 * stored rows, the SQL traced on the connection, or the change notifications a recording observer
 * collected. The fixture supplies db(), addTrack, rowCount, readText and the dialog recorder.
 * Several tests rely on addTrack creating one light show per track, reached through
 * getLightShows().at (0), and each test that attaches an observer removes it at the end.
 */
#include "support/DbFixture.h"

using RecordModelTest = DbTest;

TEST_F (RecordModelTest, WritesOfAnUnchangedValueDoNothingButNullAlwaysWrites)
{
    auto track = addTrack ("Song", "F/song.wav");
    RecordingObserver observer;
    db().addObserver (&observer);
    // The trace starts after addTrack, so only the writes below are counted.
    SqlTrace trace (db().connection());

    // Each of these writes the value the row already holds (0, the name given to addTrack, and
    // 0.0), so no UPDATE is issued and no observer is told.
    track.setIntField ("MainAudioFileID", 0);
    track.setStringField ("Name", "Song");
    track.setFloatField ("LengthSecs", 0.0f);
    EXPECT_EQ (trace.countStartingWith ("UPDATE"), 0);
    EXPECT_TRUE (observer.changes.empty());

    // A null write is issued even when the field is already null, so both calls produce an UPDATE
    // and a notification: 2 null UPDATEs plus the 12.5 write, 3 changes in all.
    track.setFieldNull ("LengthSecs");
    track.setFieldNull ("LengthSecs");
    track.setFloatField ("LengthSecs", 12.5f);
    EXPECT_EQ (trace.countStartingWith ("UPDATE AudioFiles SET LengthSecs=NULL"), 2);
    // The statement text gives the float six decimals, so 12.5f appears as 12.500000.
    EXPECT_EQ (trace.count ("UPDATE AudioFiles SET LengthSecs=12.500000 WHERE AudioFileID=" + juce::String (track.id)),
               1);
    EXPECT_EQ (observer.changes.size(), 3u);
    db().removeObserver (&observer);
}

TEST_F (RecordModelTest, CreatesNotifyAndDeletesDoNot)
{
    RecordingObserver observer;
    db().addObserver (&observer);

    // The observer is attached before addTrack, yet the expected list starts with LightShows and
    // holds no AudioFiles entry.
    auto track = addTrack ("Song", "F/song.wav");
    auto lightShow = track.getLightShows().at (0);
    VovirCueModel cue;
    cue.createCue (lightShow.id, 1.0f, 0.0f, 0.0f, 0.0f, "Stage", "Red");
    SetModel show;
    show.createSet ("Friday", "Gigs");
    MidiEventModel chunk;
    chunk.createMidiEvent ("Keys", "Patch");

    juce::StringArray tables;
    for (auto& change : observer.changes)
        tables.add (change.table);
    EXPECT_EQ (tables, juce::StringArray ({ "LightShows", "VovirCues", "Sets", "MidiEvents" }));
    // The second change, the cue's creation, carries the new cue's row id.
    EXPECT_EQ (observer.changes[1].id, cue.id);

    // Cleared so that only the four deletions below are checked; none of them notifies.
    observer.changes.clear();
    cue.deleteCue();
    show.deleteSet();
    chunk.deleteMidiEvent();
    lightShow.deleteLightShow();
    EXPECT_TRUE (observer.changes.empty());
    db().removeObserver (&observer);
}

TEST_F (RecordModelTest, TrackDescriptionsAndFolders)
{
    auto song = addTrack ("Song", "Album A/Song.wav");
    auto click = addTrack ("Song click", "Album A/Song click.wav");
    auto bare = addTrack ("Bare", "Bare.wav");

    EXPECT_EQ (song.getDesc(), "Song");
    // Once a track points at the song through MainAudioFileID, the song's description gains the "
    // | CLICK" suffix and getClickTrackID finds the linked row, while the click track's own
    // description stays plain.
    click.setIntField ("MainAudioFileID", song.id);
    EXPECT_EQ (song.getDesc(), "Song | CLICK");
    EXPECT_EQ (song.getClickTrackID(), click.id);
    EXPECT_EQ (click.getDesc(), "Song click");
    // The folder is the directory part of the stored path: "Album A/Song.wav" gives "Album A", and
    // "Bare.wav" with no directory gives an empty string.
    EXPECT_EQ (song.getFolder(), "Album A");
    EXPECT_EQ (bare.getFolder(), "");

    // Name filters are case-insensitive and safe with quotes.
    EXPECT_EQ (db().getAudioFiles ("SONG").size(), 2u);
    // An empty filter matches all three tracks.
    EXPECT_EQ (db().getAudioFiles ("").size(), 3u);
    // A quote in the filter matches nothing here and raises no error dialog, as the dialog count
    // below confirms.
    EXPECT_TRUE (db().getAudioFiles ("it's").empty());
    EXPECT_EQ (dialogs.count(), 0);
}

TEST_F (RecordModelTest, AddSetElementRenumbersAroundTheNewPlace)
{
    auto lightShow = addTrack ("Song", "F/song.wav").getLightShows().at (0);

    struct Case
    {
        int playOrder;
        std::vector<int> expectedOldOrders;
        int expectedNewOrder;
    };
    // Each case adds a fourth element at playOrder to a set already holding orders 0, 1, 2, and
    // lists the orders the three older elements must end with. For 1, the elements at 1 and later
    // shift up (0, 2, 3) and the new one takes 1. For 0, all three shift. For 7 (past the end) and
    // -1 (before the start), nothing shifts and the new element keeps the number given.
    for (auto c : { Case { 1, { 0, 2, 3 }, 1 }, Case { 0, { 1, 2, 3 }, 0 }, Case { 7, { 0, 1, 2 }, 7 },
                    Case { -1, { 0, 1, 2 }, -1 } })
    {
        // A fresh set per case, so elements from earlier cases cannot affect the orders.
        SetModel show;
        show.createSet ("Show", "");
        for (int i = 0; i < 3; ++i)
            show.addSetElement (lightShow.id, i, false, false, 0);
        // These elements are read again after the insert below, so the check sees any renumbering
        // the insert did.
        auto before = show.getSetElements();

        show.addSetElement (lightShow.id, c.playOrder, true, true, 3);

        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ (before[i].getIntField ("PlayOrder"), c.expectedOldOrders[i]) << c.playOrder;

        auto after = show.getSetElements();
        ASSERT_EQ (after.size(), 4u);
        // The largest id is taken as the element just added.
        auto added = std::max_element (after.begin(), after.end(), [] (auto& a, auto& b) { return a.id < b.id; });
        EXPECT_EQ (added->getIntField ("PlayOrder"), c.expectedNewOrder);
        EXPECT_EQ (added->getIntField ("AutoStart"), 1);
        EXPECT_EQ (added->getIntField ("Loop"), 1);
        EXPECT_EQ (added->getIntField ("Colour"), 3);
        if (c.playOrder < 0)
        {
            EXPECT_EQ (after.front().id, added->id); // a negative place sorts first
        }
    }
}

TEST_F (RecordModelTest, MemoChunksOfNoneAreStoredAsNull)
{
    auto lightShow = addTrack ("Song", "F/song.wav").getLightShows().at (0);
    lightShow.addMemo ("A", "a", 1.0f, 0, -1, -1, 1.0f);
    ShowMemoModel created;
    created.createMemo (lightShow.id, 2.0f, "B", "b", 0, 0, 0, 1.0f);

    // addMemo with -1 for both chunk ids and createMemo with 0 for both each store NULL, so both
    // rows match and the count is 2.
    EXPECT_EQ (rowCount ("ShowMemos", "StartMidiEventID IS NULL AND EndMidiEventID IS NULL"), 2);
    EXPECT_FLOAT_EQ (created.getFloatField ("MemoTime"), 2.0f);
}

TEST_F (RecordModelTest, CopyLightShowCopiesCuesAndMemosInOneUndoStep)
{
    auto track = addTrack ("Song", "F/song.wav");
    auto source = track.getLightShows().at (0);
    source.setStringField ("VovirShowName", "Club");
    source.setFloatField ("Tempo", 98.0f);
    source.setFloatField ("TrimStart", 4.0f);
    for (int i = 0; i < 3; ++i)
        VovirCueModel().createCue (source.id, (float) i, 0.5f, 0.1f, 0.2f, "Stage", "P" + juce::String (i));
    MidiEventModel chunk;
    chunk.createMidiEvent ("Keys", "Patch");
    source.addMemo ("A", "Verse", 1.5f, 2, chunk.id, -1, 3.0f);
    source.addMemo ("B", "Chorus", 9.0f, 0, -1, -1, 3.0f);
    // Cleared so the copy is the newest undo step and undoing it leaves the stack empty.
    db().clearUndoStack();

    // The copy gets a new id on the same track and carries the show settings, but TrimStart goes
    // back to its default of 0 rather than the source's 4.
    auto copy = source.copyLightShow ("Copy", "Note");
    EXPECT_NE (copy.id, source.id);
    EXPECT_EQ (copy.getIntField ("AudioFileID"), track.id);
    EXPECT_EQ (copy.getStringField ("VovirShowName"), "Club");
    EXPECT_FLOAT_EQ (copy.getFloatField ("Tempo"), 98.0f);
    EXPECT_FLOAT_EQ (copy.getFloatField ("TrimStart"), 0.0f); // trims keep their defaults

    auto cues = copy.getCues();
    auto memos = copy.getMemos();
    ASSERT_EQ (cues.size(), 3u);
    ASSERT_EQ (memos.size(), 2u);
    // Cues and memos come back in the source's order: the third cue keeps preset P2, and the first
    // memo keeps its time and its chunk link.
    EXPECT_EQ (cues[2].getStringField ("PresetName"), "P2");
    EXPECT_FLOAT_EQ (memos[0].getFloatField ("MemoTime"), 1.5f);
    EXPECT_EQ (memos[0].getIntField ("StartMidiEventID"), chunk.id);
    EXPECT_EQ (memos[1].getStringField ("Memo"), "Chorus");

    // The newest UndoStack row carries the step name, and a single undoStep removes the copy with
    // its cues and memos.
    EXPECT_EQ (readText ("SELECT Desc FROM UndoStack WHERE rowid = (SELECT MAX(rowid) FROM UndoStack)"),
               "Copy Lightshow");
    ASSERT_TRUE (db().undoStep());
    EXPECT_EQ (track.getLightShows().size(), 1u);
    EXPECT_EQ (rowCount ("UndoStack"), 0);
}

TEST_F (RecordModelTest, MidiChunksListMessagesWithoutADeviceLast)
{
    MidiEventModel chunk;
    chunk.createMidiEvent ("Guitar", "It's loud");
    // The quote in the name is matched literally, and a different name finds nothing.
    EXPECT_TRUE (MidiEventModel::doesEventExist ("Guitar", "It's loud"));
    EXPECT_FALSE (MidiEventModel::doesEventExist ("Guitar", "It's quiet"));
    EXPECT_EQ (chunk.getFullName(), "Guitar: It's loud");

    // The first message has no device. Added at times 0, 2, 1, they are listed with device-bearing
    // messages first, by time (1.0 then 2.0), and the device-less one at 0.0 last.
    chunk.addMidiMessage (0.0f, "", 0, 192, 5, 0);
    chunk.addMidiMessage (2.0f, "Synth", 1, 144, 60, 100);
    chunk.addMidiMessage (1.0f, "Synth", 0, 176, 7, 127);
    auto messages = chunk.getMidiMessages();
    ASSERT_EQ (messages.size(), 3u);
    EXPECT_FLOAT_EQ (messages[0].getFloatField ("Time"), 1.0f);
    EXPECT_FLOAT_EQ (messages[1].getFloatField ("Time"), 2.0f);
    EXPECT_EQ (messages[2].getStringField ("OutDevice"), "");

    auto lightShow = addTrack ("Song", "F/song.wav").getLightShows().at (0);
    lightShow.addMemo ("A", "a", 1.0f, 0, chunk.id, chunk.id, 1.0f);
    // A memo that names the chunk as both start and end is counted once.
    EXPECT_EQ (chunk.getNumDependentMemos(), 1);

    MidiEventModel found;
    EXPECT_TRUE (found.getMidiEvent (chunk.id));
    EXPECT_EQ (found.id, chunk.id);
    // A failed lookup returns false and leaves the model's id as it was, here 5.
    MidiEventModel missing (5);
    EXPECT_FALSE (missing.getMidiEvent (999));
    EXPECT_EQ (missing.id, 5);

    // Deleting the chunk takes its messages and frees the memo's references.
    chunk.deleteMidiEvent();
    EXPECT_EQ (rowCount ("MidiMessages"), 0);
    EXPECT_EQ (rowCount ("ShowMemos", "StartMidiEventID IS NULL AND EndMidiEventID IS NULL"), 1);
    EXPECT_TRUE (db().getMidiEvents().empty());
}

TEST_F (RecordModelTest, DependentShowEntriesAreCounted)
{
    auto lightShow = addTrack ("Song", "F/song.wav").getLightShows().at (0);
    SetModel a, b;
    a.createSet ("A", "");
    b.createSet ("B", "");
    a.addSetElement (lightShow.id, 0, false, false, 0);
    a.addSetElement (lightShow.id, 1, false, false, 0);
    b.addSetElement (lightShow.id, 0, false, false, 0);
    // Every set element that references the light show counts, even two in the same set, giving 3.
    // Clearing set A's elements leaves 1 and keeps both sets.
    EXPECT_EQ (lightShow.getNumDependentSets(), 3);

    a.removeAllElements();
    EXPECT_EQ (lightShow.getNumDependentSets(), 1);
    EXPECT_EQ (db().getSets ({}).size(), 2u);
}
