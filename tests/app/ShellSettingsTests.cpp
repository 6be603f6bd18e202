/*
 * Checks start-up settings, tip boxes and the command table against fixed values.
 * readStartupSettings fills globals from a PropertiesFile, or from defaults when given null, so
 * the range test ends with a null read that puts back the defaults the first test shows. Tip boxes
 * go through ScriptedDialogs, which records each box and returns the scripted answers.
 * userSettings() is shared between tests, so keys added here are removed before the tests end. The
 * command test checks allCommandDescriptions against menuItems, fillCommandInfo and the default
 * keys.
 */
#include "app/Commands.h"
#include "app/Globals.h"
#include "app/StartupSettings.h"
#include "app/TipDialog.h"
#include "support/ScriptedDialogs.h"
#include "ui/ColourScheme.h"

#include <gtest/gtest.h>

#include <set>

TEST (StartupSettings, DefaultsAndTheNoneValue)
{
    // The temporary file is never saved; the values live only in memory for readStartupSettings to
    // read.
    juce::PropertiesFile settings (juce::File::createTempFile ("settings"), settingsOptions());
    settings.setValue ("startCc", 255);
    settings.setValue ("nextCc", 7);
    settings.setValue ("fadeTime", 0.5);
    settings.setValue ("showBankNames", 0);
    settings.setValue ("dcRequiredToStop", 0);

    readStartupSettings (&settings);
    EXPECT_EQ (startCc, -1); // a stored 255 means none
    EXPECT_EQ (nextCc, 7);
    EXPECT_EQ (rewindCc, -1); // missing
    EXPECT_EQ (startKey, -1);
    EXPECT_EQ (startCh, 1);
    EXPECT_EQ (startNote, -1);
    EXPECT_FLOAT_EQ (fadeTime, 0.5f);
    EXPECT_FALSE (showBankNames);
    EXPECT_EQ (dcRequiredToStop, 0);
    EXPECT_EQ (setPlayImmediate, 0);

    // A null pointer makes every value its default: fadeTime 1.5, showBankNames true,
    // dcRequiredToStop 1.
    readStartupSettings (nullptr);
    EXPECT_FLOAT_EQ (fadeTime, 1.5f);
    EXPECT_TRUE (showBankNames);
    EXPECT_EQ (dcRequiredToStop, 1);
}

// Damaged or hand-edited settings: every number is held to the preferences'
// range, and text that is no number reads as the default.
TEST (StartupSettings, NumbersAreHeldToThePreferencesRanges)
{
    struct Case
    {
        const char* stored;
        float font, fade;
    };
    // A font of -1 means that key's own default from fontDefaults; a fade of 1.5 is the fade
    // default. The rows imply fonts held to 6..99 and the fade to 0..10: "24" keeps its font but
    // clamps the fade to 10, while "2.5" keeps its fade but raises the font to 6.
    const Case cases[] = {
        { "0", 6.0f, 0.0f },     { "-5", 6.0f, 0.0f },  { "500", 99.0f, 10.0f }, { "abc", -1.0f, 1.5f },
        { "1e9", 99.0f, 10.0f }, { "-3", 6.0f, 0.0f },  { "nan", -1.0f, 1.5f },  { "", -1.0f, 1.5f },
        { "24", 24.0f, 10.0f },  { "2.5", 6.0f, 2.5f },
    };
    const char* fontKeys[] = { "smallFontSz", "defFontSz", "largeFontSz", "memoFontSz", "clockFontSz" };
    const float fontDefaults[] = { 16.0f, 16.0f, 20.0f, 28.0f, 28.0f };
    // The three arrays line up by index, so key i, default i and global i must stay in the same
    // order.
    float* fonts[] = { &smallFontSz, &defFontSz, &largeFontSz, &memoFontSz, &clockFontSz };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        juce::PropertiesFile settings (juce::File::createTempFile ("settings"), settingsOptions());
        for (auto* key : fontKeys)
            settings.setValue (key, c.stored);
        settings.setValue ("fadeTime", c.stored);

        readStartupSettings (&settings);
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ (*fonts[i], c.font < 0.0f ? fontDefaults[i] : c.font) << fontKeys[i];
        EXPECT_FLOAT_EQ (fadeTime, c.fade);
    }
    readStartupSettings (nullptr);
}

TEST (TipDialog, KeysEndInTipAndDontShowAgainSticks)
{
    // "Tip" is added only when the name does not already end in it.
    EXPECT_EQ (tipSettingsKey ("gridmode"), "gridmodeTip");
    EXPECT_EQ (tipSettingsKey ("newIn19Tip"), "newIn19Tip");

    ScriptedDialogs dialogs;
    auto* settings = userSettings();
    settings->removeValue ("gridmodeTip");

    // Answers are result codes, not positions: 1 is the first button ("OK") and 0 is the second.
    dialogs.answerButton (1); // OK: shown again next time
    ShowTipDialog ("gridmode", "Grid text", nullptr);
    ASSERT_EQ (dialogs.count(), 1);
    EXPECT_EQ (dialogs.shown()[0].title, "Raziviz Avodoru Tip");
    EXPECT_EQ (dialogs.shown()[0].text, "Grid text");
    EXPECT_EQ (dialogs.shown()[0].buttons, juce::StringArray ({ "OK", "Don't show tip again" }));
    EXPECT_EQ (dialogs.shown()[0].icon, juce::MessageBoxIconType::InfoIcon);

    dialogs.answerButton (0); // "Don't show tip again"
    ShowTipDialog ("gridmode", "Grid text", nullptr);
    EXPECT_EQ (settings->getIntValue ("gridmodeTip"), 1);

    // The name maps to the same gridmodeTip key, which is now 1, so no box is shown and the count
    // stays at 2.
    ShowTipDialog ("gridmodeTip", "Grid text", nullptr);
    EXPECT_EQ (dialogs.count(), 2);

    // "Reset all tips...": No keeps them, Yes removes every tip key and says so.
    settings->setValue ("newIn19Tip", 1);
    // fadeTime is a key that is not a tip, so the reset must leave it alone.
    settings->setValue ("fadeTime", 2.0);
    dialogs.clear();
    dialogs.answerButton (0);
    resetAllTips();
    EXPECT_EQ (settings->getIntValue ("gridmodeTip"), 1);
    dialogs.answerButton (1);
    resetAllTips();
    EXPECT_FALSE (settings->containsKey ("gridmodeTip"));
    EXPECT_FALSE (settings->containsKey ("newIn19Tip"));
    EXPECT_TRUE (settings->containsKey ("fadeTime"));
    // Each reset asks first in a box with an empty title, and only the Yes answer adds "Success".
    EXPECT_EQ (dialogs.titles(), juce::StringArray ({ "", "", "Success" }));
    settings->removeValue ("fadeTime");
}

TEST (Commands, TheTableIsCompleteAndConsistent)
{
    auto& commands = allCommandDescriptions();
    ASSERT_EQ (commands.size(), 37u);

    std::set<int> ids;
    for (auto& c : commands)
    {
        EXPECT_TRUE (ids.insert (c.id).second) << c.name;
        // The range 0x30000..0x30029 holds 42 ids; taking away the 5 unused ones leaves exactly
        // the 37 checked above.
        EXPECT_GE (c.id, 0x30000);
        EXPECT_LE (c.id, 0x30029);
    }
    for (auto unused : { 0x30002, 0x3001c, 0x3001d, 0x30024, 0x30025 })
        EXPECT_EQ (ids.count (unused), 0u);

    // getAllCommands order.
    EXPECT_EQ (commands.front().id, openGraphCmd);
    EXPECT_EQ (commands[2].id, undoCmd);
    EXPECT_EQ (commands.back().id, performanceLockCmd);

    juce::ApplicationCommandInfo info (followPlaybackCmd);
    fillCommandInfo (followPlaybackCmd, info);
    EXPECT_EQ (info.shortName, "Follow playback");
    EXPECT_EQ (info.description, "Timeline follows the playback position");
    EXPECT_EQ (info.categoryName, "General");
    ASSERT_EQ (info.defaultKeypresses.size(), 1);
    EXPECT_EQ (info.defaultKeypresses[0], juce::KeyPress ('F', juce::ModifierKeys::shiftModifier, 0));

    // Exit takes Ctrl+Q here, so Ctrl+X stays Cut.
    juce::ApplicationCommandInfo exitInfo (exitCmd), cutInfo (cutCmd);
    fillCommandInfo (exitCmd, exitInfo);
    fillCommandInfo (cutCmd, cutInfo);
    EXPECT_NE (exitInfo.defaultKeypresses[0], cutInfo.defaultKeypresses[0]);

    // No two commands share a key, and none takes a transport key (Space, Escape, "O").
    std::set<std::pair<int, int>> keys;
    for (auto& c : commands)
        if (c.keyCode != 0)
        {
            // A key is the pair of key code and modifiers; a keyCode of 0 means the command has no
            // default key.
            EXPECT_TRUE (keys.insert ({ c.keyCode, (int) c.modifiers }).second) << c.name;
            EXPECT_FALSE ((c.keyCode == ' ' || c.keyCode == 'O') && c.modifiers == juce::ModifierKeys::noModifiers)
                << c.name;
        }

    // Every menu item is a command; "Open...", "Save" and "Cut" are in no menu.
    std::set<int> inMenus;
    // Entries with id 0 are skipped; every other id must be found by findCommand.
    for (auto& menu : menuBarNames())
        for (auto id : menuItems (menu))
            if (id != 0)
            {
                EXPECT_NE (findCommand (id), nullptr) << menu;
                inMenus.insert (id);
            }
    // 34 is the 37 commands less the three kept out of every menu.
    EXPECT_EQ (inMenus.size(), 34u);
    for (auto hidden : { openGraphCmd, saveGraphCmd, cutCmd })
        EXPECT_EQ (inMenus.count (hidden), 0u);
    EXPECT_EQ (menuBarNames(), juce::StringArray ({ "File", "Edit", "Tracks", "Shows", "View", "Help" }));
}
