/*
 * Keeps one lock state, shared through performanceLock(), with two views that follow it as change
 * listeners. The glass sits in front of its parent's content while locked and turns clicks into
 * refusals or clicks on allowed buttons. The badge repaints to show the state. setLocked and
 * readFrom notify listeners only when the state really changes, and allowsEditing is the gate that
 * editing code asks before acting.
 */
#include "ui/PerformanceLock.h"

// The setting is written even when the state is unchanged, so the stored value always matches the
// last request. Listeners hear only real changes.
void PerformanceLock::setLocked (bool shouldBeLocked, juce::PropertySet* settings)
{
    if (settings != nullptr)
        settings->setValue (settingsKey, shouldBeLocked ? 1 : 0);
    if (locked == shouldBeLocked)
        return;
    locked = shouldBeLocked;
    sendChangeMessage();
}

void PerformanceLock::readFrom (juce::PropertySet* settings)
{
    // Only a stored 1 locks; a missing key or any other value unlocks.
    const bool stored = settings != nullptr && settings->getIntValue (settingsKey, 0) == 1;
    if (stored != locked)
    {
        locked = stored;
        sendChangeMessage();
    }
}

bool PerformanceLock::allowsEditing (juce::Component* where)
{
    if (! locked)
        return true;
    // Every refusal is counted, whether or not onRefused is set. where is passed on as given, null
    // included.
    ++refusedCount;
    if (onRefused != nullptr)
        onRefused (where, refusal);
    return false;
}

PerformanceLock& performanceLock()
{
    // A function-local static: made on the first call and the same object for every caller.
    static PerformanceLock lock;
    return lock;
}

//==============================================================================
PerformanceLockGlass::PerformanceLockGlass (PerformanceLock& l) : lock (l)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setAlwaysOnTop (true);
    // The glass starts visible only if the lock is already on.
    setVisible (lock.isLocked());
    lock.addChangeListener (this);
}

PerformanceLockGlass::~PerformanceLockGlass()
{
    lock.removeChangeListener (this);
}

// Without a parent this does nothing; parentSizeChanged calls it again once the parent has a size.
void PerformanceLockGlass::cover()
{
    if (auto* parent = getParentComponent())
    {
        setBounds (parent->getLocalBounds());
        toFront (false);
    }
}

void PerformanceLockGlass::changeListenerCallback (juce::ChangeBroadcaster*)
{
    setVisible (lock.isLocked());
    // cover() after each change brings the glass back in front of children the parent gained
    // since.
    cover();
}

void PerformanceLockGlass::mouseDown (const juce::MouseEvent& e)
{
    // Whatever lies under the pointer is where the refusal is told.
    auto* below = componentBelow (e.getEventRelativeTo (getParentComponent()).getPosition());
    // Walks up from the deepest component under the pointer to the glass's parent. The first
    // enabled button flagged usableWhileLocked is clicked and nothing is refused. Otherwise the
    // refusal is told at that component, or at the glass when nothing lies under it.
    for (auto* c = below; c != nullptr && c != getParentComponent(); c = c->getParentComponent())
        if (auto* button = dynamic_cast<juce::Button*> (c);
            button != nullptr && button->isEnabled() && (bool) button->getProperties()[usableWhileLocked])
        {
            button->triggerClick();
            return;
        }
    lock.allowsEditing (below != nullptr ? below : this);
}

void PerformanceLockGlass::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    // The wheel event is converted into the coordinates of the component under the pointer before
    // it is passed on.
    if (auto* below = componentBelow (e.getEventRelativeTo (parent).getPosition()))
        below->mouseWheelMove (e.getEventRelativeTo (below), wheel);
}

juce::Component* PerformanceLockGlass::componentBelow (juce::Point<int> positionInParent) const
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return nullptr;
    // Children are searched from the last, which is the front-most, to the first, skipping the
    // glass and hidden ones. The hit child then gives its deepest child at that point.
    for (int i = parent->getNumChildComponents(); --i >= 0;)
    {
        auto* child = parent->getChildComponent (i);
        if (child == this || ! child->isVisible())
            continue;
        const auto local = child->getLocalPoint (parent, positionInParent);
        if (child->contains (local))
            return child->getComponentAt (local);
    }
    return nullptr;
}

//==============================================================================
PerformanceLockBadge::PerformanceLockBadge (PerformanceLock& l) : lock (l)
{
    setInterceptsMouseClicks (false, false);
    lock.addChangeListener (this);
}

PerformanceLockBadge::~PerformanceLockBadge()
{
    lock.removeChangeListener (this);
}

juce::String PerformanceLockBadge::getText() const
{
    return lock.isLocked() ? "Locked" : "Unlocked";
}

void PerformanceLockBadge::paint (juce::Graphics& g)
{
    const bool locked = lock.isLocked();
    const auto colour = locked ? juce::Colour (0xffffc000) : juce::Colours::white.withAlpha (0.35f);
    auto area = getLocalBounds().toFloat().reduced (2.0f);

    // The padlock: a body with its shackle, closed while locked, open while not.
    const auto size = juce::jmin (area.getHeight(), 28.0f);
    auto icon = area.removeFromLeft (size).withSizeKeepingCentre (size * 0.7f, size);
    auto body = icon.removeFromBottom (size * 0.55f);
    g.setColour (colour);
    g.fillRoundedRectangle (body, 2.0f);
    juce::Path shackle;
    const auto shackleWidth = body.getWidth() * 0.7f;
    const auto left = body.getCentreX() - shackleWidth / 2.0f;
    // With a 28 px area the icon is 19.6 px wide and its body 15.4 px tall. Unlocked, the shackle
    // is raised by 35% of the icon height, 9.8 px, so it shows open.
    const auto lift = locked ? 0.0f : icon.getHeight() * 0.35f;
    shackle.addRoundedRectangle (left, icon.getY() - lift + 1.0f, shackleWidth, icon.getHeight() + 4.0f,
                                 shackleWidth / 2.0f);
    g.strokePath (shackle, juce::PathStrokeType (2.5f));

    area.removeFromLeft (6.0f);
    g.setFont (juce::Font ("Arial", juce::jmin (area.getHeight() * 0.7f, 18.0f), juce::Font::bold));
    g.drawFittedText (getText(), area.toNearestInt(), juce::Justification::centredLeft, 1);
}
