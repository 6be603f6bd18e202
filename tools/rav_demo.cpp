// Makes a small demo library in the installed database: three generated tracks
// (a tone with a click track each), each with a lightshow of cues on the lighting
// controller's "Stage" and "Wash" banks and a few memos, and a show "Demo show"
// playing them in order. Run after the install step; does nothing when the show
// already exists. Until the library browser exists, `RazivizAvodoru --play-show
// "Demo show"` opens it in the show player.

#include "app/Globals.h"
#include "data/DataPaths.h"
#include "data/DbModels.h"
#include "data/DbSchema.h"
#include "data/MediaLibrary.h"
#include "ui/ConsoleDialogs.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
// Writes a 16-bit stereo WAV at 44.1 kHz. With click set, frequency is ignored and each half
// second starts with a 20 ms burst at 1500 Hz and amplitude 0.6; otherwise the tone's amplitude of
// 0.25 swells and fades at 0.5 Hz between 0.05 and 0.25. Returns false when the file or writer
// cannot be made.
bool writeTone (const juce::File& file, double seconds, double frequency, bool click)
{
    file.getParentDirectory().createDirectory();
    // Any earlier file is removed first so the new stream starts empty instead of appending to old
    // data.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    constexpr double rate = 44100.0;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    // Once the writer exists it owns the stream, so the unique_ptr gives it up to avoid a second
    // delete.
    stream.release();

    // 20 seconds gives 882000 samples per channel.
    auto total = (int) (seconds * rate);
    juce::AudioBuffer<float> buffer (2, total);
    buffer.clear();
    for (int i = 0; i < total; ++i)
    {
        auto t = i / rate;
        float value;
        if (click)
            value = std::fmod (t, 0.5) < 0.02
                        ? 0.6f * (float) std::sin (juce::MathConstants<double>::twoPi * 1500.0 * t)
                        : 0.0f;
        else
            value = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * t)
                    * (0.6f + 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 0.5 * t));
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, value);
    }
    return writer->writeFromAudioSampleBuffer (buffer, 0, total);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    ConsoleDialogs dialogs;
    setUserDialogs (&dialogs);

    juce::ApplicationProperties settings;
    settings.setStorageParameters (settingsOptions());
    // The globals point at these locals, so the locals must stay alive until the database work
    // below is finished.
    appProperties = &settings;
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    formatManager = &formats;
    initialiseMediaFolder();

    auto& db = *RaDatabase::getInstance();
    auto path = getDatabaseFile().getFullPathName();
    // An absent library ends the run with a message, and openDb is never called on that path.
    if (! getDatabaseFile().existsAsFile())
    {
        std::cerr << "demo: there is no library at " << path << ": run the install step first (make install)"
                  << std::endl;
        return 1;
    }
    if (! db.openDb (path) || ! checkAndUpgradeDbSchema (path))
    {
        // Said plainly here, whatever was printed before: the usual cause is the program itself.
        const auto& check = db.getOpenCheck();
        // A locked file gets its own message; any other failure prints the check's detail text
        // when there is one.
        if (check.kind == RaDatabase::FileCheck::Kind::locked)
            std::cerr << "demo: Raziviz Avodoru is running and holds its library (" << path
                      << "), so the demo cannot add to it. Quit Raziviz Avodoru (Ctrl+Q), run rav-demo again, "
                         "then start the program."
                      << std::endl;
        else
            std::cerr << "demo: the library at " << path << " cannot be used"
                      << (check.detail.isNotEmpty() ? " (" + check.detail + ")" : juce::String())
                      << "; restore it from a backup or run the install step on a fresh data folder." << std::endl;
        return 1;
    }

    // Only an exact name match stops the run, whatever else getSets returns for the name.
    for (auto& show : db.getSets ("Demo show"))
        if (show.getStringField ("Name") == "Demo show")
        {
            std::cout << "demo: \"Demo show\" is already in the library" << std::endl;
            db.closeDb();
            return 0;
        }

    auto source = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rav-demo");
    const char* titles[] = { "Opening", "Ballad", "Finale" };
    const double frequencies[] = { 220.0, 330.0, 440.0 };
    const char* presets[] = { "Full", "Warm", "Spot" };

    db.startTransaction ("Demo Library");
    SetModel show;
    show.createSet ("Demo show", "Demo");

    for (int song = 0; song < 3; ++song)
    {
        auto file = source.getChildFile ("Demo/" + juce::String (titles[song]) + ".wav");
        auto clickFile = source.getChildFile ("Demo Clicks/" + juce::String (titles[song]) + " click.wav");
        if (! writeTone (file, 20.0, frequencies[song], false) || ! writeTone (clickFile, 20.0, 0.0, true))
        {
            std::cerr << "demo: could not write " << file.getFullPathName() << std::endl;
            return 1;
        }

        AudioFileModel track;
        track.addNewFromPath (file.getFullPathName());
        AudioFileModel click;
        click.addNewFromPath (clickFile.getFullPathName());
        // The click file is tied to its track through the track's id.
        click.setIntField ("MainAudioFileID", track.id);
        track.calcLengthSecs();

        // at (0) throws if the new track has no light show.
        auto lightShow = track.getLightShows().at (0);
        // Cues fall at 1, 3, ..., 15 s, with 1.5 as the third argument for cues 2 and 5. Even cues
        // go to Stage with Full, Warm, Spot, Full, and odd cues go to Wash with Red, Blue, Red,
        // Blue.
        for (int cue = 0; cue < 8; ++cue)
            VovirCueModel().createCue (lightShow.id, 1.0f + (float) cue * 2.0f, cue % 3 == 2 ? 1.5f : 0.0f, 0.2f, 0.5f,
                                       cue % 2 == 0 ? "Stage" : "Wash",
                                       cue % 2 == 0 ? presets[cue / 2 % 3] : (cue / 2 % 2 == 0 ? "Red" : "Blue"));
        ShowMemoModel().createMemo (lightShow.id, 2.0f, "Verse", "Verse one: sing it softly", 4, 0, 0, 6.0f);
        ShowMemoModel().createMemo (lightShow.id, 10.0f, "Chorus", "Chorus: everybody!", 4, 0, 0, 6.0f);

        // The third argument is true for the first two songs only, and the last gives the
        // positions 1 to 3.
        show.addSetElement (lightShow.id, song, song < 2, false, song + 1);
    }
    db.endTransaction();
    db.clearUndoStack();
    db.closeDb();
    RaDatabase::deleteInstance();

    // The generated WAVs are removed from the temporary folder only after the database is closed.
    source.deleteRecursively();
    settings.closeFiles();
    std::cout << "demo: \"Demo show\" with 3 songs added to the library" << std::endl;
    return 0;
}
