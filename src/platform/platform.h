#pragma once

namespace platform {

/// The desktop layer. Install() creates this platform's desktop (keys, hotkeys, windows, wait
/// cursor) and registers it with the environment services of the helper library
/// (korvel::SetDesktop), so that TKVEnvironment reaches the desktop without linking this layer.
///
/// Call Install() on the GUI thread once the QGuiApplication exists, and Uninstall() before it
/// is destroyed. Install() returns false, registering nothing, when the application does not
/// run on a desktop this layer serves (pure Wayland, the offscreen platform); the desktop
/// operations of TKVEnvironment then answer False, 0 or nothing.
bool Install();
void Uninstall();

/// True between a successful Install() and Uninstall().
bool IsInstalled();

} // namespace platform
