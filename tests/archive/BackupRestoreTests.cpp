// Backups and restores through the real data layer, real ZIP files and the
// system's own ZIP tools: what a backup holds, what a restore refuses, and that
// a failed restore leaves the library exactly as it was.

#include "app/SpawnedProcess.h"
#include "archive/BackupRestore.h"
#include "app/Globals.h"
#include "data/DbSnapshots.h"
#include "support/DbFixture.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <sys/mount.h>

#include <thread>
#include <unistd.h>

namespace
{
juce::String runTool (const juce::StringArray& command, int* exitCode = nullptr)
{
    SpawnedProcess process;
    // Both output streams are requested, so a tool's error text ends up in the returned string and
    // shows in the assertion messages that print it.
    if (! process.start (command, SpawnedProcess::wantStdOut | SpawnedProcess::wantStdErr))
        return "(could not start " + command[0] + ")";
    // Standard output and standard error arrive as one string. The wait that follows is bounded at
    // 60 seconds, so a tool that hangs cannot stall the test for ever.
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    // exitCode is written only after a successful start. When the command cannot be started, the
    // caller's value (the tests use -1) stays as it was.
    if (exitCode != nullptr)
        *exitCode = (int) process.getExitCode();
    return output;
}

/** One entry of a hand-made archive. claimedSize >= 0 writes the data raw with
    that uncompressed size in the records (so the data can be shorter than
    claimed); a folder entry is just a name ending in "/". */
struct CraftedEntry
{
    juce::String name;
    juce::MemoryBlock data;
    // The default of -1 gives an ordinary stored entry whose sizes and checksum minizip works out.
    // Any value of 0 or more switches writeZip to raw mode with this size written into the
    // records.
    juce::int64 claimedSize = -1;
};

// Creates a new archive holding one entry per item, in order. It returns false when the file
// cannot be created, or when any open, write or close step reports an error.
bool writeZip (const juce::File& file, const std::vector<CraftedEntry>& entries)
{
    auto zip = zipOpen64 (file.getFullPathName().toRawUTF8(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return false;
    auto ok = true;
    for (auto& entry : entries)
    {
        // Zeroed, so every entry carries no date and no attributes.
        zip_fileinfo info {};
        auto raw = entry.claimedSize >= 0 ? 1 : 0;
        // Arguments after the name: no extra fields and no comment, method 0 (stored) at level 0,
        // the raw flag, and 1 for zip64 records. Because of the chained &&, once a step fails, no
        // further minizip calls are made for the remaining entries.
        ok = ok
             && zipOpenNewFileInZip2_64 (zip, entry.name.toRawUTF8(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, raw,
                                         1)
                    == ZIP_OK;
        // Folder entries and other empty items skip the write and are closed with no data.
        if (entry.data.getSize() > 0)
            ok = ok && zipWriteInFileInZip (zip, entry.data.getData(), (unsigned) entry.data.getSize()) == ZIP_OK;
        if (raw)
        {
            // The checksum is taken over the bytes actually written. For a raw entry, only the
            // size claim is false, not the checksum. Example: "short" is 5 bytes, claimed as 5000.
            auto crc = crc32 (0, (const Bytef*) entry.data.getData(), (uInt) entry.data.getSize());
            // Raw mode computes nothing itself, so the caller's uncompressed size and CRC go into
            // the local and central records as given.
            ok = ok && zipCloseFileInZipRaw64 (zip, (ZPOS64_T) entry.claimedSize, crc) == ZIP_OK;
        }
        else
        {
            ok = ok && zipCloseFileInZip (zip) == ZIP_OK;
        }
    }
    // zipClose runs first and runs even after an earlier failure, so the handle is always
    // released. The result is true only when closing and every entry step succeeded.
    return zipClose (zip, nullptr) == ZIP_OK && ok;
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    // Exactly the UTF-8 bytes of the text, without a terminating null. bytesOf ("x") is one byte
    // long.
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** A closed database file's bytes without the header counters that every
    write transaction and schema change (opening the file included) moves on. */
juce::MemoryBlock databaseBytes (const juce::File& file)
{
    // Files shorter than 100 bytes are returned unchanged. So a text file posing as a database is
    // still compared byte for byte.
    auto block = fileBytes (file);
    if (block.getSize() >= 100)
    {
        // The ranges are half-open: bytes 24–27, 40–43 and 92–99 are zeroed, four, four and eight
        // bytes.
        for (auto range : { std::pair (24, 28), std::pair (40, 44), std::pair (92, 100) })
            for (int i = range.first; i < range.second; ++i)
                block[i] = 0;
    }
    return block;
}

/** Every file below a folder with its content, as text, for comparing trees. */
juce::String treeOf (const juce::File& folder)
{
    juce::String text;
    // FollowSymlinks::no keeps a link inside the tree from pulling in the files it points to.
    auto files = folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);
    // Sorted so that the text does not depend on the order the file system lists entries in.
    files.sort();
    for (auto& file : files)
        text << file.getRelativePathFrom (folder)
             << (file.isDirectory() ? "/" : "=" + juce::String (fileBytes (file).toBase64Encoding())) << "\n";
    return text;
}

/** A small tmpfs mounted on a folder while it lives (a real full volume). */
struct ScopedTmpfs
{
    // The mount point is created first. mounted stays false when mount fails (for example without
    // the privilege for it), and the tests skip on that.
    ScopedTmpfs (const juce::File& mountPoint, const char* size) : folder (mountPoint)
    {
        folder.createDirectory();
        // The size option caps the volume: "1m" gives 1 MiB, "2g" gives 2 GiB.
        mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0,
                           (juce::String ("size=") + size).toRawUTF8())
                  == 0;
    }
    ~ScopedTmpfs()
    {
        // Only a volume this object mounted is unmounted. MNT_DETACH detaches it even while files
        // on it are still open.
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }
    juce::File folder;
    bool mounted = false;
};
} // namespace

// Test fixture on top of DbTest. Each test starts with the media folder created and an empty
// "outside" folder under the test folder. Restores must never write into "outside".
class BackupRestoreTest : public DbTest
{
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        media().createDirectory();
        // After every refused or rolled-back restore, the tests require treeOf (outside) to be "".
        outside = folder.getChildFile ("outside");
        outside.createDirectory();
    }

    // Built from the global mediaFolder on each call, so it follows whatever that path holds.
    juce::File media() const { return juce::File (mediaFolder); }

    /** A track with a real file of that content in the media folder. */
    AudioFileModel addTrackWithFile (const juce::String& name, const juce::String& path, const juce::String& content)
    {
        auto file = media().getChildFile (path);
        // Parent folders are made first, so nested paths such as "Album A/Song.wav" can be
        // written.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
        return addTrack (name, path);
    }

    /** A library of two folders, a click track and a show. */
    void makeLibrary()
    {
        // Three tracks in two folders plus the set "Friday". The click track points at "Song"
        // through MainAudioFileID.
        auto song = addTrackWithFile ("Song", "Album A/Song.wav", "song audio");
        addTrackWithFile ("Other", "Album B/Other.wav", "other audio");
        auto click = addTrackWithFile ("Song click", "Album A/Song click.wav", "click audio");
        click.setIntField ("MainAudioFileID", song.id);
        db().execQuery ("INSERT INTO Sets(Name) VALUES('Friday')");
    }

    // Queues "Yes" for the first question, then this file for the save dialog. The dialogs take
    // answers in the order they were queued. The path is returned whether or not the backup
    // succeeded, so callers check lastMessage.
    juce::File backupTo (const juce::String& name)
    {
        auto archive = folder.getChildFile (name);
        dialogs.answerButton (1);
        dialogs.answerFile (archive);
        runBackupCommand (dbFile);
        return archive;
    }

    /** The restore command with "Yes" and that file; true when it said it worked. */
    bool restoreFrom (const juce::File& backup)
    {
        // Clearing first means lastMessage and messageTitles see only the dialogs of this restore.
        dialogs.clear();
        dialogs.answerButton (1);
        dialogs.answerFile (backup);
        auto restored = false;
        // The callback sets the flag. When the restore fails, restored stays false.
        runRestoreCommand (dbFile, [&] { restored = true; });
        return restored;
    }

    // Searches from the newest dialog backwards and returns the last message as "title: text". It
    // returns an empty string when no message was shown.
    juce::String lastMessage() const
    {
        for (auto it = dialogs.shown().rbegin(); it != dialogs.shown().rend(); ++it)
            if (it->kind == "message")
                return it->title + ": " + it->text;
        return {};
    }

    // The title of each message, in the order shown. The tests use it to demand that exactly one
    // "Error" appeared.
    juce::StringArray messageTitles() const
    {
        juce::StringArray titles;
        for (auto& shown : dialogs.shown())
            if (shown.kind == "message")
                titles.add (shown.title);
        return titles;
    }

    // A folder beside the media folder that must stay empty. Entries that climb out of the media
    // folder would land here.
    juce::File outside;
};

TEST_F (BackupRestoreTest, ABackupIsAZipOfStoredEntriesThatTheSystemToolsRead)
{
    makeLibrary();
    // Known dates: each entry carries its file's modification time in UTC.
    auto when = juce::Time (2024, 2, 5, 6, 7, 8, 0, false); // 2024-03-05 06:07:08 UTC
    // Every media file gets the same time, so each expected listing line can hold one fixed
    // timestamp.
    for (auto& file : media().findChildFiles (juce::File::findFiles, true, "*"))
        file.setLastModificationTime (when);
    auto archive = backupTo ("Library.ssb");

    EXPECT_EQ (lastMessage(), "Backup finished: Data successfully backed up to 'Library.ssb'");
    // The backup remembers the folder of the chosen archive in the "backupDir" setting.
    EXPECT_EQ (userSettings()->getValue ("backupDir"), folder.getFullPathName());
    EXPECT_TRUE (dialogs.progressMessages().contains ("Archiving 'Song click.wav"));

    int status = -1;
    // "unzip -t" reads every entry and checks its CRC. Status 0 means no errors were found, and
    // the tool's output is printed if not.
    auto tested = runTool ({ "unzip", "-t", archive.getFullPathName() }, &status);
    EXPECT_EQ (status, 0) << tested;

    // With -T, zipinfo prints the time as one token, yyyymmdd.hhmmss. The tokens are permissions,
    // version, system, size, type, method, time, and then the name.
    auto listing = juce::StringArray::fromLines (runTool ({ "zipinfo", "-T", archive.getFullPathName() }));
    juce::StringArray names, lines;
    for (auto& line : listing)
    {
        auto fields = juce::StringArray::fromTokens (line, " ", {});
        fields.removeEmptyStrings();
        // Header and summary lines have fewer than eight tokens or another method, and are
        // skipped. Deflated entries would be skipped too, which is why the whole listing is
        // searched for "defl" below.
        if (fields.size() < 8 || fields[5] != "stor")
            continue;
        auto name = fields[7];
        // Names with spaces were split into tokens and are joined again with single spaces. This
        // holds for these names, which contain no double spaces.
        for (int i = 8; i < fields.size(); ++i)
            name << " " << fields[i];
        names.add (name);
        // Each kept line holds the name and uncompressed size, plus the timestamp for .wav entries
        // only. The database's time is not fixed by the test.
        lines.add (name + " " + fields[3] + (name.endsWith (".wav") ? " " + fields[6] : juce::String()));
    }
    // No entry may be deflated: every entry of a backup is stored.
    EXPECT_EQ (listing.joinIntoString ("\n").contains ("defl"), false);

    // The database first, then the tracks by name; no folder entries.
    EXPECT_EQ (names, juce::StringArray ({ "RavBackup/Vodozav.db", "RavBackup/MediaFiles/Album B/Other.wav",
                                           "RavBackup/MediaFiles/Album A/Song.wav",
                                           "RavBackup/MediaFiles/Album A/Song click.wav" }));
    // The sizes are the text lengths: "other audio" 11, "song audio" 10, "click audio" 11. The
    // timestamp is the UTC time set above.
    EXPECT_EQ (lines[1], "RavBackup/MediaFiles/Album B/Other.wav 11 20240305.060708");
    EXPECT_EQ (lines[2], "RavBackup/MediaFiles/Album A/Song.wav 10 20240305.060708");
    EXPECT_EQ (lines[3], "RavBackup/MediaFiles/Album A/Song click.wav 11 20240305.060708");
    // Only the database entry's name and size are checked. Its size must equal the database file's
    // current size.
    EXPECT_TRUE (lines[0].startsWith ("RavBackup/Vodozav.db " + juce::String (dbFile.getSize())));

    int piped = -1;
    // "unzip -p" sends the entry's data to standard output, so the stored bytes compare as text.
    EXPECT_EQ (runTool ({ "unzip", "-p", archive.getFullPathName(), "RavBackup/MediaFiles/Album A/Song.wav" }, &piped),
               "song audio");
}

TEST_F (BackupRestoreTest, ANameTypedWithoutTheExtensionGetsItAndARestoreTakesIt)
{
    makeLibrary();
    // The name as typed, without an extension. written is the file the backup is expected to
    // produce from it.
    auto typed = folder.getChildFile ("Tour");
    auto written = folder.getChildFile ("Tour.ssb");

    // An existing "Tour.ssb" is not replaced without asking: No opens the save dialog again.
    written.replaceWithText ("last year's backup");
    // Answers in order: Yes to start, the typed name, No to replacing the existing Tour.ssb, then
    // cancel the save dialog that opens again.
    dialogs.answerButton (1);
    dialogs.answerFile (typed);
    dialogs.answerButton (0);
    dialogs.answerFile (std::nullopt);
    runBackupCommand (dbFile);
    EXPECT_EQ (written.loadFileAsString(), "last year's backup");
    // The question before the save dialog and the dialog itself appear twice. The second question
    // was the one answered No.
    EXPECT_EQ (dialogs.titles(), juce::StringArray ({ "Backup shows...", "Backup to .ssb file...", "Backup shows...",
                                                      "Backup to .ssb file..." }));

    dialogs.clear();
    dialogs.answerButton (1);
    dialogs.answerFile (typed);
    // The second button answer says Yes to replacing the existing Tour.ssb.
    dialogs.answerButton (1);
    runBackupCommand (dbFile);
    EXPECT_EQ (lastMessage(), "Backup finished: Data successfully backed up to 'Tour.ssb'");
    // No file without the extension appears.
    EXPECT_FALSE (typed.exists());
    EXPECT_TRUE (restoreFrom (written));
}

TEST_F (BackupRestoreTest, AnEmptyLibraryGivesTheDatabaseAlone)
{
    auto archive = backupTo ("Empty.ssb");
    // "zipinfo -1" prints only the entry names, one per line.
    auto listing = runTool ({ "zipinfo", "-1", archive.getFullPathName() });
    EXPECT_EQ (listing.trim(), "RavBackup/Vodozav.db");
}

TEST_F (BackupRestoreTest, AMissingOrUnreadableMediaFileFailsTheBackupAndAsksAgain)
{
    struct Case
    {
        const char* what;
        std::function<void (BackupRestoreTest&)> spoil;
    };
    // Each case spoils the "Album B/Other.wav" file that the library refers to.
    const std::vector<Case> cases {
        { "missing",
          [] (BackupRestoreTest&) { juce::File (mediaFolder).getChildFile ("Album B/Other.wav").deleteFile(); } },
        // A folder opens but fails at the first read: a read error mid-file.
        { "unreadable",
          [] (BackupRestoreTest&)
          {
              // A folder under the file's name can be opened, but reading it fails.
              auto file = juce::File (mediaFolder).getChildFile ("Album B/Other.wav");
              file.deleteFile();
              file.createDirectory();
          } },
    };

    makeLibrary();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        makeLibrary();
        c.spoil (*this);
        dialogs.clear();
        auto archive = folder.getChildFile (juce::String (c.what) + ".ssb");
        // A file already under the chosen name must survive the failed backup unchanged.
        archive.replaceWithText ("an older file of that name");
        dialogs.answerButton (1);
        dialogs.answerFile (archive);
        // The second file answer, no file, cancels the save dialog that opens again after the
        // error. That makes exactly two save dialogs.
        dialogs.answerFile (std::nullopt);
        runBackupCommand (dbFile);

        EXPECT_EQ (messageTitles(), juce::StringArray ({ "Error" }));
        EXPECT_EQ (lastMessage(), "Error: Backup failed! Please try choosing a different location");
        int saveDialogs = 0;
        for (auto& shown : dialogs.shown())
            saveDialogs += shown.kind == "save" ? 1 : 0;
        EXPECT_EQ (saveDialogs, 2);
        // Nothing of the failed archive is left; the older file is as it was.
        EXPECT_EQ (archive.loadFileAsString(), "an older file of that name");
        // Only the test folder itself is searched, not its subfolders.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.backup-in-progress").size(), 0);
        // The rows and the media folder are removed so that the next case's makeLibrary writes its
        // files afresh.
        db().execDML ("DELETE FROM AudioFiles");
        media().deleteRecursively();
    }
}

TEST_F (BackupRestoreTest, AFullDiskFailsTheBackup)
{
    makeLibrary();
    // 2 << 20 is 2 MiB of byte 7, twice the size of the 1 MiB volume mounted below.
    juce::MemoryBlock big (2 << 20);
    big.fillWith (7);
    media().getChildFile ("Album A/Song.wav").replaceWithData (big.getData(), big.getSize());

    ScopedTmpfs small (folder.getChildFile ("small"), "1m");
    // The skip comes after makeLibrary, so the library exists but no backup is attempted.
    if (! small.mounted)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    auto chosen = small.folder.getChildFile ("Full.ssb");
    dialogs.answerButton (1);
    dialogs.answerFile (chosen);
    // Cancels the save dialog that opens again after the failure.
    dialogs.answerFile (std::nullopt);
    runBackupCommand (dbFile);
    EXPECT_EQ (lastMessage(), "Error: Backup failed! Please try choosing a different location");
    // Nothing under the chosen name, and no temporary filling the volume.
    EXPECT_EQ (treeOf (small.folder), "");
}

TEST_F (BackupRestoreTest, ABackupWhoseFolderVanishesIsReportedAsFailed)
{
    makeLibrary();
    auto target = folder.getChildFile ("USB stick");
    target.createDirectory();

    // The backup stops after its first entry until the folder is gone (the
    // pause's flag file goes with it), as when a stick is pulled out.
    ::setenv ("RAV_ARCHIVE_PAUSE", ("backup-writing:" + target.getChildFile ("paused").getFullPathName()).toRawUTF8(),
              1);
    // Waits up to 30 seconds for the pause's flag file, yielding in a busy loop. It then deletes
    // the target folder, even if the flag never appeared.
    std::thread remover (
        [&]
        {
            auto deadline = juce::Time::getMillisecondCounter() + 30000;
            while (! target.getChildFile ("paused").exists() && juce::Time::getMillisecondCounter() < deadline)
                std::this_thread::yield();
            target.deleteRecursively();
        });
    dialogs.answerButton (1);
    dialogs.answerFile (target.getChildFile ("b2.ssb"));
    dialogs.answerFile (std::nullopt);
    // Runs on this thread and blocks at the pause until the folder and its flag are gone.
    runBackupCommand (dbFile);
    // Joined before any check, so the folder is surely gone. The pause variable is then cleared so
    // later tests run without pausing.
    remover.join();
    ::unsetenv ("RAV_ARCHIVE_PAUSE");

    EXPECT_EQ (messageTitles(), juce::StringArray ({ "Error" }));
    EXPECT_EQ (lastMessage(), "Error: Backup failed! Please try choosing a different location");
    // The failed backup did not create the folder again.
    EXPECT_FALSE (target.exists());
}

TEST_F (BackupRestoreTest, EveryCommonZipToolReadsABackupWithoutAWarning)
{
    makeLibrary();
    // 3 << 20 is 3 MiB. The byte value changes with position and shifts every 4096 bytes, so the
    // file is not a run of one value.
    juce::MemoryBlock audio (3 << 20);
    for (size_t i = 0; i < audio.getSize(); ++i)
        audio[i] = (char) (i * 7 + i / 4096);
    media().getChildFile ("Album A/Song.wav").replaceWithData (audio.getData(), audio.getSize());
    auto archive = backupTo ("Checked.ssb");
    ASSERT_EQ (lastMessage(), "Backup finished: Data successfully backed up to 'Checked.ssb'");

    const auto path = archive.getFullPathName();
    struct Tool
    {
        juce::StringArray command;
        juce::String expected; // in the output
    };
    // Python runs with -W error so that any warning fails it. testzip prints None when every
    // checksum matches, followed by the entry count, 4: the database and three tracks.
    const std::vector<Tool> tools {
        { { "7z", "t", path }, "Everything is Ok" },
        { { "unzip", "-t", path }, "No errors detected" },
        { { "python3", "-W", "error", "-c",
            "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print(z.testzip()); print(len(z.namelist()))",
            path },
          "None\n4" },
        { { "bsdtar", "-tf", path }, "RavBackup/MediaFiles/Album A/Song click.wav" },
    };
    for (auto& tool : tools)
    {
        int status = -1;
        auto output = runTool (tool.command, &status);
        SCOPED_TRACE (tool.command[0] + ": " + output);
        EXPECT_EQ (status, 0);
        EXPECT_TRUE (output.contains (tool.expected));
        // Any "warning" fails. "error" is tolerated only when the output contains unzip's "No
        // errors detected".
        EXPECT_FALSE (output.containsIgnoreCase ("warning"));
        EXPECT_FALSE (output.containsIgnoreCase ("error") && ! output.contains ("No errors detected"));
    }
}

TEST_F (BackupRestoreTest, ARoundTripBringsBackEveryTableAndEveryMediaFile)
{
    makeLibrary();
    auto before = snapshotTables (db(), libraryTables());
    auto mediaBefore = treeOf (media());
    auto archive = backupTo ("Round.ssb");

    // Change everything: rows, files, and a file that the backup does not know.
    db().execDML ("UPDATE AudioFiles SET Name = Name || ' changed'");
    // The transaction records an entry that can be undone. After the restore, UndoStack must be
    // empty.
    db().execDML ("DELETE FROM Sets");
    db().startTransaction ("Something to undo");
    db().execDML ("INSERT INTO Sets(Name) VALUES('Saturday')");
    db().endTransaction();
    media().getChildFile ("Album A/Song.wav").replaceWithText ("overwritten");
    media().getChildFile ("Album B/Other.wav").deleteFile();
    // create() makes the parent folder "New" as well as the empty file.
    media().getChildFile ("New/Own.wav").create();

    ASSERT_TRUE (restoreFrom (archive)) << lastMessage();
    EXPECT_EQ (lastMessage(), "Restore finished: Backup restored successfully!");
    EXPECT_EQ (snapshotTables (db(), libraryTables()), before);
    EXPECT_TRUE (db().isDbOpen());
    EXPECT_EQ (rowCount ("UndoStack"), 0);

    // A restore never deletes the user's own files; everything archived is back.
    media().getChildFile ("New/Own.wav").deleteFile();
    media().getChildFile ("New").deleteFile();
    EXPECT_EQ (treeOf (media()), mediaBefore);
    // The restore leaves a "Vodozav.db2" file beside the database.
    EXPECT_TRUE (dbFile.getSiblingFile ("Vodozav.db2").existsAsFile());
    EXPECT_TRUE (dialogs.progressMessages().contains ("Restoring 'Database"));
    EXPECT_TRUE (dialogs.progressMessages().contains ("Restoring '/Album A/Song.wav"));
    // The restore took exactly one snapshot of the database.
    EXPECT_EQ (dbsnapshots::list (dbFile).size(), 1);
}

TEST_F (BackupRestoreTest, ADatabaseCopyRestoresFromADbbFile)
{
    makeLibrary();
    auto before = snapshotTables (db(), libraryTables());
    // Closed so that the copy is a complete database file. It is then reopened and upgraded before
    // rows are deleted.
    db().closeDb();
    auto copy = folder.getChildFile ("Old.dbb");
    ASSERT_TRUE (dbFile.copyFileTo (copy));
    ASSERT_TRUE (db().openDb (dbFile.getFullPathName()));
    ASSERT_TRUE (checkAndUpgradeDbSchema (dbFile.getFullPathName()));
    db().execDML ("DELETE FROM AudioFiles");

    EXPECT_TRUE (restoreFrom (copy)) << lastMessage();
    EXPECT_EQ (snapshotTables (db(), libraryTables()), before);
}

TEST_F (BackupRestoreTest, EveryBadBackupIsRefusedOrRolledBackAndNothingIsWrittenOutside)
{
    makeLibrary();
    auto good = backupTo ("Good.ssb");
    auto goodBytes = fileBytes (good);
    // Evaluated at once. It takes the database bytes while the file is closed, then reopens the
    // file for the rest of the test.
    auto dbEntry = [&]
    {
        db().closeDb();
        auto bytes = fileBytes (dbFile);
        db().openDb (dbFile.getFullPathName());
        checkAndUpgradeDbSchema (dbFile.getFullPathName());
        return bytes;
    }();

    auto escape = outside.getFullPathName();
    // Every crafted archive starts with a genuine database entry. So each refusal comes from the
    // entries added after it.
    auto archiveWith = [&] (const juce::String& name, std::vector<CraftedEntry> entries)
    {
        auto file = folder.getChildFile (name);
        std::vector<CraftedEntry> all { { "RavBackup/Vodozav.db", dbEntry, -1 } };
        for (auto& e : entries)
            all.push_back (e);
        EXPECT_TRUE (writeZip (file, all));
        return file;
    };

    auto rolledBack = [] (const juce::String& reason)
    { return "Restore failed: The backup file could not be loaded: " + reason + ". Original data restored."; };
    const juce::String outsideMedia (" would be written outside the media folder");
    struct Case
    {
        const char* what;
        juce::File backup;
        juce::String message;
    };

    auto truncated = folder.getChildFile ("Truncated.ssb");
    // Dropping the last 40 bytes removes the end of the archive, where its closing records lie.
    // The expected message shows that it cannot be opened at all.
    truncated.replaceWithData (goodBytes.getData(), goodBytes.getSize() - 40);
    auto corrupt = folder.getChildFile ("Corrupt.ssb");
    {
        // Backup entries are stored, so the track's text lies in the archive as it is. Changing
        // the first "song audio" to "Song audio" breaks that entry's checksum.
        auto bytes = goodBytes;
        auto* data = (char*) bytes.getData();
        const std::string needle ("song audio");
        auto* at = std::search (data, data + bytes.getSize(), needle.begin(), needle.end());
        ASSERT_NE (at, data + bytes.getSize());
        *at = 'S';
        corrupt.replaceWithData (bytes.getData(), bytes.getSize());
    }
    auto empty = folder.getChildFile ("Empty.ssb");
    // A valid archive with no entries at all.
    ASSERT_TRUE (writeZip (empty, {}));
    auto foreign = folder.getChildFile ("Foreign.ssb");
    folder.getChildFile ("notes.txt").replaceWithText ("notes");
    // -j stores notes.txt without its folder, so the archive has no RavBackup entries.
    runTool ({ "zip", "-q", "-j", foreign.getFullPathName(), folder.getChildFile ("notes.txt").getFullPathName() });
    auto notADatabase = folder.getChildFile ("Text.dbb");
    notADatabase.replaceWithText ("this is not a database");
    auto upperCase = folder.getChildFile ("Good.SSB");
    // The same bytes as a good backup. Only the upper-case extension differs, and the name alone
    // is refused.
    good.copyFileTo (upperCase);

    const std::vector<Case> cases {
        { "climbing out", archiveWith ("Climb.ssb", { { "RavBackup/MediaFiles/../../outside/x.wav", bytesOf ("x") } }),
          rolledBack ("'RavBackup/MediaFiles/../../outside/x.wav'" + outsideMedia) },
        { "climbing out by backslashes",
          archiveWith ("Back.ssb", { { "RavBackup\\MediaFiles\\..\\..\\outside\\x.wav", bytesOf ("x") } }),
          rolledBack ("'RavBackup\\MediaFiles\\..\\..\\outside\\x.wav'" + outsideMedia) },
        { "climbing from a folder",
          archiveWith ("Deep.ssb", { { "RavBackup/MediaFiles/Album A/../../../outside/x.wav", bytesOf ("x") } }),
          rolledBack ("'RavBackup/MediaFiles/Album A/../../../outside/x.wav'" + outsideMedia) },
        { "absolute name", archiveWith ("Abs.ssb", { { escape + "/x.wav", bytesOf ("x") } }),
          rolledBack ("'" + escape + "/x.wav'" + outsideMedia) },
        { "absolute name through the media prefix",
          archiveWith ("AbsMedia.ssb", { { escape + "/MediaFiles/../x.wav", bytesOf ("x") } }),
          rolledBack ("'" + escape + "/MediaFiles/../x.wav'" + outsideMedia) },
        { "data cut short",
          archiveWith ("Cut.ssb", { { "RavBackup/MediaFiles/Album A/Song.wav", bytesOf ("short"), 5000 } }),
          rolledBack ("'RavBackup/MediaFiles/Album A/Song.wav' is cut short: the archive ends inside its data") },
        { "damaged data", corrupt,
          rolledBack ("'RavBackup/MediaFiles/Album A/Song.wav' is damaged: its data does not match its checksum") },
        { "truncated archive", truncated, "Invalid ZIP file: Could not open Truncated.ssb, aborting restore process." },
        { "empty zip", empty, "Invalid ZIP file: Empty.ssb is not a Raziviz Avodoru backup" },
        { "zip of another program", foreign, "Invalid ZIP file: Foreign.ssb is not a Raziviz Avodoru backup" },
        { "dbb that is no database", notADatabase,
          rolledBack ("its database is damaged or is not a Raziviz Avodoru database") },
        { "upper-case extension", upperCase, "Filename incorrect: Backup files end with '.ssb' or '.dbb'" },
        { "missing", folder.getChildFile ("Gone.ssb"), "Error: Backup 'Gone.ssb' not found." },
    };

    // The reference state from before any case. Every case must end with the library exactly like
    // this.
    auto tables = snapshotTables (db(), libraryTables());
    auto mediaTree = treeOf (media());

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The bytes are taken closed and with the header counters masked, because reopening and
        // upgrading move those counters.
        db().closeDb();
        auto dbBytes = databaseBytes (dbFile);
        ASSERT_TRUE (db().openDb (dbFile.getFullPathName()));
        ASSERT_TRUE (checkAndUpgradeDbSchema (dbFile.getFullPathName()));

        EXPECT_FALSE (restoreFrom (c.backup));
        EXPECT_EQ (lastMessage(), c.message);
        EXPECT_TRUE (db().isDbOpen());
        EXPECT_EQ (snapshotTables (db(), libraryTables()), tables);
        EXPECT_EQ (treeOf (media()), mediaTree);
        EXPECT_EQ (treeOf (outside), "");
        // An entry climbing out of the media folder could also land beside it, so that place is
        // checked too.
        EXPECT_FALSE (folder.getChildFile ("x.wav").exists());

        db().closeDb();
        // Apart from the masked counters, the failed restore left the database file byte for byte
        // as before.
        EXPECT_TRUE (databaseBytes (dbFile) == dbBytes);
        ASSERT_TRUE (db().openDb (dbFile.getFullPathName()));
        ASSERT_TRUE (checkAndUpgradeDbSchema (dbFile.getFullPathName()));
    }
}

TEST_F (BackupRestoreTest, ATargetMustLieInsideTheMediaFolder)
{
    const juce::String mediaPath (mediaFolder);
    struct Case
    {
        const char* name;
        const char* expected; // relative to the media folder; "" for no target
    };
    // Runs of slashes collapse. Any "." or ".." component, a folder entry ending in "/", and any
    // name outside RavBackup/MediaFiles give no target (an empty juce::File).
    const Case cases[] {
        { "RavBackup/MediaFiles/Album A/Song.wav", "Album A/Song.wav" },
        { "RavBackup/MediaFiles//Album A/Song.wav", "Album A/Song.wav" },
        { "RavBackup/MediaFiles/./Song.wav", "" },
        { "RavBackup/MediaFiles/../Vodozav.db", "" },
        { "RavBackup/MediaFiles/Album A/..", "" },
        { "RavBackup/MediaFiles/", "" },
        { "RavBackup/MediaFiles/Album A/", "" },
        { "RavBackup/Other.txt", "" },
    };
    for (auto& c : cases)
    {
        auto target = RestoreTask::targetFor (c.name, dbFile, mediaPath);
        EXPECT_EQ (target == juce::File() ? juce::String() : target.getRelativePathFrom (media()),
                   juce::String (c.expected))
            << c.name;
    }
    // The database entry maps to the database file itself, not into the media folder.
    EXPECT_EQ (RestoreTask::targetFor ("RavBackup/Vodozav.db", dbFile, mediaPath), dbFile);
    // In this literal, "\\\\" is two backslashes. They, the single backslash and the "//" all
    // become single slashes.
    EXPECT_EQ (CleanPath ("RavBackup\\\\MediaFiles\\A//b"), "RavBackup/MediaFiles/A/b");
}

TEST_F (BackupRestoreTest, ALinkInsideTheMediaFolderDoesNotLeadARestoreOut)
{
    makeLibrary();
    auto archive = backupTo ("Linked.ssb");
    // "Album B" now points outside: writing through it would land there.
    media().getChildFile ("Album B").deleteRecursively();
    // The link is created at media/"Album B" and points to outside. The archive's "Album
    // B/Other.wav" would be written through it.
    ASSERT_TRUE (outside.createSymbolicLink (media().getChildFile ("Album B"), true));

    EXPECT_FALSE (restoreFrom (archive));
    EXPECT_EQ (treeOf (outside), "");
}

TEST_F (BackupRestoreTest, AFullDiskDuringTheRestoreRollsBackAndLeavesNoHalfFile)
{
    makeLibrary();
    // A large file in the backup, a small volume for the media folder.
    juce::MemoryBlock big (2 << 20);
    big.fillWith (7);
    media().getChildFile ("Album A/Song.wav").replaceWithData (big.getData(), big.getSize());
    auto archive = backupTo ("Big.ssb");
    auto before = snapshotTables (db(), libraryTables());

    // The real media folder is moved aside and a 1 MiB volume is mounted in its place. The archive
    // holds a 2 MiB Song.wav, which cannot fit.
    auto oldMedia = media().getSiblingFile ("Media Files old");
    media().moveFileTo (oldMedia);
    ScopedTmpfs small (media(), "1m");
    if (! small.mounted)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    media().getChildFile ("Album A").createDirectory();
    ASSERT_TRUE (media().getChildFile ("Album A/Song.wav").replaceWithText ("the user's current file"));

    EXPECT_FALSE (restoreFrom (archive));
    EXPECT_EQ (lastMessage(), "Restore failed: The backup file could not be loaded: 'RavBackup/MediaFiles/Album "
                              "A/Song.wav' could not be written: No space left on device. Original data restored.");
    EXPECT_EQ (snapshotTables (db(), libraryTables()), before);
    EXPECT_EQ (media().getChildFile ("Album A/Song.wav").loadFileAsString(), "the user's current file");
    // The volume holds only the user's file: no partly written track and no temporary.
    EXPECT_EQ (treeOf (media()), "Album A/\nAlbum A/Song.wav="
                                     + juce::String (bytesOf ("the user's current file").toBase64Encoding()) + "\n");
    // A failed restore leaves no journal marker behind.
    EXPECT_FALSE (RestoreJournal::markerFor (dbFile).exists());
}

TEST_F (BackupRestoreTest, ABackupLargerThanTheFreeSpaceOfItsVolumeIsRefused)
{
    // A tmpfs of 2 GiB takes memory only for what is written, so mounting it costs little.
    ScopedTmpfs volume (folder.getChildFile ("volume"), "2g");
    if (! volume.mounted)
        GTEST_SKIP() << "mounting a tmpfs needs root";

    // The records claim 4.5 GiB (one entry beyond what 32 bits can say).
    auto archive = volume.folder.getChildFile ("Huge.ssb");
    // 1 << 29 is 512 MiB and 4 << 30 is 4 GiB; together 4.5 GiB, more than the 2 GiB volume. The
    // actual data is only "db" and "x".
    ASSERT_TRUE (writeZip (archive, { { "RavBackup/Vodozav.db", bytesOf ("db"), 1LL << 29 },
                                      { "RavBackup/MediaFiles/A/Stems.wav", bytesOf ("x"), 4LL << 30 } }));
    auto before = snapshotTables (db(), libraryTables());

    EXPECT_FALSE (restoreFrom (archive));
    EXPECT_EQ (lastMessage(), "Insufficient disk space: You need 4.5 GB of free disk space to restore this backup.");
    EXPECT_TRUE (db().isDbOpen());
    EXPECT_EQ (snapshotTables (db(), libraryTables()), before);
    // Refused before anything was written, so no "Vodozav.db2" appears.
    EXPECT_FALSE (dbFile.getSiblingFile ("Vodozav.db2").exists());
}

TEST_F (BackupRestoreTest, ASnapshotIsAWholeDatabaseAndOnlyTheNewestTenAreKept)
{
    makeLibrary();
    auto expected = snapshotTables (db(), libraryTables());

    juce::File newest;
    // Twelve snapshots are taken. The list keeps ten, newest first, so its first element is the
    // last one taken.
    for (int i = 0; i < 12; ++i)
        newest = dbsnapshots::take (dbFile);
    ASSERT_TRUE (newest.existsAsFile());
    auto all = dbsnapshots::list (dbFile);
    EXPECT_EQ (all.size(), 10);
    EXPECT_EQ (all[0], newest);

    // Opened as the program's database, the copy holds the same library.
    db().closeDb();
    // The snapshot is opened in place of the database and upgraded. It must pass the file check as
    // usable and hold the same rows.
    ASSERT_TRUE (db().openDb (newest.getFullPathName()));
    ASSERT_TRUE (checkAndUpgradeDbSchema (newest.getFullPathName()));
    EXPECT_EQ (db().checkFile (true).kind, RaDatabase::FileCheck::Kind::usable);
    EXPECT_EQ (snapshotTables (db(), libraryTables()), expected);
}

TEST_F (BackupRestoreTest, ArchivesMadeByOtherZipToolsRestoreAndABadEntryIsNamed)
{
    makeLibrary();
    auto before = snapshotTables (db(), libraryTables());
    auto mediaBefore = treeOf (media());

    // The library laid out as a backup holds it, for the other tools to pack.
    auto staging = folder.getChildFile ("staging");
    // The database is closed while it is copied, so the staged copy is complete. Then it is
    // reopened.
    db().closeDb();
    staging.getChildFile ("RavBackup").createDirectory();
    ASSERT_TRUE (dbFile.copyFileTo (staging.getChildFile ("RavBackup/Vodozav.db")));
    ASSERT_TRUE (db().openDb (dbFile.getFullPathName()));
    ASSERT_TRUE (checkAndUpgradeDbSchema (dbFile.getFullPathName()));
    ASSERT_TRUE (media().copyDirectoryTo (staging.getChildFile ("RavBackup/MediaFiles")));
    // A new track's file and a link, written by some tools (below) with the rest.
    staging.getChildFile ("RavBackup/MediaFiles/New Album").createDirectory();
    staging.getChildFile ("RavBackup/MediaFiles/New Album/Fresh.wav").replaceWithText ("fresh audio");

    // Runs the script through /bin/sh from inside staging and requires exit status 0. On failure
    // it prints the script and its output.
    auto inStaging = [&] (const juce::String& script)
    {
        int status = -1;
        auto output = runTool ({ "/bin/sh", "-c", "cd '" + staging.getFullPathName() + "' && " + script }, &status);
        EXPECT_EQ (status, 0) << script << "\n" << output;
    };
    auto made = [&] (const juce::String& name) { return folder.getChildFile (name); };

    // os.walk and z.write (d) give the archive a folder entry for every folder, with every file
    // deflated.
    const juce::String pythonDeflate ("import os, sys, zipfile\n"
                                      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                                      "for d, subs, files in sorted(os.walk('RavBackup')):\n"
                                      "    z.write(d)\n"
                                      "    for f in sorted(files): z.write(os.path.join(d, f))\n"
                                      "z.close()\n");
    // To a pipe: the sizes and checksums follow each entry's data (data descriptors).
    const juce::String pythonStream (
        "import os, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED)\n"
        "for d, subs, files in sorted(os.walk('RavBackup')):\n"
        "    for f in sorted(files):\n"
        "        with z.open(os.path.join(d, f), 'w') as out, open(os.path.join(d, f), 'rb') as src:\n"
        "            out.write(src.read())\n"
        "z.close()\n");
    // POSIX single-quote escaping: each ' becomes '\'' inside the outer quotes. For example, it's
    // becomes 'it'\''s'.
    auto quotedScript = [] (const juce::String& script) { return "'" + script.replace ("'", "'\\''") + "'"; };

    // "zip -r" adds folder entries and deflates the files.
    inStaging ("zip -q -r '" + made ("ZipR.ssb").getFullPathName() + "' RavBackup");
    inStaging ("7z a -tzip -bd '" + made ("SevenZip.ssb").getFullPathName() + "' RavBackup > /dev/null");
    inStaging ("python3 -c " + quotedScript (pythonDeflate) + " '" + made ("PythonDeflate.ssb").getFullPathName()
               + "'");
    // Writing through cat makes standard output a pipe that cannot seek back. So Python puts each
    // entry's sizes and checksum after its data.
    inStaging ("python3 -c " + quotedScript (pythonStream) + " | cat > '" + made ("PythonStream.ssb").getFullPathName()
               + "'");

    // Bad ones: an entry that climbs out, damaged data in the last entry (after a
    // new file was written), and a link.
    inStaging ("python3 -c "
               + quotedScript ("import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                               "z.write('RavBackup/Vodozav.db')\n"
                               "z.write('RavBackup/MediaFiles/New Album/Fresh.wav')\n"
                               "z.writestr('RavBackup/MediaFiles/../../outside/x.wav', 'x')\n"
                               "z.close()\n")
               + " '" + made ("Climbing.ssb").getFullPathName() + "'");
    // The entry is stored, so its text is in the archive as is. Changing "damaged" to "Damaged"
    // afterwards leaves the recorded checksum for the old text. It is the last entry, after
    // Fresh.wav.
    inStaging ("python3 -c "
               + quotedScript ("import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
                               "z.write('RavBackup/Vodozav.db')\n"
                               "z.write('RavBackup/MediaFiles/New Album/Fresh.wav')\n"
                               "z.writestr('RavBackup/MediaFiles/Album A/Song.wav', 'damaged audio')\n"
                               "z.close()\n"
                               "data = open(sys.argv[1], 'rb').read().replace(b'damaged audio', b'Damaged audio')\n"
                               "open(sys.argv[1], 'wb').write(data)\n")
               + " '" + made ("Damaged.ssb").getFullPathName() + "'");
    // The link is made only after the good archives were packed, so just Link.ssb holds it. It
    // points at outside/x.wav.
    ASSERT_TRUE (outside.getChildFile ("x.wav").createSymbolicLink (
        staging.getChildFile ("RavBackup/MediaFiles/New Album/Link.wav"), true));
    // -y stores the link itself rather than the file it points to.
    inStaging ("zip -q -r -y '" + made ("Link.ssb").getFullPathName() + "' RavBackup");

    auto failed = [] (const juce::String& reason)
    { return "Restore failed: The backup file could not be loaded: " + reason + ". Original data restored."; };
    struct Case
    {
        const char* what;
        juce::String archive;
        juce::String message;
    };
    const std::vector<Case> cases {
        { "zip -r, folder entries and deflate", "ZipR.ssb", "Restore finished: Backup restored successfully!" },
        { "7-Zip", "SevenZip.ssb", "Restore finished: Backup restored successfully!" },
        { "Python, deflated, folder entries", "PythonDeflate.ssb", "Restore finished: Backup restored successfully!" },
        { "Python to a pipe, data descriptors", "PythonStream.ssb", "Restore finished: Backup restored successfully!" },
        { "an entry climbing out", "Climbing.ssb",
          failed ("'RavBackup/MediaFiles/../../outside/x.wav' would be written outside the media folder") },
        { "damaged data", "Damaged.ssb",
          failed ("'RavBackup/MediaFiles/Album A/Song.wav' is damaged: its data does not match its checksum") },
        { "a link", "Link.ssb",
          failed ("'RavBackup/MediaFiles/New Album/Link.wav' is a link, which a restore does not make") },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The library moves on after the backup: a changed row and a changed file.
        db().execDML ("UPDATE AudioFiles SET Name = Name || ' changed'");
        media().getChildFile ("Album A/Song.wav").replaceWithText ("overwritten");
        auto changedTables = snapshotTables (db(), libraryTables());
        auto changedMedia = treeOf (media());

        auto worked = restoreFrom (made (c.archive));
        EXPECT_EQ (lastMessage(), c.message);
        EXPECT_TRUE (db().isDbOpen());
        // Success or failure, no journal marker is left.
        EXPECT_FALSE (RestoreJournal::markerFor (dbFile).exists());
        if (worked)
        {
            EXPECT_EQ (snapshotTables (db(), libraryTables()), before);
            // Fresh.wav comes only from the archive. Its folder is removed so the tree matches the
            // library at backup time.
            auto fresh = media().getChildFile ("New Album/Fresh.wav");
            EXPECT_EQ (fresh.loadFileAsString(), "fresh audio");
            fresh.getParentDirectory().deleteRecursively();
            EXPECT_EQ (treeOf (media()), mediaBefore);
        }
        else
        {
            // Nothing new stays, nothing changed: the old database and files.
            EXPECT_EQ (snapshotTables (db(), libraryTables()), changedTables);
            EXPECT_EQ (treeOf (media()), changedMedia);
            EXPECT_EQ (treeOf (outside), "");
        }
        // Back to the backed-up library for the next case.
        ASSERT_TRUE (restoreFrom (made ("ZipR.ssb")));
        media().getChildFile ("New Album").deleteRecursively();
    }
}

TEST_F (BackupRestoreTest, AFileOf4GiBOrMoreFitsAndTheToolsStillReadTheBackupWithoutAWarning)
{
    // A sparse file just over 4 GiB, then a file whose entry starts beyond 4 GiB.
    addTrackWithFile ("Before", "Long/Before.wav", "before");
    auto big = media().getChildFile ("Long/Huge.wav");
    {
        // Opening the stream creates the file empty. The truncate call below then grows it
        // sparsely, so it takes almost no disk space.
        juce::FileOutputStream out (big);
        ASSERT_TRUE (out.openedOk());
    }
    // (4LL << 30) + 4096 is 4294971392 bytes, 4096 more than 32 bits can count.
    ASSERT_EQ (::truncate (big.getFullPathName().toRawUTF8(), (4LL << 30) + 4096), 0);
    // The track is added without addTrackWithFile, so the file written above is kept and not
    // replaced with text.
    addTrack ("Huge", "Long/Huge.wav");
    addTrackWithFile ("Zafter", "Long/Zafter.wav", "after");

    auto archive = backupTo ("Huge.ssb");
    ASSERT_EQ (lastMessage(), "Backup finished: Data successfully backed up to 'Huge.ssb'");
    auto contents = inspectBackup (archive);
    EXPECT_TRUE (contents.readable);
    // The total adds the database size, the large file, and 6 and 5 bytes for "before" and
    // "after".
    EXPECT_EQ (contents.totalBytes, dbFile.getSize() + (4LL << 30) + 4096 + 6 + 5);

    for (auto& command : { juce::StringArray { "7z", "t", archive.getFullPathName() },
                           juce::StringArray { "unzip", "-tq", archive.getFullPathName() } })
    {
        int status = -1;
        auto output = runTool (command, &status);
        EXPECT_EQ (status, 0) << output;
        EXPECT_FALSE (output.containsIgnoreCase ("warning")) << output;
    }
    int status = -1;
    // Extracting the last entry proves that its offset beyond 4 GiB is recorded correctly.
    EXPECT_EQ (runTool ({ "unzip", "-p", archive.getFullPathName(), "RavBackup/MediaFiles/Long/Zafter.wav" }, &status),
               "after");

    // And it comes back whole (the checksum is checked on the way).
    big.deleteFile();
    media().getChildFile ("Long/Zafter.wav").deleteFile();
    // The restore writes both deleted files back, the large one at its full size.
    EXPECT_TRUE (restoreFrom (archive)) << lastMessage();
    EXPECT_EQ (big.getSize(), (4LL << 30) + 4096);
    EXPECT_EQ (media().getChildFile ("Long/Zafter.wav").loadFileAsString(), "after");
    // The 4 GiB file and its archive are deleted at once to free the space they take.
    big.deleteFile();
    archive.deleteFile();
}
