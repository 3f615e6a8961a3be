// Speech synthesised into a buffer by the real library; the voice is the test's locale's or "de".
#include <korvel/kvspeech.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using korvel::TKVSpeech;

TEST(KVSpeech, SynthesisOfPlainText)
{
    QVector<qint16> samples;
    int rate = 0;
    if (!TKVSpeech::Synthesize(QStringLiteral("Hallo Welt"), &samples, &rate))
        GTEST_SKIP() << "libespeak-ng or its voice data missing";
    const double seconds = double(samples.size()) / rate;
    EXPECT_GT(seconds, 0.3);
    EXPECT_LT(seconds, 5.0);
    // Options and mark-up are read as text; a blank text makes nothing.
    const struct
    {
        const char *Text;
        bool Sound;
    } rows[] = {{"-v en", true}, {"<speak>x</speak>", true}, {"a\x01\x07" "b", true}, {"", false}, {"   ", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Text);
        EXPECT_EQ(TKVSpeech::Synthesize(QString::fromUtf8(row.Text), &samples, &rate), row.Sound);
        EXPECT_EQ(!samples.isEmpty(), row.Sound);
    }
}

// A cancel ends the speech under way and one still waiting for its turn; a later one speaks.
TEST(KVSpeech, CancelEndsTheSpeechUnderWay)
{
    QVector<qint16> samples;
    int rate = 0;
    if (!TKVSpeech::Synthesize(QStringLiteral("Hallo"), &samples, &rate))
        GTEST_SKIP() << "libespeak-ng or its voice data missing";
    const QString longText = QStringLiteral("Eins zwei drei vier fünf sechs sieben acht neun zehn. ").repeated(60);
    std::atomic<bool> done{false};
    QVector<qint16> cut;
    int cutRate = 0;
    std::thread speaker([&] {
        TKVSpeech::Synthesize(longText, &cut, &cutRate);
        done = true;
    });
    // Cancels until the speech ends: one cancel may come before the speech asked for its turn.
    while (!done) {
        TKVSpeech::Cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    speaker.join();
    // Sixty sentences take minutes to speak; what was made before the cancel, seconds at most.
    EXPECT_LT(double(cut.size()) / rate, 20.0);
    EXPECT_TRUE(TKVSpeech::Synthesize(QStringLiteral("Hallo Welt"), &samples, &rate)) << "a cancel holds no later speech";
}
