/*
 * Checks the helpers that read SMTP server replies: which AUTH mechanisms and whether STARTTLS an
 * EHLO answer announces, and how a single reply line yields its code, is trimmed and is judged to
 * continue the reply.
 */
#include "mail/smtp_reply.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace raid::mail {
namespace {

using ::testing::ElementsAreArray;

// From the table, the first line is always skipped. AUTH and STARTTLS match in any case. AUTH must
// be followed by a blank or "=", so AUTHX counts as nothing. Double blanks give no empty names.
// Mechanisms from several AUTH lines are uppercased and joined in order, and the second LOGIN is
// dropped.
TEST(EhloAnswer, MechanismsAsAnnounced) {
    const struct {
        std::vector<std::string> lines;
        std::vector<std::string> mechanisms;
        bool starttls;
    } cases[] = {
        {{"250-mail", "250-AUTH=LOGIN PLAIN"}, {"LOGIN", "PLAIN"}, false},
        {{"250-mail", "250-AUTHX LOGIN"}, {}, false},
        {{"250-mail", "250-auth login  plain", "250-AUTH LOGIN CRAM-MD5", "250 STARTTLS"},
         {"LOGIN", "PLAIN", "CRAM-MD5"},
         true},
        {{"250-mail", "250-AUTH"}, {}, false},
        {{"250 AUTH LOGIN"}, {}, false},  // the first line is the server's name
        {{"250-mail", "250-starttls", "250 SIZE 10"}, {}, true},
        {{"250 STARTTLS"}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        EXPECT_THAT(AnnouncedMechanisms(c.lines), ElementsAreArray(c.mechanisms));
        EXPECT_EQ(AnnouncesStartTls(c.lines), c.starttls);
    }
}

TEST(ReplyLines, CodeTrimAndContinuation) {
    // A code needs three leading digits: "25" and "2x0" both give 0.
    EXPECT_EQ(ReplyCode("250 ok"), 250);
    EXPECT_EQ(ReplyCode("25"), 0);
    EXPECT_EQ(ReplyCode("2x0 ok"), 0);
    EXPECT_EQ(TrimReplyLine("  250 ok \r"), "250 ok");
    EXPECT_EQ(TrimReplyLine(" \r"), "");
    // After a "-" line the reply goes on unless the next line has the same code followed by a
    // blank, or is shorter than four characters. "251 b" has another code, so it still continues.
    // A previous line with a blank ends the reply.
    EXPECT_TRUE(ReplyContinuesAfter("250-a", "250-b"));
    EXPECT_TRUE(ReplyContinuesAfter("250-a", "251 b"));
    EXPECT_FALSE(ReplyContinuesAfter("250-a", "250 b"));
    EXPECT_FALSE(ReplyContinuesAfter("250-a", "250"));  // shorter than four characters
    EXPECT_FALSE(ReplyContinuesAfter("250 a", "250-b"));
}

}  // namespace
}  // namespace raid::mail
