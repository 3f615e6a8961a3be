// SIGTERM and its kin reach the program as a Qt signal; a second one ends it at once.
#include <app/terminationsignals.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace ziven;

TEST(TerminationSignals, EachKindArrivesOnTheEventLoop)
{
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        TTerminationSignals termination;
        QSignalSpy spy(&termination, &TTerminationSignals::Requested);
        ASSERT_EQ(std::raise(signalNumber), 0); // the process lives on
        ASSERT_TRUE(spy.wait(5000));
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), signalNumber);
    }
    // Without the object the default action is back.
    EXPECT_EXIT(std::raise(SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
}

TEST(TerminationSignals, ASecondRequestEndsAtOnce)
{
    EXPECT_EXIT(
        {
            TTerminationSignals termination;
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
