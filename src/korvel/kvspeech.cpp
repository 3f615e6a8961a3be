#include "kvspeech.h"

#include <espeak-ng/speak_lib.h>

#include <QDebug>
#include <QLocale>

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace korvel {

namespace {

struct TSpeechApi
{
    int (*Initialize)(espeak_AUDIO_OUTPUT, int, const char *, int) = nullptr;
    espeak_ERROR (*SetVoiceByName)(const char *) = nullptr;
    void (*SetSynthCallback)(t_espeak_callback *) = nullptr;
    espeak_ERROR (*Synth)(const void *, size_t, unsigned int, espeak_POSITION_TYPE, unsigned int, unsigned int,
                          unsigned int *, void *) = nullptr;
    espeak_ERROR (*Synchronize)() = nullptr;
    espeak_ERROR (*Cancel)() = nullptr;
    espeak_ERROR (*Terminate)() = nullptr;
    bool Loaded = false;
};

std::mutex GSpeechLock; // one speech at a time
TSpeechApi GApi;
bool GTried = false;
int GMode = -1;         // the output the library was initialised for
int GSampleRate = 0;
QVector<qint16> *GTarget = nullptr;
// Each speech takes a ticket when asked for; Cancel ends every speech asked for until then,
// also one still waiting for the lock, and none asked for later.
std::atomic<quint64> GTickets{0};
std::atomic<quint64> GCancelledUpTo{0};
quint64 GCurrent = 0;

bool Cancelled(quint64 ticket)
{
    return ticket <= GCancelledUpTo.load();
}

template <typename F>
void Bind(void *lib, F &fn, const char *name)
{
    fn = reinterpret_cast<F>(dlsym(lib, name));
}

bool LoadApi()
{
    if (GTried)
        return GApi.Loaded;
    GTried = true;
    void *lib = dlopen("libespeak-ng.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        qDebug("speech: libespeak-ng not available");
        return false;
    }
    Bind(lib, GApi.Initialize, "espeak_Initialize");
    Bind(lib, GApi.SetVoiceByName, "espeak_SetVoiceByName");
    Bind(lib, GApi.SetSynthCallback, "espeak_SetSynthCallback");
    Bind(lib, GApi.Synth, "espeak_Synth");
    Bind(lib, GApi.Synchronize, "espeak_Synchronize");
    Bind(lib, GApi.Cancel, "espeak_Cancel");
    Bind(lib, GApi.Terminate, "espeak_Terminate");
    GApi.Loaded = GApi.Initialize && GApi.SetVoiceByName && GApi.SetSynthCallback && GApi.Synth && GApi.Synchronize
                  && GApi.Cancel && GApi.Terminate;
    if (!GApi.Loaded)
        qDebug("speech: libespeak-ng lacks a function");
    return GApi.Loaded;
}

int SynthCallback(short *wav, int count, espeak_EVENT *)
{
    if (GTarget && wav && count > 0)
        GTarget->append(QList<qint16>(wav, wav + count));
    return Cancelled(GCurrent) ? 1 : 0;
}

// Opens the library for the output mode (a new mode needs a new start of the library).
bool Prepare(espeak_AUDIO_OUTPUT mode)
{
    if (!LoadApi())
        return false;
    if (GMode == int(mode))
        return GSampleRate > 0;
    if (GMode >= 0 && GSampleRate > 0)
        GApi.Terminate();
    GMode = int(mode);
    GSampleRate = GApi.Initialize(mode, 0, nullptr, 0);
    if (GSampleRate <= 0) {
        qDebug("speech: libespeak-ng could not start (no audio device?)");
        return false;
    }
    GApi.SetSynthCallback(&SynthCallback);
    QString voice = QLocale::system().name().section(u'_', 0, 0);
    if (voice.isEmpty() || voice == u"C" || GApi.SetVoiceByName(voice.toUtf8().constData()) != EE_OK) {
        if (GApi.SetVoiceByName("de") != EE_OK)
            qDebug("speech: no voice");
    }
    return true;
}

// Playback calls no synth callback, so a cancel is seen between sentences only: the text is
// spoken sentence by sentence (and line by line).
QStringList Pieces(const QString &text, espeak_AUDIO_OUTPUT mode)
{
    if (mode != AUDIO_OUTPUT_SYNCH_PLAYBACK)
        return {text};
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool end = c == u'\n' || c == u'\r'
                         || ((c == u'.' || c == u'!' || c == u'?' || c == u';') && i + 1 < text.size()
                             && text.at(i + 1).isSpace());
        if (end) {
            pieces << text.mid(start, i + 1 - start);
            start = i + 1;
        }
    }
    pieces << text.mid(start);
    pieces.removeIf([](const QString &piece) { return piece.trimmed().isEmpty(); });
    return pieces;
}

// The library's sample rate, 0 when nothing was synthesised.
int Run(const QString &text, espeak_AUDIO_OUTPUT mode, QVector<qint16> *target)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    const quint64 ticket = ++GTickets;
    std::lock_guard lock(GSpeechLock);
    if (Cancelled(ticket) || !Prepare(mode))
        return 0;
    GCurrent = ticket;
    GTarget = target;
    espeak_ERROR result = EE_OK;
    for (const QString &piece : Pieces(trimmed, mode)) {
        if (Cancelled(ticket))
            break;
        const QByteArray utf8 = piece.toUtf8();
        // Plain UTF-8 characters: no SSML, no phoneme input.
        result = GApi.Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                            nullptr);
        if (result != EE_OK) {
            qDebug("speech: synthesis failed (%d)", int(result));
            break;
        }
        GApi.Synchronize();
    }
    if (Cancelled(ticket))
        GApi.Cancel(); // on this thread: the library is not re-entrant
    GTarget = nullptr;
    GCurrent = 0;
    return result == EE_OK ? GSampleRate : 0;
}

} // namespace

void TKVSpeech::Speak(const QString &text)
{
    Run(text, AUDIO_OUTPUT_SYNCH_PLAYBACK, nullptr);
}

bool TKVSpeech::Synthesize(const QString &text, QVector<qint16> *samples, int *sampleRate)
{
    samples->clear();
    *sampleRate = Run(text, AUDIO_OUTPUT_SYNCHRONOUS, samples);
    return *sampleRate > 0 && !samples->isEmpty();
}

void TKVSpeech::Cancel()
{
    GCancelledUpTo = GTickets.load();
}

} // namespace korvel
