/*
 * Holds the control table: each control's parameter id, kind, button text, colour, grid rectangle
 * and caption. Small helpers build it at compile time, and a check stops the build if a row is
 * left empty. Panel groups and effect panels are not listed by hand; they are derived from the
 * parameter table by group, effect and bus, in the control table's order. The frame functions
 * compute the rectangles the panel art draws from their members' bounds, and some build on each
 * other (the tuning frame on the first effect panel and the keyboard bed). The last functions turn
 * grid units into pixels and fit the panel's aspect ratio into an area.
 */
#include "ui/PanelLayout.h"

#include <cmath>
#include <cstring>

namespace veltrane
{
namespace
{
    using CK = ControlKind;

    // Fader, switch-row and send-row geometry shared by the helpers, so each row lines up.
    constexpr float kFaderW = 91.986f, kFaderH = 391.986f, kFaderY = 366.507f;
    constexpr float kSwitchY = 881.775f, kSwitchH = 43.679f;
    constexpr float kSendY = 995.928f, kSendH = 48.012f;

    constexpr ControlSpec fader (const char* id, float x, const char* caption)
    {
        // Faders carry no button text and colour 0; only toggles use those fields.
        return { id, CK::fader, "", 0, { x, kFaderY, kFaderW, kFaderH }, caption };
    }

    constexpr ControlSpec slider (const char* id, float y, const char* caption)
    {
        return { id, CK::horizontal, "", 0, { 1952.261f, y, 422.478f, 71.478f }, caption };
    }

    constexpr ControlSpec knob (const char* id, float x, float y, const char* caption)
    {
        return { id, CK::knob, "", 0, { x, y, 80.0f, 80.0f }, caption };
    }

    constexpr ControlSpec toggle (const char* id, const char* text, juce::uint32 colour, GridRect r)
    {
        return { id, CK::toggle, text, colour, r, "" };
    }

    constexpr ControlSpec onSwitch (const char* id, juce::uint32 colour, float x, float w = 72.177f)
    {
        return toggle (id, "", colour, { x, kSwitchY, w, kSwitchH });
    }

    constexpr ControlSpec send (const char* id, const char* text, juce::uint32 colour, float x)
    {
        // The first letter of the text picks the width: PIANOS and STRINGS get the wide button,
        // BASS and BRASS the narrow one. Any new label starting with P or S would also be wide.
        const bool wide = text[0] == 'P' || text[0] == 'S'; // PIANOS, STRINGS
        return toggle (id, text, colour, { x, kSendY, wide ? 150.253f : 103.646f, kSendH });
    }

    constexpr juce::uint32 kBeige = 0xfff5f5dc, kAzure = 0xfff0ffff, kOrange = 0xffffa500,
                           kGreen = 0xff008000, kYellow = 0xffffff00, kWhite = 0xffffffff;

    // This order sets the order of members in every group and effect panel, because controlsOf
    // walks this table. A synced twin repeats its free form's bounds and has an empty caption.
    constexpr std::array<ControlSpec, kNumControls> table { {
        fader ("masterVolume", 55.507f, "MASTER"),
        fader ("bassVolume", 180.507f, "BASS"),
        fader ("pianoVolume", 299.508f, "PIANO"),
        onSwitch ("swBassOn", kBeige, 217.898f),
        fader ("bFilterAttack", 562.507f, "ATTACK"),
        fader ("bFilterDecay", 722.507f, "DECAY"),
        fader ("bFilterEmphasis", 819.507f, "EMPH."),
        fader ("bFilterContour", 962.507f, "CONTOUR"),
        toggle ("bswRetrigger", "RETRIG", kAzure, { 621.898f, kSwitchY, 132.177f, kSwitchH }),
        fader ("lhBrass", 1189.507f, "BRASS"),
        fader ("lhPiano", 1334.507f, "PIANO"),
        fader ("lhClavichord", 1432.507f, "CLAVICH."),
        fader ("lhCello", 1638.507f, "CELLO"),
        fader ("lhViolin", 1734.507f, "VIOLIN"),
        onSwitch ("lhswBrass", kOrange, 1151.898f),
        onSwitch ("lhswPiano", kGreen, 1300.898f),
        onSwitch ("lhswClavichord", kGreen, 1469.898f),
        onSwitch ("lhswCello", kYellow, 1607.898f),
        onSwitch ("lhswViolin", kYellow, 1769.898f),
        slider ("stringsTimbre", 278.261f, "STRINGS TIMBRE"),
        slider ("pianoTimbre", 377.261f, "PIANO TIMBRE"),
        slider ("clavichTimbre", 472.261f, "CLAVICH. TIMBRE"),
        slider ("stringsAttack", 563.261f, "STRINGS ATTACK"),
        slider ("brassAttack", 659.261f, "BRASS ATTACK"),
        slider ("velocityDepth", 754.261f, "VELOCITY DEPTH"),
        fader ("rhBrass", 2483.507f, "BRASS"),
        fader ("rhPiano", 2632.507f, "PIANO"),
        fader ("rhClavichord", 2730.507f, "CLAVICH."),
        fader ("rhCello", 2938.507f, "CELLO"),
        fader ("rhViolin", 3033.507f, "VIOLIN"),
        onSwitch ("rhswBrass", kOrange, 2452.898f),
        onSwitch ("rhswPiano", kGreen, 2600.898f),
        onSwitch ("rhswClavichord", kGreen, 2767.898f),
        onSwitch ("rhswCello", kYellow, 2906.898f),
        onSwitch ("rhswViolin", kYellow, 3068.898f),
        fader ("vibraSpeed", 3275.507f, "SPEED"),
        fader ("vibraSpeedSynced", 3275.507f, ""), // shares the place (and caption) of SPEED
        fader ("vibraDepth", 3382.507f, "DEPTH"),
        onSwitch ("vibraSwitch", kWhite, 3242.898f),
        toggle ("vibraSync", "SYNC", kWhite, { 3397.898f, kSwitchY, 114.177f, kSwitchH }),
        fader ("Sustain", 3662.507f, "LENGTH"),
        send ("EffswBassPhasing", "BASS", kWhite, 93.593f),
        send ("EffswBassFlanger", "BASS", kWhite, 826.593f),
        send ("EffswBassChorus", "BASS", kWhite, 1558.593f),
        send ("EffswBassReso", "BASS", kWhite, 2296.593f),
        send ("EffswBassDelay", "BASS", kWhite, 3022.593f),
        send ("EffswBrassPhasing", "BRASS", kOrange, 231.069f),
        send ("EffswBrassFlanger", "BRASS", kOrange, 964.069f),
        send ("EffswBrassChorus", "BRASS", kOrange, 1696.069f),
        send ("EffswBrassReso", "BRASS", kOrange, 2434.069f),
        send ("EffswBrassDelay", "BRASS", kOrange, 3160.069f),
        send ("EffswPianosPhasing", "PIANOS", kGreen, 368.546f),
        send ("EffswPianosFlanger", "PIANOS", kGreen, 1101.546f),
        send ("EffswPianosChorus", "PIANOS", kGreen, 1833.546f),
        send ("EffswPianosReso", "PIANOS", kGreen, 2571.546f),
        send ("EffswPianosDelay", "PIANOS", kGreen, 3297.546f),
        send ("EffswStringsPhasing", "STRINGS", kYellow, 552.63f),
        send ("EffswStringsFlanger", "STRINGS", kYellow, 1285.63f),
        send ("EffswStringsChorus", "STRINGS", kYellow, 2017.63f),
        send ("EffswStringsReso", "STRINGS", kYellow, 2755.63f),
        send ("EffswStringsDelay", "STRINGS", kYellow, 3481.63f),
        toggle ("PhaseStereo", "STEREO", kYellow, { 102.565f, 1270.108f, 150.514f, 48.012f }),
        knob ("PhaseColor", 358.5f, 1523.0f, "COLOR"),
        knob ("PhaseLfoAsymetry", 137.0f, 1379.0f, "SHAPE"),
        knob ("PhaseNbStageActive", 358.5f, 1379.0f, "STAGES"),
        knob ("PhaseLfoFrequency", 568.0f, 1379.0f, "RATE"),
        knob ("PhaseWetAmount", 137.0f, 1523.0f, "WET"),
        knob ("PhaseSpread", 568.0f, 1523.0f, "SPREAD"),
        toggle ("FlaSinus", "SINUS", kYellow, { 835.564f, 1483.109f, 152.514f, 48.012f }),
        toggle ("FlaTriangle", "TRIANGLE", kYellow, { 835.564f, 1531.609f, 152.514f, 48.012f }),
        toggle ("FlaStereoMode", "STEREO", kYellow, { 835.564f, 1580.109f, 152.514f, 48.012f }),
        knob ("FlaLfoFreq", 1111.5f, 1379.0f, "RATE"),
        knob ("FlaLfoAsym", 866.249f, 1379.0f, "SHAPE"),
        knob ("FlaColor", 1111.5f, 1523.0f, "COLOR"),
        knob ("FlaFeedBack", 1306.5f, 1523.0f, "FEEDBACK"),
        knob ("FlaWetAmount", 1306.5f, 1379.0f, "WET"),
        toggle ("ChoSinus", "SINUS", kYellow, { 1552.564f, 1388.994f, 152.514f, 48.012f }),
        toggle ("ChoTriangle", "TRIANGLE", kYellow, { 1552.564f, 1471.494f, 152.514f, 48.012f }),
        toggle ("ChoStereoMode", "STEREO", kYellow, { 1552.564f, 1553.994f, 152.514f, 48.012f }),
        knob ("ChoLfoFreq", 1869.5f, 1538.0f, "RATE"),
        knob ("ChoDepth", 2058.5f, 1538.0f, "DEPTH"),
        knob ("ChoWetAmount", 2058.5f, 1373.0f, "WET"),
        knob ("ChoAsym", 1869.5f, 1373.0f, "SHAPE"),
        knob ("ResLowGain", 2310.0f, 1499.0f, "LOW"),
        knob ("ResMidGain", 2476.0f, 1499.0f, "MID"),
        knob ("ResHighGain", 2642.0f, 1499.0f, "HIGH"),
        knob ("ResDryWet", 2808.0f, 1499.0f, "DRY/WET"),
        knob ("ResPattern", 2560.0f, 1328.0f, "PATTERN"),
        toggle ("DelayStereo", "STEREO", kYellow, { 3040.0f, 1367.994f, 152.514f, 48.012f }),
        knob ("DelayTime", 3324.998f, 1352.0f, "TIME"),
        knob ("DelayFeedBack", 3324.998f, 1505.0f, "FEEDBACK"),
        knob ("DelayMixAmount", 3525.999f, 1352.0f, "MIX"),
        toggle ("DelaySync", "SYNC", kYellow, { 3040.0f, 1520.994f, 152.514f, 48.012f }),
        knob ("DelayTimeSynced", 3324.998f, 1352.0f, ""), // shares the place (and caption) of TIME
        knob ("DelayFlutter", 3525.999f, 1505.0f, "FLUTTER"),
        { "Accordage", CK::tuningKnob, "", 0, { 161.959f, 1840.451f, 174.45f, 152.566f }, "" },
    } };

    // A row left out would be left empty, its parameter without a control.
    constexpr bool everyControlFilled()
    {
        for (const auto& row : table)
            if (row.id == nullptr)
                return false;
        return true;
    }
    // Evaluated at compile time: a table with fewer initialisers than kNumControls fills the rest
    // with null ids and stops the build here.
    static_assert (everyControlFilled(), "every parameter needs its row in the control table");

    // Frames keep this much of the panel around what they hold.
    constexpr float kFramePad = 34.0f;
    // The black margin around everything.
    constexpr float kMargin = 24.0f;

    juce::Rectangle<float> unionOf (const std::vector<const char*>& ids)
    {
        // The area starts empty. The first known control sets it and later ones widen it; unknown
        // ids are skipped, and if none is known the result is an empty rectangle.
        juce::Rectangle<float> area;
        for (auto* id : ids)
            if (auto* row = findControl (id))
                area = area.isEmpty() ? toFloat (row->bounds) : area.getUnion (toFloat (row->bounds));
        return area;
    }

    using G = ParameterGroup;

    /** The controls of a parameter group in the control table's order. The
        synced form of a rate shares the place of its free form, which stands
        for both. */
    std::vector<const char*> controlsOf (ParameterGroup group, bool withSwitches = true)
    {
        std::vector<const char*> ids;
        for (const auto& control : table)
        {
            const auto* row = findParameter (control.id);
            // Synced forms are left out, and so are toggles unless withSwitches is set. Every
            // control id must have a parameter row, because findParameter's result is
            // dereferenced.
            if (row->group == group && ! (row->sync && row->sync->synced) && (withSwitches || control.kind != CK::toggle))
                ids.push_back (control.id);
        }
        return ids;
    }

    std::vector<const char*> slidersOf (ParameterGroup group) { return controlsOf (group, false); }

    /** The send switches into an effect, one per bus. */
    std::array<const char*, kNumBuses> sendsTo (EffectKind effect)
    {
        // Unfilled slots stay null, and a switch without a bus is left out. If two switches share
        // an effect and bus, the later one in parameter-table order wins.
        std::array<const char*, kNumBuses> ids {};
        for (const auto& row : parameterTable())
            if (row.effectSwitch && row.effectSwitch->effect == effect && row.effectSwitch->bus)
                ids[(size_t) *row.effectSwitch->bus] = row.id;
        return ids;
    }
} // namespace

const std::array<ControlSpec, kNumControls>& controlTable() noexcept { return table; }

const ControlSpec* findControl (const char* id) noexcept
{
    // Linear search with strcmp: the first match wins, and an unknown id gives nullptr.
    for (const auto& row : table)
        if (std::strcmp (row.id, id) == 0)
            return &row;
    return nullptr;
}

// Built once, on the first call; the order of this vector is the order in which the art draws the
// groups.
const std::vector<PanelGroup>& panelGroups()
{
    // Red for the overall levels, green for what shapes or balances the
    // sections, blue for the voicing, violet for what moves in time.
    static const std::vector<PanelGroup> groups {
        { "MAIN VOLUME", 0xffd23c3c, slidersOf (G::volume) },
        { "BRASS FILTER", 0xff3cb45a, slidersOf (G::brassFilter) },
        { "LEFT HAND VOLUME", 0xff3cb45a, slidersOf (G::leftHand) },
        { "GENERAL SETTINGS", 0xff3c82dc, slidersOf (G::misc) },
        { "RIGHT HAND VOLUME", 0xff3cb45a, slidersOf (G::rightHand) },
        { "VIBRATO", 0xff9b5cdc, slidersOf (G::vibrato) },
        { "SUSTAIN", 0xff9b5cdc, slidersOf (G::sustain) },
    };
    return groups;
}

const std::vector<EffectPanel>& effectPanels()
{
    // Built once. The first and last entries are the outermost panels that effectPanelFrame
    // stretches to the margins, and each entry's position is the index the art uses for seeds and
    // screws.
    static const std::vector<EffectPanel> panels {
        { "PHASER", "", sendsTo (EffectKind::phasing), controlsOf (G::phasing) },
        { "FLANGER", "", sendsTo (EffectKind::flanger), controlsOf (G::flanger) },
        { "CHORUS", "", sendsTo (EffectKind::chorus), controlsOf (G::chorus) },
        { "FORMANT RESONATOR", "", sendsTo (EffectKind::reso), controlsOf (G::reso) },
        { "PING-PONG TAPE DELAY", "", sendsTo (EffectKind::delay), controlsOf (G::delay) },
    };
    return panels;
}

juce::Rectangle<float> toFloat (GridRect r) noexcept
{
    return { r.x, r.y, r.w, r.h };
}

juce::Rectangle<float> groupFrame (const PanelGroup& group)
{
    // Every group spans the same height: room for the title above the tallest
    // member (the first timbre slider) and for the last slider row below.
    // A narrow group still gets room for its caption; it stays on the panel.
    const auto members = unionOf (group.members);
    // The frame is at least 250 wide: members 100 wide give 168 with padding, which is raised to
    // 250. It is centred on the members; if its right edge would pass the margin, it is pulled
    // back to it at the same width, so the frame shifts left.
    const float width = juce::jmax (members.getWidth() + 2.0f * kFramePad, 250.0f);
    const float right = juce::jmin (members.getCentreX() + width * 0.5f, kGridWidth - kMargin);
    // All groups share a top of 178 and a height of 662, whatever their members.
    return { right - width, 178.0f, width, 662.0f };
}

juce::Rectangle<float> effectPanelFrame (const EffectPanel& panel)
{
    std::vector<const char*> ids (panel.sends.begin(), panel.sends.end());
    ids.insert (ids.end(), panel.members.begin(), panel.members.end());
    // The frame is widened 30 units on each side of the sends and members, with a fixed top of
    // 1088 and height of 556.
    auto frame = unionOf (ids).expanded (30.0f, 0.0f).withY (1088.0f).withHeight (556.0f);
    // The outermost panels reach the panel's margins, like the switch bar above them.
    const auto& all = effectPanels();
    // The ends are found by address, so the panel must be an element of the vector that
    // effectPanels() returns; a copy matches neither end.
    if (&panel == &all.front())
        frame = frame.withLeft (kMargin);
    if (&panel == &all.back())
        frame = frame.withRight (kGridWidth - kMargin);
    return frame;
}

juce::Rectangle<float> switchBarFrame()
{
    // Full grid width less the margin on both sides, from y 856 for 214 units, which covers the
    // switch row at about 882 and the send row at about 996.
    return { kMargin, 856.0f, kGridWidth - 2.0f * kMargin, 214.0f };
}

juce::Rectangle<float> tuningFrame()
{
    // Centred on the dial, its left edge on the phaser panel's.
    const auto dial = toFloat (findControl ("Accordage")->bounds);
    const float left = effectPanelFrame (effectPanels().front()).getX();
    // The width is twice the distance from the left edge to the dial's centre. With the first
    // panel's left at the 24-unit margin and the dial's centre at 161.959 + 174.45 / 2 = 249.184,
    // that gives 2 × 225.184 = 450.368.
    const float halfWidth = dial.getCentreX() - left;
    const auto bed = keyboardBedFrame();
    // Top and height follow the keyboard bed, so the two boxes share one band.
    return { left, bed.getY(), 2.0f * halfWidth, bed.getHeight() };
}

juce::Rectangle<float> keyboardBedFrame()
{
    // Wooden cheeks either side of the keys; the right one runs to the margin.
    const auto keys = toFloat (kKeyboardBounds);
    // 16 units of cheek lie left of the keys and the right side runs to the margin; the top of
    // 1656 and bottom of 2132 are fixed.
    return keys.withLeft (keys.getX() - 16.0f).withRight (kGridWidth - kMargin).withTop (1656.0f).withBottom (2132.0f);
}

juce::Rectangle<int> gridToPixels (GridRect r, float sx, float sy) noexcept
{
    // std::nearbyint rounds halves to even in the default rounding mode.
    const auto px = [] (float v) { return (int) std::nearbyint (v); };
    // x, y, width and height are each scaled and rounded on their own, so x + width may miss the
    // rounded right edge by a pixel. With sx 0.5, x 1.0 gives 0 (0.5 rounds to even) and width 3.0
    // gives 2 (1.5 rounds to 2).
    return { px (sx * r.x), px (sy * r.y), px (sx * r.w), px (sy * r.h) };
}

juce::Rectangle<int> fitPanel (int areaWidth, int areaHeight) noexcept
{
    // An area wider than the panel's ratio keeps its height, and its width becomes height × ratio.
    // Otherwise it keeps its width, and its height becomes width / ratio. Both truncate toward
    // zero, and the result is a size placed at the origin.
    if ((float) areaWidth / (float) areaHeight > kPanelAspectRatio)
        return { (int) ((float) areaHeight * kPanelAspectRatio), areaHeight };
    return { areaWidth, (int) ((float) areaWidth / kPanelAspectRatio) };
}

int editorHeightForWidth (int width) noexcept
{
    // The header's fixed height plus the panel's height at this width, truncated as in fitPanel.
    return kEditorHeaderHeight + (int) ((float) width / kPanelAspectRatio);
}
} // namespace veltrane
