/*
 * Renders knobs and value chips at scales 1, 1.25 and 2, saves each image, and checks text
 * centring and edge colours. Harness mouse events put the controls into hover, drag, highlighted
 * and editing states before painting; each test releases them at the end. strip lays components
 * out side by side. inkCentreX finds the horizontal middle of the pixels that differ from a
 * background, in logical units.
 */
#include "gui/LookAndFeel.h"
#include "gui/controls/Knob.h"
#include "gui/controls/ValueChip.h"
#include "plugins/qoeq/Processor.h"
#include "tests/gui/Canvas.h"
#include "tests/gui/controls/ControlHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace qo::gui
{
namespace
{
    using plugins::qoeq::Processor;
    namespace Ids = plugins::qoeq::ParameterIds;
    using test::Canvas;

    const Theme theme = makeTheme(juce::Colour(0xff9333b8));
    // At 1.25, a logical position that is odd by 2 lands on a half physical pixel, which exercises
    // alignment.
    const float scales[] = { 1.0f, 1.25f, 2.0f };

    juce::String scaleName(float scale)
    {
        // For saved image names, e.g. 1.25 becomes "x1_25".
        return "x" + juce::String(scale).replaceCharacter('.', '_');
    }

    /** Paints components side by side at whole logical pixels, as a window would. */
    Canvas strip(const std::vector<juce::Component*>& components, int gap, float scale)
    {
        // Width is one gap before each component plus one after the last. Three 64-wide chips with
        // gap 10 give 10 + 3 × 74 = 232 and sit at x 10, 84 and 158. Height is the tallest
        // component plus a gap above and below.
        int width = gap, height = 0;
        for (auto* c : components)
        {
            width += c->getWidth() + gap;
            height = std::max(height, c->getHeight());
        }
        Canvas canvas(width, height + 2 * gap, scale, theme.bg0);
        int x = gap;
        for (auto* c : components)
        {
            // Saving state per component keeps each setOrigin from adding to the previous one.
            const juce::Graphics::ScopedSaveState state(canvas.g());
            canvas.g().setOrigin(x, gap);
            c->paintEntireComponent(canvas.g(), false);
            x += c->getWidth() + gap;
        }
        return canvas;
    }

    /** Horizontal centre of the box around the pixels that stand out from background, in logical
        units. */
    float inkCentreX(const Canvas& canvas, juce::Rectangle<float> area, juce::Colour background)
    {
        // The area is scaled to physical pixels and rounded outward, then each pixel is compared
        // with the background using a threshold of 60.
        const auto physical = (area * canvas.scale()).getSmallestIntegerContainer();
        // Seeded so that, if nothing stands out, the result is the area's own centre: (right + x −
        // 1 + 1) / 2.
        int first = physical.getRight(), last = physical.getX() - 1;
        for (int y = physical.getY(); y < physical.getBottom(); ++y)
            for (int x = physical.getX(); x < physical.getRight(); ++x)
                if (Canvas::difference(canvas.pixel(x, y), background) > 60)
                {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        // Averages the first pixel's left edge and the last pixel's right edge. Ink on physical
        // columns 20 to 29 gives (20 + 29 + 1) / 2 = 25, which is 20 logical at scale 1.25.
        return (float)(first + last + 1) / 2.0f / canvas.scale();
    }

    TEST(ControlsRender, KnobStates)
    {
        // The equaliser's row at a pitch of 106, so that at 1.25 every other knob sits half a pixel
        // off the grid: minimum, centre and maximum at rest, then hovered and dragging.
        Processor p;
        // Knobs are placed 106 apart at x 12 + 106 × i, each 96 wide.
        auto& st = p.stateManager;
        juce::Component row;
        row.setSize(12 + 5 * 106, 164);
        std::vector<std::unique_ptr<Knob>> knobs;
        const auto add = [&](const char* id, const char* caption, bool bipolar, Knob::Size size, float value)
        {
            // The normalised value is set before the knob is made, so each knob starts at that
            // value: minimum, centre and maximum, then 0.3 and 0.62.
            st.parameterFor(id)->setValueNotifyingHost(value);
            knobs.push_back(std::make_unique<Knob>(st, id, caption, theme, bipolar, "", size));
            knobs.back()->setBounds(12 + 106 * ((int)knobs.size() - 1), 12, 96, 140);
            row.addAndMakeVisible(*knobs.back());
        };
        add(Ids::hpf, "hpf", false, Knob::Size::Medium, 0.0f);
        add(Ids::lowGain, "low", true, Knob::Size::Large, 0.5f);
        add(Ids::highGain, "high", true, Knob::Size::Large, 1.0f);
        add(Ids::midGain, "mid", true, Knob::Size::Large, 0.3f);
        add(Ids::midFreq, "mid freq", false, Knob::Size::Medium, 0.62f);

        auto& hovered = *knobs[3];
        // The hover goes through the knob itself, with the slider as the event's component. The
        // drag is pressed on the last knob's slider and held through every render until the
        // mouseUp at the end.
        hovered.mouseEnter(test::mouseEvent(hovered.getSlider(), { 48, 50 }, { 48, 50 }));
        auto& dragged = knobs[4]->getSlider();
        dragged.mouseDown(test::mouseEvent(dragged, { 48, 50 }, { 48, 50 }));

        for (const float scale : scales)
        {
            Canvas canvas(row.getWidth(), row.getHeight(), scale, theme.bg0);
            row.paintEntireComponent(canvas.g(), false);
            canvas.save("knob-states-" + scaleName(scale));

            for (size_t i = 0; i < knobs.size(); ++i)
            {
                const auto& knob = *knobs[i];
                const auto offset = knob.getPosition().toFloat();
                const auto caption = knob.getLabelArea().toFloat() + offset;
                // At every scale, the caption's ink must be centred in its label area within 1
                // logical pixel.
                EXPECT_NEAR(inkCentreX(canvas, caption, theme.bg0), caption.getCentreX(), 1.0f)
                    << i << ": caption centred, scale " << scale;
                const auto chip = knob.getChip()->getBounds().toFloat() + offset;
                // The value is measured inside the chip reduced by 6 and 3, so the pill's outline
                // is left out. Its background is the chip's surface colour.
                EXPECT_NEAR(inkCentreX(canvas, chip.reduced(6.0f, 3.0f), theme.surface), chip.getCentreX(), 1.0f)
                    << i << ": value centred, scale " << scale;
            }
        }
        dragged.mouseUp(test::mouseEvent(dragged, { 48, 50 }, { 48, 50 }));
    }

    TEST(ControlsRender, ChipStates)
    {
        Processor p;
        auto& st = p.stateManager;
        // Declared before the chips, so the chips are destroyed first. They also detach from it at
        // the end.
        auto lf = std::make_unique<LookAndFeel>(theme);

        ValueChip idle(st, Ids::midFreq, theme, {});
        ValueChip highlighted(st, Ids::lowGain, theme, {});
        ValueChip editing(st, Ids::highGain, theme, {});
        for (auto* chip : { &idle, &highlighted, &editing })
        {
            chip->setSize(64, 20);
            chip->setLookAndFeel(lf.get());
        }
        test::setPlain(*st.parameterFor(Ids::midFreq), 1250.0f);
        test::setPlain(*st.parameterFor(Ids::highGain), -6.5f);
        const juce::Point<float> down(32, 10);
        // A press and a 22-pixel drag upward put the low-gain chip into its highlighted state. A
        // press and release without moving open the editor on the high-gain chip.
        highlighted.mouseDown(test::mouseEvent(highlighted, down, down));
        highlighted.mouseDrag(test::mouseEvent(highlighted, down.translated(0, -22), down));
        editing.mouseDown(test::mouseEvent(editing, down, down));
        editing.mouseUp(test::mouseEvent(editing, down, down));
        ASSERT_TRUE(highlighted.isHighlighted());
        ASSERT_TRUE(editing.isEditing());

        for (const float scale : scales)
        {
            const auto canvas = strip({ &idle, &highlighted, &editing }, 10, scale);
            canvas.save("chip-states-" + scaleName(scale));

            // Top edge of each pill: a 1-pixel outline, or the accent 1.4 wide while dragged or
            // edited; the see-through editor leaves the pill's round ends alone.
            EXPECT_TRUE(Canvas::near(canvas.at(10 + 32, 10 + 1.5f), theme.surfaceStroke, 3)) << scale;
            // Chips sit at x 10, 84 and 158. 32 is the middle of a 64-wide chip, and 1.5 is inside
            // its top edge, where the two active chips show the accent.
            EXPECT_TRUE(Canvas::near(canvas.at(84 + 32, 10 + 1.5f), theme.accent, 3)) << scale;
            EXPECT_TRUE(Canvas::near(canvas.at(158 + 32, 10 + 1.5f), theme.accent, 3)) << scale;
            EXPECT_TRUE(Canvas::near(canvas.at(10 + 6, 10 + 10), theme.surface, 3)) << scale;
            EXPECT_TRUE(Canvas::near(canvas.at(158 + 6, 10 + 10), theme.surface, 3)) << scale;
            // Probes near the editing pill's left and right ends. They must differ from surface by
            // more than 20, so the editor has not painted over the round ends.
            for (const float x : { 158 + 2.5f, 158 + 61.5f })
                EXPECT_GT(Canvas::difference(canvas.at(x, 10 + 2.5f), theme.surface), 20) << x << ", " << scale;
            EXPECT_NEAR(inkCentreX(canvas, { 10 + 6, 10 + 3, 52, 14 }, theme.surface), 10 + 32, 1.0f) << scale;
            // Selected text stays dark (the base scheme's white would vanish on the selection).
            const int idleInk = canvas.count({ 10 + 6, 10 + 3, 52, 14 }, theme.textPrimary, 40);
            EXPECT_GT(canvas.count({ 158 + 6, 10 + 3, 52, 14 }, theme.textPrimary, 40), idleInk / 4)
                << "selected text, scale " << scale;
        }

        // Releases the drag, commits the edit, and detaches the LookAndFeel before lf is
        // destroyed.
        highlighted.mouseUp(test::mouseEvent(highlighted, down.translated(0, -22), down));
        editing.commitPendingEdit();
        for (auto* chip : { &idle, &highlighted, &editing })
            chip->setLookAndFeel(nullptr);
    }

} // namespace
} // namespace qo::gui
