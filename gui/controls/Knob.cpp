/*
 * Runs the rotary knob. A hidden rotary slider attached to the parameter takes mouse input, while
 * keys and assistive value changes go through stepTo, which wraps each change in a slider drag
 * notification so the host sees one gesture per step. beginStep and endStep share the burst, the
 * clock and a snapshot of every parameter to decide when a new undo transaction starts; a mouse
 * drag always starts one. Painting draws a body image cached at physical resolution, then the
 * track, value arc and pointer.
 */
#include "gui/controls/Knob.h"

#include "gui/KeyboardFocus.h"
#include "gui/PropertyKeys.h"
#include "gui/controls/KeyStep.h"
#include "gui/qo_Typography.h"

#include <algorithm>
#include <cmath>

namespace qo::gui
{
namespace
{
    constexpr int captionHeight = 15;
    constexpr int chipHeight = 20;
    constexpr int chipMaxWidth = 64;
    constexpr int knobChipGap = 5;
    constexpr float captionFontHeight = 13.0f;
    constexpr float bodyInset = 14.0f; // room around the body for the ring and its glow
    constexpr float ringGap = 5.0f;
    constexpr float glowWidthFactor = 2.4f;
    constexpr float bodyStrokeWidth = 1.5f;
    constexpr float smallestBody = 8.0f;
    constexpr float minPixelScale = 0.25f;
    constexpr float maxPixelScale = 8.0f;
    const juce::Colour highlightRing(0x1affffff);
    const ShadowSpec bodyInnerShadow{ juce::Colour(0x40ffffff), 3, { 0, 1 } };
    constexpr int maxTitleLength = 64;

    // The parameter's default is normalised, so it is clamped to 0..1, converted to plain units
    // and snapped, so that Alt-click, double-click and Delete land on a legal plain value.
    float plainDefault(const juce::RangedAudioParameter& parameter)
    {
        const auto& range = parameter.getNormalisableRange();
        return range.snapToLegalValue(range.convertFrom0to1(juce::jlimit(0.0f, 1.0f, parameter.getDefaultValue())));
    }

    float maxBodyDiameter(Knob::Size size)
    {
        switch (size)
        {
        case Knob::Size::Large:
            return 78.0f;
        case Knob::Size::Medium:
            return 60.0f;
        case Knob::Size::Small:
        default:
            return 46.0f;
        }
    }
} // namespace

// A default juce::Slider is linear with a text box, in JUCE 7 and 8 alike.
Knob::SilentSlider::SilentSlider() : juce::Slider(RotaryHorizontalVerticalDrag, NoTextBox) {}

void Knob::SilentSlider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The flag is true only while JUCE handles the wheel, and the setter restores it afterwards,
    // so drag callbacks raised inside a notch see isTurningWheel.
    const juce::ScopedValueSetter<bool> turning(turningWheel, true);
    juce::Slider::mouseWheelMove(e, wheel);
}

/** The knob's value for assistive technology, in the parameter's plain units. */
class Knob::AccessibleValue : public juce::AccessibilityValueInterface
{
public:
    explicit AccessibleValue(Knob& k) : knob(k) {}

    bool isReadOnly() const override { return false; }
    double getCurrentValue() const override { return knob.slider.getValue(); }
    juce::String getCurrentValueAsString() const override { return knob.param->getCurrentValueAsText(); }

    void setValue(double value) override
    {
        const auto& range = knob.param->getNormalisableRange();
        // Values from assistive technology are clamped and snapped, then sent through stepTo as
        // key steps, so they join bursts and undo like arrow keys.
        knob.stepTo(range.snapToLegalValue(juce::jlimit(range.start, range.end, (float)value)),
                    StepBurst::Source::keys);
    }

    void setValueAsString(const juce::String& text) override { knob.chip->applyText(text); }

    AccessibleValueRange getRange() const override
    {
        const auto& range = knob.param->getNormalisableRange();
        return { { range.start, range.end }, knob.stepInterval() };
    }

private:
    Knob& knob;
};

Knob::Knob(qo::core::StateManager& sm, const juce::String& parameterID, const juce::String& caption, const Theme& t,
           bool isBipolar, const juce::String& tooltip, Size sizeClass)
    : theme(t), label(caption), bipolar(isBipolar), size(sizeClass), shadow(t.knobShadow),
      contactShadow(t.knobContactShadow), innerShadow(bodyInnerShadow), stateManager(sm),
      clock([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    // A missing ID returns before param, attachment and chip exist; paint, keys, layout and the
    // accessibility handler check them for null.
    if (stateManager.apvts.getParameter(parameterID) == nullptr)
    {
        setEnabled(false);
        return;
    }

    param = stateManager.parameterFor(parameterID);
    // Without the tree's undo manager: the attachment would begin an undo step at every gesture,
    // and key steps and wheel notches are gestures that bursts group into one undo step.
    attachment = std::make_unique<juce::SliderParameterAttachment>(*param, slider, nullptr);

    // Clockwise from 1.25π to 2.75π (225° through 495°); stopAtEnd keeps a drag from wrapping past
    // either end.
    slider.setRotaryParameters(startAngle, endAngle, true);
    slider.setDoubleClickReturnValue(true, plainDefault(*param), juce::ModifierKeys::altModifier);
    slider.setVelocityBasedMode(false);
    // Velocity mode is off for ordinary drags; Shift is the slider's swap modifier, so only a
    // Shift drag uses the 0.12 velocity sensitivity.
    slider.setVelocityModeParameters(fineDragSensitivity, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    slider.setMouseDragSensitivity(dragPixelsPerRange);

    slider.onValueChange = [this]
    {
        repaint();
        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
    };
    // Key steps and wheel notches come as drags too (one host gesture each); only a mouse drag is
    // an undo step of its own.
    slider.onDragStart = [this]
    {
        if (stepping)
            return;
        if (slider.isTurningWheel())
        {
            beginStep(StepBurst::Source::wheel);
            return;
        }
        // A mouse drag closes the current burst and opens its own transaction, so the drag's
        // changes start an undo step of their own.
        burst.end();
        stateManager.undoManager.beginNewTransaction();
        dragging = true;
        repaint();
    };
    slider.onDragEnd = [this]
    {
        if (stepping)
            return;
        if (slider.isTurningWheel())
        {
            endStep();
            return;
        }
        dragging = false;
        repaint();
    };
    // The knob listens to the slider's mouse events, which is how hover state reaches it while the
    // slider covers the knob area.
    slider.addMouseListener(this, false);

    chip = std::make_unique<ValueChip>(stateManager, parameterID, theme, tooltip);

    if (tooltip.isNotEmpty())
    {
        getProperties().set(PropertyKeys::tooltip, tooltip);
        slider.getProperties().set(PropertyKeys::tooltip, tooltip);
    }

    // The knob takes the keys and speaks for its slider; a click on the slider finds the knob.
    setTitle(param->getName(maxTitleLength));
    setDescription(tooltip);
    setWantsKeyboardFocus(true);
    setHasFocusOutline(true);
    slider.setWantsKeyboardFocus(false);
    // The slider takes no focus and is hidden from assistive technology, so only the knob holds
    // focus and exposes the value.
    slider.setAccessible(false);
    KeyboardFocus::mouseOnly(*chip);

    addAndMakeVisible(slider);
    addAndMakeVisible(*chip);
}

Knob::~Knob()
{
    // A host that closes the editor mid-drag sends no mouse-up. Finishing the drag as the slider
    // would lets the attachment that began the host gesture end it (and shows a pointer hidden
    // for a fine drag again).
    if (dragging)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> at;
        // A synthetic mouse-up at the origin, stamped now, with one click and marked as dragged,
        // runs the slider's normal drag-end path.
        slider.mouseUp({ juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(),
                         juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                         juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                         juce::MouseInputSource::defaultTiltY, &slider, &slider, now, at, now, 1, true });
    }
    slider.removeMouseListener(this);
}

void Knob::setClock(Clock newClock)
{
    clock = std::move(newClock);
}

bool Knob::keyPressed(const juce::KeyPress& key)
{
    // Returning false for unmapped keys, or for any key when the parameter is missing, lets the
    // key travel on to parent components.
    const auto action = param != nullptr ? KeyStep::actionFor(key) : std::nullopt;
    if (!action)
        return false;

    using Type = KeyStep::Action::Type;
    const auto& range = param->getNormalisableRange();
    switch (action->type)
    {
    case Type::step:
        stepTo(KeyStep::stepped(range, KeyStep::kindOf(*param), (float)slider.getValue(), action->steps),
               StepBurst::Source::keys);
        break;
    case Type::toStart:
        stepTo(range.start, StepBurst::Source::keys);
        break;
    case Type::toEnd:
        stepTo(range.end, StepBurst::Source::keys);
        break;
    case Type::typeValue:
        chip->showEditor();
        break;
    case Type::resetDefault:
        // A reset is an undo step of its own, not part of a burst around it.
        burst.end();
        stepTo(plainDefault(*param), StepBurst::Source::keys);
        burst.end();
        break;
    }
    return true;
}

bool Knob::stepTo(float plain, StepBurst::Source source)
{
    // Equal values return false before beginStep, so Home at the start or a second reset changes
    // nothing, not even the burst.
    if ((double)plain == slider.getValue())
        return false;

    beginStep(source);
    {
        // stepping mutes the knob's own drag callbacks, and the drag notification brackets
        // setValue so the parameter attachment opens and closes one host gesture around it.
        const juce::ScopedValueSetter<bool> inStep(stepping, true);
        const juce::Slider::ScopedDragNotification gesture(slider);
        slider.setValue(plain, juce::sendNotificationSync);
    }
    endStep();
    return true;
}

void Knob::beginStep(StepBurst::Source source)
{
    // beginsUndoStep receives the source, the time, and whether every parameter still holds what
    // this knob left after its last step; a transaction begins only when it returns true.
    if (!burst.beginsUndoStep(source, clock(), parameterValues() == valuesAfterStep))
        return;

    // Edits still waiting in the tree keep the undo step they belong to.
    (void)stateManager.apvts.copyState();
    // The transaction opens only after copyState has written pending parameter values into the
    // tree.
    stateManager.undoManager.beginNewTransaction();
}

// Flushes the step's change into the tree at once, so it lands in the current transaction, then
// snapshots every parameter for the next beginStep.
void Knob::endStep()
{
    (void)stateManager.apvts.copyState();
    valuesAfterStep = parameterValues();
}

std::vector<float> Knob::parameterValues() const
{
    std::vector<float> values;
    // One normalised value per processor parameter, in the processor's order. Any change made
    // elsewhere breaks equality with the stored snapshot.
    for (auto* parameter : stateManager.apvts.processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

float Knob::stepInterval() const
{
    const auto& range = param->getNormalisableRange();
    const auto kind = KeyStep::kindOf(*param);
    const auto now = (float)slider.getValue();
    const float up = std::abs(KeyStep::stepped(range, kind, now, 1.0f) - now);
    // At the top of a -24..24 dB range with no coarser interval, one step up clamps to 0 distance,
    // so the 0.5 step down is used. When both are 0, the whole span is returned.
    const float interval = up > 0.0f ? up : std::abs(now - KeyStep::stepped(range, kind, now, -1.0f));
    return interval > 0.0f ? interval : range.end - range.start;
}

std::unique_ptr<juce::AccessibilityHandler> Knob::createAccessibilityHandler()
{
    if (param == nullptr)
        return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::slider);

    return std::make_unique<juce::AccessibilityHandler>(
        *this, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
        juce::AccessibilityHandler::Interfaces{ std::make_unique<AccessibleValue>(*this) });
}

void Knob::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void Knob::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void Knob::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int caption = std::min(h, captionHeight);
    labelArea = { 0, 0, w, caption };

    // With height 100: caption 15, rest 85, and a chip slot of 20. The knob area is 60 high at y
    // 15 after the 5-pixel gap, and the chip sits at y 80.
    const int rest = h - caption;
    const int chipSlot = std::min(rest, chipHeight);
    const int above = rest - chipSlot;
    knobArea = { 0, caption, w, above - std::min(above, knobChipGap) };
    slider.setBounds(knobArea);

    if (chip != nullptr)
    {
        // Truncating division: a slot lower than the chip centres it by overhanging upwards.
        const int chipWidth = std::min(w, chipMaxWidth);
        chip->setBounds((w - chipWidth) / 2, caption + above + (chipSlot - chipHeight) / 2, chipWidth, chipHeight);
    }

    // Zeroing the stored scale forces the next paint to rebuild the body image.
    bodyImageScale = 0.0f;
}

juce::Rectangle<float> Knob::bodyBounds() const noexcept
{
    const auto area = knobArea.toFloat();
    // An 80×60 area on a Large knob gives min(60 - 14, 78) = 46, placed at 17, 7 inside it.
    const float d = std::min(std::min(area.getWidth(), area.getHeight()) - bodyInset, maxBodyDiameter(size));
    return { area.getX() + (area.getWidth() - d) / 2.0f, area.getY() + (area.getHeight() - d) / 2.0f, d, d };
}

float Knob::valueAngle()
{
    // The slider's proportion maps the value to 0..1 over the 270° sweep; 0.5 gives 1.25π + 0.75π
    // = 2π, which is 12 o'clock.
    const auto proportion = (float)slider.valueToProportionOfLength(slider.getValue());
    return startAngle + proportion * (endAngle - startAngle);
}

juce::Range<float> Knob::valueArc()
{
    // A bipolar value below centre gives an angle under 2π, so min and max order the ends; at the
    // start, the arc runs from 1.25π to 2π.
    const float from = bipolar ? topAngle : startAngle;
    const float to = valueAngle();
    return { std::min(from, to), std::max(from, to) };
}

void Knob::paint(juce::Graphics& g)
{
    g.setColour(theme.textSecondary);
    g.setFont(Typography::displayFont(captionFontHeight));
    g.drawText(label, labelArea, juce::Justification::centred, true);

    const float scale =
        juce::jlimit(minPixelScale, maxPixelScale, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto phase = physicalPhase(scale);
    // The image is rebuilt only when scale or sub-pixel phase moved by more than 0.01: after
    // resized, at another display scale, or when an ancestor's offset shifts the pixel fraction.
    if (std::abs(scale - bodyImageScale) > 0.01f || phase.getDistanceFrom(bodyImagePhase) > 0.01f)
    {
        bodyImageScale = scale;
        bodyImagePhase = phase;
        rebuildBodyImage(scale);
    }

    if (bodyImage.isValid())
    {
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.setOpacity(1.0f);
        g.drawImageTransformed(bodyImage,
                               juce::AffineTransform::translation(bodyImageOffset).scaled(1.0f / bodyImageScale));
    }

    if (param == nullptr)
        return;

    const auto body = bodyBounds();
    const auto c = body.getCentre();
    const float d = body.getWidth();
    // The ring sits 5 pixels outside the body edge; a 46-pixel body gives a radius of 28.
    const float radius = d / 2.0f + ringGap;
    const bool lit = hovered || dragging;
    const juce::PathStrokeType stroke(theme.arcThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc(c.x, c.y, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour(theme.controlTrack);
    g.strokePath(track, stroke);

    const auto arc = valueArc();
    juce::Path value;
    value.addCentredArc(c.x, c.y, radius, radius, 0.0f, arc.getStart(), arc.getEnd(), true);
    if (lit)
    {
        g.setColour(theme.accentSoft);
        g.strokePath(value, juce::PathStrokeType(theme.arcThickness * glowWidthFactor, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
    }
    g.setColour(lit ? theme.accent : theme.knobArc);
    g.strokePath(value, stroke);

    const float angle = valueAngle();
    const float distance = d * 0.5f - std::max(d * 0.1f, 5.0f);
    // A 46-pixel body puts the dot at 23 - max(4.6, 5) = 18 from the centre, with diameter
    // max(3.91, 4.5) = 4.5.
    const float p = std::max(d * 0.085f, 4.5f);
    g.setColour(theme.knobPointer);
    g.fillEllipse(c.x + std::sin(angle) * distance - p / 2.0f, c.y - std::cos(angle) * distance - p / 2.0f, p, p);
}

// Component positions are whole logical units, but at editor scales such as 1.25 they land between
// physical pixels; the phase is that fraction, as the window paints this component.
juce::Point<float> Knob::physicalPhase(float scale) const
{
    const auto* top = getTopLevelComponent();
    const auto origin = top->getLocalPoint(this, juce::Point<float>());
    const float unit = (top->getLocalPoint(this, juce::Point<float>(1.0f, 0.0f)) - origin).getDistanceFromOrigin();
    // unit is one local unit measured in the top-level component, so scale / unit turns the origin
    // into physical pixels. An origin of 13 at scale 1.25 gives 16.25, phase 0.25.
    const auto physical = origin * (unit > 0.0f ? scale / unit : scale);
    return { physical.x - std::floor(physical.x), physical.y - std::floor(physical.y) };
}

void Knob::rebuildBodyImage(float scale)
{
    const auto body = bodyBounds();
    // A body that is too small or an empty area leaves the image invalid and uncounted, so paint
    // skips it.
    if (body.getWidth() < smallestBody || knobArea.getWidth() < 1 || knobArea.getHeight() < 1)
    {
        bodyImage = {};
        return;
    }

    // The image starts on a whole physical pixel, and the body is drawn into it at the sub-pixel
    // position where it lands, so painting the image copies pixels instead of resampling them.
    const auto physical = knobArea.toFloat().expanded((float)bodyImageMargin) * scale + bodyImagePhase;
    const int left = (int)std::floor(physical.getX());
    const int top = (int)std::floor(physical.getY());
    const int right = (int)std::ceil(physical.getRight());
    const int bottom = (int)std::ceil(physical.getBottom());
    // Area (0,15,80,60), grown by 20, at scale 1.25 and phase (0.25,0.75), spans -24.75..125.25 by
    // -5.5..119.5, giving a 151×126 image at offset (-25.25,-6.75).
    bodyImageOffset = juce::Point<float>((float)left, (float)top) - bodyImagePhase;
    bodyImage = juce::Image(juce::Image::ARGB, std::max(right - left, 1), std::max(bottom - top, 1), true,
                            juce::NativeImageType());
    ++bodyBuilds;

    juce::Graphics g(bodyImage);
    // Scaling, then shifting by minus the offset, maps component coordinates into image pixels:
    // the inverse of paint's transform.
    g.addTransform(juce::AffineTransform::scale(scale).translated(-bodyImageOffset.x, -bodyImageOffset.y));

    juce::Path ellipse;
    ellipse.addEllipse(body);
    shadow.render(g, ellipse);
    contactShadow.render(g, ellipse);

    g.setGradientFill(juce::ColourGradient(theme.knobBodyTop, body.getCentreX(), body.getY(), theme.knobBodyBottom,
                                           body.getCentreX(), body.getBottom(), false));
    g.fillPath(ellipse);

    const float d = body.getWidth();
    const float strokeInset = bodyStrokeWidth / 2.0f;
    g.setColour(theme.knobBodyStroke);
    g.drawEllipse(body.getX() + strokeInset, body.getY() + strokeInset, std::max(d - bodyStrokeWidth, 0.0f),
                  std::max(d - bodyStrokeWidth, 0.0f), bodyStrokeWidth);

    innerShadow.render(g, ellipse);

    g.setColour(highlightRing);
    g.drawEllipse(body.getX() + 2.0f, body.getY() + 2.0f, std::max(d - 4.0f, 0.0f), std::max(d - 4.0f, 0.0f), 1.0f);
}

} // namespace qo::gui
