#pragma once

#include "data/DbModels.h"
#include "data/DbSchema.h"
#include "data/MediaLibrary.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

/** One song of a show made for a test. */
struct SongSpec
{
    double lengthSecs = 60.0; ///< LengthSecs stored for the track (0: measured from the file)
    bool autoStart = false;
    bool loop = false;
    int colour = 0;
    bool writeFile = true;    ///< false: the track's file is missing
    double fileSeconds = 0.2; ///< length of the generated WAV file
    double frequency = 440.0;
};

/** Builds tracks, lightshows and shows in the open database: either rows with real
    WAV files in the media folder (one folder "Album" with a file per song), or
    generated files imported as the user imports them. */
struct ShowBuilder
{
    int songCounter = 0;

    /** A track with its default lightshow; returns the lightshow id. */
    int addSong (const SongSpec& spec, const juce::String& lightShowName = "Default lightshow")
    {
        const auto name = "Song " + juce::String (++songCounter);
        const auto path = "Album/" + name + ".wav";
        if (spec.writeFile)
        {
            auto file = juce::File (mediaFolder + path);
            file.getParentDirectory().createDirectory();
            EXPECT_TRUE (writeSineWav (file, spec.fileSeconds, 48000.0, spec.frequency));
        }

        auto& db = *RaDatabase::getInstance();
        db.execQuery (formatSql ("INSERT INTO AudioFiles(Name, Path, LengthSecs) VALUES('%s','%s',%f)",
                                 { name, path, spec.lengthSecs }));
        const int trackId = db.querySingleInt ("SELECT last_insert_rowid()");
        LightShowModel lightShow;
        lightShow.createLightShow (trackId, lightShowName, "", "", 120.0f);
        return lightShow.id;
    }

    int makeShow (const std::vector<SongSpec>& specs, const juce::String& name = "Gig")
    {
        SetModel set;
        set.createSet (name, "");
        for (size_t i = 0; i < specs.size(); ++i)
            set.addSetElement (addSong (specs[i]), (int) i, specs[i].autoStart, specs[i].loop, specs[i].colour);
        return set.id;
    }

    /** A generated WAV (TestHome's Incoming/<folder>/<name>.wav, a sine starting at
        `phase`) imported as the user imports one: the track measured and given its
        default lightshow. Returns that lightshow's id (-1 when the import failed). */
    static int importSong (const juce::String& folder, const juce::String& name, double seconds,
                           double frequency = 440.0, double phase = 0.0)
    {
        AudioFileModel track;
        importTrack (track, folder, name, seconds, frequency, phase);
        const auto lightShows = track.getLightShows();
        return lightShows.empty() ? -1 : lightShows.front().id;
    }

    /** The same for a click track, made the click track of the lightshow's track.
        Returns the click track's id. */
    static int importClick (int lightShowId, const juce::String& folder, const juce::String& name, double seconds,
                            double frequency, double phase = 0.0)
    {
        AudioFileModel click;
        importTrack (click, folder, name, seconds, frequency, phase);
        click.setIntField ("MainAudioFileID", trackOf (lightShowId));
        return click.id;
    }

    static void importTrack (AudioFileModel& track, const juce::String& folder, const juce::String& name,
                             double seconds, double frequency, double phase)
    {
        auto file = TestHome::folder().getChildFile ("Incoming/" + folder + "/" + name + ".wav");
        EXPECT_TRUE (writeSineWav (file, seconds, 48000.0, frequency, 2, phase)) << file.getFullPathName();
        track.addNewFromPath (file.getFullPathName());
        EXPECT_GT (track.id, 0) << file.getFullPathName();
    }

    /** A show playing the lightshows in the given order; song i starts by itself
        when startsByItself (i) says so (none when not given). */
    static int showOf (const juce::String& name, const std::vector<int>& lightShowIds,
                       const std::function<bool (int)>& startsByItself = {})
    {
        SetModel set;
        set.createSet (name, "");
        for (int i = 0; i < (int) lightShowIds.size(); ++i)
            set.addSetElement (lightShowIds[(size_t) i], i, startsByItself && startsByItself (i), false, 0);
        return set.id;
    }

    static int trackOf (int lightShowId) { return LightShowModel (lightShowId).getIntField ("AudioFileID"); }

    /** The show's rows as (lightshow id, PlayOrder) in running order. */
    static std::vector<std::pair<int, int>> runningOrder (int setId)
    {
        std::vector<std::pair<int, int>> rows;
        for (auto& element : SetModel (setId).getSetElements())
            rows.push_back ({ element.getIntField ("LightShowID"), element.getIntField ("PlayOrder") });
        return rows;
    }
};

/** A fresh database file opened through the real data layer, with its own media folder. */
struct ShowDatabase
{
    ShowDatabase()
    {
        static int counter = 0;
        folder = TestHome::folder().getChildFile ("show-db-" + juce::String (++counter));
        folder.createDirectory();
        auto file = folder.getChildFile ("Vodozav.db");
        bool created = false;
        EXPECT_TRUE (createFreshDatabase (file, created).wasOk());
        auto& db = *RaDatabase::getInstance();
        opened = db.openDb (file.getFullPathName()) && checkAndUpgradeDbSchema (file.getFullPathName());
        mediaFolder = folder.getChildFile ("Media Files").getFullPathName() + "/";
    }

    ~ShowDatabase()
    {
        RaDatabase::getInstance()->closeDb();
        folder.deleteRecursively();
    }

    juce::File folder;
    bool opened = false;
};
