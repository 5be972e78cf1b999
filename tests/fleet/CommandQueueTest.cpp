/*
 * Checks how a command queue spreads and limits work: offered commands wait and are carried out
 * one per turn of the event loop, and those beyond a limit are answered with an error. The fixture
 * supplies the clock in milliseconds and a carrier that counts and reports success at once. The
 * sliding window for rates is tested by itself at the end.
 */
#include "fleet/CommandQueue.h"
#include "FleetTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

TFleetCommand Command(TFleetCommand::Kind kind)
{
    TFleetCommand command;
    command.Cmd = kind;
    return command;
}

class CommandQueueTest : public ::testing::Test {
  protected:
    // Offers a command; what it was answered, once it was.
    void Offer(TFleetCommand::Kind kind)
    {
        // The slot is made before the offer because a refusal calls back inside it. The callback
        // keeps the index, as a reference would dangle once the vector grows.
        const size_t index = answers.size();
        answers.emplace_back();
        queue.Offer(Command(kind), [this, index](const QString &error, const QJsonObject &) {
            answers[index] = error.isEmpty() ? "done" : error;
        });
    }
    void Turns(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            QCoreApplication::processEvents();
    }

    qint64 now = 5000;
    int carried = 0;
    // Empty until answered, then "done" or the error.
    std::vector<std::optional<QString>> answers;
    TCommandQueue queue{[this](const TFleetCommand &, const TReplyDone &done) {
                            ++carried;
                            done(QString(), {});
                        },
                        [this] { return now; }};
};

TEST_F(CommandQueueTest, CarriesOneCommandInEachTurn)
{
    for (int i = 0; i < 3; ++i)
        Offer(TFleetCommand::Reload);
    EXPECT_EQ(carried, 0) << "carried out inside the offer";
    Turns();
    EXPECT_EQ(carried, 1);
    Turns(2);
    EXPECT_EQ(carried, 3);
    EXPECT_EQ(answers[2], QStringLiteral("done"));
}

TEST_F(CommandQueueTest, OneScreenshotASecond)
{
    Offer(TFleetCommand::Screenshot);
    // The first was taken at 5000, so 5999 is still within its second and 6000 is not.
    now += 999;
    Offer(TFleetCommand::Screenshot);
    ASSERT_TRUE(answers[1]);
    EXPECT_TRUE(answers[1]->contains("at most one screenshot a second")) << answers[1]->toStdString();
    Offer(TFleetCommand::Reload); // other commands are not held up by it
    now += 1;
    Offer(TFleetCommand::Screenshot);
    Turns(3);
    // The first screenshot, the reload and the third screenshot. The refused one never reached the
    // carrier.
    EXPECT_EQ(carried, 3);
    EXPECT_EQ(answers[3], QStringLiteral("done"));
}

TEST_F(CommandQueueTest, TakesAtMostTenASecondAndBoundsTheWaiting)
{
    for (int i = 0; i < 12; ++i)
        Offer(TFleetCommand::Zoom);
    EXPECT_EQ(queue.Waiting(), TCommandQueue::MaxPerSecond);
    // Index 10 is the eleventh offer, the first one over the limit.
    ASSERT_TRUE(answers[10]);
    EXPECT_TRUE(answers[10]->contains("a second")) << answers[10]->toStdString();
    // A second later ten more may come, but no more than MaxWaiting wait while the loop has not turned.
    now += 1000;
    for (int i = 0; i < 10; ++i)
        Offer(TFleetCommand::Zoom);
    // The rate would allow all ten, but the first ten still wait, so the bound on waiting refuses
    // the last of these.
    EXPECT_EQ(queue.Waiting(), TCommandQueue::MaxWaiting);
    ASSERT_TRUE(answers.back());
    EXPECT_TRUE(answers.back()->contains("waiting")) << answers.back()->toStdString();
    Turns(TCommandQueue::MaxWaiting);
    EXPECT_EQ(carried, TCommandQueue::MaxWaiting);
}

TEST(RateWindow, TakesUpToItsLimitInAnySecond)
{
    // The window slides: 600 at 0 and 400 at 10 fill it. At 1000 the 600 drop out and 600 more
    // fit, at 1009 the 400 still count, and at 1010 they make room for 400.
    TRateWindow bytes(1000);
    EXPECT_TRUE(bytes.Take(0, 600));
    EXPECT_FALSE(bytes.Take(10, 500)) << "beyond the limit";
    EXPECT_TRUE(bytes.Take(10, 400)) << "a refused amount took nothing";
    EXPECT_FALSE(bytes.Fits(999, 1));
    EXPECT_TRUE(bytes.Take(1000, 600)) << "the first amount left the window";
    EXPECT_FALSE(bytes.Take(1009, 1));
    EXPECT_TRUE(bytes.Take(1010, 400));
}

} // namespace
