/*
 * Creates, checks and upgrades the SQLite library file. freshDatabaseStatements holds the full
 * current schema and the SchemaVersion row, and createFreshDatabase builds that schema under a
 * temporary name before moving it into place. installDatabase, the install step, keeps an existing
 * file, moves it aside or replaces it according to what checkDatabaseFile reports. At start,
 * doDbOpen opens the shared RaDatabase, and checkAndUpgrade decides from the file check whether to
 * refuse, accept or upgrade. An upgrade snapshots and backs up the file, runs the steps for every
 * version in between, writes the new label and checks again once with upgrading forbidden; each
 * refusal shows a dialog and closes without writing.
 */
#include "data/DbSchema.h"

#include "app/Vendor.h"
#include "data/DataPaths.h"
#include "data/DbSnapshots.h"
#include "data/RaDatabase.h"
#include "ui/UserDialogs.h"

// createFreshDatabase runs these in order inside one transaction; each table comes after the
// tables it references, and a fresh file reports the SchemaVersion value inserted last.
juce::StringArray freshDatabaseStatements()
{
    // Foreign keys are checked at commit (deferred): an undo step re-inserts a
    // deleted track's rows newest first, children before their parents, and only
    // the whole step has to be consistent. Deletions still cascade at once.
    return {
        "CREATE TABLE AudioFiles ( AudioFileID integer PRIMARY KEY NOT NULL, Name varchar(100), "
        "Path varchar(1000), LengthSecs float(50), MainAudioFileID integer NOT NULL DEFAULT 0 );",

        "CREATE TABLE LightShows ( LightShowID integer PRIMARY KEY NOT NULL, AudioFileID integer "
        "REFERENCES AudioFiles(AudioFileID) ON DELETE CASCADE ON UPDATE CASCADE DEFERRABLE INITIALLY DEFERRED, "
        "Name varchar(100), VovirShowName varchar(100), Note varchar(1000), Tempo float(50), "
        "TrimStart float(50) DEFAULT 0, TrimEnd float(50) DEFAULT 0, AudioVolume float(50) DEFAULT 0 );",

        "CREATE TABLE VovirCues ( VovirCueID integer PRIMARY KEY NOT NULL, LightShowID integer "
        "REFERENCES LightShows(LightShowID) ON DELETE CASCADE ON UPDATE CASCADE DEFERRABLE INITIALLY DEFERRED, "
        "CueTime float(50), CueDuration float(50), FadeInTime float(50), FadeOutTime float(50), "
        "BankName varchar(100), PresetName varchar(100) );",

        "CREATE TABLE MidiEvents ( MidiEventID  integer PRIMARY KEY AUTOINCREMENT NOT NULL, Name         "
        "varchar(50), Category     varchar(50)) ;",

        "CREATE TABLE MidiMessages ( MidiMessageID  integer PRIMARY KEY NOT NULL, MidiEventID    integer, Time "
        "        float(50) NOT NULL DEFAULT 0, OutDevice      varchar(50), Channel        integer NOT NULL "
        "DEFAULT 0, Message        integer NOT NULL DEFAULT 192, Data1          integer NOT NULL DEFAULT 0, "
        "Data2          integer NOT NULL DEFAULT 0, FOREIGN KEY (MidiEventID) REFERENCES MidiEvents(MidiEventID) "
        "ON DELETE CASCADE ON UPDATE CASCADE );",

        "CREATE TABLE ShowMemos ( ShowMemoID integer PRIMARY KEY NOT NULL, LightShowID integer "
        "REFERENCES LightShows(LightShowID) ON DELETE CASCADE ON UPDATE CASCADE DEFERRABLE INITIALLY DEFERRED, "
        "MemoTime float(50), MemoLength float(50), ShortName varchar(100), Memo varchar(10000), CountIn integer, "
        "StartMidiEventID integer REFERENCES MidiEvents(MidiEventID) ON DELETE SET NULL ON UPDATE CASCADE "
        "DEFERRABLE INITIALLY DEFERRED, "
        "EndMidiEventID integer REFERENCES MidiEvents(MidiEventID) ON DELETE SET NULL ON UPDATE CASCADE "
        "DEFERRABLE INITIALLY DEFERRED );",

        "CREATE TABLE Sets ( SetID integer PRIMARY KEY NOT NULL, Name varchar(100), Folder varchar(1000), "
        "Type integer NOT NULL DEFAULT 0 );",

        "CREATE TABLE SetElements ( SetElementID integer PRIMARY KEY NOT NULL, SetID integer "
        "REFERENCES Sets(SetID) ON DELETE CASCADE ON UPDATE CASCADE DEFERRABLE INITIALLY DEFERRED, "
        "LightShowID integer REFERENCES LightShows(LightShowID) ON DELETE CASCADE ON UPDATE CASCADE "
        "DEFERRABLE INITIALLY DEFERRED, PlayOrder integer, AutoStart integer, "
        "Loop integer NOT NULL DEFAULT 0, Colour integer NOT NULL DEFAULT 0 );",

        "CREATE TABLE Things ( ThingID integer PRIMARY KEY NOT NULL, Name varchar(50), Value integer );",

        "INSERT INTO Things(Name, Value) VALUES('SchemaVersion', 7);",
    };
}

juce::Result createFreshDatabase (const juce::File& file, bool& created)
{
    // created is cleared first, so every early return, including success on an existing file,
    // reports that nothing was made.
    created = false;

    // An existing file is never touched here, whatever it holds; installDatabase moves an unusable
    // one aside before calling this.
    if (file.exists())
        return juce::Result::ok();

    // juce's createDirectory also succeeds when the folder already exists, and it makes any
    // missing parent folders.
    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("Could not create the folder " + file.getParentDirectory().getFullPathName());

    // Built under a temporary name and moved into place, so that an interrupted
    // install never leaves a half-made database where the program looks for one.
    auto temporary = file.getSiblingFile (file.getFileName() + ".new");
    // Removes a .new file left by an earlier interrupted run, so the build starts from nothing.
    temporary.deleteFile();

    try
    {
        CppSQLite3DB db;
        db.open (temporary.getFullPathName().toRawUTF8());
        // With every statement inside one transaction, a failing statement throws before COMMIT
        // and the catch deletes the partial temporary file.
        db.execDML ("BEGIN TRANSACTION;");
        for (auto& statement : freshDatabaseStatements())
            db.execDML (statement.toRawUTF8());
        db.execDML ("COMMIT;");
        db.close();
    }
    catch (const CppSQLite3Exception& error)
    {
        temporary.deleteFile();
        return juce::Result::fail (error.errorMessage());
    }

    if (! temporary.moveFileTo (file))
    {
        temporary.deleteFile();
        return juce::Result::fail ("Could not move the new database to " + file.getFullPathName());
    }

    created = true;
    return juce::Result::ok();
}

// Expects exactly one row of the form "name|value" with both parts numeric after trimming. For
// example, "1|7" gives 7, while "SchemaVersion|7", "1|7|2" or two rows all give -1.
int parseSchemaVersion (const juce::StringArray& things)
{
    if (things.size() != 1)
        return -1;

    auto parts = juce::StringArray::fromTokens (things[0], "|", {});
    if (parts.size() != 2 || ! parts[0].trim().containsOnly ("-0123456789") || parts[0].isEmpty() || parts[1].isEmpty()
        || ! parts[1].trim().containsOnly ("-0123456789"))
        return -1;

    return parts[1].trim().getIntValue();
}

juce::Result installDatabase (const juce::File& file, juce::String& outcome)
{
    const auto path = file.getFullPathName();

    if (file.exists())
    {
        // The connection lives in its own block, so it is closed before the file may be moved
        // aside below.
        RaDatabase::FileCheck check;
        {
            CppSQLite3DB connection;
            // Waits up to 3000 ms while the file is busy instead of failing at once.
            connection.setBusyTimeout (3000);
            try
            {
                connection.open (path.toRawUTF8(), true);
                check = checkDatabaseFile (connection, true);
            }
            catch (const CppSQLite3Exception& error)
            {
                // An open that throws is handled like a file of the wrong kind, and the library's
                // message becomes the detail reported later.
                check.kind = RaDatabase::FileCheck::Kind::invalid;
                check.detail = error.errorMessage();
            }
        }

        switch (check.kind)
        {
            case RaDatabase::FileCheck::Kind::usable:
                outcome = "database " + path + " kept as it was";
                return juce::Result::ok();

            // A newer file is left alone and the step still succeeds, so installing never replaces
            // data that a later schema wrote.
            case RaDatabase::FileCheck::Kind::newer:
                outcome = "database " + path + " is from a newer version of Raziviz Avodoru (schema version "
                          + juce::String (check.version) + "); kept as it was";
                return juce::Result::ok();

            case RaDatabase::FileCheck::Kind::locked:
                return juce::Result::fail ("the library " + path
                                           + " is in use by another program; close that program, then run the "
                                             "install step again");

            case RaDatabase::FileCheck::Kind::invalid:
                break;
        }

        // Not a usable database of ours: kept beside, under a name of its own.
        auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
        auto aside = file.getSiblingFile (file.getFileName() + ".damaged-" + stamp);
        for (int n = 2; aside.exists(); ++n)
            aside = file.getSiblingFile (file.getFileName() + ".damaged-" + stamp + "-" + juce::String (n));

        // SQLite's rollback journal goes with the file it belongs to, so it cannot be applied to
        // the fresh database that takes the old name.
        auto journal = file.getSiblingFile (file.getFileName() + "-journal");
        if (! file.moveFileTo (aside))
            return juce::Result::fail ("could not move the unusable database " + path + " aside to "
                                       + aside.getFileName());
        if (journal.exists())
            journal.moveFileTo (aside.getSiblingFile (aside.getFileName() + "-journal"));

        bool created = false;
        // With the old file already moved aside, createFreshDatabase finds no file and builds a
        // new one.
        auto result = createFreshDatabase (file, created);
        if (result.failed())
            return result;

        outcome = "database " + path + " was not a usable Raziviz Avodoru database (" + check.detail
                  + "); moved it aside to " + aside.getFileName() + " and created a fresh one";
        return juce::Result::ok();
    }

    bool created = false;
    auto result = createFreshDatabase (file, created);
    if (result.wasOk())
        outcome = "database " + path + " created";
    return result;
}

namespace
{
void showInvalidFile (const juce::String& path)
{
    userDialogs().showMessageBox (juce::MessageBoxIconType::NoIcon, "Invalid database file",
                                  path
                                      + "\n\nThere is a problem with the Raziviz Avodoru database file. Please restore "
                                        "from a backup, or contact "
                                      + vendor::supportEmail + " for assistance.",
                                  "OK", dialogOwner());
}

void showFileInUse (const juce::String& path)
{
    userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Library in use",
                                  path
                                      + "\n\nThe Raziviz Avodoru library is in use by another program. Close that "
                                        "program (or the other Raziviz Avodoru window), then start Raziviz Avodoru "
                                        "again.",
                                  "OK", dialogOwner());
}

/** The first column or table the upgrade would add that the file has already
    (its version label says less than its tables hold); empty when there is none. */
juce::String firstPartAlreadyThere (CppSQLite3DB& connection, const juce::StringArray& steps)
{
    for (auto& statement : steps)
    {
        // Splitting on spaces, tabs, newlines and "(" turns "ALTER TABLE LightShows ADD COLUMN
        // TrimStart float(50)" into words whose [2] is LightShows and whose [5] is TrimStart, and
        // puts the table name at [2] in a CREATE statement.
        auto words = juce::StringArray::fromTokens (statement, " \t\n(", "");
        // Drops empty tokens left between repeated separators, such as the double spaces in the
        // CREATE statements, so that word positions stay fixed.
        words.removeEmptyStrings();
        try
        {
            if (words.size() >= 3 && words[0] == "CREATE" && words[1] == "TABLE"
                && connection.tableExists (words[2].toRawUTF8()))
                return "table " + words[2];

            if (words.size() >= 6 && words[0] == "ALTER" && words[3] == "ADD" && words[4] == "COLUMN")
                for (auto columns = connection.execQuery (("PRAGMA table_info('" + words[2] + "')").toRawUTF8());
                     ! columns.eof(); columns.nextRow())
                    if (columns.getStringField (1).equalsIgnoreCase (words[5]))
                        return "column " + words[2] + "." + words[5];
        }
        catch (const CppSQLite3Exception&)
        {
            // A table that cannot be read is the upgrade's own error to report.
        }
    }
    return {};
}

void showLabelMismatch (const juce::String& path, int version, const juce::String& part)
{
    userDialogs().showMessageBox (
        juce::MessageBoxIconType::WarningIcon, "Library cannot be upgraded",
        path + "\n\nThe library file's version label does not match its tables: it says version "
            + juce::String (version) + ", but it already has the " + part + " of a later version. Raziviz Avodoru "
            + "cannot tell which upgrade steps it still needs, so it changed nothing in the file.\n\nRestore the "
              "library from a backup, or contact "
            + vendor::supportEmail + " for assistance.",
        "OK", dialogOwner());
}

bool checkAndUpgrade (const juce::String& path, bool mayUpgrade)
{
    auto& db = *RaDatabase::getInstance();

    // What the file showed when it was opened (before anything was written into
    // it) decides first; otherwise the version is read again, quietly.
    auto check = db.getOpenCheck();
    // Only a usable finding is read again; locked, newer or invalid findings from the open stand
    // as they were.
    if (check.kind == RaDatabase::FileCheck::Kind::usable)
        check = db.checkFile (false);

    if (check.kind == RaDatabase::FileCheck::Kind::locked)
    {
        showFileInUse (path);
        // The file is left as found, and doDbOpen returns false.
        db.closeWithoutWriting();
        return false;
    }

    // An invalid finding maps to -1, which the test below refuses as invalid.
    auto version = check.kind == RaDatabase::FileCheck::Kind::invalid ? -1 : check.version;

    // A version below 1 is not one this program ever wrote: the file is treated
    // as invalid rather than "upgraded" from a version that does not exist. An
    // upgrade that did not take (version still old after it) is refused the same
    // way instead of being tried again and again.
    if (version < 1 || (version < currentSchemaVersion && ! mayUpgrade))
    {
        showInvalidFile (path);
        db.closeWithoutWriting();
        return false;
    }

    if (version > currentSchemaVersion)
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::NoIcon, "Incompatible database file",
                                      path
                                          + "\n\nPlease upgrade to the latest version of Raziviz Avodoru, or "
                                            "restore from a backup.",
                                      "OK", dialogOwner());
        db.closeWithoutWriting();
        return false;
    }

    // Only the exact current version marks the schema as checked; after a successful upgrade, the
    // recursive call ends here.
    if (version == currentSchemaVersion)
    {
        db.setSchemaChecked (true);
        return true;
    }

    juce::File file (path);
    // A snapshot and a .backup copy beside the file are made before anything is written; the copy
    // overwrites any older .backup.
    dbsnapshots::take (file);
    file.copyFileTo (file.getSiblingFile (file.getFileName() + ".backup"));

    // The shared database is closed and reopened on its bare connection, so the raw steps run
    // without openDb's preparation until openDb is called at the end.
    db.closeDb();
    try
    {
        db.connection().open (path.toRawUTF8());
    }
    catch (const CppSQLite3Exception& error)
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::NoIcon,
                                      CppSQLite3Exception::errorCodeAsString (error.errorCode()), error.errorMessage(),
                                      {}, nullptr);
        return false;
    }

    juce::StringArray steps;
    // Steps accumulate from the file's version upward. For example, a version-4 file gets the
    // Loop, MainAudioFileID, Colour and Type columns, and a version-1 file gets every step in
    // order.
    if (version <= 1)
        steps.addArray ({ "CREATE TABLE MidiEvents ( MidiEventID  integer PRIMARY KEY AUTOINCREMENT NOT NULL, Name "
                          "        varchar(50), Category     varchar(50)) ;",
                          "CREATE TABLE MidiMessages ( MidiMessageID  integer PRIMARY KEY NOT NULL, MidiEventID    "
                          "integer, Time         float(50) NOT NULL DEFAULT 0, OutDevice      varchar(50), Channel  "
                          "      integer NOT NULL DEFAULT 0, Message        integer NOT NULL DEFAULT 192, Data1      "
                          "    integer NOT NULL DEFAULT 0, Data2          integer NOT NULL DEFAULT 0, FOREIGN KEY "
                          "(MidiEventID) REFERENCES MidiEvents(MidiEventID) ON DELETE CASCADE ON UPDATE CASCADE );",
                          "ALTER TABLE ShowMemos ADD COLUMN StartMidiEventID integer REFERENCES "
                          "MidiEvents(MidiEventID) ON DELETE SET NULL ON UPDATE CASCADE",
                          "ALTER TABLE ShowMemos ADD COLUMN EndMidiEventID integer REFERENCES MidiEvents(MidiEventID) "
                          "ON DELETE SET NULL ON UPDATE CASCADE" });
    if (version <= 2)
        steps.addArray ({ "ALTER TABLE LightShows ADD COLUMN TrimStart float(50) DEFAULT 0",
                          "ALTER TABLE LightShows ADD COLUMN TrimEnd float(50) DEFAULT 0" });
    if (version <= 3)
        steps.add ("ALTER TABLE LightShows ADD COLUMN AudioVolume float(50) DEFAULT 0");
    if (version <= 4)
        steps.add ("ALTER TABLE SetElements ADD COLUMN Loop integer NOT NULL DEFAULT 0");
    if (version <= 5)
        steps.add ("ALTER TABLE AudioFiles ADD COLUMN MainAudioFileID integer NOT NULL DEFAULT 0");
    if (version <= 6)
        steps.addArray ({ "ALTER TABLE SetElements ADD COLUMN Colour integer NOT NULL DEFAULT 0",
                          "ALTER TABLE Sets ADD COLUMN Type integer NOT NULL DEFAULT 0" });

    // A label that says less than the tables hold would make the steps fail one
    // by one: the file is left as it is, and the user is told once, plainly.
    if (auto part = firstPartAlreadyThere (db.connection(), steps); part.isNotEmpty())
    {
        showLabelMismatch (path, version, part);
        db.closeWithoutWriting();
        return false;
    }

    // The steps run, in version order, only after no part of them was found already in the file.
    for (auto& statement : steps)
        db.execDML (statement);

    // The label is raised only after every step has run.
    db.execQuery (formatSql ("UPDATE Things SET Value=%d WHERE Name='SchemaVersion'", { currentSchemaVersion }));

    // Open again with the full preparation; the version is read once more.
    if (! db.openDb (path))
        return false;

    // The check runs again with mayUpgrade false, so a label that still reads as old is refused as
    // invalid instead of being upgraded again.
    return checkAndUpgrade (path, false);
}
} // namespace

bool checkAndUpgradeDbSchema (const juce::String& path)
{
    return checkAndUpgrade (path, true);
}

bool doDbOpen()
{
    auto path = getDatabaseFile().getFullPathName();

    // An openDb failure is fatal: after the dialog, the process is ended with code 1.
    if (! RaDatabase::getInstance()->openDb (path))
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::InfoIcon, "[#1007] Raziviz Avodoru fatal error",
                                      "Could not open database. Please re-install Raziviz Avodoru", "OK",
                                      dialogOwner());
        userDialogs().endProcess (1);
        return false;
    }

    if (! checkAndUpgradeDbSchema (path))
        return false;

    // A snapshot is taken on every successful start, once the schema is current.
    dbsnapshots::take (juce::File (path));
    auto& db = *RaDatabase::getInstance();
    // A save problem does not stop the start: the user is warned that edits will not be kept, and
    // true is still returned.
    if (db.getSaveProblem().isNotEmpty())
        userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Edits cannot be saved",
                                      db.getSaveProblem() + ".\n\n"
                                          + juce::File (path).getParentDirectory().getFullPathName()
                                          + "\n\nYou can open and play your shows, but no change you make will be "
                                            "kept. Free some space or make the folder writable, then start Raziviz "
                                            "Avodoru again.",
                                      "OK", dialogOwner());
    return true;
}
