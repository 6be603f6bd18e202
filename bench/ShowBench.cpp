// Loading a 40-song show into the show player: the database reads that build
// the song boxes, and the whole load (boxes, preloading every backing and click
// track into both players, making the first song current). Also reports the
// resident memory each preloaded track costs.

#include "audio/FilePlayerProcessor.h"
#include "data/DbModels.h"
#include "data/DbSchema.h"
#include "data/MediaLibrary.h"
#include "show/SetPlayer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace
{
// Forty songs with a backing and a click track each, so a full load should preload 80 tracks,
// which the load benchmark checks at its end.
constexpr int numSongs = 40;
constexpr double fileSeconds = 6.0;
constexpr double fileRate = 44100.0;

bool writeTone (const juce::File& file, double frequency)
{
    // The parent is created first because every track goes into an "Album" subfolder; any earlier
    // file is removed so the new WAV is not written after old content.
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), fileRate, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    // On success the writer owns the stream and deletes it, so the unique_ptr lets go of it here;
    // on failure it is still owned here and freed on return.
    stream.release();
    // 6.0 × 44100 = 264,600 frames per channel, so the stereo float buffer takes about 2.1 MB and
    // the 16-bit file about 1 MB of audio data.
    const int total = (int) (fileSeconds * fileRate);
    juce::AudioBuffer<float> buffer (2, total);
    for (int i = 0; i < total; ++i)
    {
        // A quarter-amplitude sine, the same on both channels; song i gets 220 + i Hz, so Song 40
        // plays 259 Hz, while every click file is 1000 Hz.
        const auto v = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / fileRate);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
    return writer->writeFromAudioSampleBuffer (buffer, 0, total);
}

// Resident memory of this process in bytes: the second field of /proc/self/statm counts pages and
// is multiplied by the page size. When the file cannot be read both fields stay 0, so the result
// is 0.
long residentBytes()
{
    long pages = 0, resident = 0;
    std::ifstream statm ("/proc/self/statm");
    statm >> pages >> resident;
    return resident * sysconf (_SC_PAGESIZE);
}

/** A database with one show of 40 songs, each with a backing and a click track
    (real WAV files in the media folder), and the show player over both players. */
struct ShowLoadFixture
{
    ShowLoadFixture()
    {
        // A random suffix keeps separate runs from sharing a folder.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("rav-bench-show-" + juce::String (juce::Random::getSystemRandom().nextInt()));
        folder.createDirectory();
        auto dbFile = folder.getChildFile ("Vodozav.db");
        bool created = false;
        // The database is created, opened, then brought to the current schema, in that order,
        // before any row is inserted.
        createFreshDatabase (dbFile, created);
        auto& db = *RaDatabase::getInstance();
        db.openDb (dbFile.getFullPathName());
        checkAndUpgradeDbSchema (dbFile.getFullPathName());
        // The trailing slash lets stored relative paths be appended directly, e.g. mediaFolder +
        // "Album/Song 1.wav".
        mediaFolder = folder.getChildFile ("Media Files").getFullPathName() + "/";

        SetModel set;
        set.createSet ("Forty", "");
        setId = set.id;
        for (int i = 0; i < numSongs; ++i)
        {
            const auto name = "Song " + juce::String (i + 1);
            writeTone (juce::File (mediaFolder + "Album/" + name + ".wav"), 220.0 + i);
            writeTone (juce::File (mediaFolder + "Album/" + name + " click.wav"), 1000.0);

            db.execQuery (formatSql ("INSERT INTO AudioFiles(Name, Path, LengthSecs) VALUES('%s','%s',%f)",
                                     { name, "Album/" + name + ".wav", 200.0 + i }));
            // The backing track's row id, read right after its insert, links the click row to it
            // and gives the light show its track.
            const int trackId = db.querySingleInt ("SELECT last_insert_rowid()");
            db.execQuery (formatSql ("INSERT INTO AudioFiles(Name, Path, MainAudioFileID) VALUES('%s','%s',%d)",
                                     { name + " click", "Album/" + name + " click.wav", trackId }));
            LightShowModel lightShow;
            lightShow.createLightShow (trackId, "Default lightshow", "", "", 120.0f);
            set.addSetElement (lightShow.id, i, false, false, i % 5);
        }
        db.clearUndoStack();

        // The two processors are created and published through filePlayer and filePlayerB before
        // the SetPlayer is constructed.
        backing = std::make_unique<FilePlayerProcessor>();
        click = std::make_unique<FilePlayerProcessor>();
        filePlayer = backing.get();
        filePlayerB = click.get();
        player = std::make_unique<SetPlayer>();
        player->setVisible (true);
        player->setSize (1200, 800);
    }

    ~ShowLoadFixture()
    {
        // The show player is destroyed first and the shared pointers are cleared before the
        // processors they point at are destroyed.
        player.reset();
        filePlayer = filePlayerB = nullptr;
        backing.reset();
        click.reset();
        // Closed before the folder that holds the database file is deleted.
        RaDatabase::getInstance()->closeDb();
        folder.deleteRecursively();
    }

    /** Waits (bounded) until the read-ahead threads filled every preloaded ring. */
    void waitForReadAhead()
    {
        auto& songs = player->timeline->getSongs();
        // One ten-second deadline covers all tracks together: once it has passed, the remaining
        // tracks are not waited for at all.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        for (auto& song : songs)
            for (auto [p, path] :
                 { std::pair { backing.get(), song->audioPath }, std::pair { click.get(), song->clickPath } })
                if (auto* transport =
                        p->getTransport (FilePlayerProcessor::sourceKey (path, song->trimStart, song->trimEnd)))
                    while (! transport->isBuffered (32768 + 65535) && std::chrono::steady_clock::now() < end)
                        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    juce::File folder;
    int setId = -1;
    std::unique_ptr<FilePlayerProcessor> backing, click;
    std::unique_ptr<SetPlayer> player;
};

void BM_ShowLoadFortySongs (benchmark::State& state)
{
    ShowLoadFixture fixture;
    auto& timeline = *fixture.player->timeline;

    // Memory: both players empty, then the whole show preloaded and read ahead.
    fixture.backing->unloadSources();
    // Both players are emptied so the "before" reading is taken with no track preloaded.
    fixture.click->unloadSources();
    const long before = residentBytes();
    // This untimed load is the one whose memory is measured; the loop below reloads the same show.
    timeline.loadSet (fixture.setId, false);
    fixture.waitForReadAhead();
    const long after = residentBytes();
    // With every track preloaded this is 40 backing + 40 click = 80.
    const int tracks = fixture.backing->getNumPreloaded() + fixture.click->getNumPreloaded();

    for (auto _ : state)
    {
        timeline.loadSet (fixture.setId, false);
        benchmark::DoNotOptimize (timeline.getCurrentIndex());
    }

    state.counters["songs"] = (double) timeline.getSongs().size();
    state.counters["tracks"] = tracks;
    // E.g. 81,920 KiB of growth over 80 tracks gives 1024 KiB per track; with no track preloaded
    // the counter is 0 instead of a division by zero.
    state.counters["KiB_per_track"] = tracks > 0 ? (double) (after - before) / 1024.0 / tracks : 0.0;
    // The current index comes from the last timed load, the track count from the measured load.
    if (timeline.getCurrentIndex() != 0 || tracks != 2 * numSongs)
        state.SkipWithError ("the show did not load");
}
// Wall-clock time, so waits inside the load count, over a fixed ten runs.
BENCHMARK (BM_ShowLoadFortySongs)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (10);

void BM_ShowBoxesFromDatabase (benchmark::State& state)
{
    ShowLoadFixture fixture;
    auto& timeline = *fixture.player->timeline;
    timeline.loadSet (fixture.setId, false); // the show the boxes are built for

    for (auto _ : state)
    {
        // The song boxes are rebuilt from the database on every iteration for the show loaded
        // above.
        timeline.refreshFromDb (true);
        benchmark::DoNotOptimize (timeline.getTotalLength());
    }
    state.counters["songs"] = (double) timeline.getSongs().size();
}
// Without UseRealTime this is timed by the benchmark thread's CPU time, over a fixed twenty runs.
BENCHMARK (BM_ShowBoxesFromDatabase)->Unit (benchmark::kMillisecond)->Iterations (20);
} // namespace
