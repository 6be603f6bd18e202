/*
 * Produces database files in the states that the install and open tests must handle: random bytes,
 * truncated, empty, stamped with a newer schema version, and held under another connection's
 * exclusive lock. Each case pairs a maker function with the dialog title and install outcome the
 * test expects. writeDatabaseWithTracks builds a current database that the damaging makers start
 * from. ForeignLock keeps a raw SQLite connection's lock for as long as the object lives.
 */
#include "support/DamagedDatabases.h"

#include "data/CppSQLite3.h"
#include "data/DbSchema.h"
#include "data/SqlText.h"

#include <sqlite3.h>

#include <random>

void writeDatabaseWithTracks (const juce::File& file, int tracks)
{
    file.getParentDirectory().createDirectory();
    bool created = false;
    // Returns without adding any tracks when the fresh database cannot be made.
    if (createFreshDatabase (file, created).failed())
        return;
    CppSQLite3DB raw;
    raw.open (file.getFullPathName().toRawUTF8());
    // One transaction wraps all the inserts, so 400 rows cost one commit rather than 400.
    raw.execDML ("BEGIN");
    for (int i = 0; i < tracks; ++i)
        raw.execDML (formatSql ("INSERT INTO AudioFiles(Name, Path) VALUES('Track %d', 'Album/Track %d.wav')", { i, i })
                         .toRawUTF8());
    raw.execDML ("COMMIT");
}

juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

const std::vector<DamagedDatabase>& damagedDatabases()
{
    static const std::vector<DamagedDatabase> cases {
        { "random bytes",
          [] (const juce::File& f)
          {
              // The fixed seed gives the same 64 KiB of bytes on every run, so a failure repeats.
              std::mt19937 random (7);
              juce::MemoryBlock bytes (64 * 1024);
              for (size_t i = 0; i < bytes.getSize(); ++i)
                  bytes[i] = (char) (random() & 0xff);
              f.replaceWithData (bytes.getData(), bytes.getSize());
          },
          "Invalid database file", InstallOutcome::replaces },
        { "truncated",
          [] (const juce::File& f)
          {
              writeDatabaseWithTracks (f, 400);
              juce::FileOutputStream out (f);
              // Cutting at half the size keeps the start of a file of many pages and drops the
              // rest.
              out.setPosition (f.getSize() / 2);
              out.truncate();
          },
          "Invalid database file", InstallOutcome::replaces },
        { "zero bytes", [] (const juce::File& f) { f.replaceWithText ({}); }, "Invalid database file",
          InstallOutcome::replaces },
        { "newer version",
          [] (const juce::File& f)
          {
              writeDatabaseWithTracks (f, 400);
              CppSQLite3DB raw;
              raw.open (f.getFullPathName().toRawUTF8());
              // Only the stored version row changes and the tables stay current, so the file is
              // well formed but carries a version above the program's own.
              raw.execDML ("UPDATE Things SET Value=9 WHERE Name='SchemaVersion'");
          },
          "Incompatible database file", InstallOutcome::keeps },
        { "locked by another program", [] (const juce::File& f) { writeDatabaseWithTracks (f, 400); }, "Library in use",
          InstallOutcome::refuses, true },
    };
    return cases;
}

ForeignLock::ForeignLock (const juce::File& file)
{
    sqlite3_open (file.getFullPathName().toRawUTF8(), &handle);
    // The exclusive locking mode plus an open exclusive transaction keeps the lock until the
    // destructor rolls it back.
    sqlite3_exec (handle, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr);
}

ForeignLock::~ForeignLock()
{
    sqlite3_exec (handle, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close (handle);
}
