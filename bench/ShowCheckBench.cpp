// The pre-show check of a 40-song show: a real library file (each song with a
// backing and a click track as real WAV files, 30 cues and a memo that sends a
// MIDI chunk), every track's file opened to see that its audio can be read,
// every cue's preset looked up. The controller's lists and the device are a
// table; the disk is the real one.

#include "data/DbModels.h"
#include "data/DbSchema.h"
#include "data/MediaLibrary.h"
#include "data/SqlText.h"
#include "show/ShowCheck.h"
#include "support/TestAudio.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// 40 × 30 = 1200 cues and 80 audio files for each check to go through.
constexpr int numSongs = 40, cuesPerSong = 30;

// An environment in which everything the fixture refers to exists, so the check of this show is
// expected to report nothing.
struct BenchStage final : ShowEnvironment
{
    LightingShow lightingShow (const juce::String&) override
    {
        // 8 banks of 24 presets, 192 in all; a cue uses bank c % 8 and preset c % 24, e.g. cue 25
        // → "Bank 1", "Preset 1", so every lookup finds its preset.
        LightingShow show { true, true, {} };
        for (int b = 0; b < 8; ++b)
            for (int p = 0; p < 24; ++p)
                show.presetsByBank["Bank " + juce::String (b)].add ("Preset " + juce::String (p));
        return show;
    }
    // The only output, matching the OutDevice of the MIDI message the fixture inserts.
    juce::StringArray midiOutputs() override { return { "Synth A" }; }
    Audio audio() override { return { true, "system", 4 }; }
    Dmx dmx() override { return { true, 1, Dmx::Link::sending, {} }; }
    // The disk figures are the real ones of the temp folder's volume, where the fixture's files
    // live.
    Disk disk() override
    {
        Disk d;
        d.folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
        d.freeBytes = d.folder.getBytesFreeOnVolume();
        d.totalBytes = d.folder.getVolumeTotalSize();
        return d;
    }
};

struct ShowCheckFixture
{
    ShowCheckFixture()
    {
        // A random suffix keeps separate runs from sharing a folder.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("rav-bench-check-" + juce::String (juce::Random::getSystemRandom().nextInt()));
        folder.createDirectory();
        auto dbFile = folder.getChildFile ("Vodozav.db");
        bool created = false;
        createFreshDatabase (dbFile, created);
        auto& db = *RaDatabase::getInstance();
        db.openDb (dbFile.getFullPathName());
        checkAndUpgradeDbSchema (dbFile.getFullPathName());
        mediaFolder = folder.getChildFile ("Media Files").getFullPathName() + "/";

        // One MIDI chunk with a single message; its row id is shared by the memos of all 40 songs.
        db.execQuery ("INSERT INTO MidiEvents(Name, Category) VALUES('Patch','Synth')");
        const int chunk = db.querySingleInt ("SELECT last_insert_rowid()");
        db.execQuery (formatSql ("INSERT INTO MidiMessages(MidiEventID, Time, OutDevice, Channel, Message, Data1, "
                                 "Data2) VALUES(%d,0,'Synth A',0,192,5,0)",
                                 { chunk }));

        SetModel set;
        set.createSet ("Forty", "");
        setId = set.id;
        for (int i = 0; i < numSongs; ++i)
        {
            const auto name = "Song " + juce::String (i + 1);
            // 4 s at 44.1 kHz, 176,400 frames per file.
            writeSineWav (juce::File (mediaFolder + "Album/" + name + ".wav"), 4.0, 44100.0, 220.0 + i);
            writeSineWav (juce::File (mediaFolder + "Album/" + name + " click.wav"), 4.0, 44100.0, 1000.0);
            // Paths are stored relative to mediaFolder; the click row below points at this backing
            // row through MainAudioFileID.
            db.execQuery (formatSql ("INSERT INTO AudioFiles(Name, Path, LengthSecs) VALUES('%s','%s',%f)",
                                     { name, "Album/" + name + ".wav", 200.0 + i }));
            const int trackId = db.querySingleInt ("SELECT last_insert_rowid()");
            db.execQuery (formatSql ("INSERT INTO AudioFiles(Name, Path, MainAudioFileID) VALUES('%s','%s',%d)",
                                     { name + " click", "Album/" + name + " click.wav", trackId }));
            LightShowModel lightShow;
            lightShow.createLightShow (trackId, "Default lightshow", "", "", 120.0f);
            // Cues every 5 s, from 0 s to 145 s.
            for (int c = 0; c < cuesPerSong; ++c)
                db.execQuery (formatSql (
                    "INSERT INTO VovirCues(LightShowID, CueTime, CueDuration, FadeInTime, "
                    "FadeOutTime, BankName, PresetName) VALUES(%d,%f,0,0,0,'%s','%s')",
                    { lightShow.id, 5.0 * c, "Bank " + juce::String (c % 8), "Preset " + juce::String (c % 24) }));
            // Each song's memo starts at 1 s, lasts 4, and starts the shared chunk.
            db.execQuery (formatSql ("INSERT INTO ShowMemos(LightShowID, MemoTime, MemoLength, ShortName, Memo, "
                                     "CountIn, StartMidiEventID) VALUES(%d,1,4,'Intro','Intro',0,%d)",
                                     { lightShow.id, chunk }));
            set.addSetElement (lightShow.id, i, false, false, 0);
        }
        db.clearUndoStack();
    }

    ~ShowCheckFixture()
    {
        // Closed before the folder holding the database file is deleted.
        RaDatabase::getInstance()->closeDb();
        folder.deleteRecursively();
    }

    juce::File folder;
    int setId = -1;
};

void BM_PreShowCheck (benchmark::State& state)
{
    ShowCheckFixture fixture;
    BenchStage stage;
    // Holds the last iteration's count, which is reported and checked after the loop.
    std::size_t problems = 0;
    for (auto _ : state)
    {
        problems = ShowCheck::run (fixture.setId, stage).size();
        benchmark::DoNotOptimize (problems);
    }
    state.counters["songs"] = numSongs;
    state.counters["problems"] = (double) problems;
    // Any problem found in this show fails the run instead of reporting a time.
    if (problems != 0)
        state.SkipWithError ("the clean show reported problems");
}
// Wall-clock time, so the time spent opening and reading the track files on disk counts.
BENCHMARK (BM_PreShowCheck)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (10);
} // namespace
