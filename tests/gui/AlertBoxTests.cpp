// A message box's icon is drawn whole inside the box, in the column the box
// leaves for it left of the text, never over the box's top edge (under Xvfb:
// a box needs a display).

#include "app/Globals.h"
#include "ui/SchemeGuard.h"
#include "ui/VovirLookAndFeel.h"

#include <gtest/gtest.h>

TEST (AlertBox, DrawsItsIconWholeInsideTheBox)
{
    SchemeGuard guard;
    rebuildLookAndFeel();

    for (auto icon : { juce::MessageBoxIconType::InfoIcon, juce::MessageBoxIconType::QuestionIcon,
                       juce::MessageBoxIconType::WarningIcon })
    {
        juce::AlertWindow box ("Track library is empty",
                               "Drag your audio files into the library (or use 'Tracks > Import tracks...')", icon);
        box.addButton ("OK", 1);
        const auto image = box.createComponentSnapshot (box.getLocalBounds(), false);
        const auto background = box.findColour (juce::AlertWindow::backgroundColourId);
        const auto where = "icon " + juce::String ((int) icon) + " in " + box.getLocalBounds().toString();

        // Rows 0-7 at the top of the icon column are the box's edge and background only.
        int drawnInTheEdge = 0;
        for (int y = 3; y < 8; ++y)
            for (int x = 3; x < 77; ++x)
                if (image.getPixelAt (x, y) != background)
                    ++drawnInTheEdge;
        EXPECT_EQ (drawnInTheEdge, 0) << where;

        // The icon is there, whole: drawn inside the column, with background all round it.
        juce::Rectangle<int> drawn;
        for (int y = 3; y < box.getHeight() - 50; ++y)
            for (int x = 3; x < 80; ++x)
                if (image.getPixelAt (x, y) != background)
                    drawn = drawn.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : drawn.getUnion ({ x, y, 1, 1 });
        EXPECT_GE (drawn.getWidth(), 30) << where << ": " << drawn.toString();
        EXPECT_GE (drawn.getHeight(), 30) << where << ": " << drawn.toString();
        EXPECT_GE (drawn.getY(), 8) << where << ": " << drawn.toString();
        EXPECT_LE (drawn.getRight(), 78) << where << ": " << drawn.toString();
    }

    releaseLookAndFeel();
}
