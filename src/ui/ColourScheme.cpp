/*
 * Holds the program's colour and font-size globals, which start from a fixed default scheme.
 * calculateColourScheme reads the two colour settings and derives the rest from them. The four
 * shades are the main colour with its RGB channels scaled. The text colours are black or white,
 * chosen by the main colour's brightness. The four accents are the complement colour with its hue
 * turned through HSL by rotateHue. resetColourScheme puts the defaults back and removes the
 * settings, so a later calculateColourScheme leaves the defaults in place.
 */
#include "ui/ColourScheme.h"

#include "app/Globals.h"

#include <cmath>

namespace
{
// The twelve colours of one scheme, in the same order as the twelve globals below.
struct SchemeColours
{
    juce::Colour main, darker, darkest, lighter, lightest, text, textInv, complement, one, two, three, four;
};

// The program's own scheme, before any colour is set.
const SchemeColours defaultScheme { juce::Colour (defaultMainColour), juce::Colour (0xff3b414a),
                                    juce::Colour (0xff212e43),        juce::Colour (0xff7f8b9d),
                                    juce::Colour (0xff858e9d),        juce::Colour (0xffffffff),
                                    juce::Colour (0xff000000),        juce::Colour (defaultComplementColour),
                                    juce::Colour (0xffd38538),        juce::Colour (0xffd38538),
                                    juce::Colour (0xffd38538),        juce::Colour (0xffd38538) };
} // namespace

// The globals copy defaultScheme, which must stay defined above them: within one translation unit,
// globals are initialised in the order they are defined.
juce::Colour mainColour { defaultScheme.main };
juce::Colour darkerColour { defaultScheme.darker };
juce::Colour darkestColour { defaultScheme.darkest };
juce::Colour lighterColour { defaultScheme.lighter };
juce::Colour lightestColour { defaultScheme.lightest };
juce::Colour textColour { defaultScheme.text };
juce::Colour textInvColour { defaultScheme.textInv };
juce::Colour complementColour { defaultScheme.complement };
juce::Colour colourOne { defaultScheme.one };
juce::Colour colourTwo { defaultScheme.two };
juce::Colour colourThree { defaultScheme.three };
juce::Colour colourFour { defaultScheme.four };

// Start-up defaults only; the header says the main window replaces them from the settings.
float smallFontSz = 14.0f;
float defFontSz = 14.0f;
float largeFontSz = 18.0f;
float memoFontSz = 28.0f;
float clockFontSz = 28.0f;

const char* const raFontName = "Arial";

juce::Font raFont (float size)
{
    return juce::Font (raFontName, size, juce::Font::plain);
}

namespace
{
// Multiplies each RGB channel, clamps it to 0..255, truncates it and makes the result opaque; for
// example, red 0x44 (68) times 1.2 is 81.6, which gives 81, and 200 times 1.44 is 288, which
// clamps to 255.
juce::Colour scaledChannels (juce::Colour colour, float factor)
{
    auto scale = [factor] (juce::uint8 channel)
    { return (juce::uint8) (int) std::min (255.0f, std::max (0.0f, (float) channel * factor)); };

    return juce::Colour (scale (colour.getRed()), scale (colour.getGreen()), scale (colour.getBlue()),
                         (juce::uint8) 0xff);
}

// Adapts rotateHue's int-and-out-parameter form to juce::Colour.
juce::Colour rotated (juce::Colour colour, float amount)
{
    int result = 0;
    rotateHue ((int) colour.getARGB(), amount, result);
    return juce::Colour ((juce::uint32) result);
}

// One channel of the HSL-to-RGB conversion. A single wrap of t is enough because rotateHue passes
// a hue in 0..1 shifted by at most a third.
double hueToChannel (double p, double q, double t)
{
    if (t < 0.0)
        t += 1.0;
    if (t > 1.0)
        t -= 1.0;
    if (t < 1.0 / 6.0)
        return p + (q - p) * 6.0 * t;
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3.0)
        return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

int opaqueRgb (double r, double g, double b)
{
    // Channels are truncated; the small tolerance keeps rounding error in the
    // HSL round trip from turning an exact 255 (or 133) into 254 (or 132).
    auto channel = [] (double v) { return (juce::uint32) juce::jlimit (0, 255, (int) (v * 255.0 + 1.0e-6)); };
    // Packs the truncated channels as RGB under an alpha of 0xff, so every result is opaque.
    return (int) (0xff000000u | (channel (r) << 16) | (channel (g) << 8) | channel (b));
}
} // namespace

// Only the low 32 bits of the 64-bit value are kept, so "-1" and "4294967295" both give
// 0xffffffff; text with no leading number reads as 0, which is transparent black.
juce::Colour colourFromSettingText (const juce::String& text)
{
    // Stored as a signed int; an unsigned spelling of the same bits reads the same.
    return juce::Colour ((juce::uint32) text.trim().getLargeIntValue());
}

// Alpha is dropped on input. Each channel becomes 0..1, then is converted to HSL, has its hue
// moved and is converted back.
void rotateHue (int colour, float amount, int& result)
{
    const auto argb = (juce::uint32) colour;
    const double r = (double) ((argb >> 16) & 0xff) / 255.0;
    const double g = (double) ((argb >> 8) & 0xff) / 255.0;
    const double b = (double) (argb & 0xff) / 255.0;

    const double maxC = std::max ({ r, g, b });
    const double minC = std::min ({ r, g, b });
    const double delta = maxC - minC;

    // A grey has no hue, and its zero delta would also divide by zero below, so it comes back
    // unchanged but opaque.
    if (delta <= 0.0)
    {
        result = opaqueRgb (r, g, b);
        return;
    }

    const double lightness = (maxC + minC) / 2.0;
    const double saturation = lightness < 0.5 ? delta / (maxC + minC) : delta / (2.0 - maxC - minC);

    // The hue is first found as a sector value in -1..5, counted from whichever channel is
    // largest; dividing by 6 and wrapping brings it into 0..1. For pure red (1,0,0) it is 0.
    double hue;
    if (r == maxC)
        hue = (g - b) / delta;
    else if (g == maxC)
        hue = 2.0 + (b - r) / delta;
    else
        hue = 4.0 + (r - g) / delta;

    hue /= 6.0;
    if (hue < 0.0)
        hue += 1.0;

    // One wrap keeps the hue in 0..1 only for amounts between -1 and 1; the callers here use ±0.15
    // and ±0.3.
    hue += (double) amount;
    if (hue < 0.0)
        hue += 1.0;
    else if (hue > 1.0)
        hue -= 1.0;

    const double q = lightness < 0.5 ? lightness * (1.0 + saturation) : lightness + saturation - lightness * saturation;
    const double p = 2.0 * lightness - q;

    // Red samples the hue a third of a turn ahead and blue a third behind. For example, pure red
    // turned by 0.15 has L 0.5, S 1, q 1 and p 0. Red lands at t 0.483, which gives q and so 255.
    // Green lands at t 0.15, which gives 0.9 and so 229. Blue lands at t 0.817, which gives p and
    // so 0. The result is 0xffe50000.
    result = opaqueRgb (hueToChannel (p, q, hue + 1.0 / 3.0), hueToChannel (p, q, hue),
                        hueToChannel (p, q, hue - 1.0 / 3.0));
}

// Without user settings, or with an empty "raGuiColour", it returns before anything is touched;
// the complement and the accents keep their current values too.
void calculateColourScheme()
{
    auto* settings = userSettings();
    if (settings == nullptr)
        return;

    const auto mainText = settings->getValue ("raGuiColour");
    if (mainText.isEmpty())
        return;

    mainColour = colourFromSettingText (mainText);

    // The shade factors are 1/1.2 and 1/1.44 for darker and darkest, and 1.2 and 1.44 for lighter
    // and lightest.
    darkerColour = scaledChannels (mainColour, 0.8333333f);
    darkestColour = scaledChannels (mainColour, 0.6944444f);
    lighterColour = scaledChannels (mainColour, 1.2f);
    lightestColour = scaledChannels (mainColour, 1.44f);

    // The plain channel mean picks the text colour. The default main colour 0x444d5a has a mean of
    // (68+77+90)/3 ≈ 78, which is below 128, so its text is white.
    const float mean =
        ((float) mainColour.getRed() + (float) mainColour.getGreen() + (float) mainColour.getBlue()) / 3.0f;
    textColour = mean > 128.0f ? juce::Colours::black : juce::Colours::white;
    textInvColour = mean > 128.0f ? juce::Colours::white : juce::Colours::black;

    // An empty complement setting keeps whatever complementColour already holds, either the
    // default or the last computed value.
    const auto complementText = settings->getValue ("raComplementColour");
    if (complementText.isNotEmpty())
        complementColour = colourFromSettingText (complementText);

    // The accents are always recomputed from the complement, even when only the main colour is
    // set. In the default scheme all four equal the complement; here they fan out to ±0.15 and
    // ±0.3 of a turn.
    colourOne = rotated (complementColour, -0.3f);
    colourTwo = rotated (complementColour, -0.15f);
    colourThree = rotated (complementColour, 0.15f);
    colourFour = rotated (complementColour, 0.3f);
}

// The two settings are removed after the globals are restored, so the next calculateColourScheme
// returns early and the defaults stay.
void resetColourScheme()
{
    mainColour = defaultScheme.main;
    darkerColour = defaultScheme.darker;
    darkestColour = defaultScheme.darkest;
    lighterColour = defaultScheme.lighter;
    lightestColour = defaultScheme.lightest;
    textColour = defaultScheme.text;
    textInvColour = defaultScheme.textInv;
    complementColour = defaultScheme.complement;
    colourOne = defaultScheme.one;
    colourTwo = defaultScheme.two;
    colourThree = defaultScheme.three;
    colourFour = defaultScheme.four;

    if (auto* settings = userSettings())
    {
        settings->removeValue ("raGuiColour");
        settings->removeValue ("raComplementColour");
    }
}
