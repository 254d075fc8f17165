#pragma once

namespace qo::gui::PropertyKeys
{

// Component property keys shared between controls and the editor frame; the brand prefix keeps
// them apart from JUCE's own properties.
/** A control's tooltip text, read by the tooltip layer. */
inline constexpr const char* tooltip = "qoTooltip";
/** Set (true) on the editor's scaled root component. */
inline constexpr const char* root = "qoRoot";
/** Set (true) on the parts of an editor that are its background, not a control. */
inline constexpr const char* keyboardBackground = "qoKeyboardBackground";

} // namespace qo::gui::PropertyKeys
