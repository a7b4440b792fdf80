#include "device/request_trace.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "device/command_codes.hpp"
#include "support/sim_rig.hpp"

namespace raid::device {
namespace {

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
    const auto lines = ReadLines(file);
    std::fclose(file);

    ASSERT_EQ(lines.size(), 16u + 2u + 1u + 1u);
    const std::regex cdb_pattern("[0-9a-f]{20}");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        EXPECT_EQ(line.at("seq"), i);
        EXPECT_TRUE(std::regex_match(line.at("cdb").get<std::string>(), cdb_pattern));
        const bool reply_read = line.at("cdb") == "28000000001100000100";
        EXPECT_EQ(line.contains("data"), reply_read) << line.dump();
        if (reply_read) {
            EXPECT_EQ(line.at("data").get<std::string>().size(), 1024u);
            EXPECT_EQ(line.at("data").get<std::string>().substr(0, 4), "5f5f");  // "__"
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
}

TEST(RequestTrace, UnwritableFileIsRefusedWithItsName) {
    std::string error;
    EXPECT_EQ(RequestTrace::OpenFile("/nonexistent-dir/trace.jsonl", error), nullptr);
    EXPECT_NE(error.find("/nonexistent-dir/trace.jsonl"), std::string::npos);
}

}  // namespace
}  // namespace raid::device
