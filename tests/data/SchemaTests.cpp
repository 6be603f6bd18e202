/*
 * Checks opening, validating and upgrading library files. The fixture's writeOldDatabase builds a
 * file at a given schema version, optionally with extra SQL and a different version label, and
 * db() opens it. checkAndUpgradeDbSchema then does one of two things: it brings the file to
 * version 7 after writing a .backup sibling, or it refuses the file with a dialog and leaves the
 * layer closed. Tests inspect the outcome through traced SQL, the recorded dialogs, the backup
 * file and a separate raw CppSQLite3 connection. The later tests cover cascading deletes and the
 * optional timecode start hour, whose column appears only when an hour is first stored.
 */
#include "support/DbFixture.h"

#include "data/DataPaths.h"

#include <sqlite3.h>

namespace
{
juce::StringArray columnsOf (RaDatabase& db, const juce::String& table)
{
    juce::StringArray columns;
    db.forEachRow ("PRAGMA table_info('" + table + "')", [&] (auto& row) { columns.add (row.getStringField (1)); });
    return columns;
}

juce::File backupOf (const juce::File& file)
{
    // The backup sits beside the file with ".backup" appended to the full file name, e.g.
    // old.db.backup.
    return file.getSiblingFile (file.getFileName() + ".backup");
}
} // namespace

class SchemaTest : public DbTest
{
protected:
    juce::File oldFile() { return folder.getChildFile ("old.db"); }

    bool openAndCheck (const juce::File& file)
    {
        // The schema check runs only when openDb succeeded, because && short-circuits; a refused
        // file makes the whole call false.
        return db().openDb (file.getFullPathName()) && checkAndUpgradeDbSchema (file.getFullPathName());
    }
};

TEST_F (SchemaTest, AFreshDatabaseIsCurrentAndOpensWithoutAnyChange)
{
    // The fixture's fresh database already reports the current version, so opening it writes no
    // backup and shows no dialog.
    EXPECT_EQ (db().getThings ("SchemaVersion"), juce::StringArray ("1|7"));
    EXPECT_FALSE (backupOf (dbFile).exists());
    EXPECT_EQ (dialogs.count(), 0);

    // The install step never overwrites a database that is there.
    SetModel().createSet ("Keep me", "");
    // created starts true so the test can see createFreshDatabase set it to false for an existing
    // file; the set made just above must still be there afterwards.
    bool created = true;
    EXPECT_TRUE (createFreshDatabase (dbFile, created).wasOk());
    EXPECT_FALSE (created);
    EXPECT_EQ (db().getSets ("Keep me").size(), 1u);
}

TEST_F (SchemaTest, AVersion4FileGetsTheLaterColumnsInOrderAfterABackup)
{
    writeOldDatabase (oldFile(), 4);
    // Closed first so the old file is the one under test; the trace starts after opening, so only
    // the upgrade's statements are captured.
    db().closeDb();
    ASSERT_TRUE (db().openDb (oldFile().getFullPathName()));

    SqlTrace trace (db().connection());
    ASSERT_TRUE (checkAndUpgradeDbSchema (oldFile().getFullPathName()));
    EXPECT_EQ (dialogs.count(), 0);

    // Only the ALTERs are compared, in order. Loop comes first (the step to 5) and MainAudioFileID
    // next (the step to 6), as the label-mismatch test below also shows; Type comes last.
    juce::StringArray alters;
    for (auto& s : trace.statements)
        if (s.startsWith ("ALTER TABLE"))
            alters.add (s);
    EXPECT_EQ (alters, juce::StringArray ({ "ALTER TABLE SetElements ADD COLUMN Loop integer NOT NULL DEFAULT 0",
                                            "ALTER TABLE AudioFiles ADD COLUMN MainAudioFileID integer NOT NULL "
                                            "DEFAULT 0",
                                            "ALTER TABLE SetElements ADD COLUMN Colour integer NOT NULL DEFAULT 0",
                                            "ALTER TABLE Sets ADD COLUMN Type integer NOT NULL DEFAULT 0" }));

    // The backup is the file as it was.
    ASSERT_TRUE (backupOf (oldFile()).existsAsFile());
    {
        // A second raw connection reads the backup directly and is scoped so it is released before
        // the checks below.
        CppSQLite3DB backup;
        backup.open (backupOf (oldFile()).getFullPathName().toRawUTF8());
        EXPECT_EQ (backup.execQuery ("SELECT Value FROM Things WHERE Name='SchemaVersion'").getIntField (0), 4);
    }

    // Opened again as version 7 with the journal prepared, data kept.
    EXPECT_EQ (db().getThings ("SchemaVersion"), juce::StringArray ("1|7"));
    // The journal triggers are temporary, so they live in sqlite_temp_master and exist only for
    // this connection; the upgraded file gets all 21.
    EXPECT_EQ (db().querySingleInt ("SELECT COUNT(*) FROM sqlite_temp_master WHERE type='trigger'"), 21);
    // Rows written at version 4 survive, and the columns added by the upgrade read their default
    // of 0.
    EXPECT_EQ (AudioFileModel (1).getStringField ("Name"), "Intro");
    EXPECT_EQ (AudioFileModel (1).getIntField ("MainAudioFileID"), 0);
    EXPECT_EQ (SetElementModel (1).getIntField ("Loop"), 0);
    EXPECT_EQ (SetModel (1).getIntField ("Type"), 0);
}

TEST_F (SchemaTest, AVersion1FileGetsEveryUpgradeAndIsUsable)
{
    // A version 1 file takes every step, gaining the MIDI tables and the later columns; any dialog
    // titles are printed if the count check fails.
    writeOldDatabase (oldFile(), 1);
    db().closeDb();
    ASSERT_TRUE (openAndCheck (oldFile()));
    EXPECT_EQ (dialogs.count(), 0) << dialogs.titles().joinIntoString (" / ");

    EXPECT_TRUE (db().connection().tableExists ("MidiEvents"));
    EXPECT_TRUE (db().connection().tableExists ("MidiMessages"));
    EXPECT_TRUE (columnsOf (db(), "ShowMemos").contains ("EndMidiEventID"));
    EXPECT_TRUE (columnsOf (db(), "LightShows").contains ("AudioVolume"));

    // The upgraded file works with the models and the journal.
    LightShowModel (1).addMemo ("Verse", "Sing", 1.0f, 2, -1, -1, 3.0f);
    EXPECT_EQ (LightShowModel (1).getMemos().size(), 1u);
    EXPECT_TRUE (db().undoStep());
    EXPECT_EQ (LightShowModel (1).getMemos().size(), 0u);
}

TEST_F (SchemaTest, InvalidAndNewerFilesAreRefusedAndLeaveTheLayerClosed)
{
    struct Case
    {
        const char* label;
        int version;
        juce::StringArray extra;
        const char* title;
    };
    // Each case writes a version 4 file plus extra SQL, or uses its own version label;
    // noVersionRow writes no version row, as the "missing" case shows, so the extra statement
    // supplies one or none. Only a version above 7 is called incompatible. Duplicate rows, text, a
    // missing row, zero and negatives are all invalid.
    const Case cases[] = {
        { "two version rows",
          4,
          { "INSERT INTO Things(Name, Value) VALUES('SchemaVersion', 4)" },
          "Invalid database file" },
        { "not a number",
          noVersionRow,
          { "INSERT INTO Things(Name, Value) VALUES('SchemaVersion', 'seven')" },
          "Invalid database file" },
        { "missing", noVersionRow, {}, "Invalid database file" },
        { "zero",
          noVersionRow,
          { "INSERT INTO Things(Name, Value) VALUES('SchemaVersion', 0)" },
          "Invalid database file" },
        { "negative", -3, {}, "Invalid database file" },
        { "newer", 9, {}, "Incompatible database file" },
    };

    for (auto& c : cases)
    {
        // The same path is rewritten for each case, and dialogs are cleared so each case counts
        // only its own.
        writeOldDatabase (oldFile(), 4, c.extra, c.version);
        dialogs.clear();

        EXPECT_FALSE (openAndCheck (oldFile())) << c.label;
        ASSERT_EQ (dialogs.count(), 1) << c.label << ": " << dialogs.titles().joinIntoString (" / ") << " "
                                       << (dialogs.count() > 0 ? dialogs.shown()[0].text : juce::String());
        EXPECT_EQ (dialogs.shown()[0].title, c.title) << c.label;
        // The dialog text starts with the file's full path followed by a blank line.
        EXPECT_TRUE (dialogs.shown()[0].text.startsWith (oldFile().getFullPathName() + "\n\n")) << c.label;
        EXPECT_FALSE (db().isDbOpen()) << c.label;
        EXPECT_FALSE (backupOf (oldFile()).exists()) << c.label;
    }
}

TEST_F (SchemaTest, AnUpgradeThatCannotTakeIsRefusedInsteadOfRetriedForever)
{
    // The version row cannot be updated: after one upgrade attempt the file is refused.
    writeOldDatabase (oldFile(), 6,
                      { "CREATE TRIGGER keep_version BEFORE UPDATE ON Things BEGIN SELECT RAISE(ABORT, 'read "
                        "only'); END" });

    // The trigger aborts the version update, so the label stays at 6 after the upgrade; the open
    // is then refused as invalid rather than attempted again.
    EXPECT_FALSE (openAndCheck (oldFile()));
    EXPECT_TRUE (dialogs.titles().contains ("Invalid database file"));
    EXPECT_FALSE (db().isDbOpen());
}

TEST_F (SchemaTest, AMissingInstalledDatabaseIsFatal)
{
    db().closeDb();
    ASSERT_FALSE (getDatabaseFile().exists());

    // With the layer closed and no installed file, doDbOpen shows one fatal dialog and requests
    // exit status 1, which the fixture records.
    EXPECT_FALSE (doDbOpen());
    ASSERT_EQ (dialogs.count(), 1);
    EXPECT_EQ (dialogs.shown()[0].title, "[#1007] Raziviz Avodoru fatal error");
    EXPECT_EQ (dialogs.shown()[0].text, "Could not open database. Please re-install Raziviz Avodoru");
    EXPECT_EQ (dialogs.exitStatuses, std::vector<int> { 1 });
}

TEST_F (SchemaTest, DeletingATrackCascadesToEverythingThatHangsOffIt)
{
    auto track = addTrack ("Song", "F/song.wav");
    auto lightShow = track.getLightShows().at (0);
    VovirCueModel().createCue (lightShow.id, 1.0f, 0.0f, 0.0f, 0.0f, "Stage", "Red");
    lightShow.addMemo ("V", "Verse", 2.0f, 0, -1, -1, 1.0f);
    SetModel show;
    show.createSet ("Friday", "");
    show.addSetElement (lightShow.id, 0, false, false, 0);

    // The track row is deleted with raw SQL rather than through the model, yet its light shows and
    // everything under them go through the schema's cascades. The Sets row, which only held the
    // element, remains.
    db().execQuery (formatSql ("DELETE FROM AudioFiles WHERE AudioFileID=%d", { track.id }));

    for (auto* table : { "LightShows", "VovirCues", "ShowMemos", "SetElements" })
        EXPECT_EQ (rowCount (table), 0) << table;
    EXPECT_EQ (rowCount ("Sets"), 1);
}

TEST_F (SchemaTest, AVersionLabelBelowItsTablesIsRefusedInOnePlainBoxAndChangesNothing)
{
    // The tables of one version under the label of an older one: every upgrade
    // step would fail on a column or table that is there already.
    struct Case
    {
        // tables is the version whose tables are written and label is the version stored in
        // Things; part is the column or table that the first failing step finds already present.
        int tables, label;
        const char* part;
    };
    const Case cases[] = {
        { 6, 5, "column AudioFiles.MainAudioFileID" },
        { 5, 4, "column SetElements.Loop" },
        { 4, 1, "table MidiEvents" },
    };

    for (auto& c : cases)
    {
        // Every case must give one dialog that explains the mismatch by version and part without
        // SQLite wording, leave the layer closed and leave the file unchanged.
        writeOldDatabase (oldFile(), c.tables, {}, c.label);
        dialogs.clear();

        EXPECT_FALSE (openAndCheck (oldFile())) << c.part;
        ASSERT_EQ (dialogs.count(), 1) << c.part << ": " << dialogs.titles().joinIntoString (" / ");
        const auto& box = dialogs.shown()[0];
        EXPECT_EQ (box.title, "Library cannot be upgraded");
        EXPECT_TRUE (box.text.contains ("The library file's version label does not match its tables")) << box.text;
        EXPECT_TRUE (box.text.contains ("version " + juce::String (c.label))) << box.text;
        EXPECT_TRUE (box.text.contains (c.part)) << box.text;
        EXPECT_FALSE (box.text.containsIgnoreCase ("SQLITE")) << box.text;
        EXPECT_FALSE (db().isDbOpen());

        // The label, the tables and the user's rows are as they were.
        CppSQLite3DB file;
        file.open (oldFile().getFullPathName().toRawUTF8(), true);
        // The file is read again to confirm the label, one row in each user table, and the MIDI
        // tables exactly as written.
        EXPECT_EQ (file.execQuery ("SELECT Value FROM Things WHERE Name='SchemaVersion'").getIntField (0), c.label);
        for (auto* table : { "AudioFiles", "LightShows", "Sets", "SetElements" })
            EXPECT_EQ (file.execQuery ((juce::String ("SELECT COUNT(*) FROM ") + table).toRawUTF8()).getIntField (0), 1)
                << c.part << ": " << table;
        // The MIDI tables exist only in files written at version 2 or later.
        EXPECT_EQ (file.tableExists ("MidiEvents"), c.tables >= 2) << c.part;
    }
}

TEST_F (SchemaTest, ATimecodeStartHourLivesOnTheShowEntryAndAnOlderLibraryStaysAsItWasUntilOneIsStored)
{
    // A library from before start hours: it opens as it was, every song with its
    // number's hour.
    writeOldDatabase (oldFile(), 7);
    db().closeDb();
    ASSERT_TRUE (openAndCheck (oldFile()));
    EXPECT_FALSE (backupOf (oldFile()).exists());
    EXPECT_FALSE (columnsOf (db(), "SetElements").contains ("TimecodeHour"));
    EXPECT_EQ (SetElementModel (1).getTimecodeHour(), std::nullopt);
    EXPECT_EQ (dialogs.count(), 0);

    // Each store is its own named undo step, kept by the commit.
    auto store = [this] (std::optional<int> hour)
    {
        RaDatabase::ScopedTransaction step (db(), "Timecode Start Hour");
        SetElementModel (1).setTimecodeHour (hour);
        step.commit();
    };

    // The first hour stored adds the column; undoing it leaves the default.
    store (7);
    EXPECT_TRUE (columnsOf (db(), "SetElements").contains ("TimecodeHour"));
    EXPECT_EQ (SetElementModel (1).getTimecodeHour(), 7);
    EXPECT_TRUE (db().undoStep());
    EXPECT_EQ (SetElementModel (1).getTimecodeHour(), std::nullopt);
    EXPECT_TRUE (db().redoStep());
    EXPECT_EQ (SetElementModel (1).getTimecodeHour(), 7);

    store (99); // kept within the day
    EXPECT_EQ (SetElementModel (1).getTimecodeHour(), 23);
    store (0); // hour 0 is an hour, not the absence of one
    EXPECT_EQ (SetElementModel (1).getTimecodeHour(), 0);

    // After a restart the hour is read back, and an edit then is undone too,
    // with the rest of the row as it was.
    db().closeDb();
    // The added column persists in the file, so the reopened library reads hour 0 back.
    ASSERT_TRUE (openAndCheck (oldFile()));
    EXPECT_EQ (SetElementModel (1).getTimecodeHour(), 0);
    store (5);
    EXPECT_EQ (SetElementModel (1).getTimecodeHour(), 5);
    // After reopening, the edit is journaled under the transaction's name, and undo restores 0
    // while the row's other columns, such as AutoStart, keep their values.
    EXPECT_EQ (db().nextUndoDescription(), "Timecode Start Hour");
    EXPECT_TRUE (db().undoStep());
    EXPECT_EQ (SetElementModel (1).getTimecodeHour(), 0);
    EXPECT_EQ (SetElementModel (1).getIntField ("AutoStart"), 1);
    // Storing nullopt returns the row to having no hour.
    store (std::nullopt);
    EXPECT_EQ (SetElementModel (1).getTimecodeHour(), std::nullopt);
    EXPECT_EQ (dialogs.count(), 0) << dialogs.titles().joinIntoString (" / ");
}
