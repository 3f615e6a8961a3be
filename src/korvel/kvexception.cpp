/*
 * Keeps each message as a QString and as UTF-8 bytes for what().
 */
#include "kvexception.h"

namespace korvel {

TKVMessageException::TKVMessageException(const QString &message)
    : FMessage(message)
    , FUtf8(message.toUtf8())
{
}

} // namespace korvel
