/*
 * Paints the fixed panel artwork behind the controls, all in grid units. paintBackground scales
 * the Graphics once from the grid to the given pixel size, then draws in layers from the logo down
 * to the keyboard bed, with each later layer covering earlier ones where they overlap. Positions
 * come from the control table and the layout's frame functions, so a moved control takes its slot,
 * scale, caption or recess with it. Textures use juce::Random with fixed seeds, so every repaint
 * draws the same grain. rangeEndText derives a knob's end labels from its parameter row and is
 * also public.
 */
#include "ui/PanelArt.h"

#include "core/ParameterTable.h"
#include "ui/ControlArt.h"
#include "ui/PanelFonts.h"
#include "ui/PanelLayout.h"

namespace veltrane::PanelArt
{
namespace
{
    using juce::Colour;
    using Rect = juce::Rectangle<float>;

    const Colour kPanelTop (0xff1a1b1f), kPanelBottom (0xff0e0f11);
    const Colour kCaption (0xffdcdcd6), kScale (0xff8e9198);
    // kEngraved is the ink for text cut into the light effect panels, and kEngravedLight draws the
    // rule under their titles.
    const Colour kEngraved (0xff25272b), kEngravedLight (0xff5a5d63);

    /** Fine horizontal strokes of random brightness: brushed metal. */
    void brush (juce::Graphics& g, Rect area, juce::Random& random, float alphaScale)
    {
        // One stroke every 1.6 units down the area. Each starts within the left 30% of the width
        // and runs 40% to 100% of it, cut at the right edge: at width 1000, a stroke starting 250
        // in and 900 long is cut to 750.
        for (float y = area.getY(); y < area.getBottom(); y += 1.6f)
        {
            const float x = area.getX() + random.nextFloat() * area.getWidth() * 0.3f;
            const float len = area.getWidth() * (0.4f + 0.6f * random.nextFloat());
            // Each stroke is white or black at an alpha between 0 and alphaScale, so alphaScale
            // sets the strength of the whole texture.
            g.setColour ((random.nextBool() ? juce::Colours::white : juce::Colours::black).withAlpha (alphaScale * random.nextFloat()));
            g.fillRect (x, y, juce::jmin (len, area.getRight() - x), 0.9f);
        }
    }

    void text (juce::Graphics& g, const juce::String& s, const juce::Font& font, Colour colour, Rect area,
               juce::Justification j = juce::Justification::centred)
    {
        g.setFont (font);
        g.setColour (colour);
        g.drawText (s, area, j, false);
    }

    /** Text cut into the surface: a light edge below a dark fill. */
    void engraved (juce::Graphics& g, const juce::String& s, const juce::Font& font, Colour colour, Rect area,
                   juce::Justification j = juce::Justification::centred)
    {
        // The light copy is drawn first and two units lower, so the dark fill covers all of it
        // except its lower edge.
        text (g, s, font, juce::Colours::white.withAlpha (0.45f), area.translated (0.0f, 2.0f), j);
        text (g, s, font, colour, area, j);
    }

    /** A dark recess around a switch: the outline the button sits in. */
    void recess (juce::Graphics& g, Rect button, bool onMetal)
    {
        // The recess reaches 7 units beyond the button on each side. onMetal picks a grey well
        // with a bright lower lip for the light effect panels, or a black one for the dark switch
        // bar.
        const auto r = button.expanded (7.0f);
        g.setColour (onMetal ? Colour (0xff2b2d31) : Colour (0xff000000));
        g.fillRoundedRectangle (r, 9.0f);
        g.setColour (onMetal ? juce::Colours::white.withAlpha (0.6f) : Colour (0xff383b42));
        // The lip is a line one unit under the recess, stopping 8 units short of each end so it
        // clears the rounded corners.
        g.drawLine (r.getX() + 8.0f, r.getBottom() + 1.0f, r.getRight() - 8.0f, r.getBottom() + 1.0f, 2.0f);
        g.setColour (onMetal ? Colour (0xff15161a) : Colour (0xff30333a));
        g.drawRoundedRectangle (r, 9.0f, 2.0f);
    }

    void logo (juce::Graphics& g)
    {
        // The logo fills kZoomHintBounds. The emblem path is scaled by the area's height and moved
        // to its top-left corner, and the words start 26 units after a square of that height.
        const auto area = toFloat (kZoomHintBounds);
        const float size = area.getHeight();
        const Colour amber (0xfff0a53c);
        g.setColour (amber);
        g.fillPath (ControlArt::emblem(), juce::AffineTransform::scale (size).translated (area.getX(), area.getY()));

        auto word = area.withTrimmedLeft (size + 26.0f);
        auto font = PanelFonts::caption (76.0f).withExtraKerningFactor (0.12f);
        // The maker's name takes the top 64 units and sits on their bottom edge; the tagline hangs
        // from 6 units below that.
        text (g, "HARROWDALE", font, Colour (0xffeeeeea), word.removeFromTop (64.0f), juce::Justification::bottomLeft);
        text (g, "ELECTRONIC INSTRUMENTS", PanelFonts::medium (21.0f).withExtraKerningFactor (0.32f), amber,
              word.withTrimmedTop (6.0f), juce::Justification::topLeft);
    }

    void productName (juce::Graphics& g)
    {
        const Rect area (2000.0f, 14.0f, 1786.0f, 112.0f);
        auto font = PanelFonts::caption (124.0f).withExtraKerningFactor (0.08f);
        // Silver letters with a faint shadow, as if screen-printed on the metal.
        text (g, "VELTRANE-V", font, juce::Colours::black.withAlpha (0.7f), area.translated (3.0f, 4.0f), juce::Justification::bottomRight);
        // The letters are turned into a path so the gradient can fill them. addFittedText uses the
        // shadow's area, justification and a single line, so the fill sits exactly 3 left of and 4
        // above its shadow.
        g.setFont (font);
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, "VELTRANE-V", area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Justification::bottomRight, 1);
        juce::Path letters;
        glyphs.createPath (letters);
        // The gradient starts 20 units below the area's top and ends at its bottom; above that
        // start the first colour holds.
        g.setGradientFill (juce::ColourGradient (Colour (0xfffbfbf8), 0.0f, area.getY() + 20.0f, Colour (0xff9ea2a8), 0.0f, area.getBottom(), false));
        g.fillPath (letters);

        // The subtitle sits just under the name's area, right-aligned to the same edge.
        text (g, "DIVIDE-DOWN MULTI-SECTION KEYBOARD", PanelFonts::medium (22.0f).withExtraKerningFactor (0.30f),
              Colour (0xff9a9ea6), Rect (2000.0f, 128.0f, 1786.0f, 30.0f), juce::Justification::topRight);
    }

    /** A number as the panel prints it, with no trailing zeros: 0.01, 10, 2. */
    juce::String plainNumber (double v)
    {
        // Formats with two decimals, then trims trailing zeros, then a bare point. 10 goes
        // "10.00", "10.", "10"; 2.5 gives "2.5"; 0.01 is unchanged. Zeros before the point survive
        // because the first trim stops at the point, so 100 stays "100".
        return juce::String (v, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }

    /** The slot a fader runs in, its scale 7 5 3 1 from top to bottom, and its caption above. */
    void faderSlot (juce::Graphics& g, const ControlSpec& c, bool withCaption)
    {
        const auto b = toFloat (c.bounds);
        // The cap's height follows from its picture's aspect ratio at the fader's width. The cap's
        // centre travels from half a cap below the top to half a cap above the bottom.
        const float capH = b.getWidth() * (float) ControlArt::kVerticalCapHeight / (float) ControlArt::kVerticalCapWidth;
        const float top = b.getY() + capH * 0.5f, bottom = b.getBottom() - capH * 0.5f;
        const float cx = b.getCentreX();

        // The slot is 14 wide on the centre line and reaches 8 units beyond both ends of the
        // travel.
        const Rect slot (cx - 7.0f, top - 8.0f, 14.0f, bottom - top + 16.0f);
        g.setColour (Colour (0xff000000));
        g.fillRoundedRectangle (slot, 7.0f);
        g.setColour (Colour (0xff34373d));
        g.drawRoundedRectangle (slot, 7.0f, 1.6f);

        // Nine ticks, from k = 0 at the bottom end of the travel to k = 8 at the top. Odd k are
        // major: longer, and labelled with k itself, which gives 1, 3, 5, 7 going up.
        for (int k = 0; k <= 8; ++k)
        {
            const float y = bottom - (bottom - top) * (float) k / 8.0f;
            const bool major = (k % 2) == 1;
            g.setColour (major ? kScale : kScale.withAlpha (0.55f));
            const float len = major ? 15.0f : 9.0f;
            // Ticks sit on both sides, starting 12 units from the centre line; the numbers go to
            // the left of the left ticks.
            g.fillRect (cx - 12.0f - len, y - 1.2f, len, 2.4f);
            g.fillRect (cx + 12.0f, y - 1.2f, len, 2.4f);
            if (major)
                text (g, juce::String (k), PanelFonts::medium (25.0f), kScale,
                      Rect (cx - 60.0f, y - 13.0f, 27.0f, 26.0f), juce::Justification::centredRight);
        }

        // An empty caption is skipped. Every caption sits at the same y of 304, whatever the
        // fader's height.
        if (withCaption && c.caption[0] != 0)
            text (g, c.caption, PanelFonts::caption (34.0f).withExtraKerningFactor (0.02f), kCaption,
                  Rect (cx - 70.0f, 304.0f, 140.0f, 40.0f));
    }

    void horizontalSlot (juce::Graphics& g, const ControlSpec& c)
    {
        const auto b = toFloat (c.bounds);
        // The cap takes kHorizontalCapShare of the control's height at its bottom, with its width
        // from the cap picture's aspect ratio; left and right bound the travel of the cap's
        // centre.
        const float capH = b.getHeight() * ControlArt::kHorizontalCapShare;
        const float capW = capH * (float) ControlArt::kHorizontalCapWidth / (float) ControlArt::kHorizontalCapHeight;
        const float left = b.getX() + capW * 0.5f, right = b.getRight() - capW * 0.5f;
        const float y = b.getBottom() - capH * 0.5f;

        // The caption above the cap's travel.
        text (g, c.caption, PanelFonts::caption (29.0f).withExtraKerningFactor (0.05f), kCaption,
              Rect (b.getX() + 4.0f, b.getY() - 3.0f, b.getWidth(), b.getHeight() - capH + 2.0f), juce::Justification::centredLeft);

        // The slot is 10 high around the cap's centre line and reaches 8 units beyond the travel
        // at each end.
        const Rect slot (left - 8.0f, y - 5.0f, right - left + 16.0f, 10.0f);
        g.setColour (juce::Colours::black);
        g.fillRoundedRectangle (slot, 5.0f);
        g.setColour (Colour (0xff34373d));
        g.drawRoundedRectangle (slot, 5.0f, 1.4f);
        // Nine ticks under the slot. Even k get full ink; k = 0, 4 and 8 (both ends and the
        // middle) are 12 long and the rest 7.
        for (int k = 0; k <= 8; ++k)
        {
            const float x = left + (right - left) * (float) k / 8.0f;
            g.setColour ((k % 2) == 0 ? kScale : kScale.withAlpha (0.5f));
            g.fillRect (x - 1.1f, y + 9.0f, 2.2f, (k % 4) == 0 ? 12.0f : 7.0f);
        }
    }

    void group (juce::Graphics& g, const PanelGroup& grp)
    {
        const auto frame = groupFrame (grp);
        const Colour colour (grp.colour);

        g.setGradientFill (juce::ColourGradient (Colour (0xff202228), 0.0f, frame.getY(), Colour (0xff15161a), 0.0f, frame.getBottom(), false));
        g.fillRoundedRectangle (frame, 18.0f);

        // The caption sits in a gap of the coloured frame line.
        const auto font = PanelFonts::caption (54.0f).withExtraKerningFactor (0.08f);
        // The gap in the frame line is the title's width plus 18 units on each side.
        const float titleW = font.getStringWidthFloat (grp.title) + 36.0f;
        juce::Path outline;
        outline.addRoundedRectangle (frame, 18.0f);
        // Excluding a centred rectangle 60 high across the frame's top edge breaks the stroke
        // where the title goes. restoreState ends the exclusion, so later drawing is not clipped.
        g.saveState();
        g.excludeClipRegion (Rect (frame.getCentreX() - titleW * 0.5f, frame.getY() - 30.0f, titleW, 60.0f).toNearestInt());
        g.setColour (colour.withAlpha (0.85f));
        g.strokePath (outline, juce::PathStrokeType (3.0f));
        g.restoreState();
        text (g, grp.title, font, colour.brighter (0.35f), Rect (frame.getX(), frame.getY() - 28.0f, frame.getWidth(), 56.0f));

        // slidersOf leaves switches out of groups. Each fader member gets its slot, scale and
        // caption; any other member is drawn as a horizontal slider.
        for (auto* id : grp.members)
        {
            const auto* c = findControl (id);
            if (c->kind == ControlKind::fader)
                faderSlot (g, *c, true);
            else
                horizontalSlot (g, *c);
        }
    }

    void switchBar (juce::Graphics& g)
    {
        const auto bar = switchBarFrame();
        g.setGradientFill (juce::ColourGradient (Colour (0xff0b0b0d), 0.0f, bar.getY(), Colour (0xff050506), 0.0f, bar.getBottom(), false));
        g.fillRoundedRectangle (bar, 10.0f);
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        g.drawLine (bar.getX() + 10.0f, bar.getY() + 1.0f, bar.getRight() - 10.0f, bar.getY() + 1.0f, 2.0f);

        // The y test keeps the switch row (about 882) and the send row (about 996), which sit on
        // the bar. Switches on the effect panels, from y 1270 down, get their recess there
        // instead.
        for (const auto& c : controlTable())
            if (c.kind == ControlKind::toggle && c.bounds.y < 1060.0f)
                recess (g, toFloat (c.bounds), false);

        // Above each row of sends, the effect it feeds, with rules to the row's ends.
        for (const auto& panel : effectPanels())
        {
            // The row spans from the send at index 0 to the one at index 3, since sendsTo orders
            // sends by bus.
            auto row = toFloat (findControl (panel.sends[0])->bounds).getUnion (toFloat (findControl (panel.sends[3])->bounds));
            const auto font = PanelFonts::caption (32.0f).withExtraKerningFactor (0.12f);
            const juce::String name = juce::String ("SEND TO ") + panel.title;
            // The label's gap is its width plus 14 on each side. Two rules fill the row's width on
            // either side of the gap, 34 units above the row, with 12-unit ticks down at both
            // ends.
            const float w = font.getStringWidthFloat (name) + 28.0f;
            const float y = row.getY() - 34.0f;
            text (g, name, font, Colour (0xffa3a7ae), Rect (row.getCentreX() - w * 0.5f, y - 18.0f, w, 36.0f));
            g.setColour (Colour (0xff4a4e56));
            g.fillRect (row.getX(), y - 1.0f, row.getWidth() * 0.5f - w * 0.5f, 2.0f);
            g.fillRect (row.getCentreX() + w * 0.5f, y - 1.0f, row.getWidth() * 0.5f - w * 0.5f, 2.0f);
            g.fillRect (row.getX(), y - 1.0f, 2.0f, 12.0f);
            g.fillRect (row.getRight() - 2.0f, y - 1.0f, 2.0f, 12.0f);
        }
    }

    void screw (juce::Graphics& g, juce::Point<float> c, float angle)
    {
        const float r = 9.0f;
        // The head is lit from the top-left by a diagonal gradient across its 9-unit radius.
        g.setGradientFill (juce::ColourGradient (Colour (0xffeeeeec), c.x - r, c.y - r, Colour (0xff76797e), c.x + r, c.y + r, false));
        g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
        g.setColour (Colour (0xff55585d));
        g.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, 1.2f);
        juce::Path slot;
        slot.addRectangle (c.x - r * 0.8f, c.y - 1.4f, r * 1.6f, 2.8f);
        g.setColour (Colour (0xff3c3e42));
        // Only the slot is rotated, so the head's lighting stays the same whatever the angle.
        g.fillPath (slot, juce::AffineTransform::rotation (angle, c.x, c.y));
    }

    void knobPrint (juce::Graphics& g, const ControlSpec& c)
    {
        const auto b = toFloat (c.bounds);
        // Captions stand 40 units above the knob; an empty caption draws nothing.
        if (c.caption[0] != 0)
            engraved (g, c.caption, PanelFonts::caption (34.0f).withExtraKerningFactor (0.06f), kEngraved,
                      Rect (b.getCentreX() - 90.0f, b.getY() - 40.0f, 180.0f, 34.0f));

        // A knob that a SYNC switch swaps has labels of its own that follow the switch.
        if (findParameter (c.id)->sync)
            return;
        const auto font = PanelFonts::medium (25.0f);
        // The range ends sit at 60% of the knob's height, 4 units clear of each side:
        // right-aligned in 80 units on the left, left-aligned on the right.
        const float y = b.getY() + b.getHeight() * 0.60f;
        text (g, rangeEndText (c.id, false), font, Colour (0xff45484e), Rect (b.getX() - 84.0f, y, 80.0f, 26.0f), juce::Justification::centredRight);
        text (g, rangeEndText (c.id, true), font, Colour (0xff45484e), Rect (b.getRight() + 4.0f, y, 80.0f, 26.0f), juce::Justification::centredLeft);

        // Dots around the knob at both ends of its travel.
        const auto centre = b.getCentre();
        // Angles run clockwise from the top, with x = sin and y = -cos. 1.2π is 216° (lower left)
        // and 2.8π wraps to 144° (lower right), a travel of 288°. The dots sit 4 units outside the
        // knob's radius.
        for (float a : { 1.2f, 2.8f })
        {
            const float angle = a * juce::MathConstants<float>::pi;
            const auto p = centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * (b.getWidth() * 0.5f + 4.0f);
            g.setColour (Colour (0xff4c4f55));
            g.fillEllipse (p.x - 3.0f, p.y - 3.0f, 6.0f, 6.0f);
        }
    }

    void effectPanel (juce::Graphics& g, const EffectPanel& panel, int index)
    {
        const auto frame = effectPanelFrame (panel);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        // The drop shadow is 7 units lower and 2 units larger all round than the plate.
        g.fillRoundedRectangle (frame.translated (0.0f, 7.0f).expanded (2.0f), 16.0f);
        g.setGradientFill (juce::ColourGradient (Colour (0xffd9dad6), 0.0f, frame.getY(), Colour (0xffa9aaa6), 0.0f, frame.getBottom(), false));
        g.fillRoundedRectangle (frame, 14.0f);
        // The seed depends on the panel's index, so each panel gets its own grain, and the same
        // grain on every paint.
        juce::Random random (101 + index);
        g.saveState();
        // Brushing is clipped 3 units inside the frame so strokes stay off the border and the
        // rounded corners.
        g.reduceClipRegion (frame.reduced (3.0f).toNearestInt());
        brush (g, frame, random, 0.06f);
        g.restoreState();
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.drawLine (frame.getX() + 14.0f, frame.getY() + 1.5f, frame.getRight() - 14.0f, frame.getY() + 1.5f, 2.0f);
        g.setColour (Colour (0xff55575b));
        g.drawRoundedRectangle (frame, 14.0f, 2.0f);

        const float inset = 22.0f;
        // Screws sit 22 units in from each corner. Adding the index to their angles turns each
        // panel's screws differently.
        screw (g, frame.getTopLeft() + juce::Point<float> (inset, inset), 0.4f + (float) index);
        screw (g, frame.getTopRight() + juce::Point<float> (-inset, inset), 1.1f + (float) index);
        screw (g, frame.getBottomLeft() + juce::Point<float> (inset, -inset), 2.3f + (float) index);
        screw (g, frame.getBottomRight() + juce::Point<float> (-inset, -inset), 0.9f + (float) index);

        // The title is inset 48 units from both sides, and the engraved rule runs the same width
        // 76 units below the frame's top.
        const Rect titleArea (frame.getX() + 48.0f, frame.getY() + 14.0f, frame.getWidth() - 96.0f, 56.0f);
        engraved (g, panel.title, PanelFonts::caption (54.0f).withExtraKerningFactor (0.10f), kEngraved, titleArea);
        g.setColour (kEngravedLight);
        g.fillRect (frame.getX() + 48.0f, frame.getY() + 76.0f, frame.getWidth() - 96.0f, 2.0f);

        // Toggles get a recess on the metal; every other member is printed as a knob.
        for (auto* id : panel.members)
        {
            const auto* c = findControl (id);
            if (c->kind == ControlKind::toggle)
                recess (g, toFloat (c->bounds), true);
            else
                knobPrint (g, *c);
        }
    }

    void tuningBox (juce::Graphics& g)
    {
        const auto frame = tuningFrame();
        g.setGradientFill (juce::ColourGradient (Colour (0xff202228), 0.0f, frame.getY(), Colour (0xff131417), 0.0f, frame.getBottom(), false));
        g.fillRoundedRectangle (frame, 16.0f);
        g.setColour (Colour (0xff2fd6e8).withAlpha (0.6f));
        g.drawRoundedRectangle (frame, 16.0f, 2.5f);
        text (g, "TUNING", PanelFonts::caption (52.0f).withExtraKerningFactor (0.12f), Colour (0xff7fe6f2),
              frame.withHeight (76.0f).translated (0.0f, 10.0f));

        // The dial sits in the square in the middle of its bounds.
        const auto* tuning = findControl ("Accordage");
        const auto dial = toFloat (tuning->bounds);
        const auto c = dial.getCentre();
        // The radius is half the smaller side, so the marks surround the largest circle centred in
        // the bounds.
        const float r = juce::jmin (dial.getWidth(), dial.getHeight()) * 0.5f;
        const float pi = juce::MathConstants<float>::pi;
        // 41 ticks from 1.2π to 2.8π, the same 288° as the knobs' dots. Multiples of 10 (five
        // ticks) are major: 30 long and bold. Other multiples of 5 are 22 long, and the rest 15.
        // All start 8 units outside the radius.
        for (int k = 0; k <= 40; ++k)
        {
            const float angle = (1.2f + 1.6f * (float) k / 40.0f) * pi;
            const auto dir = juce::Point<float> (std::sin (angle), -std::cos (angle));
            const bool major = (k % 10) == 0;
            const bool mid = (k % 5) == 0;
            g.setColour (major ? Colour (0xffe8f9fb) : Colour (0xff6c8f96));
            g.drawLine ({ c + dir * (r + 8.0f), c + dir * (r + (major ? 30.0f : (mid ? 22.0f : 15.0f))) }, major ? 3.2f : 2.0f);
        }
        // Both ends of the tuning's range and its middle, under the major ticks.
        const auto range = makeRange (findParameter (tuning->id)->range);
        // Three labels, 58 units out, at 1.2π, 2π (straight up) and 2.8π. They sit under ticks 0,
        // 20 and 40 and show the range's values at 0, 0.5 and 1.
        for (int i = 0; i < 3; ++i)
        {
            const float angle = (1.2f + 0.8f * (float) i) * pi;
            const auto p = c + juce::Point<float> (std::sin (angle), -std::cos (angle)) * (r + 58.0f);
            text (g, plainNumber (range.convertFrom0to1 (0.5f * (float) i)) + "Hz", PanelFonts::bold (27.0f), Colour (0xffd8f4f8),
                  Rect (p.x - 50.0f, p.y - 15.0f, 100.0f, 30.0f));
        }
        // The footer prints the range's ends through plainNumber, so whole frequencies appear
        // without decimals.
        text (g, "A4 = " + plainNumber (range.start) + " ... " + plainNumber (range.end) + " Hz",
              PanelFonts::medium (21.0f).withExtraKerningFactor (0.08f), kScale,
              Rect (frame.getX(), frame.getBottom() - 60.0f, frame.getWidth(), 30.0f));
    }

    void keyboardBed (juce::Graphics& g)
    {
        const auto bed = keyboardBedFrame();
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        // The shadow is the bed's shape moved 6 units down.
        g.fillRoundedRectangle (bed.translated (0.0f, 6.0f), 14.0f);
        g.setGradientFill (juce::ColourGradient (Colour (0xff111214), 0.0f, bed.getY(), Colour (0xff050506), 0.0f, bed.getBottom(), false));
        g.fillRoundedRectangle (bed, 14.0f);
        // The cheeks: dark walnut with a fine grain.
        const auto keysArea = toFloat (kKeyboardBounds);
        // The seed is fixed, so the grain is the same on every paint. Both cheeks draw from one
        // sequence, so their grains differ.
        juce::Random grain (29);
        // The left cheek runs from the bed's left edge to the keys (16 units, by
        // keyboardBedFrame); the right cheek runs from the keys' right edge to the bed's.
        for (auto cheek : { bed.withRight (keysArea.getX()), bed.withLeft (keysArea.getRight()) })
        {
            g.setGradientFill (juce::ColourGradient (Colour (0xff3a2418), cheek.getX(), 0.0f, Colour (0xff1c110b), cheek.getRight(), 0.0f, false));
            g.fillRoundedRectangle (cheek, 10.0f);
            // A grain line every 3 units, with 3 units kept clear at the sides and 6 at the ends,
            // each at a random darkness of 0.1 to 0.3.
            for (float x = cheek.getX() + 3.0f; x < cheek.getRight() - 3.0f; x += 3.0f)
            {
                g.setColour (Colour (0xff000000).withAlpha (0.1f + 0.2f * grain.nextFloat()));
                g.fillRect (x, cheek.getY() + 6.0f, 1.2f, cheek.getHeight() - 12.0f);
            }
            g.setColour (juce::Colours::white.withAlpha (0.10f));
            g.drawRoundedRectangle (cheek.reduced (1.0f), 10.0f, 1.5f);
        }
        // The red felt along the back of the keys.
        const auto keys = toFloat (kKeyboardBounds);
        g.setGradientFill (juce::ColourGradient (Colour (0xff8a1f28), 0.0f, bed.getY(), Colour (0xff4a0d12), 0.0f, keys.getY(), false));
        // The felt fills the keys' width from 3 units below the bed's top down to the keys' top
        // edge, where its gradient ends.
        g.fillRect (Rect (keys.getX(), bed.getY() + 3.0f, keys.getWidth(), keys.getY() - bed.getY() - 3.0f));
    }
} // namespace

juce::String rangeEndText (const char* parameterId, bool upperEnd)
{
    const auto* row = findParameter (parameterId);
    // An unknown id or a switch gives an empty string: there are no ends to print.
    if (row == nullptr || row->kind == ParameterKind::boolean)
        return {};
    if (row->kind == ParameterKind::choice)
        return upperEnd ? noteDivisionNames()[noteDivisionNames().size() - 1] : noteDivisionNames()[0];
    const auto range = makeRange (row->range);
    const double v = upperEnd ? range.end : range.start;
    switch (row->text)
    {
        case TextKind::pct:
        case TextKind::quarter:
            // pct scales by 100 and quarter by 25, then rounds: an end of 1 prints "100" as a pct
            // and "25" as a quarter.
            return juce::String (juce::roundToInt (v * (row->text == TextKind::quarter ? 25.0 : 100.0)));
        case TextKind::ms:
            // Values from 1000 up are divided by 1000 and given an "s" suffix. Smaller values are
            // rounded and given "ms", so 250 prints "250ms".
            return v >= 1000.0 ? juce::String (v / 1000.0) + "s" : juce::String (juce::roundToInt (v)) + "ms";
        default:
            break;
    }
    // Any other text kind prints the plain number.
    return plainNumber (v);
}

void paintBackground (juce::Graphics& g, int width, int height)
{
    // The whole area is filled first, so a zero or negative size still shows the panel's colour
    // and nothing more.
    g.fillAll (kPanelBottom);
    if (width <= 0 || height <= 0)
        return;

    g.saveState();
    // One transform maps grid units to pixels. x and y scale separately, so a size off the panel's
    // aspect ratio stretches the art. The restoreState at the end removes the transform.
    g.addTransform (juce::AffineTransform::scale ((float) width / kGridWidth, (float) height / kGridHeight));

    const Rect grid (0.0f, 0.0f, kGridWidth, kGridHeight);
    g.setGradientFill (juce::ColourGradient (kPanelTop, 0.0f, 0.0f, kPanelBottom, 0.0f, kGridHeight, false));
    g.fillRect (grid);
    // The seed is fixed, so the brushed texture is identical on every repaint.
    juce::Random random (7);
    brush (g, grid, random, 0.025f);

    // The call order is the stacking order: each later layer covers what earlier ones drew where
    // they overlap.
    logo (g);
    productName (g);
    for (const auto& grp : panelGroups())
        group (g, grp);
    switchBar (g);
    // The index seeds each effect panel's grain and turns its screws.
    int index = 0;
    for (const auto& panel : effectPanels())
        effectPanel (g, panel, index++);
    tuningBox (g);
    keyboardBed (g);

    g.restoreState();
}
} // namespace veltrane::PanelArt
