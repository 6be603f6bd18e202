/*
 * Draws, hit-tests, stacks into lanes and saves the cues and memos shown on a lightshow's
 * waveform. It also provides a text-layout cache and a cached diamond sprite for handles. The
 * waveform editor fills each object's pixel fields first. drawObj then recomputes drawnArea and
 * the handle band through calcGeometry before it paints, so hit tests that read those fields
 * depend on an earlier calcGeometry. checkLane raises a cue's lane until no cue of the same kind
 * overlaps it. saveToDb creates the database row when dbId is 0 and then writes the fields.
 * Diamond sprites stay in a process-wide map until clearDiamondImages empties it.
 */
#include "editor/TimelineObjects.h"

#include "app/StartupSettings.h"
#include "data/DbModels.h"
#include "data/SqlText.h"
#include "ui/ColourScheme.h"
#include "ui/FontFallback.h"

#include <cmath>
#include <map>
#include <tuple>
#include <locale>
#include <sstream>

// While this is null, memos draw no MIDI mark and their text starts at the box's left edge.
std::unique_ptr<juce::Drawable> midiOkImage;
// Null until the song editor installs it; until then selectCue only sets the flag.
void (*selectCueHook) (const juce::String&, const juce::String&) = nullptr;

namespace
{
/** A double as a default-formatted stream writes it: six significant digits,
    general notation, whatever the process locale. */
juce::String sixDigits (double value)
{
    std::ostringstream out;
    // The classic locale keeps '.' as the decimal point, because the result goes into SQL text.
    // With the default precision of six, 123.4567 becomes "123.457" and 1234567.0 becomes
    // "1.23457e+06".
    out.imbue (std::locale::classic());
    out << value;
    return out.str();
}

// The same font is used to measure labels in calcLabelWidth and to draw them, so the measured
// width matches the drawn text.
juce::Font labelFont()
{
    return juce::Font (raFontName, smallFontSz, juce::Font::plain);
}

// Key of the sprite cache: the two colours as ARGB words plus the exact float size, ordered field
// by field through std::tie so it can key a std::map. Sizes 6.0 and 6.0001 get separate sprites.
struct DiamondKey
{
    juce::uint32 fill, outline;
    float size;
    bool operator<(const DiamondKey& o) const
    {
        return std::tie (fill, outline, size) < std::tie (o.fill, o.outline, o.size);
    }
};

std::map<DiamondKey, juce::Image>& diamondImages()
{
    // Created on first use and kept until clearDiamondImages empties it.
    static std::map<DiamondKey, juce::Image> images;
    return images;
}

// Fills a 2-pixel-wide vertical strip centred on x, running from y down by h, with the given
// gradient.
void fillMarker (juce::Graphics& g, juce::ColourGradient gradient, float x, float y, float h)
{
    g.setGradientFill (gradient);
    g.fillRect (x - 1.0f, y, 2.0f, h);
}
} // namespace

//==============================================================================
void FittedTextCache::draw (juce::Graphics& g, const juce::String& newText, juce::Rectangle<int> area,
                            juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    // Nothing is laid out or drawn for empty text, an empty box or a box outside the clip; the
    // cache is left as it was.
    if (newText.isEmpty() || area.isEmpty() || ! g.clipRegionIntersects (area))
        return;

    const auto& font = g.getCurrentFont();
    // The key holds every input that changes the layout. The box's position is not part of it,
    // since the glyphs are laid out at the origin and only translated when drawn.
    if (newText != text || area.getWidth() != width || area.getHeight() != height || maximumLines != lines
        || justification.getFlags() != flags || minimumHorizontalScale != minimumScale || font.getHeight() != fontHeight
        || font.getTypefaceName() != fontName)
    {
        text = newText;
        width = area.getWidth();
        height = area.getHeight();
        lines = maximumLines;
        flags = justification.getFlags();
        minimumScale = minimumHorizontalScale;
        fontHeight = font.getHeight();
        fontName = font.getTypefaceName();
        glyphs.clear();
        glyphs.addFittedText (font, text, 0.0f, 0.0f, (float) width, (float) height, justification, lines,
                              minimumHorizontalScale);
    }
    // Moves the cached origin-based layout to the box's top-left corner.
    glyphs.draw (g, juce::AffineTransform::translation ((float) area.getX(), (float) area.getY()));
}

//==============================================================================
bool TimelineObj::isVisibleIn (double visibleStart, double visibleEnd) const
{
    const auto end = time + duration;
    // Only the two ends are tested, inclusively. Example: time 2, duration 3 in view 4..10 gives
    // end 5, so the object is visible.
    return (time >= visibleStart && time <= visibleEnd) || (end >= visibleStart && end <= visibleEnd);
}

//==============================================================================
juce::String TimelineCue::getLabel() const
{
    // Example: "Bank | Preset" when bank names are shown, else "Preset".
    return showBankNames ? bankName + " | " + presetName : presetName;
}

void TimelineCue::calcLabelWidth()
{
    // Rounded up to whole pixels so the label box never comes out narrower than the text.
    labelWidth = (int) std::ceil (labelFont().getStringWidthFloat (getLabel()));
}

void TimelineCue::calcLabelBox (double viewStart)
{
    // The box is labelWidth + 10 pixels wide, centred on xStart with integer halving. Example:
    // labelWidth 41 and xStart 10 give x1 = 10 - 25 = -15, and the box spans 51 pixels.
    auto x1 = xStart - (labelWidth + 10) / 2;
    // Only when the view shows the track's start. In the example, x1 becomes 0 and the box runs
    // 0..51. Further into the track the box may extend off the left edge.
    if (x1 < 0 && viewStart == 0.0)
        x1 = 0; // a label at the very start of the track is pushed inside
    drawnArea.x1 = (float) x1;
    drawnArea.x2 = (float) (x1 + labelWidth + 10);
}

void TimelineCue::calcGeometry (double visibleStart, int areaHeight)
{
    const auto h = height;
    // The box is drawn at least 10 pixels tall even when height is smaller.
    const auto hh = juce::jmax (h, 10.0f);

    // Point cues stack downward from the top: lane n starts at (h + 5) * n. Their handle band is
    // ±10 pixels around y1 + h, using h rather than the enlarged hh.
    if (isPointCue())
    {
        calcLabelBox (visibleStart);
        drawnArea.y1 = (h + 5.0f) * (float) lane;
        drawnArea.y2 = drawnArea.y1 + hh;
        handleTop = drawnArea.y1 + h - 10.0f;
        handleBottom = drawnArea.y1 + h + 10.0f;
    }
    else
    {
        drawnArea.x1 = (float) xStart;
        drawnArea.x2 = (float) xEnd;
        // Timed cues stack upward from the bottom, with the handle band around the box's top edge.
        // Example: areaHeight 200, h 24, lane 0 gives y1 = 171 and y2 = 195; lane 1 gives y1 =
        // 142.
        drawnArea.y1 = (float) areaHeight - (h + 5.0f) * (float) (lane + 1);
        drawnArea.y2 = drawnArea.y1 + hh;
        handleTop = drawnArea.y1 - 10.0f;
        handleBottom = drawnArea.y1 + 10.0f;
    }
}

bool TimelineCue::isInFadeIn (int x, int y) const
{
    // Allows 10 pixels of slack on both sides of the xStart..xStart + fadeInPx span, inside the
    // handle band set by calcGeometry.
    return x >= xStart - 10 && x <= xStart + fadeInPx + 10 && (float) y >= handleTop && (float) y <= handleBottom;
}

bool TimelineCue::isInFadeOut (int x, int y) const
{
    // Only timed cues have a fade-out handle; it starts at xEnd.
    return duration > 0 && x >= xEnd - 10 && x <= xEnd + fadeOutPx + 10 && (float) y >= handleTop
           && (float) y <= handleBottom;
}

void TimelineCue::drawObj (juce::Graphics& g, double visibleStart, double visibleEnd, int areaHeight, bool readOnly,
                           bool playerMode)
{
    // The geometry is recomputed even when nothing is painted (player mode or off view), so hit
    // tests always see current positions.
    calcGeometry (visibleStart, areaHeight);

    if (playerMode || ! isVisibleIn (visibleStart, visibleEnd))
        return;

    const auto point = isPointCue();
    const auto hh = juce::jmax (height, 10.0f);
    const auto x1 = drawnArea.x1, y1 = drawnArea.y1, w = drawnArea.x2 - drawnArea.x1;

    // Priority order: invalid (red) over read-only over selected over normal. Selected point-cue
    // copies get a fainter yellow.
    juce::Colour body;
    if (! valid)
        body = juce::Colours::red.withAlpha ((juce::uint8) 0xE6);
    else if (readOnly)
        body = textColour.withAlpha ((juce::uint8) 0x66);
    else if (selected)
        body = juce::Colours::yellow.withAlpha ((juce::uint8) (point && isCopy ? 0x4C : 0x99));
    else
        body = textColour.withAlpha ((juce::uint8) 0xB2);

    const juce::Rectangle<float> box (x1, y1, w, hh);
    g.setColour (body);
    g.fillRoundedRectangle (box, 3.0f);

    if (selected && ! readOnly)
    {
        g.setColour (juce::Colours::yellow.withAlpha (point && isCopy ? 0.5f : 1.0f));
        g.drawRoundedRectangle (box, 3.0f, 2.0f);
    }

    g.setFont (labelFont());
    // On a valid cue the body uses textColour, so the label takes the inverse colour to stay
    // readable; on the red invalid body it keeps textColour.
    const auto labelColour = valid ? textInvColour : textColour;

    if (point)
    {
        g.setColour (labelColour);
        // The label is centred in a 400-pixel band around the box's centre, so a label wider than
        // the box is not cut, and it is drawn on one line.
        label.draw (g, getLabel(), juce::Rectangle<float> (x1 + w / 2.0f - 200.0f, y1, 400.0f, hh).toNearestInt(),
                    juce::Justification::centred, 1);
        // The fade-in diamond sits on the box's bottom edge at xStart; when fadeInPx > 0 it
        // becomes a band reaching to the right.
        drawDiamond (g, juce::Colours::yellow, juce::Colours::black, (float) xStart, y1 + hh, 6.0f, (float) fadeInPx);
    }
    else
    {
        // The fade-in diamond goes on the left end of the top edge and the fade-out diamond on the
        // right end. This matches the handle band calcGeometry sets around y1.
        drawDiamond (g, juce::Colours::yellow, juce::Colours::black, x1, y1, 6.0f, (float) fadeInPx);
        drawDiamond (g, juce::Colours::yellow, juce::Colours::black, drawnArea.x2, y1, 6.0f, (float) fadeOutPx);
        g.setColour (labelColour);
        label.draw (g, getLabel(),
                    juce::Rectangle<float> (x1 + 3.0f, y1, juce::jmax (0.0f, w - 6.0f), hh).toNearestInt(),
                    juce::Justification::centredLeft, hh > 20.0f ? 2 : 1);
    }
}

void TimelineCue::drawMarkerLine (juce::Graphics& g, int areaHeight)
{
    const auto H = (float) areaHeight;
    const auto x = (float) xStart;

    // A point cue's line runs from the box's bottom to the area's bottom and fades out downward. A
    // timed cue's line runs from y = 2 to the box's top and fades in toward the bottom.
    if (isPointCue())
    {
        fillMarker (g,
                    juce::ColourGradient (juce::Colours::white, x - 1.0f, 2.0f, juce::Colours::transparentWhite,
                                          x + 1.0f, H / 2.0f, false),
                    x, drawnArea.y2, H - drawnArea.y2);
    }
    else
    {
        fillMarker (g,
                    juce::ColourGradient (juce::Colours::transparentWhite, x - 1.0f, H / 2.0f, juce::Colours::white,
                                          x + 1.0f, H - 6.0f, false),
                    x, 2.0f, drawnArea.y1);
    }
}

void TimelineCue::drawReleaseMarkerLine (juce::Graphics& g, int areaHeight)
{
    // Point cues have no release, so no release line is drawn.
    if (isPointCue())
        return;

    const auto H = (float) areaHeight;
    const auto x = (float) xEnd;
    fillMarker (g,
                juce::ColourGradient (juce::Colours::transparentWhite, x - 1.0f, H / 2.0f, juce::Colours::white,
                                      x + 1.0f, H - 6.0f, false),
                x, 2.0f, drawnArea.y1);
}

void TimelineCue::selectCue (bool shouldBeSelected)
{
    selected = shouldBeSelected;

    // The hook runs only when selecting; deselecting does not notify the song editor.
    if (shouldBeSelected && selectCueHook != nullptr)
        selectCueHook (bankName, presetName);
}

// Repeats whole passes until a pass raises nothing. The lane only ever goes up here. Point cues
// compare label boxes, and this call rewrites both cues' drawnArea x range. Timed cues compare
// pixel spans inclusively, so a cue on 10..50 and one on 50..80 in lane 0 count as overlapping,
// and this one moves to lane 1.
void TimelineCue::checkLane (std::vector<TimelineObj*> objects, double viewStart)
{
    for (;;)
    {
        bool raised = false;

        for (auto* obj : objects)
        {
            if (obj == this || obj->getType() != cueType)
                continue;

            auto* other = static_cast<TimelineCue*> (obj);
            if (other->lane != lane || other->isPointCue() != isPointCue())
                continue;

            if (isPointCue())
            {
                calcLabelBox (viewStart);
                other->calcLabelBox (viewStart);
                if (drawnArea.x1 <= other->drawnArea.x2 && other->drawnArea.x1 <= drawnArea.x2)
                {
                    ++lane;
                    raised = true;
                }
            }
            else if (xStart <= other->xEnd && other->xStart <= xEnd)
            {
                ++lane;
                raised = true;
            }
        }

        if (! raised)
            return;
    }
}

void TimelineCue::saveToDb()
{
    // A new cue gets its row from the model first. The UPDATE below then writes all fields again
    // with the returned id.
    if (dbId == 0)
    {
        VovirCueModel model;
        model.createCue (lightShowId, (float) time, (float) duration, (float) fadeIn, (float) fadeOut, bankName,
                         presetName);
        dbId = model.id;
    }

    // The names are passed through cleanStringForDb on copies, leaving the cue's own fields as
    // they are.
    auto bank = bankName, preset = presetName;
    cleanStringForDb (bank);
    cleanStringForDb (preset);

    // Numbers pass through sixDigits, so they keep '.' in any locale but only six significant
    // digits. Example: a time of 3725.125 s is written as 3725.13.
    RaDatabase::getInstance()->execQuery ("UPDATE VovirCues SET BankName='" + bank + "',PresetName='" + preset
                                          + "',CueTime=" + sixDigits (time) + ",CueDuration=" + sixDigits (duration)
                                          + ",FadeInTime=" + sixDigits (fadeIn) + ",FadeOutTime=" + sixDigits (fadeOut)
                                          + " WHERE VovirCueID=" + juce::String (dbId));
}

//==============================================================================
void TimelineMemo::calcGeometry (int playerAreaHeight)
{
    // Integer arithmetic: a 100-pixel player area gives a 66-pixel box. Otherwise the box height
    // is height truncated to an int.
    const auto boxHeight = (float) (playerAreaHeight > 0 ? playerAreaHeight * 2 / 3 : (int) height);
    // Area's member order is x1, x2, y1, y2.
    drawnArea = { (float) xStart, (float) xEnd, yTop, yTop + boxHeight };
}

void TimelineMemo::drawObj (juce::Graphics& g, double visibleStart, double visibleEnd, int areaHeight, bool readOnly,
                            bool playerMode)
{
    // The editor passes 0 so the box keeps the object's own height.
    calcGeometry (playerMode ? areaHeight : 0);
    if (! isVisibleIn (visibleStart, visibleEnd))
        return;

    const auto boxHeight = (float) (playerMode ? areaHeight * 2 / 3 : (int) height);
    const auto boxWidth = (float) (xEnd - xStart);
    const juce::Rectangle<float> box ((float) xStart, yTop, boxWidth, boxHeight);

    juce::Colour body;
    if (! valid)
        body = juce::Colours::red.withAlpha ((juce::uint8) 0xE6);
    else if (readOnly || ! selected)
        body = textColour.withAlpha ((juce::uint8) 0xB2);
    else
        body = juce::Colours::yellow.withAlpha ((juce::uint8) (isCopy ? 0x4C : 0x99));

    g.setColour (body);
    g.fillRoundedRectangle (box, 5.0f);

    if (selected && ! readOnly)
    {
        g.setColour (juce::Colours::yellow.withAlpha (isCopy ? 0.5f : 1.0f));
        g.drawRoundedRectangle (box, 5.0f, 2.0f);
    }

    auto textLeft = (float) xStart;
    // The mark appears when either MIDI chunk id is set. The text is pushed right by boxHeight + 3
    // even when the square is too small to draw. Example: boxHeight 24 puts the text 27 pixels
    // right, plus 3 pixels of padding.
    if (midiOkImage != nullptr && (startMidiEventId != -1 || endMidiEventId != -1))
    {
        const auto side = juce::jmin (boxHeight, boxWidth) - 6.0f;
        if (side > 0)
            midiOkImage->drawWithin (g, { (float) xStart + 3.0f, yTop + 3.0f, side, side },
                                     juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);
        textLeft += boxHeight + 3.0f;
    }

    // Lyrics in other scripts, symbols and emoji get a typeface that has them.
    g.setFont (fontfallback::fontFor (shortName, labelFont()));
    g.setColour (valid ? textInvColour : textColour);
    const auto textArea =
        juce::Rectangle<float> (textLeft + 3.0f, yTop, juce::jmax (0.0f, boxWidth - 6.0f), boxHeight).toNearestInt();
    // Player mode allows up to six lines without horizontal squeezing. The editor allows one or
    // two lines and may squeeze the text to 70% width.
    if (playerMode)
        label.draw (g, shortName, textArea, juce::Justification::centredLeft, 6, 1.0f);
    else
        label.draw (g, shortName, textArea, juce::Justification::centredLeft, boxHeight >= 21.0f ? 2 : 1, 0.7f);
}

void TimelineMemo::drawMarkerLine (juce::Graphics& g, int areaHeight)
{
    const auto H = (float) areaHeight;
    // Draws two full-height lines, at the start and the end. Their radial gradient is white at the
    // memo's top and fades out over roughly an eighth of the area's height.
    auto mark = [&] (float x)
    {
        fillMarker (g,
                    juce::ColourGradient (juce::Colours::white, x - 1.0f, yTop, juce::Colours::transparentWhite,
                                          x + 1.0f, yTop + H / 8.0f, true),
                    x, 0.0f, H);
    };
    mark ((float) xStart);
    mark ((float) xEnd);
}

void TimelineMemo::drawReleaseMarkerLine (juce::Graphics&, int)
{
    // Both lines of a memo are drawn by drawMarkerLine.
}

void TimelineMemo::saveToDb()
{
    auto* db = RaDatabase::getInstance();
    // Creating the row and writing its fields form one undo step, committed at the end.
    RaDatabase::ScopedTransaction step (*db, "Edit Memo");

    if (dbId == 0)
    {
        // The MIDI chunk ids are written only here, when the row is created. For an existing memo
        // they stay as stored; editMemo writes them.
        ShowMemoModel created;
        created.createMemo (lightShowId, (float) time, shortName, memoText, countIn, startMidiEventId, endMidiEventId,
                            (float) duration);
        dbId = created.id;
    }

    ShowMemoModel model (dbId);
    model.setStringField ("ShortName", shortName);
    model.setStringField ("Memo", memoText);
    model.setFloatField ("MemoTime", (float) time);
    model.setFloatField ("MemoLength", (float) duration);
    model.setIntField ("CountIn", countIn);

    step.commit();
}

//==============================================================================
void clearDiamondImages()
{
    // The next drawDiamond call renders the sprites again.
    diamondImages().clear();
}

void drawDiamond (juce::Graphics& g, juce::Colour fill, juce::Colour outline, float x, float y, float size, float width)
{
    // A diamond is drawn once per colour pair and size into a small image, then
    // blitted: a long lightshow paints hundreds of them at every drag step.
    auto diamond = [&] (float cx)
    {
        auto& sprites = diamondImages();
        // The sprite is square with a 1.5-pixel margin for the stroke. Example: size 6 gives half
        // 7.5 and a 15-pixel image, with the points at 7.5 ± 6.
        const auto half = std::ceil (size) + 1.5f;
        // operator[] inserts a null image for a new key; the isNull test below then renders it
        // once.
        auto& sprite = sprites[{ fill.getARGB(), outline.getARGB(), size }];
        if (sprite.isNull())
        {
            const auto side = (int) (2.0f * half);
            sprite = juce::Image (juce::Image::ARGB, side, side, true);
            juce::Graphics sg (sprite);
            juce::Path p;
            p.startNewSubPath (half, half - size);
            p.lineTo (half + size, half);
            p.lineTo (half, half + size);
            p.lineTo (half - size, half);
            p.closeSubPath();
            sg.setColour (fill);
            sg.fillPath (p);
            sg.setColour (outline);
            sg.strokePath (p, juce::PathStrokeType (1.0f));
        }
        // Clears any translucency left by an earlier setColour, so the sprite always draws at full
        // opacity.
        g.setOpacity (1.0f);
        g.drawImageAt (sprite, juce::roundToInt (cx - half), juce::roundToInt (y - half));
    };

    // With no width, only a single diamond is drawn at x.
    if (width <= 0)
    {
        diamond (x);
        return;
    }

    g.setColour (outline);
    g.drawRect (x, y - size / 2.0f, width, size, 1.0f);
    diamond (x);
    diamond (x + width);
    // The fill is painted last, 1 pixel inside the outline. Across the band's height it covers the
    // inner halves of both end diamonds.
    g.setColour (fill);
    g.fillRect (x, y - size / 2.0f + 1.0f, width, size - 2.0f);
}
