// Speech synthesised into a buffer by the real library; the voice is the test's locale's or "de".
#include <korvel/kvspeech.h>

#include <gtest/gtest.h>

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
