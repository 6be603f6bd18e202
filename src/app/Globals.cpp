#include "app/Globals.h"

#include "app/TrackImport.h"
#include "audio/FfmpegAudioFormat.h"

juce::ApplicationProperties* appProperties = nullptr;
juce::AudioFormatManager* formatManager = nullptr;

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Vodozav";
    options.filenameSuffix = "settings";
    options.folderName = {};
    options.osxLibrarySubFolder = "Preferences";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

void registerAudioFormats (juce::AudioFormatManager& manager)
{
    // The basic formats: WAV (default), AIFF, FLAC, Ogg Vorbis and MP3 (the
    // reader built into the framework, for the files performers bring, given
    // only files that start as MP3 files do).
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
    manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
    manager.registerFormat (createCheckedMp3Format().release(), false);
    // M4A (AAC, ALAC) and ADTS AAC, through FFmpeg's libraries.
    manager.registerFormat (new FfmpegAudioFormat(), false);
    // Last: a file read by its content when the format its extension names
    // cannot read it, and WAV files of 64-bit float samples.
    manager.registerFormat (createContentAudioFormat (manager).release(), false);
}

juce::PropertiesFile* userSettings()
{
    return appProperties != nullptr ? appProperties->getUserSettings() : nullptr;
}
