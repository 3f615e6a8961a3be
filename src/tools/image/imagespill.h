#pragma once

// Where the undo history spills its oldest steps: one private folder per frame under the
// user's cache, named after the owning process, so a later start can remove what a crashed
// process left behind. Shared by the core and the image kit module (both compile it).

#include <QString>

namespace ziven {

/// "$XDG_CACHE_HOME/Tessarin/Ziven".
QString ImageSpillParent();
/// The name every spill folder starts with ("image-undo-<pid>-").
QString ImageSpillPrefix();
/// Removes the spill folders of processes no longer running (and ones whose name carries no
/// process id).
void RemoveStaleImageSpills();

} // namespace ziven
