/*
 * Drives the General preferences component the way a user would: a value is set in one of its
 * juce::Value fields, the message loop is pumped until the change reaches the user settings, and
 * the test then checks what is stored and what the field shows. The fixture restores the fade and
 * memo font globals, removes the keys it touches, and holds a scheme guard and scripted dialogs so
 * that colour changes and message boxes stay inside each test. The tests cover values held to
 * their ranges, resetting the colour scheme, the timecode rows with an LTC output question
 * accepted and then refused, and a damaged settings file reopened without a message box.
 */
#include "ui/PreferencesWindow.h"

#include "app/Globals.h"
#include "app/StartupSettings.h"
#include "support/ScriptedDialogs.h"
#include "ui/TimecodePreferences.h"
#include "ui/SchemeGuard.h"

#include <gtest/gtest.h>

namespace
{
// Runs the message loop in 10 ms slices until the condition holds, and returns false once
// timeoutMs has passed; the component's changes land through the message loop, so a single check
// right after a set could see the old state.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the component is made, because opening it already stores settings.
        savedFade = fadeTime;
        savedMemoFont = memoFontSz;
        general = std::make_unique<GeneralComponent>();
        // The opening stores the colours and rebuilds the look once.
        ASSERT_TRUE (pumpUntil ([this] { return general->lookAndFeelRebuilds > 0; }));
    }

    void TearDown() override
    {
        // Destroys the component first, then puts the globals back and removes the keys the tests
        // write.
        general.reset();
        fadeTime = savedFade;
        memoFontSz = savedMemoFont;
        for (auto* key : { "fadeTime", "exportMinGap", "exportPpqn", "memoFontSz" })
            userSettings()->removeValue (key);
    }

    // Declared before general, so these outlive the component they serve.
    SchemeGuard scheme;
    ScriptedDialogs dialogs;
    // The fade time and memo font size as they were before the test, put back in TearDown.
    float savedFade = 0.0f, savedMemoFont = 0.0f;
    std::unique_ptr<GeneralComponent> general;
};
} // namespace

TEST_F (PreferencesTest, ATypedValueOutOfRangeOrNoNumberShowsWhatIsStored)
{
    struct Case
    {
        // A pointer to member lets one table drive four fields; each case names the settings key
        // that its field writes.
        juce::Value GeneralComponent::*field;
        const char* key;
        const char* typed;
        double stored;
    };
    // Cases run in order and share state, so "soon" expects 2.5 only because the case before it
    // stored 2.5. Worked values: a fade of 99 is held to 10 and -3 to 0, an exportMinGap of 150 to
    // 100, an exportPpqn of 3 to 4, and a memo font of 3 to minFontSize.
    const Case cases[] {
        { &GeneralComponent::fadeTimeValue, "fadeTime", "99", 10.0 },
        { &GeneralComponent::fadeTimeValue, "fadeTime", "-3", 0.0 },
        { &GeneralComponent::fadeTimeValue, "fadeTime", "2.5", 2.5 },
        { &GeneralComponent::fadeTimeValue, "fadeTime", "soon", 2.5 }, // no number: the last stored value
        { &GeneralComponent::minGapValue, "exportMinGap", "150", 100.0 },
        { &GeneralComponent::ppqnValue, "exportPpqn", "3", 4.0 },
        { &GeneralComponent::memoFontValue, "memoFontSz", "3", (double) minFontSize },
        { &GeneralComponent::memoFontValue, "memoFontSz", "x", (double) minFontSize },
    };

    for (const auto& c : cases)
    {
        // Binds to the named field of this fixture's component.
        auto& value = (*general).*(c.field);
        value = c.typed;
        // A value held to its range, or text that is no number, is replaced by what is stored.
        const bool replaced = juce::String (c.typed).getDoubleValue() != c.stored;
        // All three must hold at once: the key is stored, the field shows the same number, and,
        // when the value was replaced, the field no longer shows the typed text.
        EXPECT_TRUE (pumpUntil (
            [&]
            {
                return userSettings()->getDoubleValue (c.key) == c.stored
                       && value.toString().getDoubleValue() == c.stored && (! replaced || value.toString() != c.typed);
            }))
            << c.key << " typed " << c.typed << " shows " << value.toString() << ", stored "
            << userSettings()->getDoubleValue (c.key);
        // The shown value comes back once as a change; it must store the same again.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (userSettings()->getDoubleValue (c.key), c.stored) << c.key << " typed " << c.typed;
    }
    // The fade cases end on 2.5, and the global follows what is stored.
    EXPECT_EQ (fadeTime, 2.5f);
}

TEST_F (PreferencesTest, ResetColoursPutsTheProgramsSchemeBackEverywhere)
{
    // The colour goes both into the settings and through the selector, so the reset has a stored
    // value and a changed global to undo.
    SchemeGuard::setColourSetting ("raGuiColour", 0xfff0f0f0);
    general->mainColourSelector->setCurrentColour (juce::Colour (0xfff0f0f0), juce::sendNotification);
    ASSERT_TRUE (pumpUntil ([] { return mainColour == juce::Colour (0xfff0f0f0); }));
    // Counted just before the reset, so the wait below sees the rebuild that the reset causes
    // rather than an earlier one.
    const int rebuildsBefore = general->lookAndFeelRebuilds;

    general->resetColours();
    ASSERT_TRUE (pumpUntil ([&] { return general->lookAndFeelRebuilds > rebuildsBefore; }));
    EXPECT_EQ (mainColour, juce::Colour (defaultMainColour));
    EXPECT_EQ (complementColour, juce::Colour (defaultComplementColour));
    EXPECT_EQ (darkerColour, juce::Colour (0xff3b414a)); // the scheme's own shade, not one computed from it
    EXPECT_EQ (textColour, juce::Colours::white);
    // The reset removes the keys instead of storing the default colours.
    EXPECT_FALSE (userSettings()->containsKey ("raGuiColour"));
    EXPECT_FALSE (userSettings()->containsKey ("raComplementColour"));
    EXPECT_EQ (general->mainColourSelector->getCurrentColour(), juce::Colour (defaultMainColour));
}

TEST_F (PreferencesTest, TimecodeRowsStoreInRangeAndBadStoredValuesOpenQuietly)
{
    int applied = 0;
    // Counts how often the timecode settings are applied; the callback captures this local by
    // reference.
    onTimecodeSettingsChanged = [&applied] { ++applied; };
    auto& rows = *general->timecode;
    struct Case
    {
        juce::Value TimecodePreferences::*field;
        const char* key;
        juce::var chosen;
        const char* stored;
    };
    // Beyond the pass-through cases, the offset is held to its lower bound, "later" keeps the
    // stored offset, and a level of 6 is held to 0. The channel 4 case raises a question box.
    const Case cases[] {
        { &TimecodePreferences::enabled, "timecodeEnabled", true, "1" },
        { &TimecodePreferences::rate, "timecodeRate", 29.97, "29.97" },
        { &TimecodePreferences::counts, "timecodeCounts", "show", "show" },
        { &TimecodePreferences::offset, "timecodeOffsetFrames", "-99999999", "-1078920" }, // 10 h at 29.97 DF
        { &TimecodePreferences::offset, "timecodeOffsetFrames", "later", "-1078920" },     // no number: kept
        { &TimecodePreferences::ltcChannel, "ltcChannel", 4, "4" },
        { &TimecodePreferences::level, "ltcLevelDb", "6", "0" },
        { &TimecodePreferences::level, "ltcLevelDb", "-24", "-24" },
        { &TimecodePreferences::mtcOutputs, "mtcOutputs", juce::Array<juce::var> { "Desk", "Video" }, "Desk\nVideo" },
        { &TimecodePreferences::artnet, "artnetTimecode", true, "1" },
    };
    for (const auto& c : cases)
    {
        rows.*(c.field) = c.chosen;
        const juce::String expected (c.stored);
        // Number-like texts are compared by value, so the exact text form in the settings does not
        // matter; the others, such as the newline-joined output list, are compared as text.
        const bool number = expected.containsOnly ("0123456789.-");
        EXPECT_TRUE (pumpUntil (
            [&]
            {
                // containsKey is required as well, because getDoubleValue gives 0 for a missing
                // key, which would let the level case that expects 0 pass without anything stored.
                return number ? userSettings()->containsKey (c.key)
                                    && userSettings()->getDoubleValue (c.key) == expected.getDoubleValue()
                              : userSettings()->getValue (c.key) == expected;
            }))
            << c.key << " stored " << userSettings()->getValue (c.key);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (rows.offset.toString(), "-1078920"); // the field shows what is stored
    ASSERT_FALSE (dialogs.shown().empty());
    EXPECT_EQ (dialogs.shown().back().title, "Put LTC on output 4?"); // answered "Use output 4"

    // Output 4 asked for again and refused: the output stored before stays.
    rows.ltcChannel = 6;
    // Channel 6 is stored without a question, which gives a known value to fall back to.
    EXPECT_TRUE (pumpUntil ([] { return userSettings()->getIntValue ("ltcChannel") == 6; }));
    const auto asked = dialogs.shown().size();
    dialogs.answerButton (0);
    rows.ltcChannel = 4;
    // Waits both for the new question box and for the field to show 6 again.
    EXPECT_TRUE (pumpUntil ([&] { return dialogs.shown().size() > asked && (int) rows.ltcChannel.getValue() == 6; }));
    // Pumps a little longer so that a late store of 4 would be caught.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (userSettings()->getIntValue ("ltcChannel"), 6);
    // The refusal leaves the level from the -24 case untouched.
    EXPECT_EQ (rows.level.toString().getDoubleValue(), -24.0);
    EXPECT_GE (applied, 8);
    // Cleared because the callback refers to a local that ends with this test.
    onTimecodeSettingsChanged = nullptr;

    // A damaged settings file: the window opens with the defaults and says nothing.
    for (auto [key, text] : { std::pair { "ltcLevelDb", "loud" }, std::pair { "timecodeRate", "99" },
                              std::pair { "ltcChannel", "2" }, std::pair { "timecodeOffsetFrames", "soon" } })
        userSettings()->setValue (key, text);
    // Reopening the component reads the damaged values as if the window were opened afresh.
    general.reset();
    // Counted before reopening, so any message box raised by the opening would show up.
    const auto boxesBefore = dialogs.shown().size();
    general = std::make_unique<GeneralComponent>();
    const auto& reopened = general->timecode->stored();
    // Each damaged value reads as its default: -18 dB, 25 fps, channel 0 (the stored 2 included)
    // and offset 0.
    EXPECT_EQ (reopened.ltcLevelDb, -18.0f);
    EXPECT_EQ (reopened.rate, TimecodeRate::fps25);
    EXPECT_EQ (reopened.ltcChannel, 0);
    EXPECT_EQ (reopened.offsetFrames, 0);
    // Pumps so that any box posted during the opening has appeared before the count is compared.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (dialogs.shown().size(), boxesBefore);
    // Removes every timecode and MIDI clock key so that later tests start from the defaults.
    for (auto* key : { "timecodeEnabled", "timecodeRate", "timecodeCounts", "timecodeOffsetFrames", "mtcOutputs",
                       "ltcChannel", "ltcLevelDb", "midiClockEnabled", "midiClockOutputs" })
        userSettings()->removeValue (key);
}
