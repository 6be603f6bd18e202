/*
 * Tests the undo journal. Edits made through the models leave rows in UndoStack, each row holding
 * a step description and SQL that reverses part of the edit. undoStep and redoStep move a step's
 * rows between UndoStack and RedoStack and run them. The fixture's SetUp builds one track with its
 * light show and two MIDI chunks, then clears the undo stack so each test starts from its own
 * edits. Further tests cover naming the next step, refusing undo or redo with an information
 * dialog, and the scoped transaction and notification-hold helpers.
 */
#include "support/DbFixture.h"

namespace
{
// One journal row as read back, compared on both fields so whole stacks can be checked with ==.
struct StackRow
{
    juce::String desc, command;
    bool operator== (const StackRow& other) const { return desc == other.desc && command == other.command; }
};

// Reads a stack table in rowid order, the order its rows were pushed; the table name is pasted
// into the query as given.
std::vector<StackRow> stackRows (RaDatabase& db, const char* table)
{
    std::vector<StackRow> rows;
    db.forEachRow (juce::String ("SELECT Desc,Command FROM ") + table + " ORDER BY rowid",
                   [&] (auto& row) {
                       rows.push_back ({ row.getStringField (0), row.getStringField (1) });
                   });
    return rows;
}
} // namespace

class UndoJournalTest : public DbTest
{
protected:
    // The two chunks give memos real MIDI events to reference; clearing the stack last drops the
    // setup's own steps.
    void SetUp() override
    {
        DbTest::SetUp();
        track = addTrack ("Song", "F/song.wav");
        lightShow = track.getLightShows().at (0);
        MidiEventModel start, end;
        start.createMidiEvent ("Keys", "Patch 1");
        end.createMidiEvent ("Keys", "Patch 2");
        startChunk = start.id;
        endChunk = end.id;
        db().clearUndoStack();
    }

    AudioFileModel track;
    LightShowModel lightShow;
    // Ids of the two chunks created in SetUp.
    int startChunk = 0, endChunk = 0;
};

TEST_F (UndoJournalTest, AddMemoIsOneStepThatUndoesAndRedoesUnderItsOldId)
{
    lightShow.addMemo ("V1", "First verse", 10.0f, 4, startChunk, endChunk, 8.0f);
    auto memoId = lightShow.getMemos().at (0).id;

    // The Add Memo step is four rows: an opener with only the name, the DELETE that undoes the
    // insert by rowid, and two commands that put the chunk columns back, the last of which repeats
    // the step name.
    auto undoRows = stackRows (db(), "UndoStack");
    ASSERT_EQ (undoRows.size(), 4u);
    EXPECT_EQ (undoRows[0], (StackRow { "Add Memo", "" }));
    EXPECT_EQ (undoRows[1], (StackRow { "", "DELETE FROM ShowMemos WHERE rowid=" + juce::String (memoId) }));
    EXPECT_TRUE (undoRows[2].desc.isEmpty());
    EXPECT_TRUE (undoRows[2].command.contains ("StartMidiEventID=NULL"));
    EXPECT_EQ (undoRows[3].desc, "Add Memo");
    EXPECT_TRUE (undoRows[3].command.contains ("EndMidiEventID=NULL"));
    EXPECT_TRUE (undoRows[3].command.contains ("StartMidiEventID=" + juce::String (startChunk)));

    // Undo empties UndoStack and pushes the four rows onto RedoStack in reverse, so the opener
    // ends on top.
    ASSERT_TRUE (db().undoStep());
    EXPECT_TRUE (lightShow.getMemos().empty());
    EXPECT_EQ (rowCount ("UndoStack"), 0);
    auto redoRows = stackRows (db(), "RedoStack");
    ASSERT_EQ (redoRows.size(), 4u);
    EXPECT_EQ (redoRows.back(), (StackRow { "Add Memo", "" })); // the opener on top

    // Redo reinserts the memo under its old id with both links, and rebuilds UndoStack row for row
    // as before.
    ASSERT_TRUE (db().redoStep());
    auto memos = lightShow.getMemos();
    ASSERT_EQ (memos.size(), 1u);
    EXPECT_EQ (memos[0].id, memoId);
    EXPECT_EQ (memos[0].getStringField ("Memo"), "First verse");
    EXPECT_EQ (memos[0].getIntField ("StartMidiEventID"), startChunk);
    EXPECT_EQ (memos[0].getIntField ("EndMidiEventID"), endChunk);
    EXPECT_EQ (stackRows (db(), "UndoStack"), undoRows);
    EXPECT_EQ (rowCount ("RedoStack"), 0);
}

TEST_F (UndoJournalTest, AMultiRowStepRestoresEveryRowUnderItsOldIdAndRedoes)
{
    VovirCueModel cueA, cueB;
    cueA.createCue (lightShow.id, 1.0f, 0.0f, 0.5f, 0.5f, "Stage", "Red");
    cueB.createCue (lightShow.id, 2.0f, 4.0f, 0.5f, 1.0f, "Wash", "It's blue");
    lightShow.addMemo ("V", "Verse", 3.0f, 2, startChunk, -1, 4.0f);
    SetModel show;
    show.createSet ("Friday", "");
    show.addSetElement (lightShow.id, 0, true, false, 2);
    auto memoId = lightShow.getMemos().at (0).id;
    auto elementId = show.getSetElements().at (0).id;
    db().clearUndoStack();

    // Deleting the light show cascades to its cues, memos and set elements. The journal records
    // every cascaded row, so one undo restores them all under their old ids and values, including
    // the quoted preset name.
    lightShow.deleteLightShow();
    EXPECT_EQ (rowCount ("LightShows"), 0);
    EXPECT_EQ (rowCount ("SetElements"), 0); // cascaded

    ASSERT_TRUE (db().undoStep());
    EXPECT_EQ (LightShowModel (lightShow.id).getStringField ("Name"), "Default lightshow");
    EXPECT_EQ (VovirCueModel (cueB.id).getStringField ("PresetName"), "It's blue");
    EXPECT_FLOAT_EQ (VovirCueModel (cueB.id).getFloatField ("CueDuration"), 4.0f);
    EXPECT_EQ (ShowMemoModel (memoId).getIntField ("StartMidiEventID"), startChunk);
    EXPECT_EQ (SetElementModel (elementId).getIntField ("Colour"), 2);
    EXPECT_EQ (lightShow.getCues().size(), 2u);

    // Redo deletes them again as one step.
    ASSERT_TRUE (db().redoStep());
    EXPECT_EQ (rowCount ("LightShows"), 0);
    EXPECT_EQ (rowCount ("VovirCues"), 0);
    EXPECT_EQ (rowCount ("SetElements"), 0);
    EXPECT_EQ (dialogs.count(), 0) << dialogs.titles().joinIntoString (" / ");
}

TEST_F (UndoJournalTest, ATrackDeletionIsOneStepThatBringsBackItsClickAndCascadedRows)
{
    // As the track commands delete: no step of their own around it.
    auto click = addTrack ("Song click", "F/song click.wav");
    // The click link ties the second track to the song: deleting the song takes AudioFiles to 0,
    // and undo brings back both tracks and their two light shows.
    click.setIntField ("MainAudioFileID", track.id);
    VovirCueModel().createCue (lightShow.id, 1.0f, 0.0f, 0.0f, 0.0f, "Stage", "Red");
    SetModel show;
    show.createSet ("Friday", "");
    show.addSetElement (lightShow.id, 0, false, false, 0);
    track.setStringField ("Name", "Renamed"); // the step below
    db().clearUndoStack();
    // This rename, journaled after the clear, is the step beneath the deletion; undoing it later
    // returns the name to "Renamed".
    track.setStringField ("Name", "Renamed again");

    track.deleteAudioFile();
    EXPECT_EQ (rowCount ("AudioFiles"), 0);
    EXPECT_EQ (rowCount ("VovirCues"), 0);

    // One undo reverses the whole deletion and nothing beneath it.
    ASSERT_TRUE (db().undoStep());
    EXPECT_EQ (rowCount ("AudioFiles"), 2);
    EXPECT_EQ (rowCount ("LightShows"), 2);
    EXPECT_EQ (rowCount ("VovirCues"), 1);
    EXPECT_EQ (rowCount ("SetElements"), 1);
    EXPECT_EQ (track.getClickTrackID(), click.id);
    EXPECT_EQ (track.getStringField ("Name"), "Renamed again"); // the step below is untouched

    // Redo, then two undos: first the deletion, then the rename beneath it.
    ASSERT_TRUE (db().redoStep());
    EXPECT_EQ (rowCount ("AudioFiles"), 0);
    ASSERT_TRUE (db().undoStep());
    ASSERT_TRUE (db().undoStep());
    EXPECT_EQ (track.getStringField ("Name"), "Renamed");
    EXPECT_EQ (dialogs.count(), 0) << dialogs.titles().joinIntoString (" / ");
}

TEST_F (UndoJournalTest, AWriteOutsideAnyTransactionIsUndoneOnItsOwn)
{
    lightShow.addMemo ("V", "Verse", 3.0f, 2, -1, -1, 4.0f);
    // A write outside any transaction becomes its own step, so undo reverts only the rename.
    track.setStringField ("Name", "Renamed");

    ASSERT_TRUE (db().undoStep());
    EXPECT_EQ (track.getStringField ("Name"), "Song");
    EXPECT_EQ (lightShow.getMemos().size(), 1u); // the step below is untouched
}

TEST_F (UndoJournalTest, EmptyJournalAndStaleRedoTellTheUser)
{
    // With the stack empty, undo returns false and shows an information dialog.
    EXPECT_FALSE (db().undoStep());
    EXPECT_EQ (dialogs.titles(), juce::StringArray ("Nothing to undo!"));
    EXPECT_EQ (dialogs.shown()[0].icon, juce::MessageBoxIconType::InfoIcon);

    lightShow.addMemo ("V", "Verse", 3.0f, 2, -1, -1, 4.0f);
    ASSERT_TRUE (db().undoStep());
    track.setStringField ("Name", "New edit"); // a change after the undo discards the redo history

    dialogs.clear();
    // Redo finds no rows, refuses with its own dialog, and the memo stays undone.
    EXPECT_FALSE (db().redoStep());
    EXPECT_EQ (dialogs.titles(), juce::StringArray ("Nothing to redo!"));
    EXPECT_EQ (rowCount ("RedoStack"), 0);
    EXPECT_TRUE (lightShow.getMemos().empty());
}

TEST_F (UndoJournalTest, QuotesSurviveUndoAndRedo)
{
    // Single and doubled quotes must survive being written into the journal's SQL text and run
    // back.
    const juce::String name = "Don't 'stop' ''now''";
    track.setStringField ("Name", name);
    track.setStringField ("Name", "Plain");

    ASSERT_TRUE (db().undoStep());
    EXPECT_EQ (track.getStringField ("Name"), name);
    ASSERT_TRUE (db().redoStep());
    EXPECT_EQ (track.getStringField ("Name"), "Plain");
    ASSERT_TRUE (db().undoStep());
    EXPECT_EQ (track.getStringField ("Name"), name);
}

TEST_F (UndoJournalTest, AStepThatChangedNothingIsNotRecorded)
{
    lightShow.addMemo ("V", "Verse", 3.0f, 2, -1, -1, 4.0f);
    auto rowsBefore = rowCount ("UndoStack");

    // A transaction whose only write changes nothing leaves no rows, not even an opener, so the
    // next undo is not spent on an empty step.
    db().startTransaction ("Edit Memo");
    track.setStringField ("Name", "Song"); // the same value: no change
    db().endTransaction();
    EXPECT_EQ (rowCount ("UndoStack"), rowsBefore);

    // One undo takes exactly the memo step, no more.
    track.setStringField ("Name", "Other");
    ASSERT_TRUE (db().undoStep());
    EXPECT_EQ (track.getStringField ("Name"), "Song");
    EXPECT_EQ (lightShow.getMemos().size(), 1u);
    ASSERT_TRUE (db().undoStep());
    EXPECT_TRUE (lightShow.getMemos().empty());
}

TEST_F (UndoJournalTest, AScopedTransactionKeepsItsStepOnlyWhenCommitted)
{
    const auto rowsBefore = rowCount ("UndoStack");

    // Left without commit (an early return): the whole step, nested part included, is rolled back.
    {
        RaDatabase::ScopedTransaction outer (db(), "Rename Track");
        track.setStringField ("Name", "Half done");
        {
            // The inner scope ends without commit, which rolls back the whole outer step too;
            // outer.commit afterwards keeps nothing.
            RaDatabase::ScopedTransaction inner (db(), "Rename Track");
            lightShow.addMemo ("V", "Verse", 3.0f, 2, -1, -1, 4.0f);
        }
        outer.commit();
    }
    // Depth is back to 0, the rename and the memo are gone, and no journal rows remain.
    EXPECT_EQ (db().getTransactionDepth(), 0);
    EXPECT_EQ (track.getStringField ("Name"), "Song");
    EXPECT_TRUE (lightShow.getMemos().empty());
    EXPECT_EQ (rowCount ("UndoStack"), rowsBefore);

    // Committed: one undo step under its name; a second commit does nothing.
    {
        RaDatabase::ScopedTransaction step (db(), "Rename Track");
        track.setStringField ("Name", "Done");
        step.commit();
        // The repeated commit is ignored.
        step.commit();
    }
    EXPECT_EQ (db().getTransactionDepth(), 0);
    EXPECT_EQ (track.getStringField ("Name"), "Done");
    // The step is named after the transaction, and one undo reverts it.
    ASSERT_GT (rowCount ("UndoStack"), rowsBefore);
    EXPECT_EQ (stackRows (db(), "UndoStack").back().desc, "Rename Track");
    ASSERT_TRUE (db().undoStep());
    EXPECT_EQ (track.getStringField ("Name"), "Song");
}

TEST_F (UndoJournalTest, AScopedNotificationHoldReleasesOnEveryWayOut)
{
    struct Recorder final : DbObserver
    {
        int calls = 0;
        // Counts dbChanged calls whatever the table, id or type.
        void dbChanged (const char*, int, DbChangeType) override { ++calls; }
    } recorder;
    db().addObserver (&recorder);

    // Two notifications under a hold reach the observer once, when the hold ends. Leaving early
    // after the first still releases the hold at scope exit, so that notification is delivered
    // too.
    auto notifyHeld = [&] (bool leaveEarly)
    {
        RaDatabase::ScopedNotificationHold hold (db());
        db().notifyObservers ("AudioFiles", track.id, dbChangeAny);
        if (leaveEarly)
            return;
        db().notifyObservers ("AudioFiles", track.id, dbChangeAny);
    };

    notifyHeld (false);
    EXPECT_EQ (recorder.calls, 1); // held changes arrive once, at the end
    notifyHeld (true);
    EXPECT_EQ (recorder.calls, 2);
    db().notifyObservers ("AudioFiles", track.id, dbChangeAny);
    EXPECT_EQ (recorder.calls, 3); // nothing stays held
    db().removeObserver (&recorder);
}

TEST_F (UndoJournalTest, TheNextUndoAndRedoAreNamedByTheirSteps)
{
    // With an empty journal there is no step to name.
    EXPECT_EQ (db().nextUndoDescription(), "");
    lightShow.addMemo ("V", "Verse", 3.0f, 2, -1, -1, 4.0f);
    // The copy is journaled as its own named step above the memo step.
    lightShow.copyLightShow ("Copy", {});
    EXPECT_EQ (db().nextUndoDescription(), "Copy Lightshow");
    EXPECT_EQ (db().nextRedoDescription(), "");

    ASSERT_TRUE (db().undoStep());
    EXPECT_EQ (db().nextUndoDescription(), "Add Memo");
    EXPECT_EQ (db().nextRedoDescription(), "Copy Lightshow");
    ASSERT_TRUE (db().undoStep());
    EXPECT_EQ (db().nextRedoDescription(), "Add Memo");
    ASSERT_TRUE (db().redoStep());
    EXPECT_EQ (db().nextUndoDescription(), "Add Memo");
    EXPECT_EQ (db().nextRedoDescription(), "Copy Lightshow");

    // A new edit makes the redo history stale: nothing is offered any more.
    track.setStringField ("Name", "Renamed");
    EXPECT_EQ (db().nextRedoDescription(), "");
    EXPECT_EQ (dialogs.count(), 0);
}
