// The queue between the driver's threads and its log file: producers append messages and return
// at once; one consumer thread takes them in order and writes them to the process logger, so the
// command loop never waits for the disk.
#pragma once

#include "foundation/logging/logger_interface.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace Vexlo::MultiThreading {

// The state shared by producers and consumers of one queue of T.
template <class T> struct ConsumerQueue {
    std::deque<T> messages;
    std::mutex mutex;
    std::mutex capacity_mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::atomic<bool> stopped{false};
    std::atomic<int32_t> running_consumers{0};
    std::atomic<int32_t> in_progress{0};
    uint32_t capacity = 0;  // 0: no limit
    std::list<std::thread> threads;

    ConsumerQueue() = default;
    ConsumerQueue(const ConsumerQueue&) = delete;
    ConsumerQueue& operator=(const ConsumerQueue&) = delete;
};

// A consumer of one queue; derived classes write one message in Consume. Start runs a copy of
// the consumer on a new thread until the queue is stopped and drained.
template <class T> class QueueConsumer {
public:
    explicit QueueConsumer(ConsumerQueue<T>* queue, std::shared_ptr<std::atomic<bool>> stop_flag = {})
        : m_queue(queue), m_stop(std::move(stop_flag))
    {
    }
    virtual ~QueueConsumer() = default;

    virtual void Consume(T& message) = 0;
    // Called by the last consumer thread of the queue to end.
    virtual void OnFinished() {}

    static void Push(ConsumerQueue<T>& q, T message)
    {
        if (q.capacity != 0) {
            std::unique_lock<std::mutex> wait(q.capacity_mutex);
            q.not_full.wait(wait, [&] {
                std::lock_guard<std::mutex> lock(q.mutex);
                return q.messages.size() <= q.capacity || q.stopped.load();
            });
        }
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            q.messages.push_back(std::move(message));
        }
        q.not_empty.notify_one();
    }

    // The oldest message; none only once the queue is stopped and empty.
    static std::optional<T> Pop(ConsumerQueue<T>& q)
    {
        std::unique_lock<std::mutex> lock(q.mutex);
        while (q.messages.empty()) {
            if (q.stopped.load()) {
                return std::nullopt;
            }
            // Every push and the stop signal; the time limit only guards against a lost wake-up.
            q.not_empty.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::seconds(1));
        }
        ++q.in_progress;
        T message = std::move(q.messages.front());
        q.messages.pop_front();
        lock.unlock();
        q.not_full.notify_one();
        return message;
    }

    static bool IsFinished(ConsumerQueue<T>& q)
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        return q.stopped.load() && q.messages.empty() && q.in_progress.load() == 0;
    }

    // Stops the queue: producers may still push, consumers end once it is drained.
    static void Stop(ConsumerQueue<T>& q)
    {
        q.stopped.store(true);
        q.not_empty.notify_all();
        q.not_full.notify_all();
    }

    // Stops, waits in 10 ms steps until drained, and joins every consumer thread.
    static void StopAndJoin(ConsumerQueue<T>& q)
    {
        Stop(q);
        while (!IsFinished(q)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (auto& t : q.threads) {
            if (t.joinable() && t.get_id() != std::this_thread::get_id()) {
                t.join();
            }
        }
        q.threads.clear();
    }

    // Starts one thread on a copy of `consumer`; std::system_error when no thread can be made.
    template <class Consumer> static void Start(const Consumer& consumer)
    {
        auto copy = std::make_shared<Consumer>(consumer);
        ConsumerQueue<T>& q = *copy->m_queue;
        q.threads.emplace_back([copy] { copy->Run(); });
    }

    void Run()
    {
        ConsumerQueue<T>& q = *m_queue;
        ++q.running_consumers;
        while (!IsFinished(q) && !(m_stop && m_stop->load())) {
            if (auto message = Pop(q)) {
                Consume(*message);
                --q.in_progress;
            }
        }
        if (--q.running_consumers == 0) {
            OnFinished();
        }
    }

protected:
    ConsumerQueue<T>* m_queue;
    std::shared_ptr<std::atomic<bool>> m_stop;
};

} // namespace Vexlo::MultiThreading

struct LogMessage {
    int32_t level = 0;
    std::string text;
};
using LogQueue = Vexlo::MultiThreading::ConsumerQueue<LogMessage>;

// Writes each message to the process logger.
class LogConsumer : public Vexlo::MultiThreading::QueueConsumer<LogMessage> {
public:
    LogConsumer(LogQueue* queue, Vexlo::Logging::ILogger* target) : QueueConsumer(queue), m_target(target) {}
    void Consume(LogMessage& message) override { m_target->write(message.level, message.text); }

private:
    Vexlo::Logging::ILogger* m_target;
};

// The logger that the driver's threads use: it only queues the message.
class LogWrapper : public Vexlo::Logging::ILogger {
public:
    explicit LogWrapper(LogQueue* queue) : m_queue(queue) {}
    void write(int32_t level, const std::string& text) override
    {
        Vexlo::MultiThreading::QueueConsumer<LogMessage>::Push(*m_queue, LogMessage{level, text});
    }

private:
    LogQueue* m_queue;
};
