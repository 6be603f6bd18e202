/*
 * Gives the program's JUCE components one colour scheme and custom drawing for buttons, tick
 * boxes, rotary knobs, alert boxes, tab labels, property panels and the menu bar. Fonts whose
 * typeface name equals raFontName are served from embedded Liberation Sans faces, which are held
 * in a shutdown-deleted singleton and loaded on first use. rebuildLookAndFeel calls
 * calculateColourScheme first and only then makes the new look and feel, whose constructor reads
 * the scheme's colours; it also clears the typeface cache so fonts are resolved again. TooltipBar
 * polls the component under the main mouse source on its timer and repaints only when the tip text
 * changes.
 */
#include "ui/VovirLookAndFeel.h"

#include "ui/ColourScheme.h"
#include "ui/EmbeddedImages.h"

// The look and feel currently installed as JUCE's default, owned here; it must be unset as the
// default before it is destroyed, because the framework keeps only a plain pointer to it.
std::unique_ptr<VovirLookAndFeel> lf;

namespace
{
/** The embedded Liberation Sans faces, made once and released with the other
    framework singletons at shutdown. */
class EmbeddedTypefaces final : public juce::DeletedAtShutdown
{
public:
    // Either face can end up null when its resource is not found, since load then returns an empty
    // pointer.
    EmbeddedTypefaces() : regular (load ("LiberationSans-Regular.ttf")), bold (load ("LiberationSans-Bold.ttf")) {}

    // Clearing the instance pointer lets a later getInstance make a fresh object instead of
    // returning a deleted one.
    ~EmbeddedTypefaces() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr regular, bold;

    // The false allows the singleton to be made again after it was deleted at shutdown.
    JUCE_DECLARE_SINGLETON (EmbeddedTypefaces, false)

private:
    static juce::Typeface::Ptr load (const char* fileName)
    {
        int size = 0;
        // The call fills size; a null result means the resource is absent, and the empty pointer
        // below is returned.
        if (const auto* data = EmbeddedImages::getNamedResource (fileName, size))
            return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);

        return {};
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedTypefaces)
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedTypefaces)

/** Each channel multiplied by factor and truncated; alpha unchanged. */
juce::Colour scaledChannels (juce::Colour c, float factor)
{
    // Truncates rather than rounds: 200 * 0.7142857 = 142.86 gives 142; jlimit clamps results for
    // factors above 1.
    auto scale = [factor] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, (int) ((float) v * factor)); };
    return juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()), c.getAlpha());
}

/** Each channel moved towards white: 255 - (255 - c) * factor; alpha unchanged. */
juce::Colour lightenedChannels (juce::Colour c, float factor)
{
    // For example, channel 100 with factor 0.7142857 gives 255 - 155 * 0.714 = 144.3, truncated to
    // 144.
    auto lighten = [factor] (juce::uint8 v)
    { return (juce::uint8) juce::jlimit (0, 255, (int) (255.0f - (255.0f - (float) v) * factor)); };
    return juce::Colour (lighten (c.getRed()), lighten (c.getGreen()), lighten (c.getBlue()), c.getAlpha());
}

/** The base colour of the glass-sphere tick box. */
juce::Colour tickBoxBaseColour (juce::Colour buttonColour, bool hasKeyboardFocus, bool highlighted, bool down)
{
    // Focus raises saturation and its absence lowers it; when down and highlighted are both set,
    // down wins and gives the stronger contrast.
    const auto base = buttonColour.withMultipliedSaturation (hasKeyboardFocus ? 1.3f : 0.9f);

    if (down)
        return base.contrasting (0.2f);
    if (highlighted)
        return base.contrasting (0.1f);
    return base;
}

// Used by drawButtonBackground both to lighten a pressed button's top and to darken the gradient's
// bottom.
constexpr float darkeningFactor = 0.7142857f;
const juce::Colour knobColour { 0xff7883a2 };
} // namespace

//==============================================================================
VovirLookAndFeel::VovirLookAndFeel()
{
    using namespace juce;

    // Half of the complement's alpha, rounded: an alpha of 255 gives 127.5, which becomes 128.
    const auto halfAlpha = (uint8) roundToInt (complementColour.getAlpha() / 2.0);

    // Unpressed buttons get a half-transparent, less saturated complement; buttons that are on get
    // it at full strength.
    setColour (TextButton::buttonColourId, complementColour.withAlpha (halfAlpha).withMultipliedSaturation (0.5f));
    setColour (TextButton::buttonOnColourId, complementColour);
    setColour (TextButton::textColourOffId, textColour);
    setColour (TextButton::textColourOnId, textColour);
    setColour (AlertWindow::backgroundColourId, darkerColour);
    setColour (AlertWindow::textColourId, textColour);
    setColour (AlertWindow::outlineColourId, lightestColour);
    setColour (Slider::textBoxBackgroundColourId, darkestColour);
    setColour (Slider::backgroundColourId, darkerColour);
    setColour (Slider::thumbColourId, lighterColour);
    setColour (Slider::textBoxTextColourId, textColour);
    setColour (Label::textColourId, textColour);
    setColour (Label::backgroundColourId, Colours::transparentBlack);
    setColour (CaretComponent::caretColourId, textColour);
    setColour (TextEditor::backgroundColourId, darkestColour);
    setColour (TextEditor::textColourId, textColour);
    setColour (TextEditor::highlightColourId, Colour (0x80808080));
    setColour (TextEditor::highlightedTextColourId, textColour);
    setColour (TextEditor::focusedOutlineColourId, lightestColour);
    setColour (ToggleButton::textColourId, textColour);
    setColour (ComboBox::backgroundColourId, mainColour);
    setColour (ComboBox::textColourId, textColour);
    setColour (ComboBox::outlineColourId, darkestColour);
    setColour (ComboBox::buttonColourId, darkestColour);
    setColour (ComboBox::arrowColourId, lightestColour);
    setColour (ScrollBar::thumbColourId, lightestColour);
    setColour (ColourSelector::backgroundColourId, mainColour);
    setColour (TabbedComponent::backgroundColourId, darkestColour);
    setColour (TabbedComponent::outlineColourId, darkerColour);
    setColour (Toolbar::backgroundColourId, darkerColour);
    setColour (Toolbar::labelTextColourId, textColour);
    setColour (TreeView::backgroundColourId, darkerColour);
    setColour (TreeView::linesColourId, textColour);
    setColour (ListBox::outlineColourId, lightestColour);
    setColour (ListBox::backgroundColourId, darkerColour);

    // The menu bar is the main window's own here (not a system menu), so it and
    // its pop-up menus are drawn in the scheme too.
    setColour (PopupMenu::backgroundColourId, darkerColour);
    setColour (PopupMenu::textColourId, textColour);
    setColour (PopupMenu::headerTextColourId, textColour);
    setColour (PopupMenu::highlightedBackgroundColourId, complementColour);
    setColour (PopupMenu::highlightedTextColourId, textInvColour);
}

// Fills the bar with the darkest colour and draws a one-pixel darker line along its bottom row as
// a separator.
void VovirLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    g.fillAll (darkestColour);
    g.setColour (darkerColour);
    g.fillRect (0, height - 1, width, 1);
}

// Can return null when the embedded resource was missing; getTypefaceForFont then falls through to
// the base class.
juce::Typeface::Ptr VovirLookAndFeel::embeddedSans (bool bold)
{
    auto* faces = EmbeddedTypefaces::getInstance();
    return bold ? faces->bold : faces->regular;
}

juce::Typeface::Ptr VovirLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // The system has no "Arial" and the framework does not follow font aliases.
    if (font.getTypefaceName() == raFontName)
        if (auto face = embeddedSans (font.isBold()))
            return face;

    // Every other typeface name, and raFontName when the embedded face failed to load, goes to the
    // standard lookup.
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

//==============================================================================
juce::Font VovirLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // Text buttons, pop-up menus and the menu bar use the small size; alert windows and combo
    // boxes use the default size.
    return raFont (smallFontSz);
}

juce::Font VovirLookAndFeel::getPopupMenuFont()
{
    return raFont (smallFontSz);
}

juce::Font VovirLookAndFeel::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&)
{
    return raFont (smallFontSz);
}

juce::Font VovirLookAndFeel::getAlertWindowFont()
{
    return raFont (defFontSz);
}

void VovirLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                     juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f;
    constexpr int iconColumn = 80; // the text's left indent that the box leaves for an icon

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    // The two-pixel outline is centred on the window's edge, so only its inner half is visible;
    // the fill below is clipped one pixel inside it.
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    int iconSpaceUsed = 0;
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        // The icon is at most 52 pixels and shrinks for short boxes so it stays clear of the
        // buttons; if getAlertWindowButtonHeight returned 28, a box of height 100 would give
        // min(52, 48) = 48.
        const int side = juce::jmin (52, bounds.getHeight() - getAlertWindowButtonHeight() - 24);
        // Centres the icon in the 80-pixel column: a side of 52 puts it at x = 14 and y = 16.
        const juce::Rectangle<float> iconRect ((float) (iconColumn - side) / 2.0f, 16.0f, (float) side, (float) side);

        juce::Path icon;
        // Question and any other icon types keep the default '?' on a cyan circle; only the
        // warning type gets the red triangle.
        char character = '?';
        juce::Colour colour (0xff00b0b9);
        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            character = '!';
            icon.addTriangle (iconRect.getCentreX(), iconRect.getY(), iconRect.getRight(), iconRect.getBottom(),
                              iconRect.getX(), iconRect.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
            colour = juce::Colour (0xffff2a00);
        }
        else
        {
            if (alert.getAlertType() == juce::MessageBoxIconType::InfoIcon)
                character = 'i';
            icon.addEllipse (iconRect);
        }

        // The sign is cut out of the shape, through which the box shows.
        juce::GlyphArrangement sign;
        // The character goes through uint8 before juce_wchar so it is read as an unsigned code;
        // the glyph fills the lower 90% of the icon rectangle.
        sign.addFittedText (juce::Font (iconRect.getHeight() * 0.7f, juce::Font::bold),
                            juce::String::charToString ((juce::juce_wchar) (juce::uint8) character), iconRect.getX(),
                            iconRect.getY() + iconRect.getHeight() * 0.1f, iconRect.getWidth(),
                            iconRect.getHeight() * 0.9f, juce::Justification::centred, 1);
        // Appends the glyph outline to the shape; with even-odd winding set next, the overlap
        // between glyph and shape is left unfilled.
        sign.createPath (icon);
        icon.setUsingNonZeroWinding (false);
        g.setColour (colour.withAlpha (0.6f));
        g.fillPath (icon);

        // The text is indented by the icon column only when an icon was drawn.
        iconSpaceUsed = iconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text starts 30 pixels down and stops 20 pixels above the button row.
    const juce::Rectangle<int> textBounds (bounds.getX() + iconSpaceUsed, 30, bounds.getWidth(),
                                           bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, textBounds.toFloat());
}

juce::Font VovirLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return raFont (defFontSz);
}

//==============================================================================
void VovirLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                             const juce::Colour& backgroundColour, bool, bool shouldDrawButtonAsDown)
{
    auto top = backgroundColour;
    // A pressed button that is not toggled on is lightened, so a click shows even on a button that
    // stays off.
    if (shouldDrawButtonAsDown && ! button.getToggleState())
        top = lightenedChannels (top, darkeningFactor);

    // The gradient runs from top to a darker bottom, and the outline is half the darkest scheme
    // colour.
    auto bottom = scaledChannels (top, darkeningFactor);
    auto outline = scaledChannels (darkestColour, 0.5f);

    // isEnabled() is also false inside a disabled parent.
    if (! button.isEnabled())
    {
        // isEnabled() reports a disabled ancestor too, so a button in a disabled panel is faded
        // the same way.
        top = top.withAlpha ((juce::uint8) 0x33);
        bottom = bottom.withAlpha ((juce::uint8) 0x33);
        outline = outline.withAlpha ((juce::uint8) 0x33);
    }

    const auto height = (float) button.getHeight();
    juce::Path shape;
    // Inset by one pixel on each side so the one-pixel stroke and the downward shadow stay inside
    // the component.
    shape.addRoundedRectangle (1.0f, 1.0f, (float) button.getWidth() - 2.0f, height - 2.0f, 3.0f);

    juce::DropShadow (juce::Colour (0x20000000), 1, { 0, 1 }).drawForPath (g, shape);

    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, height, false));
    g.fillPath (shape);

    g.setColour (outline);
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

void VovirLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                                       bool shouldDrawButtonAsDown)
{
    // The standard layout; it takes its font from getTextButtonFont above.
    juce::LookAndFeel_V2::drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

void VovirLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (button.hasKeyboardFocus (true))
    {
        // This colour id is set to lightestColour in the constructor, so the focus frame matches
        // focused text editors.
        g.setColour (button.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRect (0, 0, button.getWidth(), button.getHeight());
    }

    // The tick box is at most 15 pixels: a 16-pixel-high button gives min(15, 12) = 12 and a tick
    // width of 13.2, placed 1.4 pixels from the top.
    const float tickSize = juce::jmin (15.0f, (float) button.getHeight() * 0.75f);
    const float tickWidth = tickSize * 1.1f;

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth,
                 button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (raFont (smallFontSz));

    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // Text starts after the tick box plus 5 pixels; a tick width of 13.2 rounds to 13, so the text
    // begins at x = 18.
    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth) + 5).withTrimmedRight (2),
                      juce::Justification::centredLeft, 10);
}

void VovirLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                    bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted,
                                    bool shouldDrawButtonAsDown)
{
    // The sphere takes 70% of the given width and is centred vertically; the last argument is its
    // outline thickness: 1.1 when pressed or hovered, 0.5 at rest, 0.3 when disabled.
    const float boxSize = w * 0.7f;

    // The base colour always gets the focused saturation boost, since true is passed for keyboard
    // focus.
    drawGlassSphere (
        g, x, y + (h - boxSize) * 0.5f, boxSize,
        tickBoxBaseColour (
            component.findColour (juce::TextButton::buttonColourId).withMultipliedAlpha (isEnabled ? 1.0f : 0.5f), true,
            shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown),
        isEnabled ? ((shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted) ? 1.1f : 0.5f) : 0.3f);

    if (ticked)
    {
        juce::Path tick;
        // The tick is drawn in a 9-by-9 unit space, then scaled to w and h and moved to x and y.
        tick.startNewSubPath (1.5f, 3.0f);
        tick.lineTo (3.0f, 6.0f);
        tick.lineTo (6.0f, 0.0f);

        g.setColour (isEnabled ? textColour : textColour.withAlpha ((juce::uint8) 0x80));
        g.strokePath (tick, juce::PathStrokeType (2.5f),
                      juce::AffineTransform::scale (w / 9.0f, h / 9.0f).translated (x, y));
    }
}

//==============================================================================
void VovirLookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int width, int height,
                                         float sliderPosProportional, float, float, juce::Slider&)
{
    // Leaves three pixels on every side for the drop shadow and the outline.
    const float w = (float) width - 6.0f;
    const float h = (float) height - 6.0f;
    // Position 0 maps to -2.6 radians, 0.5 to 0 (pointer straight up) and 1 to +2.6, a sweep of
    // 5.2 radians about the centre.
    const float angle = sliderPosProportional * 5.2f - 2.6f;
    const auto turn = juce::AffineTransform::rotation (angle, (float) width / 2.0f, (float) height / 2.0f);

    juce::Path body;
    body.addEllipse (3.0f, 3.0f, w, h);

    juce::DropShadow (juce::Colour (0xc0000000), 3, { 1, 1 }).drawForPath (g, body);

    g.setGradientFill (juce::ColourGradient (knobColour.withMultipliedBrightness (2.0f), 3.0f, 3.0f,
                                             knobColour.withMultipliedBrightness (0.5f), w, h, false));
    g.fillPath (body);

    {
        // The grip: a shadowed ridge with a brighter core, turning with the pointer.
        juce::Graphics::ScopedSaveState state (g);
        // The ridge and core run from y = 2 down to past the knob's bottom, so clipping to the
        // body trims them to its round edge.
        g.reduceClipRegion (body);

        juce::Path ridge;
        ridge.addEllipse (w / 4.0f + 3.0f, 2.0f, w / 2.0f, h + 2.0f);
        ridge.applyTransform (turn);
        juce::DropShadow (juce::Colour (0x60000000), 3, { 0, 0 }).drawForPath (g, ridge);
        g.setColour (knobColour);
        g.fillPath (ridge);

        juce::Path core;
        core.addEllipse (w / 3.0f + 3.0f, 2.0f, w / 3.0f, h + 2.0f);
        g.setGradientFill (juce::ColourGradient (knobColour.withMultipliedBrightness (2.0f), 3.0f, 3.0f,
                                                 knobColour.withMultipliedBrightness (0.8f), 3.0f, h, false));
        g.fillPath (core, turn);
    }

    g.setColour (juce::Colour (0x80000000));
    g.strokePath (body, juce::PathStrokeType (1.0f));

    juce::Path pointer;
    // The pointer runs from the top edge down a third of the knob's height, and is rotated with
    // the same turn as the grip.
    pointer.startNewSubPath ((float) width / 2.0f, 3.0f);
    pointer.lineTo ((float) width / 2.0f, h / 3.0f + 3.0f);
    g.setColour (juce::Colours::white);
    g.strokePath (pointer, juce::PathStrokeType (2.0f), turn);
}

juce::Label* VovirLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class makes the label; only its font is changed here, and ownership passes to the
    // caller as in the base.
    auto* label = juce::LookAndFeel_V2::createSliderTextBox (slider);
    label->setFont (raFont (defFontSz));
    return label;
}

int VovirLookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    // Places the slider's value pop-up bubble above the slider.
    return juce::BubbleComponent::above;
}

//==============================================================================
void VovirLookAndFeel::drawTabButtonText (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver,
                                          bool isMouseDown)
{
    auto area = button.getTextArea().toFloat();
    auto length = area.getWidth();
    auto depth = area.getHeight();

    // On vertical tab bars the text runs along the tab's height, so length and depth trade places
    // before the text is laid out.
    if (button.getTabbedButtonBar().isVertical())
        std::swap (length, depth);

    auto font = raFont (smallFontSz);
    font.setUnderline (button.hasKeyboardFocus (false));

    juce::AffineTransform t;
    switch (button.getTabbedButtonBar().getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            // Left tabs are turned a quarter back and moved to the area's bottom-left so the text
            // reads upwards; right tabs are turned forward and moved to the top-right.
            t = t.rotated (juce::MathConstants<float>::pi * -0.5f).translated (area.getX(), area.getBottom());
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            t = t.rotated (juce::MathConstants<float>::pi * 0.5f).translated (area.getRight(), area.getY());
            break;
        case juce::TabbedButtonBar::TabsAtTop:
        case juce::TabbedButtonBar::TabsAtBottom:
            t = t.translated (area.getX(), area.getY());
            break;
    }

    juce::Colour colour;
    // The front tab uses the front text colour if it is set on the button or on this look and
    // feel; other tabs check the tab text colour the same way, and otherwise the text contrasts
    // with the tab's background.
    if (button.isFrontTab()
        && (button.isColourSpecified (juce::TabbedButtonBar::frontTextColourId)
            || isColourSpecified (juce::TabbedButtonBar::frontTextColourId)))
        colour = findColour (juce::TabbedButtonBar::frontTextColourId);
    else if (button.isColourSpecified (juce::TabbedButtonBar::tabTextColourId)
             || isColourSpecified (juce::TabbedButtonBar::tabTextColourId))
        colour = findColour (juce::TabbedButtonBar::tabTextColourId);
    else
        colour = button.getTabBackgroundColour().contrasting();

    // Full strength under the mouse, 0.8 at rest and 0.3 when disabled.
    const float alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;

    g.setColour (colour.withMultipliedAlpha (alpha));
    g.setFont (font);
    g.addTransform (t);
    // Allows one line per 12 pixels of depth, at least one: a depth of 30 allows 2 lines.
    g.drawFittedText (button.getButtonText().trim(), 0, 0, (int) length, (int) depth, juce::Justification::centred,
                      juce::jmax (1, ((int) depth) / 12));
}

//==============================================================================
void VovirLookAndFeel::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen,
                                                       int width, int height)
{
    // With height 24 the box side is 18 and the indent 3, so the name starts at x = 18 + 6 + 2 =
    // 26.
    const int side = height * 3 / 4;
    const int indent = (height - side) / 2;

    juce::LookAndFeel_V2::drawTreeviewPlusMinusBox (
        g, juce::Rectangle<float> ((float) indent, (float) indent, (float) side, (float) side), juce::Colours::white,
        isOpen, false);

    const int textX = side + 2 * indent + 2;
    g.setColour (textColour);
    g.setFont (raFont (defFontSz));
    g.drawText (name, textX, 0, width - textX - 4, height, juce::Justification::centredLeft, true);
}

void VovirLookAndFeel::drawPropertyComponentBackground (juce::Graphics& g, int width, int height,
                                                        juce::PropertyComponent&)
{
    g.setColour (darkerColour);
    // The last row is left unfilled, giving a one-pixel gap between stacked properties.
    g.fillRect (0, 0, width, height - 1);
}

void VovirLookAndFeel::drawPropertyComponentLabel (juce::Graphics& g, int, int, juce::PropertyComponent& component)
{
    g.setColour (textColour.withMultipliedAlpha (component.isEnabled() ? 1.0f : 0.6f));
    g.setFont (raFont (defFontSz));

    // The label takes the space left of the content area, ending 5 pixels before the content's x.
    const auto content = getPropertyComponentContentPosition (component);
    g.drawFittedText (component.getName(), 3, content.getY(), content.getX() - 5, content.getHeight(),
                      juce::Justification::centredLeft, 2);
}

//==============================================================================
void rebuildLookAndFeel()
{
    // Must come first: the new look and feel reads the scheme's colours in its constructor.
    calculateColourScheme();

    if (lf != nullptr)
    {
        // The default is cleared before the old object is destroyed, so JUCE never holds a pointer
        // to a deleted look and feel.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lf.reset();
    }

    // Typefaces resolved before (perhaps for "Arial" by another look and feel)
    // must be looked up again through the new one.
    juce::Typeface::clearTypefaceCache();

    // Made only after the cache was cleared, so typeface lookups go through this new object.
    lf = std::make_unique<VovirLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lf.get());
}

void releaseLookAndFeel()
{
    if (lf != nullptr)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lf.reset();
    }
}

//==============================================================================
TooltipBar::TooltipBar() = default;

juce::String TooltipBar::tipFor (juce::Component* componentUnderMouse)
{
    // No tip while a mouse button is held or when nothing is under the mouse.
    if (componentUnderMouse == nullptr || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return {};

    // Only components that provide tooltips count, and none does while a modal component blocks
    // it.
    if (auto* client = dynamic_cast<juce::TooltipClient*> (componentUnderMouse))
        if (! componentUnderMouse->isCurrentlyBlockedByAnotherModalComponent())
            return client->getTooltip();

    return {};
}

void TooltipBar::setTip (const juce::String& newTip)
{
    // Repaints only on a change, because the timer sets the tip on every tick.
    if (newTip != tip)
    {
        tip = newTip;
        repaint();
    }
}

void TooltipBar::timerCallback()
{
    // Reads only the main mouse source, so the bar follows the primary pointer.
    setTip (tipFor (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse()));
}

void TooltipBar::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    // The font is 70% of the bar's height, and the tip is fitted into one line with 10 pixels of
    // left margin.
    g.setFont (juce::Font ((float) getHeight() * 0.7f));
    g.drawFittedText (tip, 10, 0, getWidth() - 12, getHeight(), juce::Justification::centredLeft, 1);
}
