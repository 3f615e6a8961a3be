#pragma once

#include <QString>

#include <cstdint>

namespace ziven {

/// Bits of TCommandItem::Flags; other bits stay as stored and have no effect.
enum TCommandFlag : std::uint32_t {
    cfClipboardParam = 1, ///< called without its parameters, the clipboard text is proposed
    cfInternalBrowser = 2, ///< a web address opens in the built-in browser
    cfCaptureOutput = 4,   ///< a program runs with its console output captured
};

/// One user command. A plain record, copied by value.
struct TCommandItem
{
    QString ShortCut;    ///< the keyword typed in the command line
    QString Description; ///< shown in the info line and the suggestion list
    QString Execute;     ///< target (optionally in double quotes), fixed parameters, "{1}".."{9}"
    QString Aliases;     ///< further keywords, separated by ","
    QString Properties;  ///< for the built-in browser: a regular expression or "@PLAINTEXT@"
    std::uint32_t Flags = 0; ///< TCommandFlag bits
    QString WSize;       ///< built-in browser window size "width|height"; empty = default
    QString Notes;       ///< free notes
    bool Invalid = false; ///< the target program is missing (set by the validation, never stored)

    bool operator==(const TCommandItem &) const = default;
};

} // namespace ziven

// Strings and numbers only: lists grow and sort by moving the bytes.
Q_DECLARE_TYPEINFO(ziven::TCommandItem, Q_RELOCATABLE_TYPE);
