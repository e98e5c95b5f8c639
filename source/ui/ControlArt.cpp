/*
 * Draws the panel's control pictures with juce::Graphics. Knob bodies and fader caps are painted
 * into new, cleared ARGB images whose sizes are first clamped to at least one pixel. Knob pointers
 * are painted straight into a caller's context at a given angle. The emblem and the header icons
 * are vector paths or drawables. The private helpers draw in a space as large as the image they
 * fill. The knob body and its pointer share one geometry, centre at half the side and radius 0.42
 * of it, so a pointer drawn over a body of the same size lines up with it.
 */
#include "ui/ControlArt.h"

namespace veltrane::ControlArt
{
namespace
{
    using juce::Colour;

    /** A soft shadow below a disc: a few widening, fading rings. */
    void discShadow (juce::Graphics& g, juce::Point<float> c, float r, float drop)
    {
        // Rings are drawn from the widest (i = 5) inwards, each at alpha 0.09. Near the centre all
        // six overlap and the shadow is darkest, while the outer band is covered by only one ring.
        // Each ring's radius grows by 0.35 × drop, and every ring is shifted down by drop.
        for (int i = 5; i >= 0; --i)
        {
            const float ri = r + drop * 0.35f * (float) i;
            g.setColour (juce::Colours::black.withAlpha (0.09f));
            g.fillEllipse (c.x - ri, c.y - ri + drop, 2.0f * ri, 2.0f * ri);
        }
    }

    void drawEffectKnob (juce::Graphics& g, float s)
    {
        const juce::Point<float> c (s * 0.5f, s * 0.5f);
        // At s = 100 this gives r = 42, so the widest shadow ring reaches 42 + 2.5 × 0.35 × 5 ≈
        // 46.4, plus the 2.5 drop below. That stays inside the 50-pixel half side, so the shadow
        // is never clipped.
        const float r = s * 0.42f;
        discShadow (g, c, r, s * 0.025f);

        // Dark skirt with knurled edge.
        g.setGradientFill (juce::ColourGradient (Colour (0xff45474b), c.x - r * 0.6f, c.y - r * 0.8f,
                                                 Colour (0xff0a0a0b), c.x + r * 0.7f, c.y + r, false));
        g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
        // There are 48 ridges, 7.5° apart. Each direction is measured clockwise from 12 o'clock,
        // which is why it is (sin, −cos) with y pointing down.
        for (int i = 0; i < 48; ++i)
        {
            const float a = juce::MathConstants<float>::twoPi * (float) i / 48.0f;
            const auto dir = juce::Point<float> (std::sin (a), -std::cos (a));
            // Ridges catch the light on the upper left, fall dark on the lower right.
            const float light = 0.5f + 0.5f * (-dir.x * 0.6f - dir.y * 0.8f);
            g.setColour (Colour (0xffffffff).withAlpha (0.04f + 0.10f * light));
            // Each ridge is a short radial stroke from 0.80 r to 0.97 r, at least 0.6 px wide so
            // it still shows on small knobs.
            g.drawLine ({ c + dir * (r * 0.80f), c + dir * (r * 0.97f) }, juce::jmax (0.6f, s * 0.008f));
        }
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, juce::jmax (0.6f, s * 0.01f));

        // Spun-aluminium cap.
        const float rc = r * 0.72f;
        g.setGradientFill (juce::ColourGradient (Colour (0xfff6f6f4), c.x - rc * 0.7f, c.y - rc * 0.9f,
                                                 Colour (0xff85888d), c.x + rc * 0.7f, c.y + rc * 0.9f, false));
        g.fillEllipse (c.x - rc, c.y - rc, 2.0f * rc, 2.0f * rc);
        // The fixed seed gives the same light and dark ring sequence on every render, so a knob
        // redrawn at a new size keeps its brushed look.
        juce::Random random (17);
        const float step = juce::jmax (0.8f, s * 0.012f);
        // Concentric rings are spaced step apart, at least 0.8 px, and stop short of the cap's
        // rim. At s = 100: step = 1.2 and rc ≈ 30.2, so rings run from 1.2 to just under 29.
        for (float ri = step; ri < rc - step; ri += step)
        {
            g.setColour ((random.nextBool() ? juce::Colours::white : juce::Colours::black).withAlpha (0.02f + 0.05f * random.nextFloat()));
            g.drawEllipse (c.x - ri, c.y - ri, 2.0f * ri, 2.0f * ri, step * 0.6f);
        }
        // The last argument makes this gradient radial. It is centred up and left of the middle
        // and fades to clear at 0.9 rc, which gives one soft highlight on the cap.
        juce::ColourGradient sheen (Colour (0x88ffffff), c.x - rc * 0.35f, c.y - rc * 0.45f,
                                    Colour (0x00ffffff), c.x - rc * 0.35f + rc * 0.9f, c.y - rc * 0.45f, true);
        g.setGradientFill (sheen);
        g.fillEllipse (c.x - rc, c.y - rc, 2.0f * rc, 2.0f * rc);
        g.setColour (Colour (0xff4b4e53));
        g.drawEllipse (c.x - rc, c.y - rc, 2.0f * rc, 2.0f * rc, juce::jmax (0.6f, s * 0.012f));
    }

    void drawTuningKnob (juce::Graphics& g, float s)
    {
        const juce::Point<float> c (s * 0.5f, s * 0.5f);
        const float r = s * 0.42f;
        discShadow (g, c, r, s * 0.025f);

        g.setGradientFill (juce::ColourGradient (Colour (0xff34383f), c.x - r * 0.6f, c.y - r * 0.8f,
                                                 Colour (0xff07080a), c.x + r * 0.7f, c.y + r, false));
        g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);

        const Colour cyan (0xff2fd6e8);
        // These are four rings from the rim inwards, paired by index with their opacity. The
        // outermost ring, at 0.92 r, is also drawn thicker (0.018 s against 0.010 s).
        const float rings[] = { 0.92f, 0.76f, 0.60f, 0.44f };
        const float alphas[] = { 0.95f, 0.65f, 0.45f, 0.30f };
        for (int i = 0; i < 4; ++i)
        {
            const float ri = r * rings[i];
            g.setColour (cyan.withAlpha (alphas[i]));
            g.drawEllipse (c.x - ri, c.y - ri, 2.0f * ri, 2.0f * ri, juce::jmax (0.8f, s * (i == 0 ? 0.018f : 0.010f)));
        }

        // The hub has radius 0.28 r, inside the smallest cyan ring at 0.44 r.
        const float rc = r * 0.28f;
        g.setGradientFill (juce::ColourGradient (Colour (0xff50555d), c.x - rc, c.y - rc,
                                                 Colour (0xff101114), c.x + rc, c.y + rc, false));
        g.fillEllipse (c.x - rc, c.y - rc, 2.0f * rc, 2.0f * rc);

        // Gloss over the upper half.
        g.setGradientFill (juce::ColourGradient (Colour (0x30ffffff), c.x, c.y - r,
                                                 Colour (0x00ffffff), c.x, c.y, false));
        // The gloss ellipse spans from 0.95 r above the centre to 0.25 r below it. The gradient is
        // already clear at the centre line, so only the upper part lightens.
        g.fillEllipse (c.x - r * 0.9f, c.y - r * 0.95f, 1.8f * r, 1.2f * r);
        g.setColour (juce::Colours::black);
        g.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, juce::jmax (0.6f, s * 0.01f));
    }

    /** A cap whose long side (w) lies across the travel, white line along it:
        a charcoal block with a lit top face, ribs either side of the line. */
    void drawCap (juce::Graphics& g, float w, float h)
    {
        // The body is inset by at least half a pixel so the outline stroked last stays inside the
        // image. For a 172×64 cap the inset is 1.92 and the corner radius is 11.52.
        const auto body = juce::Rectangle<float> (0.0f, 0.0f, w, h).reduced (juce::jmax (0.5f, h * 0.03f));
        const float corner = h * 0.18f;
        // The shade runs vertically from a light top to a dark bottom. The stops at 0.48 and 0.52
        // make a sharp step, so the block reads as a lit top face over a darker lower face.
        juce::ColourGradient face (Colour (0xff7a7d83), 0.0f, body.getY(), Colour (0xff121315), 0.0f, body.getBottom(), false);
        face.addColour (0.48, Colour (0xff3c3e43));
        face.addColour (0.52, Colour (0xff2a2c30));
        g.setGradientFill (face);
        g.fillRoundedRectangle (body, corner);

        const float lw = juce::jmax (0.6f, h * 0.04f);
        for (int half = 0; half < 2; ++half)
            for (int i = 1; i <= 2; ++i)
            {
                // Ribs sit at 1/3 and 2/3 of 40% of the body's height, measured from the top for
                // half 0 and from the bottom for half 1. They stay clear of the centre line. At h
                // = 64 the body height is 60.16, so the ribs fall about 8.0 and 16.0 px from each
                // edge.
                const float t = (float) i / 3.0f * 0.40f;
                const float y = half == 0 ? body.getY() + body.getHeight() * t : body.getBottom() - body.getHeight() * t;
                g.setColour (juce::Colours::black.withAlpha (0.45f));
                g.fillRect (body.getX() + w * 0.05f, y, body.getWidth() - w * 0.10f, lw);
                g.setColour (juce::Colours::white.withAlpha (0.16f));
                // A light stripe just above each dark stripe makes each rib read as a groove lit
                // from above.
                g.fillRect (body.getX() + w * 0.05f, y - lw, body.getWidth() - w * 0.10f, lw);
            }

        // The white line is 0.14 of the height (8.96 px at h = 64), never under 1.5 px.
        const float line = juce::jmax (1.5f, h * 0.14f);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        // A dark band 0.8 px larger on every side is laid down first, so the white line has a thin
        // shadow edge against the lit face.
        g.fillRect (body.getX() + w * 0.02f, body.getCentreY() - line * 0.5f - 0.8f, body.getWidth() - w * 0.04f, line + 1.6f);
        g.setColour (Colour (0xffffffff));
        g.fillRect (body.getX() + w * 0.02f, body.getCentreY() - line * 0.5f, body.getWidth() - w * 0.04f, line);

        g.setColour (juce::Colours::white.withAlpha (0.45f));
        // A light stroke along the top edge, kept between the rounded corners, catches the light
        // on the cap's upper rim.
        g.drawLine (body.getX() + corner, body.getY() + 0.8f, body.getRight() - corner, body.getY() + 0.8f, juce::jmax (0.6f, h * 0.03f));
        g.setColour (juce::Colours::black);
        g.drawRoundedRectangle (body, corner, juce::jmax (0.6f, h * 0.025f));
    }
} // namespace

juce::Image knobBody (int side, bool tuning)
{
    // Sizes below one are raised to one so an image is always made.
    side = juce::jmax (1, side);
    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    if (tuning)
        drawTuningKnob (g, (float) side);
    else
        drawEffectKnob (g, (float) side);
    return image;
}

void drawKnobPointer (juce::Graphics& g, juce::Rectangle<float> area, float angle, bool tuning)
{
    const auto c = area.getCentre();
    // The radius uses the same 0.42 factor as knobBody, so for the body's square area the pointer
    // lands on its cap and skirt. The area's width alone sets the size.
    const float r = area.getWidth() * 0.42f;
    // Every pointer path is built pointing straight up and then rotated about the centre. Angle 0
    // is 12 o'clock, and positive angles turn clockwise on screen.
    const auto turn = juce::AffineTransform::rotation (angle, c.x, c.y);

    if (tuning)
    {
        const Colour pink (0xffff4fa3);
        juce::Path line;
        // The pink bar runs from 0.86 r to 0.36 r above the centre. The dot is centred 0.92 r out,
        // on the outermost cyan ring of the tuning dial.
        line.addRoundedRectangle (c.x - r * 0.035f, c.y - r * 0.86f, r * 0.07f, r * 0.50f, r * 0.035f);
        g.setColour (pink);
        g.fillPath (line, turn);
        juce::Path dot;
        dot.addEllipse (c.x - r * 0.085f, c.y - r * 0.92f - r * 0.085f, r * 0.17f, r * 0.17f);
        g.setColour (pink.brighter (0.3f));
        g.fillPath (dot, turn);
        return;
    }

    juce::Path line;
    // The dark line spans 0.68 r to 0.22 r above the centre, inside the cap's 0.72 r. The white
    // mark at 0.78 r to 0.96 r sits on the skirt, between the cap and the rim.
    line.addRoundedRectangle (c.x - r * 0.05f, c.y - r * 0.68f, r * 0.10f, r * 0.46f, r * 0.05f);
    g.setColour (Colour (0xff101113));
    g.fillPath (line, turn);

    juce::Path mark;
    mark.addRoundedRectangle (c.x - r * 0.04f, c.y - r * 0.96f, r * 0.08f, r * 0.18f, r * 0.04f);
    g.setColour (Colour (0xfff2f2ee));
    g.fillPath (mark, turn);
}

juce::Image faderCap (int width, int height, bool vertical)
{
    width = juce::jmax (1, width);
    height = juce::jmax (1, height);
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    if (vertical)
    {
        // For a vertical fader the cap is drawn as is: its long side (the width) lies across the
        // travel.
        drawCap (g, (float) width, (float) height);
    }
    else
    {
        // The same cap turned upright: its long side runs down the picture.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (0.0f, (float) height));
        drawCap (g, (float) height, (float) width);
    }
    return image;
}

juce::Path emblem()
{
    juce::Path p;
    // With even-odd filling, the inner ellipse cuts a hole and leaves a ring 0.07 wide. Bars lying
    // inside the hole are crossed three times and are filled again.
    p.setUsingNonZeroWinding (false);
    p.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);
    p.addEllipse (0.07f, 0.07f, 0.86f, 0.86f);

    // Five bars of rising height, like drawbars pulled out for a bright registration.
    const float heights[] = { 0.26f, 0.38f, 0.50f, 0.38f, 0.26f };
    for (int i = 0; i < 5; ++i)
    {
        const float w = 0.085f, gap = 0.045f;
        // The row is 5 × 0.085 + 4 × 0.045 = 0.605 wide, so the first bar starts at 0.1975 and the
        // last ends at 0.8025, centred on 0.5. Each bar is also centred vertically on 0.5, and the
        // middle one is tallest.
        const float x = 0.5f - 2.5f * w - 2.0f * gap + (float) i * (w + gap);
        p.addRoundedRectangle (x, 0.5f - heights[i] * 0.5f, w, heights[i], w * 0.5f);
    }
    return p;
}

std::unique_ptr<juce::Drawable> saveIcon()
{
    auto icon = std::make_unique<juce::DrawableComposite>();
    // Each path becomes a child of the composite, in order. Later children paint over earlier
    // ones, so the slot, filled in the body colour, shows as a window in the dark shutter.
    const auto add = [&icon] (const juce::Path& path, Colour fill)
    {
        auto shape = std::make_unique<juce::DrawablePath>();
        shape->setPath (path);
        shape->setFill (fill);
        icon->addAndMakeVisible (shape.release());
    };

    // This is a square from 8 to 92 with rounded corners, except the top right, which is cut off
    // diagonally over 14 units.
    juce::Path body;
    body.startNewSubPath (14.0f, 8.0f);
    body.lineTo (78.0f, 8.0f);
    body.lineTo (92.0f, 22.0f);
    body.lineTo (92.0f, 86.0f);
    body.quadraticTo (92.0f, 92.0f, 86.0f, 92.0f);
    body.lineTo (14.0f, 92.0f);
    body.quadraticTo (8.0f, 92.0f, 8.0f, 86.0f);
    body.lineTo (8.0f, 14.0f);
    body.quadraticTo (8.0f, 8.0f, 14.0f, 8.0f);
    body.closeSubPath();
    add (body, Colour (0xffb9bec6));

    juce::Path shutter;
    shutter.addRoundedRectangle (26.0f, 8.0f, 44.0f, 28.0f, 2.0f);
    add (shutter, Colour (0xff3a3f47));
    juce::Path slot;
    slot.addRectangle (54.0f, 13.0f, 9.0f, 18.0f);
    add (slot, Colour (0xffb9bec6));

    juce::Path label;
    label.addRoundedRectangle (20.0f, 50.0f, 60.0f, 42.0f, 3.0f);
    add (label, Colour (0xfff3f1ea));
    juce::Path lines;
    for (int i = 0; i < 3; ++i)
        lines.addRectangle (28.0f, 60.0f + 10.0f * (float) i, 44.0f, 2.5f);
    add (lines, Colour (0xffd23c3c));

    // The icon is given the full 0–100 box, keeping the 8-unit margin around the disk.
    icon->setBoundingBox (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 100.0f)));
    return icon;
}

std::unique_ptr<juce::Drawable> historyIcon (bool redo)
{
    // A hook: the shaft leaves the arrowhead, turns down and comes back under it.
    juce::Path shaft;
    shaft.startNewSubPath (30.0f, 38.0f);
    shaft.lineTo (58.0f, 38.0f);
    shaft.cubicTo (76.0f, 38.0f, 88.0f, 50.0f, 88.0f, 63.0f);
    shaft.cubicTo (88.0f, 76.0f, 76.0f, 86.0f, 60.0f, 86.0f);
    shaft.lineTo (40.0f, 86.0f);

    juce::Path stroke;
    // The open shaft is turned into an 11-unit-wide outline with rounded ends and joins, so it can
    // be filled like the head.
    juce::PathStrokeType (11.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroke, shaft);
    juce::Path head;
    // The head points left with its tip at x = 8. Its base at x = 36 overlaps the start of the
    // shaft at x = 30.
    head.addTriangle (8.0f, 38.0f, 36.0f, 16.0f, 36.0f, 60.0f);

    // Two shapes, so that where they overlap neither cuts into the other.
    const auto mirror = redo ? juce::AffineTransform::scale (-1.0f, 1.0f).translated (100.0f, 0.0f) : juce::AffineTransform();
    auto icon = std::make_unique<juce::DrawableComposite>();
    for (auto* part : { &stroke, &head })
    {
        auto shape = std::make_unique<juce::DrawablePath>();
        // This changes stroke and head in place before each is copied into its own shape.
        part->applyTransform (mirror);
        shape->setPath (*part);
        shape->setFill (Colour (0xffb9bec6));
        icon->addAndMakeVisible (shape.release());
    }
    icon->setBoundingBox (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 100.0f)));
    return icon;
}

juce::Image windowIcon (int side)
{
    // The side is at least 16 px.
    side = juce::jmax (16, side);
    const float s = (float) side;
    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    const auto tile = juce::Rectangle<float> (0.0f, 0.0f, s, s).reduced (s * 0.04f);
    g.setGradientFill (juce::ColourGradient (Colour (0xff2b2e34), 0.0f, 0.0f, Colour (0xff0b0c0e), 0.0f, s, false));
    g.fillRoundedRectangle (tile, s * 0.18f);
    g.setColour (Colour (0xfff0a53c));
    // The unit-square emblem is scaled to 0.64 of the side and offset by 0.18, which centres it.
    // At side 256 it covers 46.08 to 209.92 in both directions.
    g.fillPath (emblem(), juce::AffineTransform::scale (s * 0.64f).translated (s * 0.18f, s * 0.18f));
    return image;
}
} // namespace veltrane::ControlArt
