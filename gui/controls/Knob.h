#pragma once

#include "core/StateManager.h"
#include "gui/DropShadow.h"
#include "gui/InnerShadow.h"
#include "gui/Theme.h"
#include "gui/controls/StepBurst.h"
#include "gui/controls/ValueChip.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace qo::gui
{

/** The rotary control: a caption, a dark round body with a value ring around it, and a value chip
    underneath. An invisible slider over the knob area does the mouse work (drag: 170 pixels for the
    range, Shift for fine velocity drag; wheel; double-click or Alt-click resets the default) and
    is attached to the parameter, so each drag is one host gesture and one undo step. The body is
    drawn once per size or pixel scale into an image at physical resolution; each repaint draws
    that image, the ring and the pointer. A knob destroyed mid-drag ends its host gesture.

    Keyboard: a click on the knob gives it the keyboard focus (its window's focus outline shows
    it). Up/Right and Down/Left step the value (KeyStep: gains 0.5 dB, other parameters a
    twentieth of their travel), Shift a tenth of that, Page Up/Down ten steps, Home/End the ends,
    Return opens the chip's text field, Delete/Backspace sets the default. Each key step, and each
    wheel notch, is one host gesture; a burst of them (StepBurst) is one undo step. Assistive
    technology sees a slider titled with the parameter's name, whose value is the chip's text and
    can be set as a number, by its step or as typed text.

    Angles are radians, clockwise, zero at 12 o'clock. Message thread only. A parameter ID that is
    not in the tree disables the knob: caption and body only, no ring, no chip, no input. */
class Knob : public juce::Component
{
public:
    /** Caps the body's diameter at 78, 60 or 46 pixels; other values act as Small. */
    enum class Size
    {
        Large = 0,
        Medium = 1,
        Small = 2
    };

    /** A rotary slider that paints nothing but takes every mouse input. */
    class SilentSlider : public juce::Slider
    {
    public:
        SilentSlider();
        void paint(juce::Graphics&) override {}
        /** JUCE's wheel step, marked so that the knob can tell it from a drag. */
        void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
        /** Inside a wheel step. */
        bool isTurningWheel() const noexcept { return turningWheel; }

    private:
        bool turningWheel = false;
    };

    /** Milliseconds on a steady clock; bursts of steps are measured with it. */
    using Clock = std::function<double()>;

    /** Start and end of the travel, a 270-degree sweep centred on 12 o'clock, and 12 o'clock. */
    static constexpr float startAngle = juce::MathConstants<float>::pi * 1.25f;
    static constexpr float endAngle = juce::MathConstants<float>::pi * 2.75f;
    static constexpr float topAngle = juce::MathConstants<float>::twoPi;
    /** Pixels of drag for the whole range, and the velocity sensitivity of a Shift drag. */
    static constexpr int dragPixelsPerRange = 170;
    static constexpr double fineDragSensitivity = 0.12;
    /** Room around the knob area in the body image for the shadows, in pixels. */
    static constexpr int bodyImageMargin = 20;

    Knob(qo::core::StateManager& stateManager, const juce::String& parameterID, const juce::String& label,
         const Theme& theme, bool bipolar, const juce::String& tooltip, Size size);
    ~Knob() override;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Replaces the clock that times bursts of steps (JUCE's millisecond counter by default). */
    void setClock(Clock clock);

    SilentSlider& getSlider() noexcept { return slider; }
    /** Null when the parameter is missing. */
    ValueChip* getChip() const noexcept { return chip.get(); }
    juce::Rectangle<int> getLabelArea() const noexcept { return labelArea; }
    juce::Rectangle<int> getKnobArea() const noexcept { return knobArea; }
    /** The body square, centred in the knob area, 14 pixels smaller than its shorter side or the
        size's cap; negative when the area is smaller than 14 pixels. */
    juce::Rectangle<float> bodyBounds() const noexcept;
    /** Pointer angle of the slider's current value. */
    float valueAngle();
    /** Angles the value arc covers: from 12 o'clock when bipolar, else from the start of travel. */
    juce::Range<float> valueArc();
    bool isHovered() const noexcept { return hovered; }
    bool isDragging() const noexcept { return dragging; }

    /** The cached body: the knob area and 20 pixels around it, in physical pixels from the whole
        pixel at or before its top-left corner. Invalid until painted, and when the area is too
        small for a body. */
    const juce::Image& getBodyImage() const noexcept { return bodyImage; }
    /** How often the body image has been drawn. */
    int getBodyBuildCount() const noexcept { return bodyBuilds; }

private:
    class AccessibleValue;

    /** Moves the value to plain as one key step: one host gesture, joined to the burst's undo
        step. Returns false when the value is there already (nothing is sent). */
    bool stepTo(float plain, StepBurst::Source source);
    /** Begins the undo step of a new burst when this step does not continue the last one. */
    void beginStep(StepBurst::Source source);
    /** Records the step for undo now, so that a later transaction cannot take it. */
    void endStep();
    std::vector<float> parameterValues() const;
    /** The plain value one step up (or, at the top, down) from the current one is away. */
    float stepInterval() const;

    /** Fraction of a physical pixel by which this component's origin is off the pixel grid. */
    juce::Point<float> physicalPhase(float scale) const;
    void rebuildBodyImage(float scale);

    SilentSlider slider;
    Theme theme;
    juce::String label;
    bool bipolar;
    bool hovered = false;
    bool dragging = false;
    Size size;
    DropShadow shadow;
    DropShadow contactShadow;
    InnerShadow innerShadow;
    qo::core::StateManager& stateManager;
    juce::RangedAudioParameter* param = nullptr;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    std::unique_ptr<ValueChip> chip;
    juce::Rectangle<int> labelArea;
    juce::Rectangle<int> knobArea;
    juce::Image bodyImage;
    float bodyImageScale = 0.0f;
    juce::Point<float> bodyImagePhase;  // physicalPhase at which bodyImage was built
    juce::Point<float> bodyImageOffset; // image's top-left relative to the origin, in physical pixels
    int bodyBuilds = 0;
    Clock clock;
    StepBurst burst;
    std::vector<float> valuesAfterStep; // every parameter, normalised, after this knob's last step
    bool stepping = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Knob)
};

} // namespace qo::gui
