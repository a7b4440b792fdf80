#include "events/alert_dispatcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "events/alert_queue.hpp"
#include "events/alert_spool.hpp"

namespace raid::events {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::int64_t kStart = 1'800'000'000;  // seconds since 1970
constexpr std::int64_t kMinute = 60;

Delivery Numbered(std::uint64_t sequence, std::int64_t due = 0) {
    Delivery delivery;
    delivery.alert.sequence = sequence;
    delivery.due = due;
    return delivery;
}

// When a failed alert is tried again: 1, 5, 15 minutes after the first three failures, then
// hourly until a day has passed since the first.
TEST(AlertQueue, FailedAlertsAreTriedOnScheduleThenGivenUp) {
    AlertQueue queue;
    ASSERT_TRUE(queue.Push(Numbered(1)));
    std::int64_t now = kStart;
    std::vector<std::int64_t> waits;
    while (std::optional<Delivery> due = queue.TakeDue(now)) {
        if (!queue.Retry(std::move(*due), now)) {
            break;
        }
        ASSERT_FALSE(queue.TakeDue(*queue.NextDue() - 1)) << "a try came early";
        waits.push_back((*queue.NextDue() - now) / kMinute);
        now = *queue.NextDue();
    }
    ASSERT_GE(waits.size(), 4u);
    EXPECT_THAT(std::vector(waits.begin(), waits.begin() + 4), ElementsAre(1, 5, 15, 60));
    EXPECT_LE(now - kStart, kGiveUpAfterMinutes * kMinute);
    EXPECT_GT(now + kLateRetryMinutes * kMinute - kStart, kGiveUpAfterMinutes * kMinute);
    EXPECT_TRUE(queue.empty());
}

// Bounded, in the order raised: a retry keeps its place before later alerts, even when full.
TEST(AlertQueue, BoundedAndInOrder) {
    AlertQueue queue(3);
    for (std::uint64_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(queue.Push(Numbered(n)));
    }
    EXPECT_FALSE(queue.Push(Numbered(4)));
    std::optional<Delivery> first = queue.TakeDue(kStart);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->alert.sequence, 1u);
    ASSERT_TRUE(queue.Push(Numbered(4)));
    ASSERT_TRUE(queue.Retry(std::move(*first), kStart));
    std::vector<std::uint64_t> order;
    for (const Delivery& waiting : queue.waiting()) {
        order.push_back(waiting.alert.sequence);
    }
    EXPECT_THAT(order, ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(queue.TakeDue(kStart)->alert.sequence, 2u) << "a retry not due went first";
}

// A channel that records what it is given and answers as the test says; a test waits for it.
class RecordingChannel final : public AlertChannel {
  public:
    explicit RecordingChannel(std::string name, bool retries = false)
        : name_(std::move(name)), retries_(retries) {}
    std::string Describe() const override { return name_; }
    bool Retries() const override { return retries_; }
    std::string SpoolName() const override { return retries_ ? name_ + ".spool" : ""; }
    DeliveryOutcome Deliver(Delivery& delivery, const std::atomic<bool>& stop) override {
        std::unique_lock lock(mutex_);
        // A held channel waits until released or stopped, as a silent server would, looking at
        // the stop flag now and then as a real channel does.
        while (!changed_.wait_for(lock, std::chrono::milliseconds(10),
                                  [&] { return !held_ || stop.load(); })) {
        }
        const bool abandoned = held_;  // still held: the stop ended the wait
        delivered_.push_back(delivery.alert);
        changed_.notify_all();
        if (abandoned) {
            return {DeliveryResult::kRetry, "abandoned"};
        }
        return answer_;
    }
    void Hold(bool held) {
        const std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }
    void Answer(DeliveryOutcome answer) {
        const std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // The alerts given so far, once there are `count` of them (or after a generous wait).
    std::vector<Alert> WaitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30),
                          [&] { return delivered_.size() >= count; });
        return delivered_;
    }

  private:
    std::string name_;
    bool retries_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    DeliveryOutcome answer_;
    std::vector<Alert> delivered_;
};

struct Rig {
    fs::path folder = fs::temp_directory_path() /
                      ("alert-dispatcher-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::atomic<std::int64_t> now{kStart};
    std::mutex reports_mutex;
    std::condition_variable reported;
    std::vector<AlertReport> reports;

    Rig() {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~Rig() { fs::remove_all(folder); }

    AlertDispatcher::Parts Parts() {
        return {[](Alert& alert) { alert.verdict = "described"; },
                [this](const AlertReport& report) {
                    const std::lock_guard lock(reports_mutex);
                    reports.push_back(report);
                    reported.notify_all();
                },
                folder, [this] { return now.load(); }};
    }
    std::vector<AlertReport> Reports() {
        const std::lock_guard lock(reports_mutex);
        return reports;
    }
    // The reports so far, once there are `count` of them (or after a generous wait).
    std::vector<AlertReport> WaitForReports(std::size_t count) {
        std::unique_lock lock(reports_mutex);
        reported.wait_for(lock, std::chrono::seconds(30), [&] { return reports.size() >= count; });
        return reports;
    }
};

AlertFacts DriveDown(int drive) {
    AlertFacts facts;
    facts.kind = MailEventKind::kHddFail;
    facts.drive = drive;
    facts.serial = drive == 0 ? "S-ONE" : "S-TWO";
    return facts;
}

// Two drives failing in one pass are two alerts on every channel, each described when raised;
// a channel that hangs holds up neither the engine nor the other channel.
TEST(AlertDispatcher, EveryAlertReachesEveryChannelWithoutWaitingForASlowOne) {
    Rig rig;
    AlertDispatcher dispatcher(rig.Parts());
    auto program = std::make_unique<RecordingChannel>("exec page-me");
    auto mail = std::make_unique<RecordingChannel>("mail", true);
    RecordingChannel& fast = *program;
    RecordingChannel& slow = *mail;
    slow.Hold(true);
    dispatcher.AddChannel(std::move(program));
    dispatcher.AddChannel(std::move(mail));
    dispatcher.Start();

    dispatcher.RaiseAlert(DriveDown(0));
    dispatcher.RaiseAlert(DriveDown(1));

    const std::vector<Alert> got = fast.WaitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].facts.serial, "S-ONE");
    EXPECT_EQ(got[1].facts.serial, "S-TWO");
    EXPECT_EQ(got[1].sequence, 2u);
    EXPECT_EQ(got[1].verdict, "described");
    slow.Hold(false);
    EXPECT_EQ(slow.WaitFor(2).size(), 2u);
    dispatcher.Stop();
    EXPECT_THAT(rig.Reports(), IsEmpty());
    EXPECT_FALSE(fs::exists(rig.folder / "mail.spool")) << "a delivered alert stayed spooled";
}

// A full queue refuses the alert and says so; stopping reports what a channel without a spool
// could not deliver.
TEST(AlertDispatcher, WhatCannotBeDeliveredIsReported) {
    Rig rig;
    AlertDispatcher dispatcher(rig.Parts());
    auto channel = std::make_unique<RecordingChannel>("exec page-me");
    RecordingChannel& held = *channel;
    held.Hold(true);
    dispatcher.AddChannel(std::move(channel));
    dispatcher.Start();
    dispatcher.RaiseAlert(DriveDown(0));
    for (std::size_t n = 0; n <= AlertQueue::kLimit + 1; ++n) {
        dispatcher.RaiseAlert(DriveDown(1));
    }
    dispatcher.Stop();

    const std::vector<AlertReport> reports = rig.Reports();
    const auto count = [&](AlertProblem problem) {
        return std::count_if(reports.begin(), reports.end(),
                             [&](const AlertReport& r) { return r.problem == problem; });
    };
    EXPECT_GE(count(AlertProblem::kDropped), 2);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(ReportLine(reports.front()),
              "exec page-me: D1 HDD2 Hard Disks Fail (serial S-TWO): 64 alerts wait already; "
              "this one is not passed on (see the day log)");
    EXPECT_THAT(ReportLine(reports.back()), HasSubstr("the monitor stopped before it was "));
}

// A mail that fails is reported with its next try and kept in the spool; a restart takes the
// spool in and delivers it, once, when its time comes.
TEST(AlertDispatcher, UndeliveredAlertsSurviveARestart) {
    Rig rig;
    {
        AlertDispatcher dispatcher(rig.Parts());
        auto channel = std::make_unique<RecordingChannel>("mail", true);
        RecordingChannel& mail = *channel;
        mail.Answer({DeliveryResult::kRetry, "mail.example.com:25: no answer in 30 s"});
        dispatcher.AddChannel(std::move(channel));
        dispatcher.Start();
        dispatcher.RaiseAlert(DriveDown(1));
        rig.WaitForReports(1);  // the try is over before the stop
        dispatcher.Stop();
    }
    const std::vector<AlertReport> reports = rig.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(ReportLine(reports[0]),
              "mail: D1 HDD2 Hard Disks Fail (serial S-TWO): mail.example.com:25: no answer in "
              "30 s; next try in 1 min");
    std::vector<std::string> problems;
    const std::vector<Delivery> spooled = LoadSpool(rig.folder / "mail.spool", problems);
    ASSERT_EQ(spooled.size(), 1u);
    EXPECT_EQ(spooled[0].failures, 1u);
    EXPECT_EQ(spooled[0].alert.verdict, "described");
    EXPECT_THAT(problems, IsEmpty());

    rig.now += kMinute;
    AlertDispatcher restarted(rig.Parts());
    auto channel = std::make_unique<RecordingChannel>("mail", true);
    RecordingChannel& mail = *channel;
    restarted.AddChannel(std::move(channel));
    restarted.Start();
    const std::vector<Alert> resent = mail.WaitFor(1);
    ASSERT_EQ(resent.size(), 1u);
    EXPECT_EQ(resent[0].facts.serial, "S-TWO");
    restarted.RaiseAlert(DriveDown(0));
    EXPECT_EQ(mail.WaitFor(2).back().sequence, 2u) << "numbering restarted under the spool's";
    restarted.Stop();
    EXPECT_EQ(mail.WaitFor(0).size(), 2u) << "the spooled alert went out twice";
    EXPECT_FALSE(fs::exists(rig.folder / "mail.spool"));
}

// Stopping abandons a delivery in progress; what it was carrying stays in the spool.
TEST(AlertDispatcher, StoppingAbandonsADeliveryAndKeepsItSpooled) {
    Rig rig;
    AlertDispatcher dispatcher(rig.Parts());
    auto channel = std::make_unique<RecordingChannel>("mail", true);
    channel->Hold(true);
    dispatcher.AddChannel(std::move(channel));
    dispatcher.Start();
    dispatcher.RaiseAlert(DriveDown(1));
    dispatcher.Stop();
    std::vector<std::string> problems;
    const std::vector<Delivery> spooled = LoadSpool(rig.folder / "mail.spool", problems);
    ASSERT_EQ(spooled.size(), 1u);
    EXPECT_EQ(spooled[0].failures, 0u);
    EXPECT_THAT(rig.Reports(), IsEmpty());
}

// The spool keeps every text byte for byte, enclosure bytes that are not UTF-8 included; a line
// that is no alert is named and left out.
TEST(AlertSpool, KeepsTextsAsTheyAreAndSkipsWhatItCannotRead) {
    Rig rig;
    Delivery delivery = Numbered(7, kStart + kMinute);
    delivery.alert.facts.kind = MailEventKind::kSmartError;
    delivery.alert.facts.serial = "SD\xE9\x01 2";
    delivery.alert.event_text = {"\nMotherBoard : X", "Model# \xB5-BOX"};
    delivery.pending = {"ops@example.com"};
    delivery.failures = 2;
    const fs::path file = rig.folder / "mail.spool";
    std::string error;
    ASSERT_TRUE(SaveSpool(file, {&delivery}, error)) << error;
    { std::ofstream(file, std::ios::app) << "{\"kind\": 99}\n"; }
    std::vector<std::string> problems;
    const std::vector<Delivery> loaded = LoadSpool(file, problems);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].alert.facts.serial, delivery.alert.facts.serial);
    EXPECT_EQ(loaded[0].alert.event_text, delivery.alert.event_text);
    EXPECT_EQ(loaded[0].alert.facts.kind, MailEventKind::kSmartError);
    EXPECT_EQ(loaded[0].pending, delivery.pending);
    EXPECT_EQ(loaded[0].due, delivery.due);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_THAT(problems[0], HasSubstr("line 2: not an alert"));
}

}  // namespace
}  // namespace raid::events
