#pragma once

#include "commandlist.h"

#include <QString>

#include <vector>

namespace ziven {

/// What the filter searches, built once after each sort of a changed list, in list order: the
/// filter itself then only compares prepared texts.
struct TCommandList::TFilterIndex
{
    std::vector<QString> ShortCuts;    ///< case-folded
    std::vector<QString> Aliases;      ///< every alias part, trimmed and case-folded
    std::vector<int> AliasBegin;       ///< item i's parts are Aliases[AliasBegin[i], AliasBegin[i + 1])
    std::vector<QString> Descriptions; ///< upper case
    std::vector<QString> Executes;     ///< upper case
    std::vector<int> FirstEqual;       ///< index of the first item equal to item i (i itself if none)
};

} // namespace ziven
