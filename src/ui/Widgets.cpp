/*
 * Implements the plain coloured panel, the icon text button and the toolbar that lines those
 * buttons up. ColouredBox paints a single colour and deletes any children still attached when it
 * is destroyed. VovirButton has the look and feel draw its background, then draws its own text,
 * shifted right past an icon drawn in a square at its left edge. VovirToolbar creates its buttons
 * and hooks up their listeners. It keeps the buttons in left and right lists and in an order list
 * parallel to the listeners, and lays them out again after each addition. Its destructor removes
 * the listeners before deleting the buttons.
 */
#include "ui/Widgets.h"

#include "ui/ColourScheme.h"
#include "ui/EmbeddedImages.h"

//==============================================================================
ColouredBox::ColouredBox (const juce::String& name, juce::Colour boxColour) : juce::Component (name), colour (boxColour)
{
}

ColouredBox::~ColouredBox()
{
    // A child that something else also deletes must be removed from the box before this runs, or
    // it is deleted twice.
    deleteAllChildren();
}

void ColouredBox::paint (juce::Graphics& g)
{
    g.fillAll (colour);
}

//==============================================================================
VovirButton::VovirButton (const juce::String& buttonText, juce::String iconName, const juce::String& tooltip)
    : juce::TextButton (buttonText, tooltip)
{
    setIcon (std::move (iconName));
}

void VovirButton::setIcon (juce::String name)
{
    if (auto drawable = EmbeddedImages::getDrawable (name))
    {
        icon = std::move (drawable);
        repaint();
    }
}

int VovirButton::getTextLeftIndent (const juce::Font& font) const
{
    // Worked example for a 100 x 30 button with a 15-pixel font: cornerSize is 15 and fontHeight
    // is 9. The indent is min (9, 2 + 15 / 2), which is 9. With an icon, 26 is added, giving 35.
    const int cornerSize = juce::jmin (getHeight(), getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (isConnectedOnLeft() ? 4 : 2));

    if (icon != nullptr)
        leftIndent += getHeight() - 4;

    return leftIndent;
}

void VovirButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto& laf = getLookAndFeel();

    // A toggled-on button takes the "on" colour for both its background and its text.
    laf.drawButtonBackground (g, *this, findColour (getToggleState() ? buttonOnColourId : buttonColourId),
                              shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    // The standard text layout, moved right to make room for the icon.
    const auto font = laf.getTextButtonFont (*this, getHeight());
    g.setFont (font);
    g.setColour (findColour (getToggleState() ? textColourOnId : textColourOffId)
                     .withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));

    // The vertical inset is at most 4 pixels. It is less only on buttons under about 14 pixels
    // high.
    const int yIndent = juce::jmin (4, proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (getHeight(), getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = getTextLeftIndent (font);
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (isConnectedOnRight() ? 4 : 2));

    int textWidth = getWidth() - leftIndent - rightIndent;
    // A negative width becomes 5, so the text is still drawn, squeezed. Only a width of exactly 0
    // skips the text.
    if (textWidth < 0)
        textWidth = 5;

    if (textWidth > 0)
        g.drawFittedText (getButtonText(), leftIndent, yIndent, textWidth, getHeight() - yIndent * 2,
                          juce::Justification::centred, 2);

    if (icon != nullptr)
    {
        // The icon fits a square as high as the button less both margins. For a button 36 high
        // this is a 32-pixel square at (2, 2), placed at its left and centred vertically.
        const float side = (float) getHeight() - 2.0f * iconMargin;
        icon->drawWithin (g, { iconMargin, iconMargin, side, side },
                          juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);
    }
}

//==============================================================================
VovirToolbar::VovirToolbar (juce::Colour toolbarColour) : ColouredBox ("ColouredBox", toolbarColour)
{
    // The default height is 56. Buttons sit 10 pixels in from the top and bottom, so they are 36
    // high.
    setSize (100, 56);
}

VovirToolbar::~VovirToolbar()
{
    // The index is shared between buttonsInOrder and listeners. A button added with no listener
    // has nullptr there, and it is skipped.
    for (size_t i = 0; i < buttonsInOrder.size(); ++i)
        if (listeners[i] != nullptr)
            buttonsInOrder[i]->removeListener (listeners[i]);

    // Deleting a button also takes it out of this component, so the base class
    // does not delete it a second time.
    for (auto* button : buttonsInOrder)
        delete button;
}

VovirButton* VovirToolbar::addButton (juce::String buttonText, juce::Button::Listener* listener, juce::String image,
                                      bool atRight)
{
    // Toolbar buttons have no tooltip.
    auto* button = new VovirButton (buttonText, std::move (image), "");
    addAndMakeVisible (button);
    if (listener != nullptr)
        button->addListener (listener);

    (atRight ? rightButtons : leftButtons).push_back (button);
    // Every button goes into its side's list for layout and into buttonsInOrder, next to its
    // listener, for the destructor.
    buttonsInOrder.push_back (button);
    listeners.push_back (listener);

    // Laying out at once gives the new button its bounds without waiting for a resize.
    resized();
    return button;
}

void VovirToolbar::resized()
{
    const int n = (int) (leftButtons.size() + rightButtons.size());
    if (n == 0)
        return;

    const int w = getWidth();
    const int h = getHeight();
    // d is each button's width. For example, 3 buttons on a 300-wide bar: 300 < 360, so d is 300 /
    // 3 - 10 = 90. On a 600-wide bar d stays 110.
    const int d = (stretchButtons || w < 120 * n) ? w / n - 10 : 110;

    int x = 5;
    for (auto* button : leftButtons)
    {
        button->setBounds (x, 10, d, h - 20);
        x += d + 10;
    }

    // The right buttons start far enough in that the last one ends 5 pixels from the edge. For w =
    // 600 with two buttons and d = 110: x = 600 - 230 - 5 = 365, the buttons sit at 365 and 485,
    // and the last one ends at 595.
    x = w - (int) rightButtons.size() * (d + 5) - 5;
    for (auto* button : rightButtons)
    {
        button->setBounds (x, 10, d, h - 20);
        x += d + 10;
    }
}

void paintNameRow (juce::Graphics& g, const juce::String& name, int width, int height, bool rowIsSelected)
{
    // A selected row uses complementColour with textInvColour; the others use darkerColour with
    // textColour.
    g.fillAll (rowIsSelected ? complementColour : darkerColour);
    g.setColour (rowIsSelected ? textInvColour : textColour);
    g.setFont (raFont (defFontSz));
    // The name is inset 5 pixels on each side and cut with an ellipsis when too long.
    g.drawText (name, 5, 0, width - 10, height, juce::Justification::centredLeft, true);
}
