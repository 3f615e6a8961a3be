#pragma once

#include <QString>
#include <QVector>

namespace korvel {

/// Speech through libespeak-ng, opened on first use (the start pays nothing). One speech at a
/// time: the library is not re-entrant. The text is trimmed and always read as plain text (no
/// mark-up, no options); a blank text does nothing. The voice is the locale's language, else
/// "de". Every failure (no library, no voice, no audio device) is ignored with one line of
/// debug output.
class TKVSpeech
{
public:
    /// Speaks text and returns once it has been spoken (or cancelled).
    static void Speak(const QString &text);
    /// Synthesises text into 16-bit mono samples at *sampleRate; false when nothing was made.
    static bool Synthesize(const QString &text, QVector<qint16> *samples, int *sampleRate);
    /// Ends every speech asked for so far, also those still waiting for their turn (from any
    /// thread); a speech being played stops at the end of its sentence.
    static void Cancel();
};

} // namespace korvel
