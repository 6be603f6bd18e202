#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The performance lock: on stage, a stray click or key must not edit the
    library, reorder or delete songs, or stop the show. While it is on, only the
    transport acts — Play/Stop, Next, Previous and Rewind from the keys, the
    learnt remote controls and the footswitch, with the two-press stop rule as
    set — and everything else is refused with "Unlock first".

    The one gate that every editing path asks: the command target (menus and
    command keys), the transport keys' handler (for the keys that are no
    transport), the show timeline's own keys, the drop targets, and the glass
    that covers the main window's content while locked, which takes every click
    and drag (the wheel still scrolls and zooms what lies under it). Message
    thread. */
class PerformanceLock final : public juce::ChangeBroadcaster
{
public:
    /** What a refused action is told, near where it was tried. */
    static constexpr const char* refusal = "Unlock first";
    /** The settings key: 1 while locked. */
    static constexpr const char* settingsKey = "performanceLock";

    bool isLocked() const noexcept { return locked; }

    /** Locks or unlocks, stores the state in the settings (when there are any)
        and tells the listeners. */
    void setLocked (bool shouldBeLocked, juce::PropertySet* settings);
    /** The state stored in the settings (unlocked when absent or unreadable). */
    void readFrom (juce::PropertySet* settings);

    /** True when an editing action may go ahead: the lock is off. Otherwise the
        refusal is told near `where` (the focused or main window when null) and
        the answer is false. */
    bool allowsEditing (juce::Component* where = nullptr);

    /** Tells the refusal; how is the program's to choose (a short note that goes
        by itself: a box would wait for a click in the middle of a song). Set by
        the main window; without it the refusal is only counted. */
    std::function<void (juce::Component* where, const juce::String& text)> onRefused;

    /** How many actions were refused so far. */
    int getRefusedCount() const noexcept { return refusedCount; }

private:
    bool locked = false;
    int refusedCount = 0;
};

/** The program's one lock. */
PerformanceLock& performanceLock();

//==============================================================================
/** Covers a component (the main window's content) while the lock is on: it
    takes every click, drag and double click and answers them with the
    refusal; the wheel goes on to the component under the pointer, so lists and
    the waveform still scroll and zoom. Hidden while unlocked. */
class PerformanceLockGlass final : public juce::Component, private juce::ChangeListener
{
public:
    explicit PerformanceLockGlass (PerformanceLock& lock);
    ~PerformanceLockGlass() override;

    /** A button with this property set (true) is clicked through the glass: it
        only shows or checks, and changes nothing. */
    static constexpr const char* usableWhileLocked = "usableWhileLocked";

    /** Puts the glass over the whole of its parent, in front of everything else there. */
    void cover();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void parentSizeChanged() override { cover(); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::Component* componentBelow (juce::Point<int> positionInParent) const;

    PerformanceLock& lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformanceLockGlass)
};

//==============================================================================
/** The lock's state where the performer looks: a padlock with "Locked" in a
    bright colour while on, a faint "Unlocked" while off. Shows only; the lock
    is switched from the View menu or its key. */
class PerformanceLockBadge final : public juce::Component, private juce::ChangeListener
{
public:
    explicit PerformanceLockBadge (PerformanceLock& lock);
    ~PerformanceLockBadge() override;

    void paint (juce::Graphics& g) override;
    juce::String getText() const;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    PerformanceLock& lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformanceLockBadge)
};
