/*
 * Gathers every pre-show problem for one set and turns each into a ShowProblem with advice.
 * ShowCheck::run makes three queries: the songs in play order, their lighting cues and their
 * memos' MIDI outputs. It then runs the track, cue and memo checks on each song, followed by the
 * whole-show checks of audio, DMX link and disk. Two maps built in run are shared across the
 * songs, so each file is opened once and the environment is asked once per lighting show name.
 * ShowCheckProgramEnvironment answers the environment questions from the running program: the
 * lighting controller's function table, the MIDI server, the audio device, the DMX callback, the
 * data folder and the timecode settings.
 */
#include "show/ShowCheck.h"

#include "app/Globals.h"
#include "audio/TimecodeSettings.h"
#include "data/DataPaths.h"
#include "data/MediaLibrary.h"
#include "data/RaDatabase.h"
#include "data/SqlText.h"
#include "lighting/VovirLink.h"
#include "midi/MidiServer.h"

#include <set>

namespace
{
// Menu path shared by the advice of the audio check; the check appends its own hint after it.
const juce::String chooseDevice ("Choose one in File > Preferences... > Audio/MIDI Devices");

/** One song of the show as the check reads it. */
struct CheckedSong
{
    int position = 0, lightShowId = -1;
    juce::String label, lightingShowName, backingPath, clickPath;
    bool hasTrack = false;
};

// Builds the heading a song's problems are grouped under. The lightshow name is appended unless it
// is the default one: position 3, track "Ballad" and show "Encore" give "3. Ballad (Encore)",
// while "Default lightshow" gives "3. Ballad".
juce::String songLabel (int position, const juce::String& trackName, const juce::String& lightShowName)
{
    auto title = trackName;
    if (lightShowName != "Default lightshow")
        title << " (" << lightShowName << ")";
    return juce::String (position) + ". " + title;
}

std::vector<CheckedSong> readSongs (RaDatabase& db, int setId)
{
    std::vector<CheckedSong> songs;
    // The LEFT JOIN keeps set elements whose lightshow has no audio file, leaving column 3 null.
    // The subquery takes the lowest-numbered AudioFiles row that points back at the main file as
    // the click track. SetElementID breaks ties in PlayOrder so the order is stable.
    db.forEachRow (formatSql ("SELECT ls.LightShowID, ls.Name, ls.VovirShowName, af.AudioFileID, af.Name, af.Path, "
                              "(SELECT c.Path FROM AudioFiles c WHERE c.MainAudioFileID = af.AudioFileID "
                              "ORDER BY c.AudioFileID LIMIT 1) "
                              "FROM SetElements se JOIN LightShows ls ON ls.LightShowID = se.LightShowID "
                              "LEFT JOIN AudioFiles af ON af.AudioFileID = ls.AudioFileID "
                              "WHERE se.SetID=%d ORDER BY se.PlayOrder, se.SetElementID",
                              { setId }),
                   [&] (const CppSQLite3Query& row)
                   {
                       CheckedSong song;
                       // Positions count the rows in the order the query returns them, starting at
                       // 1, so they follow the running order rather than any stored number.
                       song.position = (int) songs.size() + 1;
                       song.lightShowId = row.getIntField (0);
                       song.lightingShowName = row.getStringField (2);
                       // A null AudioFileID means the lightshow's audio file row is gone, which
                       // checkTracks reports before looking at any path.
                       song.hasTrack = ! row.fieldIsNull (3);
                       song.label = songLabel (song.position, row.getStringField (4), row.getStringField (1));
                       const auto path = row.getStringField (5);
                       // Stored paths are relative to mediaFolder; an empty path stays empty so
                       // checkTracks can tell "no file" apart from a file that is missing on disk.
                       song.backingPath = path.isEmpty() ? juce::String() : mediaFolder + path;
                       const auto click = row.getStringField (6);
                       song.clickPath = click.isEmpty() ? juce::String() : mediaFolder + click;
                       songs.push_back (std::move (song));
                   });
    return songs;
}

/** A cue of the show: its lightshow, time and what it recalls. */
struct CheckedCue
{
    int lightShowId = -1;
    double time = 0.0;
    juce::String bank, preset;
};

std::vector<CheckedCue> readCues (RaDatabase& db, int setId)
{
    std::vector<CheckedCue> cues;
    // The ORDER BY on LightShowID is required: checkCues finds a song's cues with a binary search
    // on that column. CueTime order makes the first cue of a missing preset its earliest.
    db.forEachRow (formatSql ("SELECT LightShowID, CueTime, BankName, PresetName FROM VovirCues "
                              "WHERE LightShowID IN (SELECT LightShowID FROM SetElements WHERE SetID=%d) "
                              "ORDER BY LightShowID, CueTime",
                              { setId }),
                   [&] (const CppSQLite3Query& row) {
                       cues.push_back ({ row.getIntField (0), row.getFloatField (1), row.getStringField (2),
                                         row.getStringField (3) });
                   });
    return cues;
}

/** A MIDI message a memo of the show sends: the memo, its chunk and the device. */
struct CheckedMemoOutput
{
    int lightShowId = -1;
    double time = 0.0;
    juce::String memo, chunk, device;
};

std::vector<CheckedMemoOutput> readMemoOutputs (RaDatabase& db, int setId)
{
    std::vector<CheckedMemoOutput> outputs;
    db.forEachRow (
        formatSql ("SELECT DISTINCT m.LightShowID, m.MemoTime, m.ShortName, e.Category, e.Name, mm.OutDevice "
                   "FROM ShowMemos m JOIN MidiEvents e "
                   "ON e.MidiEventID = m.StartMidiEventID OR e.MidiEventID = m.EndMidiEventID "
                   "JOIN MidiMessages mm ON mm.MidiEventID = e.MidiEventID "
                   "WHERE m.LightShowID IN (SELECT LightShowID FROM SetElements WHERE SetID=%d) "
                   "AND mm.OutDevice IS NOT NULL AND mm.OutDevice <> '' "
                   "ORDER BY m.LightShowID, m.MemoTime, mm.OutDevice",
                   { setId }),
        [&] (const CppSQLite3Query& row)
        {
            const auto category = row.getStringField (3);
            const auto name = row.getStringField (4);
            // The chunk is named "Category/Name", or just the name when it has no category.
            outputs.push_back ({ row.getIntField (0), row.getFloatField (1), row.getStringField (2),
                                 category.isEmpty() ? name : category + "/" + name, row.getStringField (5) });
        });
    return outputs;
}

// A null song makes a whole-show problem: position 0 and an empty label, which the report shows
// under "The whole show".
void add (std::vector<ShowProblem>& problems, const CheckedSong* song, juce::String problem, juce::String advice)
{
    problems.push_back ({ song != nullptr ? song->position : 0, song != nullptr ? song->label : juce::String(),
                          std::move (problem), std::move (advice) });
}

void checkTracks (std::vector<ShowProblem>& problems, const CheckedSong& song,
                  std::map<juce::String, juce::String>& fileProblems)
{
    // Looks up a path's result in the cache shared by all songs of the run, opening the file only
    // the first time. A backing track used by two songs is read once but reported under both.
    auto problemOf = [&] (const juce::String& path)
    {
        auto known = fileProblems.find (path);
        if (known != fileProblems.end())
            return known->second;
        return fileProblems[path] = ShowCheck::fileProblem (juce::File (path));
    };

    // With no library track there is nothing to open, so the click track is not checked either.
    if (! song.hasTrack || song.backingPath.isEmpty())
    {
        add (problems, &song, "Its track is no longer in the library",
             "Remove the song from the show and add the track again");
        return;
    }

    if (auto problem = problemOf (song.backingPath); problem.isNotEmpty())
        add (problems, &song, "The backing track " + juce::File (song.backingPath).getFileName() + " is " + problem,
             problem == "missing" ? "Put the file back at " + song.backingPath + ", or import the track again"
                                  : "Import the track again from a good copy of the file");

    if (song.clickPath.isNotEmpty())
        if (auto problem = problemOf (song.clickPath); problem.isNotEmpty())
            add (problems, &song, "The click track " + juce::File (song.clickPath).getFileName() + " is " + problem,
                 problem == "missing"
                     ? "Put the file back at " + song.clickPath + ", or choose the click track again (Click track...)"
                     : "Choose the click track again from a good copy of the file (Click track...)");
}

void checkCues (std::vector<ShowProblem>& problems, const CheckedSong& song, const std::vector<CheckedCue>& cues,
                ShowEnvironment& environment, std::map<juce::String, ShowEnvironment::LightingShow>& shows)
{
    // Relies on cues being sorted by lightShowId. Songs without cues return here, so the lighting
    // controller is never asked about their show.
    auto begin = std::lower_bound (cues.begin(), cues.end(), song.lightShowId,
                                   [] (const CheckedCue& cue, int id) { return cue.lightShowId < id; });
    if (begin == cues.end() || begin->lightShowId != song.lightShowId)
        return;

    // Cached by lighting show name across songs, so several songs sharing a show cost one query of
    // the controller.
    auto known = shows.find (song.lightingShowName);
    if (known == shows.end())
        known = shows.emplace (song.lightingShowName, environment.lightingShow (song.lightingShowName)).first;
    const auto& show = known->second;

    if (! show.present)
    {
        add (problems, &song,
             "The lighting show '" + song.lightingShowName + "' is missing from the lighting controller",
             "Restore it in View > Lighting design..., or choose another lighting show for the song in the "
             "song editor");
        return;
    }
    // A show that exists but is not the loaded one cannot have its banks read, so its cues are
    // left unchecked rather than reported as missing.
    if (! show.contentsKnown)
        return;

    // Each missing bank or preset once, with how many cues recall it and the first time.
    struct Missing
    {
        juce::String bank, preset; // preset empty: the whole bank is missing
        int count = 0;
        double firstTime = 0.0;
    };
    std::vector<Missing> missing;
    // Walks the song's contiguous run of cues and groups the misses. When the bank itself is
    // absent the preset key is emptied, so every cue of that bank folds into one entry. For
    // example, three cues recalling presets p1 and p2 of a missing bank "A" give one entry with
    // count 3 and the earliest time.
    for (auto cue = begin; cue != cues.end() && cue->lightShowId == song.lightShowId; ++cue)
    {
        auto bank = show.presetsByBank.find (cue->bank);
        const bool bankThere = bank != show.presetsByBank.end();
        if (bankThere && bank->second.contains (cue->preset))
            continue;
        const auto preset = bankThere ? cue->preset : juce::String();
        auto entry = std::find_if (missing.begin(), missing.end(),
                                   [&] (const Missing& m) { return m.bank == cue->bank && m.preset == preset; });
        if (entry == missing.end())
            entry = missing.insert (missing.end(), Missing { cue->bank, preset, 0, cue->time });
        ++entry->count;
    }

    for (const auto& entry : missing)
    {
        // One cue at 65 seconds reads "A cue at 1:05"; three cues starting there read "3 cues (the
        // first at 1:05)", and the verb agrees with the count.
        const auto cueWord = entry.count == 1 ? "A cue at " + ShowCheck::minutesAndSeconds (entry.firstTime)
                                              : juce::String (entry.count) + " cues (the first at "
                                                    + ShowCheck::minutesAndSeconds (entry.firstTime) + ")";
        const juce::String recalls (entry.count == 1 ? " recalls " : " recall ");
        if (entry.preset.isEmpty())
            add (problems, &song,
                 cueWord + recalls + "a preset of the bank '" + entry.bank
                     + "', which the lighting controller does not have",
                 "Make the bank in View > Lighting design..., or give the cues presets of another bank in the song "
                 "editor");
        else
            add (problems, &song,
                 cueWord + recalls + "the preset '" + entry.preset + "' of the bank '" + entry.bank
                     + "', which the lighting controller does not have",
                 "Make the preset in View > Lighting design..., or drag another preset onto the cues in the song "
                 "editor");
    }
}

void checkMemoOutputs (std::vector<ShowProblem>& problems, const CheckedSong& song,
                       const std::vector<CheckedMemoOutput>& outputs, const juce::StringArray& present)
{
    // Scans every output row for each song; only rows of this song's lightshow whose device is not
    // among the outputs the program has open are reported.
    for (const auto& output : outputs)
    {
        if (output.lightShowId != song.lightShowId || present.contains (output.device))
            continue;
        const auto memo = output.memo.isNotEmpty() ? "'" + output.memo + "'" : juce::String ("without a name");
        add (problems, &song,
             "The memo " + memo + " at " + ShowCheck::minutesAndSeconds (output.time) + " sends the MIDI chunk '"
                 + output.chunk + "' to '" + output.device + "', which is not connected",
             "Connect '" + output.device
                 + "' and start the program again (outputs are opened at start), or choose another output for the "
                   "chunk in View > MIDI chunk editor...");
    }
}

void checkAudio (std::vector<ShowProblem>& problems, const std::vector<CheckedSong>& songs,
                 ShowEnvironment& environment)
{
    const auto audio = environment.audio();
    if (! audio.deviceOpen)
    {
        add (problems, nullptr, "No audio device is open, so nothing can be heard",
             chooseDevice + " (with JACK, start its server first)");
        return;
    }

    // The requirement is the highest output any part needs: 2 for backing tracks, 4 if any song
    // has a click track, or the LTC channel if that is higher. A click plus LTC on 6 needs 6 and
    // names LTC. LTC on 3 with a click still needs 4 and names the click track.
    int needed = 2;
    juce::String what = "the backing track needs outputs 1-2";
    if (std::any_of (songs.begin(), songs.end(), [] (const CheckedSong& s) { return s.clickPath.isNotEmpty(); }))
    {
        needed = 4;
        what = "the click track needs outputs 3-4";
    }
    if (const auto ltc = environment.ltcOutput(); ltc > needed)
    {
        needed = ltc;
        what = "the LTC timecode needs output " + juce::String (ltc);
    }
    if (audio.activeOutputs < needed)
        add (problems, nullptr,
             "The audio device '" + audio.deviceName + "' has " + juce::String (audio.activeOutputs) + " active output"
                 + (audio.activeOutputs == 1 ? "" : "s") + ", but " + what,
             "Choose a device with " + juce::String (needed)
                 + " outputs, or make them active, in File > Preferences... > Audio/MIDI Devices");
}

void checkDmx (std::vector<ShowProblem>& problems, ShowEnvironment& environment)
{
    const auto dmx = environment.dmx();
    // With DMX output off nothing is sent, so the link state does not matter. Of the link states
    // only notRunning and failed are reported; unknown and sending pass.
    if (! dmx.outputOn)
        return;
    const auto universe = juce::String (dmx.universe);
    if (dmx.link == ShowEnvironment::Dmx::Link::notRunning)
        add (problems, nullptr, "OLA is not running, so no light reaches DMX universe " + universe,
             "Start it with: olad (as your own user; the lighting controller connects by itself), or switch "
             "\"DMX output\" off in View > Lighting design... when no DMX lights are used");
    else if (dmx.link == ShowEnvironment::Dmx::Link::failed)
        add (problems, nullptr,
             "Sending to OLA universe " + universe + " fails"
                 + (dmx.reason.isNotEmpty() ? ": " + dmx.reason : juce::String()),
             "Patch universe " + universe
                 + " to your DMX interface in OLA (its web page at http://localhost:9090, or ola_patch), or choose "
                   "the universe you patched in View > Lighting design...");
}

void checkDisk (std::vector<ShowProblem>& problems, ShowEnvironment& environment)
{
    const auto disk = environment.disk();
    // A negative value means the free space could not be read, which gives no warning.
    if (disk.freeBytes < 0 || disk.freeBytes >= ShowCheck::minFreeBytes)
        return;
    add (problems, nullptr,
         "Only " + juce::File::descriptionOfSizeInBytes (disk.freeBytes) + " is free on the disk of "
             + disk.folder.getFullPathName() + ", so the library may not be saved during the show",
         "Free at least 1 GB on that disk (delete or move files you do not need) before the show");
}
} // namespace

//==============================================================================
juce::String ShowCheck::minutesAndSeconds (double seconds)
{
    // Negative times clamp to zero and fractions are dropped; minutes are not split into hours.
    // 125.9 gives "2:05" and 3700 gives "61:40".
    const auto whole = (int) std::max (0.0, seconds);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

juce::String ShowCheck::fileProblem (const juce::File& file)
{
    if (! file.existsAsFile())
        return "missing";
    // Without a format manager only existence can be checked, so an existing file passes.
    if (formatManager == nullptr)
        return {};

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager->createReaderFor (file));
    // A reader that opens but reports no sample rate or no channels is treated the same as one
    // that cannot open the file.
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels == 0)
        return "not an audio file this program can read";
    if (reader->lengthInSamples <= 0)
        return "empty (it holds no audio)";

    // Uncompressed audio states its length in its header: a file shorter than
    // that was cut off (a copy that did not finish) and ends in silence.
    const auto format = reader->getFormatName();
    if ((format.containsIgnoreCase ("WAV") || format.containsIgnoreCase ("AIFF")) && ! reader->usesFloatingPointData
        && reader->bitsPerSample > 0 && reader->input != nullptr)
    {
        // Expected data size is samples × channels × bytes per sample. For 44100 stereo 16-bit
        // samples this is 44100 × 2 × 2 = 176400 bytes. The header adds to the file length, so a
        // file shorter than the data alone must have been cut.
        const auto dataBytes =
            reader->lengthInSamples * (juce::int64) reader->numChannels * (juce::int64) (reader->bitsPerSample / 8);
        if (reader->input->getTotalLength() < dataBytes)
            return "cut short (the file ends before its audio does)";
    }
    // Floating-point data is measured at four bytes per sample.
    if (reader->usesFloatingPointData && reader->input != nullptr
        && reader->input->getTotalLength() < reader->lengthInSamples * (juce::int64) reader->numChannels * 4)
        return "cut short (the file ends before its audio does)";
    return {};
}

std::vector<ShowProblem> ShowCheck::run (int setId, ShowEnvironment& environment)
{
    std::vector<ShowProblem> problems;
    auto* db = RaDatabase::getInstanceWithoutCreating();
    // With no open database or no set chosen the result is empty, which the window shows the same
    // as a show with nothing wrong.
    if (db == nullptr || ! db->isDbOpen() || setId < 0)
        return problems;

    const auto songs = readSongs (*db, setId);
    const auto cues = readCues (*db, setId);
    const auto memoOutputs = readMemoOutputs (*db, setId);
    // The MIDI outputs are only asked for when some memo sends to a device.
    const auto midiOutputs = memoOutputs.empty() ? juce::StringArray() : environment.midiOutputs();

    std::map<juce::String, juce::String> fileProblems;
    std::map<juce::String, ShowEnvironment::LightingShow> lightingShows;
    for (const auto& song : songs)
    {
        checkTracks (problems, song, fileProblems);
        checkCues (problems, song, cues, environment, lightingShows);
        checkMemoOutputs (problems, song, memoOutputs, midiOutputs);
    }

    // Whole-show checks come after every song's, matching the order that ShowCheck::run promises:
    // songs in running order first, then the whole show's problems.
    checkAudio (problems, songs, environment);
    checkDmx (problems, environment);
    checkDisk (problems, environment);
    return problems;
}

//==============================================================================
ShowCheckProgramEnvironment::ShowCheckProgramEnvironment (juce::AudioDeviceManager* deviceManager,
                                                          std::function<Dmx()> dmx)
    : devices (deviceManager), dmxState (std::move (dmx))
{
}

ShowEnvironment::LightingShow ShowCheckProgramEnvironment::lightingShow (const juce::String& name)
{
    LightingShow show;
    auto* api = vovirApi;
    if (api == nullptr)
    {
        show.present = true; // no controller to ask: nothing is known to be missing
        return show;
    }

    const auto current =
        api->getCurrentShowName != nullptr ? vovir::nameFromController (api->getCurrentShowName()) : juce::String();
    // The empty name, the loaded show and "Default Show" count as present without searching.
    // Otherwise the controller's list of shows is searched by name until a match is found.
    show.present = name.isEmpty() || name == current || name == "Default Show";
    for (int i = 0, n = api->getNumShows != nullptr ? api->getNumShows() : 0; ! show.present && i < n; ++i)
        show.present = vovir::nameFromController (api->getShowName (i)) == name;

    // Only the loaded show's banks can be read; loading another one to look would
    // change what the controller sends.
    if (! show.present || ! (name.isEmpty() || name == current) || api->getNumBanks == nullptr
        || api->getBankName == nullptr || api->getNumPresets == nullptr || api->getPresetName == nullptr)
        return show;

    show.contentsKnown = true;
    for (int b = 0, banks = api->getNumBanks(); b < banks; ++b)
    {
        const auto bank = vovir::nameFromController (api->getBankName (b));
        // Indexing creates the bank's entry even when it has no presets, so an empty bank counts
        // as present. Its cues are then reported per preset, not as a missing bank.
        auto& presets = show.presetsByBank[bank];
        for (int p = 0, n = api->getNumPresets (bank.toRawUTF8()); p < n; ++p)
            presets.add (vovir::nameFromController (api->getPresetName (bank.toRawUTF8(), p)));
    }
    return show;
}

juce::StringArray ShowCheckProgramEnvironment::midiOutputs()
{
    return MidiServer::getInstance()->getOutputNames();
}

ShowEnvironment::Audio ShowCheckProgramEnvironment::audio()
{
    Audio audio;
    auto* device = devices != nullptr ? devices->getCurrentAudioDevice() : nullptr;
    if (device == nullptr || ! device->isOpen())
        return audio;
    audio.deviceOpen = true;
    audio.deviceName = device->getName();
    // Counts the set bits of the active output mask, so outputs 1 and 2 active count as two.
    audio.activeOutputs = device->getActiveOutputChannels().countNumberOfSetBits();
    return audio;
}

ShowEnvironment::Dmx ShowCheckProgramEnvironment::dmx()
{
    return dmxState != nullptr ? dmxState() : Dmx {};
}

ShowEnvironment::Disk ShowCheckProgramEnvironment::disk()
{
    Disk disk;
    disk.folder = getDataFolder();
    // A data folder that is not a directory leaves both sizes at -1, meaning unknown, which
    // checkDisk does not report.
    if (disk.folder.isDirectory())
    {
        disk.freeBytes = disk.folder.getBytesFreeOnVolume();
        disk.totalBytes = disk.folder.getVolumeTotalSize();
    }
    return disk;
}

int ShowCheckProgramEnvironment::ltcOutput()
{
    auto* settings = userSettings();
    if (settings == nullptr)
        return 0;
    const auto timecode = TimecodeSettings::read (*settings);
    // Disabled timecode reports 0, which never raises the audio check's requirement above 2.
    return timecode.enabled ? timecode.ltcChannel : 0;
}
