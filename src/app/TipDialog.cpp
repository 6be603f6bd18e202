/*
 * Shows tips the user can turn off, and turns them all back on. A tip's state is an integer
 * setting stored under its key with "Tip" appended once. ShowTipDialog skips the box when that
 * value is non-zero, and stores 1 and saves when the box returns false. resetAllTips asks first,
 * then removes every key ending in "Tip" and saves.
 */
#include "app/TipDialog.h"

#include "app/Globals.h"
#include "ui/UserDialogs.h"

juce::String tipSettingsKey (const juce::String& key)
{
    // The suffix is added only once: "intro" and "introTip" both give "introTip".
    return key.endsWith ("Tip") ? key : key + "Tip";
}

// Handed unchanged to every tip box ShowTipDialog opens.
std::function<bool (const juce::KeyPress&)> keysUnusedByTips;

void ShowTipDialog (juce::String key, const juce::String& text, juce::Component* parent)
{
    key = tipSettingsKey (key);
    auto* settings = userSettings();

    // Without a settings object the tip always shows, and the user's choice is not stored.
    if (settings != nullptr && settings->getIntValue (key) != 0)
        return;

    auto ok =
        userDialogs().showTipBox (juce::MessageBoxIconType::InfoIcon, "Raziviz Avodoru Tip", text, "OK",
                                  "Don't show tip again", parent != nullptr ? parent : dialogOwner(), keysUnusedByTips);
    if (! ok && settings != nullptr)
    {
        settings->setValue (key, 1);
        if (settings->needsToBeSaved())
            settings->saveIfNeeded();
    }
}

void resetAllTips()
{
    if (! userDialogs().showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, {},
                                         "This will re-enable all the 'Tip' windows displayed by the application.\n"
                                         "Do you want to continue?",
                                         "Yes", "No", dialogOwner()))
        return;

    if (auto* settings = userSettings())
    {
        auto keys = settings->getAllProperties().getAllKeys();
        // Every key ending in "Tip" is removed, whichever code stored it.
        for (auto& key : keys)
            if (key.endsWith ("Tip"))
                settings->removeValue (key);

        if (settings->needsToBeSaved())
            settings->saveIfNeeded();
    }

    userDialogs().showMessageBox (juce::MessageBoxIconType::InfoIcon, "Success", "All tips have been re-enabled", {},
                                  dialogOwner());
}
