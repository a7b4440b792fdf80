#include "device/request_trace.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "device/command_codes.hpp"
#include "support/sim_rig.hpp"

namespace raid::device {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::StartsWith;

std::vector<nlohmann::json> ReadLines(std::FILE* file) {
    std::rewind(file);
    std::vector<nlohmann::json> lines;
    std::string line;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\n') {
            lines.push_back(nlohmann::json::parse(line));
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    EXPECT_TRUE(line.empty()) << "the last line is not ended";
    return lines;
}

// The request lines of a trace, without its opens and facts.
std::vector<nlohmann::json> Requests(const std::vector<nlohmann::json>& lines) {
    std::vector<nlohmann::json> requests;
    for (const auto& line : lines) {
        if (line.contains("cdb")) {
            requests.push_back(line);
        }
    }
    return requests;
}

TEST(RequestTrace, OneLinePerRequestWithTheReplyData) {
    testing::SimRig rig;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    rig.clock.Advance(5000);  // times are counted from the start of the trace
    {
        RequestTrace trace(file, 0);
        rig.transport.set_trace(&trace);
        ReplySector answer{};
        ASSERT_EQ(rig.channel.ExecuteCommand(kCmdProbe, answer), CommandResult::kDone);
        std::array<std::uint8_t, kInquiryLength> inquiry{};
        const ScopedDisk disk(rig.transport, PhysicalDrive(1));
        ASSERT_TRUE(rig.transport.InquireDisk(disk.handle(), inquiry));
        ASSERT_FALSE(rig.transport.ReadSectors(kInvalidDisk, 0, answer, 1));
        rig.transport.set_trace(nullptr);
    }
    const auto all_lines = ReadLines(file);
    std::fclose(file);

    // Both opens of drive 1 (the command's and the inquiry's) are lines of their own.
    ASSERT_EQ(all_lines.size(), 16u + 2u + 1u + 1u + 2u);
    for (std::size_t i = 0; i < all_lines.size(); ++i) {
        EXPECT_EQ(all_lines[i].at("seq"), i);
    }
    EXPECT_EQ(all_lines[0].at("open"), 1);
    EXPECT_EQ(all_lines[0].at("ok"), true);
    const auto lines = Requests(all_lines);
    ASSERT_EQ(lines.size(), 16u + 2u + 1u + 1u);
    const std::regex cdb_pattern("[0-9a-f]{20}");
    for (const auto& line : lines) {
        EXPECT_TRUE(std::regex_match(line.at("cdb").get<std::string>(), cdb_pattern));
        const bool reply_read = line.at("cdb") == "28000000001100000100";
        const bool inquiry = line.at("cdb") == "12000000240000000000";
        EXPECT_EQ(line.contains("data"), reply_read || inquiry) << line.dump();
        if (reply_read) {
            EXPECT_EQ(line.at("data").get<std::string>().size(), 1024u);
            EXPECT_EQ(line.at("data").get<std::string>().substr(0, 4), "5f5f");  // "__"
        }
        if (inquiry) {
            EXPECT_EQ(line.at("data").get<std::string>().size(), 72u);
        }
    }
    EXPECT_EQ(lines[0].at("cdb"), "28000000004300000100");
    EXPECT_EQ(lines[0].at("t_ms"), 0);
    EXPECT_EQ(lines[0].at("len"), 512);
    EXPECT_EQ(lines[0].at("ok"), true);
    EXPECT_EQ(lines[18].at("cdb"), "12000000240000000000");
    EXPECT_EQ(lines[18].at("len"), 36);
    EXPECT_GE(lines[18].at("t_ms").get<int>(), 10);  // after the 10 ms pause that ends a poll
    EXPECT_EQ(lines[19].at("ok"), false);
    EXPECT_EQ(lines[19].at("err"), "the disk is not open");
    for (std::size_t i = 0; i < 19; ++i) {
        EXPECT_FALSE(lines[i].contains("err")) << lines[i].dump();
    }
}

// A failed request says why in the trace: the third sector read of the probe fails.
TEST(RequestTrace, FailedRequestCarriesItsCause) {
    testing::SimRig rig;
    sim::Faults faults;
    faults.fail_reads_from = 3;
    ASSERT_TRUE(rig.disks.SetFaults(1, faults));
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        RequestTrace trace(file, 0);
        rig.transport.set_trace(&trace);
        ReplySector answer{};
        const CommandResult result = rig.channel.ExecuteCommand(kCmdProbe, answer);
        ASSERT_EQ(result, CommandResult::kSequenceReadFailed);
        // The channel offers the same cause to whoever reports its result.
        EXPECT_THAT(rig.channel.DescribeFailure(result),
                    AllOf(StartsWith("0xFF a sector read of the command sequence failed: "
                                     "reading sector 0x"),
                          EndsWith(": injected read failure, Input/output error")));
        rig.transport.set_trace(nullptr);
    }
    const auto lines = Requests(ReadLines(file));
    std::fclose(file);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_FALSE(lines[1].contains("err"));
    EXPECT_EQ(lines[2].at("ok"), false);
    EXPECT_EQ(lines[2].at("err"), "injected read failure, Input/output error");
}

TEST(RequestTrace, UnwritableFileIsRefusedWithItsName) {
    std::string error;
    EXPECT_EQ(RequestTrace::OpenFile("/nonexistent-dir/trace.jsonl", error), nullptr);
    EXPECT_NE(error.find("/nonexistent-dir/trace.jsonl"), std::string::npos);
    const std::string directory = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(RequestTrace::OpenFile(directory, error), nullptr);
    EXPECT_EQ(error, "cannot write the trace file " + directory + ": it is a directory");
}

// A trace file replaces an earlier one when it is finished, or when the trace ends without
// that: a command that failed keeps the trace that shows why.
TEST(RequestTrace, FileIsPutInPlaceWhole) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("raid-trace-" + std::to_string(std::random_device{}()) + ".jsonl");
    const auto lines_in = [&path] {
        std::FILE* file = std::fopen(path.string().c_str(), "rb");
        if (file == nullptr) {
            return std::vector<nlohmann::json>{};
        }
        auto lines = ReadLines(file);
        std::fclose(file);
        return lines;
    };
    testing::SimRig rig;
    std::size_t lines_before = 0;
    // The first trace is finished; the second, two probes long, just ends.
    for (const int probes : {1, 2}) {
        std::string error;
        auto trace = RequestTrace::OpenFile(path.string(), error);
        ASSERT_TRUE(trace) << error;
        rig.transport.set_trace(trace.get());
        for (int i = 0; i < probes; ++i) {
            ReplySector answer{};
            ASSERT_EQ(rig.channel.ExecuteCommand(kCmdProbe, answer), CommandResult::kDone);
        }
        rig.transport.set_trace(nullptr);
        EXPECT_EQ(lines_in().size(), lines_before);  // the file as it was before
        if (probes == 1) {
            EXPECT_TRUE(trace->Finish());
        } else {
            trace.reset();
        }
        const std::size_t lines = lines_in().size();
        // An open, 16 sector reads and 2 for the reply per probe.
        EXPECT_EQ(lines, probes == 1 ? 19u : 38u);
        lines_before = lines;
    }
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace raid::device
