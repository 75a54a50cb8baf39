// The queue between the driver's threads and its log file.
#include "driver/log_queue.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace log_queue_test {

class Collector : public Vexlo::Logging::ILogger {
public:
    void write(int32_t level, const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::to_string(level) + " " + text);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(LogQueue, EveryMessagePushedBeforeTheStopIsWrittenInOrder)
{
    Collector target;
    LogQueue queue;
    Vexlo::MultiThreading::QueueConsumer<LogMessage>::Start(LogConsumer(&queue, &target));
    LogWrapper logger(&queue);
    // Two producers; each one's messages keep their order.
    std::thread other([&] {
        for (int i = 0; i < 500; ++i) {
            logger.write(1, "b" + std::to_string(i));
        }
    });
    for (int i = 0; i < 500; ++i) {
        logger.write(0, "a" + std::to_string(i));
    }
    other.join();
    Vexlo::MultiThreading::QueueConsumer<LogMessage>::StopAndJoin(queue);
    ASSERT_EQ(target.lines.size(), 1000u);
    int next_a = 0;
    int next_b = 0;
    for (const auto& line : target.lines) {
        if (line.rfind("0 a", 0) == 0) {
            EXPECT_EQ(line, "0 a" + std::to_string(next_a++));
        } else {
            EXPECT_EQ(line, "1 b" + std::to_string(next_b++));
        }
    }
    EXPECT_TRUE(Vexlo::MultiThreading::QueueConsumer<LogMessage>::IsFinished(queue));
}

TEST(LogQueue, AStoppedEmptyQueueEndsItsConsumerAtOnce)
{
    Collector target;
    LogQueue queue;
    Vexlo::MultiThreading::QueueConsumer<LogMessage>::Start(LogConsumer(&queue, &target));
    Vexlo::MultiThreading::QueueConsumer<LogMessage>::StopAndJoin(queue);
    EXPECT_TRUE(target.lines.empty());
    EXPECT_EQ(queue.running_consumers.load(), 0);
}

} // namespace log_queue_test
