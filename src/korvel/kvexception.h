#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace korvel {

/// Base of the helper library's exceptions: a standard exception that carries a QString message.
class TKVMessageException : public std::exception
{
public:
    explicit TKVMessageException(const QString &message);

    const QString &Message() const noexcept { return FMessage; }
    const char *what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

/// The helper library's general exception ("[TKVStrings]: ..." and the like).
class EKVException : public TKVMessageException
{
public:
    using TKVMessageException::TKVMessageException;
};

} // namespace korvel
