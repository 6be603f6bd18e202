/*
 * Loads the start-up globals from the settings file and checks that file before anything opens it.
 * readStartupSettings sends each key through a small reader: a null settings object or an absent
 * key gives the default, floats are clamped to the preference ranges, and MIDI numbers are folded
 * to signed bytes. The font sizes and the performance lock come from the same file.
 * recoverSettingsFile runs before any of that. A readable file is copied to its .bak. An
 * unreadable one is moved aside and replaced by the .bak if that reads well, or deleted otherwise.
 * tellSettingsFileCheck then reports what happened.
 */
#include "app/StartupSettings.h"

#include "ui/ColourScheme.h"
#include "ui/PerformanceLock.h"
#include "ui/UserDialogs.h"

#include <cmath>

int setPlayImmediate = 0;
int dcRequiredToStop = 1;
float fadeTime = 1.5f;
bool showBankNames = true;

// These starting values match the defaults readStartupSettings passes: channel 1, and -1 (none)
// for controller, note and key.
std::atomic<juce::int8> startCh { 1 }, rewindCh { 1 }, nextCh { 1 }, prevCh { 1 };
std::atomic<juce::int8> startCc { -1 }, rewindCc { -1 }, nextCc { -1 }, prevCc { -1 };
std::atomic<juce::int8> startNote { -1 }, rewindNote { -1 }, nextNote { -1 }, prevNote { -1 };
std::atomic<int> startKey { -1 }, rewindKey { -1 }, nextKey { -1 }, prevKey { -1 };

namespace
{
/** A signed 8-bit setting: the stored value's low byte read as signed, so a
    stored 255 reads as −1 (none). */
juce::int8 readInt8 (juce::PropertiesFile* settings, const char* key, int defaultValue)
{
    auto value = settings != nullptr ? settings->getIntValue (key, defaultValue) : defaultValue;
    // Only the low byte is kept and read as signed. For example, 255 gives 0xff, which is -1; 300
    // gives 44; -1 stays -1.
    return (juce::int8) (juce::uint8) (value & 0xff);
}

int readInt (juce::PropertiesFile* settings, const char* key, int defaultValue)
{
    return settings != nullptr ? settings->getIntValue (key, defaultValue) : defaultValue;
}

/** A number setting held to the range the preferences allow: a value outside it
    is pulled to its nearer end, and text that is no number (or not a finite one)
    reads as the default. */
float readFloat (juce::PropertiesFile* settings, const char* key, float defaultValue, float minimum, float maximum)
{
    // A missing key gives the default directly, without parsing an empty string.
    if (settings == nullptr || ! settings->containsKey (key))
        return defaultValue;

    auto text = settings->getValue (key).trim();
    // This is only a rough filter: text with letters or spaces is rejected, and so is text with no
    // digit such as "." or "e". getDoubleValue parses whatever passes.
    if (text.isEmpty() || ! text.containsOnly ("0123456789.+-eE") || ! text.containsAnyOf ("0123456789"))
        return defaultValue;

    const auto value = text.getDoubleValue();
    // A huge exponent such as "1e999" parses to infinity. It reads as the default instead of being
    // clamped to the maximum.
    if (! std::isfinite (value))
        return defaultValue;
    // Out-of-range values are pulled to the nearer end. For example, fadeTime "25" gives 10 and
    // "-3" gives 0.
    return (float) juce::jlimit ((double) minimum, (double) maximum, value);
}
} // namespace

void readStartupSettings (juce::PropertiesFile* settings)
{
    setPlayImmediate = readInt (settings, "setPlayImmediate", 0);
    dcRequiredToStop = readInt (settings, "dcRequiredToStop", 1);
    fadeTime = readFloat (settings, "fadeTime", 1.5f, minFadeTime, maxFadeTime);

    smallFontSz = readFloat (settings, "smallFontSz", 16.0f, minFontSize, maxFontSize);
    defFontSz = readFloat (settings, "defFontSz", 16.0f, minFontSize, maxFontSize);
    largeFontSz = readFloat (settings, "largeFontSz", 20.0f, minFontSize, maxFontSize);
    memoFontSz = readFloat (settings, "memoFontSz", 28.0f, minFontSize, maxFontSize);
    clockFontSz = readFloat (settings, "clockFontSz", 28.0f, minFontSize, maxFontSize);

    // Only a stored 1 turns the names on; 0, 2 or any other number turns them off.
    showBankNames = readInt (settings, "showBankNames", 1) == 1;

    startCh = readInt8 (settings, "startCh", 1);
    rewindCh = readInt8 (settings, "rewindCh", 1);
    nextCh = readInt8 (settings, "nextCh", 1);
    prevCh = readInt8 (settings, "prevCh", 1);

    startCc = readInt8 (settings, "startCc", -1);
    rewindCc = readInt8 (settings, "rewindCc", -1);
    nextCc = readInt8 (settings, "nextCc", -1);
    prevCc = readInt8 (settings, "prevCc", -1);

    startNote = readInt8 (settings, "startNote", -1);
    rewindNote = readInt8 (settings, "rewindNote", -1);
    nextNote = readInt8 (settings, "nextNote", -1);
    prevNote = readInt8 (settings, "prevNote", -1);

    startKey = readInt (settings, "startKey", -1);
    rewindKey = readInt (settings, "rewindKey", -1);
    nextKey = readInt (settings, "nextKey", -1);
    prevKey = readInt (settings, "prevKey", -1);

    // The performance lock reads its own keys from the same settings object.
    performanceLock().readFrom (settings);
}

//==============================================================================
juce::File lastGoodSettingsCopy (const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile (settingsFile.getFileName() + ".bak");
}

bool isReadableSettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options)
{
    if (! file.existsAsFile())
        return false;

    // A copy of the options with saving off and no inter-process lock, so the probe never writes
    // the file and never takes the lock the real settings object uses.
    auto readOnly = options;
    readOnly.doNotSave = true;
    readOnly.processLock = nullptr;
    juce::PropertiesFile probe (file, readOnly);
    // isValidFile is false when the framework could not parse the file as settings.
    return probe.isValidFile();
}

namespace
{
/** Copies a file over another through a temporary file beside the target, so
    the target is always either its old or its new self. */
bool copyAtomically (const juce::File& source, const juce::File& target)
{
    // The TemporaryFile is created beside the target, so the final rename stays within one folder.
    // When the copy fails, the target is left untouched.
    juce::TemporaryFile temporary (target);
    return source.copyFileTo (temporary.getFile()) && temporary.overwriteTargetFileWithTemporary();
}

juce::File damagedNameFor (const juce::File& settingsFile)
{
    // A timestamp in the name keeps earlier damaged copies from being overwritten.
    auto name = settingsFile.getFileName() + ".damaged-" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S");
    auto aside = settingsFile.getSiblingFile (name);
    // A second damaged file within the same second gets "-2", then "-3", and so on.
    for (int n = 2; aside.exists(); ++n)
        aside = settingsFile.getSiblingFile (name + "-" + juce::String (n));
    return aside;
}
} // namespace

SettingsFileCheck recoverSettingsFile (const juce::PropertiesFile::Options& options)
{
    const auto file = options.getDefaultFile();
    const auto copy = lastGoodSettingsCopy (file);

    // A missing file counts as fine, and the framework starts from defaults.
    if (! file.exists() || isReadableSettingsFile (file, options))
    {
        // Each good start refreshes the .bak. The result is ignored: if the copy fails, the old
        // .bak stays as it was.
        if (file.existsAsFile())
            copyAtomically (file, copy);
        return {};
    }

    // Kept for the user to look at: moved, or copied when it cannot be moved.
    // When neither works the file stays as it is (its folder then takes no new
    // settings either).
    SettingsFileCheck check { SettingsFileState::defaultsUsed, damagedNameFor (file) };
    // If the damaged file can be neither moved nor copied, no .bak is put over it, and the report
    // names no kept file.
    if (! file.moveFileTo (check.damagedFileKeptAs) && ! file.copyFileTo (check.damagedFileKeptAs))
        return { SettingsFileState::defaultsUsed, {} };

    // The .bak is probed before it is copied in, so a damaged .bak never replaces the file.
    // Without a usable one the file is deleted (its content is already kept aside), and the
    // defaults hold.
    if (isReadableSettingsFile (copy, options) && copyAtomically (copy, file))
        check.state = SettingsFileState::lastGoodCopyUsed;
    else
        file.deleteFile();
    return check;
}

void tellSettingsFileCheck (const SettingsFileCheck& check)
{
    if (check.state == SettingsFileState::fine)
        return;

    auto text = check.state == SettingsFileState::lastGoodCopyUsed
                    ? juce::String ("The settings file was damaged; the last good copy was used.")
                    : juce::String ("The settings file was damaged and there is no good copy of it; the default "
                                    "settings are used.");
    // An empty path means the damaged file could not be kept aside, so the message names no file.
    if (check.damagedFileKeptAs != juce::File())
        text << "\n\nThe damaged file is kept as '" << check.damagedFileKeptAs.getFullPathName() << "'.";

    userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Settings file damaged", text, {},
                                  dialogOwner());
}
