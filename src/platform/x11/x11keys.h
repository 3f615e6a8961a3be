#pragma once

#include <cstdint>

namespace platform::detail {

/// Keysym of a stored virtual-key code (the codes the settings keep for hotkeys); 0 when the
/// code has no X11 counterpart.
std::uint32_t VirtualKeyToKeysym(unsigned virtualKey);

/// Keysym that types the character: Latin-1 directly, control characters as their keys,
/// everything else as a Unicode keysym.
std::uint32_t CharacterToKeysym(char32_t ch);

} // namespace platform::detail
