#pragma once

namespace qo::gui::PropertyKeys
{

// Component property keys shared between controls and the editor frame; the brand prefix keeps
// them apart from JUCE's own properties.
/** A control's tooltip text, read by the tooltip layer. */
inline constexpr const char* tooltip = "qoTooltip";

} // namespace qo::gui::PropertyKeys
