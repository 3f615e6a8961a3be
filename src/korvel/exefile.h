#pragma once

#include <korvel/kvenvironment.h>

#include <QString>

class QIODevice;

namespace korvel {

/// Readers of program files (DOS/NE/LE/PE headers, PE version resources, ELF headers and
/// dynamic sections) over a random-access device. Every read is bounds-checked against the
/// device's size in 64-bit unsigned arithmetic; a field that points outside the file ends the
/// parse with what was found so far.
namespace exefile {

TKVEnvironment::TExecutableType ExecutableType(QIODevice &file, bool detectLibraries);

/// PE: the optional header names the console subsystem. ELF: a program that links no GUI
/// library. "#!" scripts: true.
bool IsConsole(QIODevice &file);

/// A value of the PE version resource (kinds as TKVEnvironment::GetVersionInfo); empty when
/// the file has none.
QString VersionInfo(QIODevice &file, int kind);

} // namespace exefile
} // namespace korvel
