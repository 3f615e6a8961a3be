#pragma once

namespace ziven {

/// A tool window that the main hotkey closes in its own way when it is in front (the command
/// manager saves its changes). Windows without it are closed with close().
class IHotKeyClose
{
public:
    virtual void CloseByHotKey() = 0;

protected:
    ~IHotKeyClose() = default;
};

} // namespace ziven
