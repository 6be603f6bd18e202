#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

/** The settings the main window reads into globals at start-up (the preferences
    window updates them later). Defaults hold when a key is absent. */
extern int setPlayImmediate; // "setPlayImmediate", 0
extern int dcRequiredToStop; // "dcRequiredToStop", 1
extern float fadeTime;       // "fadeTime", 1.5 s
extern bool showBankNames;   // "showBankNames" stored as 1, default on

/** Learnt remote controls: MIDI channel (1–16), controller and note numbers
    (−1 for none; a stored 255 also reads as none) and computer key codes.
    Atomic: the MIDI input thread reads them while learning rewrites them. */
extern std::atomic<juce::int8> startCh, rewindCh, nextCh, prevCh;
extern std::atomic<juce::int8> startCc, rewindCc, nextCc, prevCc;
extern std::atomic<juce::int8> startNote, rewindNote, nextNote, prevNote;
extern std::atomic<int> startKey, rewindKey, nextKey, prevKey;

/** The ranges the preferences allow: a fade of 0 to 10 seconds, font sizes of
    two digits (below 6 points no text can be read). Values read from the
    settings are held to them. */
constexpr float minFadeTime = 0.0f, maxFadeTime = 10.0f;
constexpr float minFontSize = 6.0f, maxFontSize = 99.0f;

/** Reads every start-up key of the settings (null: all defaults), font sizes
    included. */
void readStartupSettings (juce::PropertiesFile* settings);

/** What start-up found in the settings file before it was opened. */
enum class SettingsFileState
{
    fine,             // read well (or not there yet): it is now also the last good copy
    lastGoodCopyUsed, // damaged: moved aside, its last good copy put in its place
    defaultsUsed      // damaged, and no good copy: moved aside, the defaults hold
};

/** The last good copy of a settings file: "<name>.bak" beside it. */
juce::File lastGoodSettingsCopy (const juce::File& settingsFile);

/** Whether the file can be read as settings of these options, as the framework
    reads them. */
bool isReadableSettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options);

/** What recoverSettingsFile did. */
struct SettingsFileCheck
{
    SettingsFileState state = SettingsFileState::fine;
    juce::File damagedFileKeptAs; // where a damaged file was moved (or copied) to
};

/** Checks the settings file before anything opens it. A file that cannot be
    read is never written over: it is moved aside to
    "<name>.damaged-YYYY-MM-DD-HHMMSS" and its last good copy, when that reads
    well, is put in its place; a file that reads well becomes the last good
    copy. The framework itself writes the file atomically (a temporary file
    beside it, flushed to the disk, renamed over it), so a cut-off file comes
    only from outside the program. */
SettingsFileCheck recoverSettingsFile (const juce::PropertiesFile::Options& options);

/** Tells the user, in one box, what start-up did with a damaged settings file
    (nothing for a fine one). */
void tellSettingsFileCheck (const SettingsFileCheck& check);
