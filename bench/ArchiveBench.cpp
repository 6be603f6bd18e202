// Backup and restore against the system's own ZIP tools on the same 20 files of
// 20 MB, each pair measured in one run: the throughput ratio is the tool's time
// over ours (1 means as fast as the tool; the target is at least 0.8).

#include "app/SpawnedProcess.h"
#include "archive/BackupRestore.h"
#include "data/DbSchema.h"
#include "data/MediaLibrary.h"
#include "data/RaDatabase.h"

#include <benchmark/benchmark.h>

namespace
{
// Both MB/s counters count fileCount files of fileBytes each, so they assume 20 × 20 MiB = 400 MiB
// per pass.
constexpr int fileCount = 20;
// 20 << 20 is 20 × 1,048,576 = 20,971,520 bytes.
constexpr int fileBytes = 20 << 20;

// Wall-clock time of one call: the high-resolution millisecond counter is read before and after
// and the difference divided by 1000, so 2500.0 ms reads as 2.5 s.
double secondsOf (const std::function<void()>& work)
{
    auto start = juce::Time::getMillisecondCounterHiRes();
    work();
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

// Success needs both a start and an exit code of 0; a failed start returns false without waiting.
bool runTool (const juce::StringArray& command)
{
    SpawnedProcess process;
    if (! process.start (command, 0))
        return false;
    process.waitForProcessToFinish (600000);
    return process.getExitCode() == 0;
}

/** A database with 20 tracks whose 20 MB files lie in the media folder. */
struct ArchiveFixture
{
    ArchiveFixture()
    {
        // A random suffix keeps separate runs from sharing a folder, and everything the fixture
        // makes lives under it, so the destructor removes it all at once.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("rav-bench-archive-" + juce::String (juce::Random::getSystemRandom().nextInt()));
        folder.createDirectory();
        database = folder.getChildFile ("Vodozav.db");
        bool created = false;
        createFreshDatabase (database, created);
        auto& db = *RaDatabase::getInstance();
        db.openDb (database.getFullPathName());
        checkAndUpgradeDbSchema (database.getFullPathName());

        // The global media folder is saved here and put back by the destructor; the new value
        // keeps a trailing slash.
        savedMediaFolder = mediaFolder;
        media = folder.getChildFile ("Media Files");
        mediaFolder = media.getFullPathName() + "/";

        // One block of seed-42 random bits is written to every file, so all 20 files have the same
        // content from run to run.
        juce::MemoryBlock block (fileBytes);
        juce::Random random (42);
        random.fillBitsRandomly (block.getData(), block.getSize());
        for (int i = 0; i < fileCount; ++i)
        {
            // Five tracks per album: i = 7 gives "Album 1/Track 07.wav", for four albums in all.
            auto path = "Album " + juce::String (i / 5) + "/Track " + juce::String (i).paddedLeft ('0', 2) + ".wav";
            auto file = media.getChildFile (path);
            file.getParentDirectory().createDirectory();
            file.replaceWithData (block.getData(), block.getSize());
            // The row stores the same relative path the file was written at under the media
            // folder.
            db.execQuery ("INSERT INTO AudioFiles(Name, Path) VALUES('Track " + juce::String (i) + "','" + path + "')");
        }
    }

    ~ArchiveFixture()
    {
        // The database is closed before the folder holding it is deleted.
        RaDatabase::getInstance()->closeDb();
        mediaFolder = savedMediaFolder;
        folder.deleteRecursively();
    }

    juce::File folder, database, media;
    juce::String savedMediaFolder;
};

void BM_BackupAgainstZipStored (benchmark::State& state)
{
    ArchiveFixture fixture;
    auto ours = fixture.folder.getChildFile ("Ours.ssb");
    auto theirs = fixture.folder.getChildFile ("Theirs.zip");

    for (auto _ : state)
    {
        // Old outputs are removed first, since zip -r would otherwise update the existing archive
        // instead of writing a new one.
        ours.deleteFile();
        theirs.deleteFile();
        bool ok = false;
        auto ourSeconds = secondsOf (
            [&]
            {
                BackupTask task (ours.getFullPathName(), fixture.database);
                task.run();
                ok = task.succeeded;
            });
        auto toolSeconds = secondsOf (
            [&]
            {
                // The result is ANDed with ok so a failed backup still fails the pair; zip -0
                // stores without compressing, and running from inside the media folder keeps entry
                // names relative.
                ok = runTool ({ "sh", "-c",
                                "cd \"" + fixture.media.getFullPathName() + "\" && zip -0 -r -q \""
                                    + theirs.getFullPathName() + "\" ." })
                     && ok;
            });
        if (! ok)
            state.SkipWithError ("the backup or the zip tool failed");
        // Tool time over ours: zip in 4 s and ours in 5 s gives 0.8.
        state.counters["throughput_ratio"] = toolSeconds / ourSeconds;
        // 400 MiB over our time: 2 s gives 200 MB/s.
        state.counters["ours_MB_per_s"] = fileCount * (fileBytes / 1048576.0) / ourSeconds;
    }
}

void BM_RestoreAgainstUnzip (benchmark::State& state)
{
    ArchiveFixture fixture;
    auto archive = fixture.folder.getChildFile ("Library.ssb");
    {
        // The archive is made once, outside the timed loop; the enclosing scope ends the task
        // before restoring begins.
        BackupTask task (archive.getFullPathName(), fixture.database);
        task.run();
    }
    auto ourMedia = fixture.folder.getChildFile ("Restored");
    auto toolMedia = fixture.folder.getChildFile ("Unzipped");
    auto restoredDatabase = fixture.folder.getChildFile ("Restored.db");

    for (auto _ : state)
    {
        // Both targets are removed each pass so that each restore and each unzip starts from
        // nothing.
        ourMedia.deleteRecursively();
        toolMedia.deleteRecursively();
        mediaFolder = ourMedia.getFullPathName() + "/";
        bool ok = false;
        auto ourSeconds = secondsOf (
            [&]
            {
                // Written under temporary names, then moved into place as a restore does.
                auto journal =
                    RestoreJournal::startFor (restoredDatabase, restoredDatabase.getSiblingFile ("Restored.db2"));
                RestoreTask task (archive.getFullPathName(), journal);
                task.run();
                // Success needs the task to succeed and commit to return an empty string; finish
                // runs only after that.
                ok = task.succeeded && journal.commit().isEmpty();
                if (ok)
                    journal.finish();
            });
        mediaFolder = fixture.media.getFullPathName() + "/";
        auto toolSeconds = secondsOf (
            [&] {
                // unzip -o overwrites without asking and -d extracts into Unzipped.
                ok = runTool ({ "unzip", "-q", "-o", archive.getFullPathName(), "-d", toolMedia.getFullPathName() })
                     && ok;
            });
        if (! ok)
            state.SkipWithError ("the restore or the unzip tool failed");
        state.counters["throughput_ratio"] = toolSeconds / ourSeconds;
        state.counters["ours_MB_per_s"] = fileCount * (fileBytes / 1048576.0) / ourSeconds;
    }
}
} // namespace

// One iteration each, so every reported counter comes from a single measured pair.
BENCHMARK (BM_BackupAgainstZipStored)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RestoreAgainstUnzip)->Iterations (1)->Unit (benchmark::kMillisecond);
