#pragma once

#include "globalfunctions.h"

#include <QVariantList>

#include <cstdint>

namespace ziven::detail {

// One per table, in the order RegisterGlobalFunctions calls them.
void RegisterSystemFunctions(zvengine::THost &host, const TGlobalFunctionServices &services);
void RegisterMessageFunctions(zvengine::THost &host, const TGlobalFunctionServices &services);
void RegisterStringFunctions(zvengine::THost &host);
void RegisterDateFunctions(zvengine::THost &host);
void RegisterFileNameFunctions(zvengine::THost &host);

/// "dd.mm.yyyy", empty for the two values that mean no date (0 and -700000).
QString FormatDateText(double value);
/// FormatDateText, or "Heute", "Gestern", ... when `value` is within two days of `today`.
QString NaturalDateText(double value, double today);
/// Today at midnight.
double Today();

/// A path as a macro wrote it, for the file system: "\" as "/", "~" as the home folder.
QString ScriptFilePath(const QString &path);

/// Upper-case hexadecimal, at least `digits` digits (WordToHex, LongToHex, IntToHex).
QString Hex(std::uint32_t value, int digits);

/// The texts of an "array of string" argument.
QStringList Strings(const QVariantList &list);

/// File-name rules of the run-time library, with "\" read as "/".
QString ChangeFileExt(const QString &fileName, const QString &extension);
/// The extension of the last element with its dot; empty when it has none.
QString ExtractFileExt(const QString &fileName);
QString ExtractFileName(const QString &fileName);
/// The folder part with its trailing delimiter.
QString ExtractFilePath(const QString &fileName);
/// The path names something that is not a folder.
bool FileExists(const QString &fileName);
/// Creates the folder and its missing parents.
bool ForceDirectories(const QString &dir);

struct TMail
{
    QString From;
    QString To;
    QString Subject;
    QString Body;
    QString AttachFile;
};

/// Delivers `mail` to the mail exchangers of the recipient's domain, trying them in order;
/// false when an address holds a line break, the attachment cannot be read or no exchanger
/// took the mail.
bool SendMail(const TMail &mail, const TGlobalFunctionServices &services);

} // namespace ziven::detail
