/*
 * Lets the engine run on the window's thread alongside Qt. Calls from other threads, timer ticks
 * and worker wake-ups all become owner work that runs with depth_ raised. While any owner work
 * runs, including a nested event loop in SleepMs or ProcessPending, new ticks are set aside in
 * deferred_ticks_ and posted calls stay queued. When depth_ returns to zero, RunDeferred runs the
 * set-aside ticks, queues Drain again for pending calls and wakes workers. Worker threads block in
 * RunOnOwner until their call has run or StopWorkers releases them.
 */
#include "ui/qt_engine_host.hpp"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <chrono>

namespace raid::ui {

// Off the owner thread a plain sleep is enough. On it, a nested event loop keeps timers and
// painting going while user input waits.
void WindowClock::SleepMs(std::uint32_t ms) {
    if (!host_.on_owner_thread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    ++host_.depth_;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    --host_.depth_;
    // Ticks and posted calls that arrived during the nested loop were held back. They run now,
    // unless an outer piece of owner work is still in progress.
    if (host_.depth_ == 0) {
        host_.RunDeferred();
    }
}

void WindowPump::ProcessPending() {
    if (!host_.on_owner_thread()) {
        return;
    }
    ++host_.depth_;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    --host_.depth_;
    if (host_.depth_ == 0) {
        host_.RunDeferred();
    }
}

QtEngineHost::QtEngineHost(QObject* parent) : QObject(parent) {}

QtEngineHost::~QtEngineHost() {
    StopWorkers();
}

bool QtEngineHost::on_owner_thread() const {
    return QThread::currentThread() == thread();
}

void QtEngineHost::RunOnOwner(const std::function<void()>& call) {
    if (on_owner_thread()) {
        RunOwnerWork(call);
        return;
    }
    auto posted = std::make_shared<Posted>();
    // Only a pointer to the caller's function is kept. It stays valid because this thread waits
    // below until the call has run or been released.
    posted->call = &call;
    std::unique_lock lock(mutex_);
    if (stopping_) {
        return;  // the window no longer serves calls: the console is closing
    }
    posted_.push_back(posted);
    QMetaObject::invokeMethod(this, &QtEngineHost::Drain, Qt::QueuedConnection);
    // The done flag is written and read only under mutex_, so the wake-up cannot be missed.
    call_done_.wait(lock, [&] { return posted->done; });
}

void QtEngineHost::Drain() {
    if (depth_ > 0) {
        return;  // the owner work running now drains the queue when it ends
    }
    for (;;) {
        std::shared_ptr<Posted> posted;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) {
                return;
            }
            posted = posted_.front();
            posted_.pop_front();
        }
        ++depth_;
        (*posted->call)();
        --depth_;
        {
            std::lock_guard lock(mutex_);
            posted->done = true;
        }
        call_done_.notify_all();
        RunDeferred();
    }
}

void QtEngineHost::RunOwnerWork(const std::function<void()>& work) {
    ++depth_;
    work();
    --depth_;
    if (depth_ == 0) {
        RunDeferred();
    }
}

void QtEngineHost::RunDeferred() {
    while (depth_ == 0 && !deferred_ticks_.empty()) {
        const int timer = *deferred_ticks_.begin();
        deferred_ticks_.erase(deferred_ticks_.begin());
        // A timer that was stopped after its tick was set aside is skipped.
        if (timers_.at(static_cast<std::size_t>(timer)).timer->isActive()) {
            RunOwnerWork(timers_.at(static_cast<std::size_t>(timer)).tick);
        }
    }
    bool pending = false;
    {
        std::lock_guard lock(mutex_);
        pending = !posted_.empty();
    }
    // Drain returned early while depth_ was raised, so it is queued again for the calls that came
    // in meanwhile.
    if (depth_ == 0 && pending) {
        QMetaObject::invokeMethod(this, &QtEngineHost::Drain, Qt::QueuedConnection);
    }
    if (depth_ == 0) {
        WakeWorkersWithWork();  // the owner work that ended may have given a worker work
    }
}

void QtEngineHost::Tick(int timer) {
    if (depth_ > 0) {
        deferred_ticks_.insert(timer);  // runs once the owner work in progress ends
        return;
    }
    RunOwnerWork(timers_.at(static_cast<std::size_t>(timer)).tick);
}

int QtEngineHost::AddTimer(std::uint32_t interval_ms, std::function<void()> tick) {
    // Ids are indexes into timers_, which only grows, so an id stays valid for the host's
    // lifetime. The timer does not run until EnableTimer starts it.
    const int id = static_cast<int>(timers_.size());
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(static_cast<int>(interval_ms));
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer.get(), &QTimer::timeout, this, [this, id] { Tick(id); });
    timers_.push_back(Timer{std::move(timer), std::move(tick)});
    return id;
}

void QtEngineHost::EnableTimer(int timer, bool enabled) {
    QTimer& t = *timers_.at(static_cast<std::size_t>(timer)).timer;
    // Calling start on a running QTimer would restart its interval, so a timer that is already
    // active is left alone.
    if (enabled && !t.isActive()) {
        t.start();
    } else if (!enabled) {
        t.stop();
        deferred_ticks_.erase(timer);
    }
}

void QtEngineHost::StartWorker(std::string name, std::function<bool()> has_work,
                               std::function<std::uint32_t()> step) {
    // The aboutToBlock hook is connected once, so workers with work are woken each time the owner
    // loop is about to sleep. If the thread has no dispatcher yet, the next StartWorker tries
    // again.
    if (!watching_loop_) {
        if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(thread())) {
            watching_loop_ = true;
            connect(loop, &QAbstractEventDispatcher::aboutToBlock, this,
                    &QtEngineHost::WakeWorkersWithWork);
        }
    }
    workers_.Start(std::move(name), std::move(has_work), std::move(step));
}

void QtEngineHost::StopWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // A worker waiting for the window is released without its call being run.
        for (const auto& posted : posted_) {
            posted->done = true;
        }
        posted_.clear();
        call_done_.notify_all();
    }
    // This runs after stopping_ is set and the waiting workers are released, so no worker stays
    // blocked in RunOnOwner while the workers stop.
    workers_.Stop();
}

}  // namespace raid::ui
