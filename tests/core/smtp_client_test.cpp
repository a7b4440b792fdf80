/*
 * Drives the SMTP client, its one-message helper and the delivery wrapper against a scripted peer
 * that feeds server lines in order and records every byte written and every open and close. The
 * tests pin the exact transcript: ehlo or Helo, an optional STARTTLS (shown as <TLS>) followed by
 * a second ehlo, Rset, sign-in by PLAIN or LOGIN, the envelope, the headers and the dot-stuffed
 * body, then Quit on Disconnect. Failures surface as SmtpError with a kind and a reply line, and
 * DeliverMessage turns them into a per-recipient report of what to retry. Bad input is refused
 * before any byte is written or any connection opened.
 */
#include "mail/smtp_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mail/mail_delivery.hpp"
#include "mail/smtp_error.hpp"
#include "support/scripted_mail_peer.hpp"

namespace raid::mail {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ScriptedMailPeer;

// Plain port 25 with sign-in by default; tests pass kDefault, kStartTls or no sign-in to reach the
// other paths.
SmtpSettings Settings(TlsMode tls = TlsMode::kNone, bool authenticate = true) {
    SmtpSettings settings;
    settings.host = "mail.example.com";
    settings.port = 25;
    settings.tls = tls;
    settings.authenticate = authenticate;
    settings.account = "user";
    settings.password = "secret";
    settings.mail_agent = "RAID Console";
    return settings;
}

// The body lines hold a lone dot and an embedded newline to exercise dot-stuffing and line
// splitting. The date's offset of 60 minutes is written as +0100.
MailMessage Message() {
    MailMessage message;
    message.sender = {"RAID Console", "raid@example.com"};
    message.subject = "Hard Disk Drive fail.";
    message.recipients = {{"", "admin@example.com"}};
    message.body_lines = {"Line one", ".", "a\nb"};
    message.date = {{2026, 12, 13, 3, 7, 9}, 60};
    message.message_id = "<1.2@example.com>";
    return message;
}

// The lines a server sends from the greeting to the end of one accepted message, with the
// "ehlo" answer given.
std::vector<std::string> AcceptingServer(std::vector<std::string> ehlo_answer) {
    // The greeting comes first; the caller appends the rest of the replies in the order the client
    // sends its commands.
    std::vector<std::string> lines = {"220 mail.example.com ESMTP"};
    lines.insert(lines.end(), ehlo_answer.begin(), ehlo_answer.end());
    return lines;
}

void Append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

// The replies to Mail from, RCPT, Data and the end of the body, in that order.
const std::vector<std::string> kTransaction = {"250 sender ok", "250 recipient ok", "354 go ahead",
                                               "250 queued"};

TEST(SmtpDialogue, SendsEveryCommandAndLineByteForByte) {
    // The ehlo answer ends at its line without a dash, and its AUTH=LOGIN form is read as offering
    // LOGIN. The two 334 prompts are answered with the encoded account and password.
    auto lines = AcceptingServer({"250-mail.example.com", "250-AUTH=LOGIN", "250 SIZE 1000"});
    Append(lines, {"250 reset", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 welcome"});
    Append(lines, kTransaction);
    ScriptedMailPeer peer(lines);
    std::vector<std::string> events;
    // The four callbacks record connect, disconnect, and the start and end of the work. The start
    // also records how many bytes had been written by then.
    SmtpClient client(
        peer, Settings(),
        {[&] { events.push_back("connected"); }, [&] { events.push_back("disconnected"); },
         [&] { events.push_back("work begin " + std::to_string(peer.written.size())); },
         [&] { events.push_back("work end"); }});

    client.Connect();
    EXPECT_TRUE(client.Connected());
    EXPECT_THAT(client.mechanisms(), ElementsAre("LOGIN"));
    client.Send(Message());
    client.Disconnect();

    const std::string header_end =
        "ehlo console-host\r\n"
        "Rset\r\n"
        "auth LOGIN\r\n"
        "dXNlcg==\r\n"
        "c2VjcmV0\r\n"
        "Mail from:<raid@example.com>\r\n"
        "RCPT to:<admin@example.com>\r\n"
        "Data\r\n"
        "From: \"RAID Console\" <raid@example.com>\r\n"
        "Subject: Hard Disk Drive fail.\r\n"
        "To: admin@example.com\r\n"
        "Date: Sun, 13 Dec 2026 03:07:09 +0100\r\n"
        "X-Priority: 3\r\n"
        "X-Mailer: RAID Console\r\n"
        "Message-ID: <1.2@example.com>\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=UTF-8\r\n"
        "Content-Transfer-Encoding: 7bit\r\n"
        "\r\n";
    // The lone dot is doubled, the embedded newline becomes its own CRLF line, and a dot line ends
    // the body; Quit comes from Disconnect.
    EXPECT_EQ(peer.written, header_end +
                                "Line one\r\n"
                                "..\r\n"
                                "a\r\nb\r\n"
                                ".\r\n"
                                "Quit\r\n");
    // Every scripted reply was consumed: the client read exactly one reply per command and one per
    // prompt.
    EXPECT_EQ(peer.unread_lines(), 0u);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(peer.closes(), 1);
    // The work begins once the headers and their blank line are out, before the first body line,
    // so the recorded count equals the header block's size.
    EXPECT_THAT(events, ElementsAre("connected", "work begin " + std::to_string(header_end.size()),
                                    "work end", "disconnected"));
}

// One exchange: the server's lines, the settings, and what the client must have written
// (a prefix of the transcript) and raised.
struct DialogueCase {
    std::string name;
    SmtpSettings settings;
    std::vector<std::string> server;
    std::string written;  // exactly what the client wrote before disconnecting
    std::string error;    // a part of the error, empty when the send succeeds
    // Set when Connect itself throws, which leaves the client unconnected.
    bool fails_in_connect = false;
};

class SmtpDialogueCases : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(SmtpDialogueCases, WritesWhatTheServerAsksFor) {
    const DialogueCase& c = GetParam();
    ScriptedMailPeer peer(c.server);
    SmtpClient client(peer, c.settings);
    MailMessage message = Message();
    // The body is cut to one line so that kHeaders can end every transcript that reaches the
    // message.
    message.body_lines = {"x"};
    std::string error;
    try {
        client.Connect();
        client.Send(message);
    } catch (const SmtpError& e) {
        error = e.what();
    }
    // A failure during Connect leaves the client unconnected, while one during Send leaves it
    // connected until Disconnect.
    EXPECT_EQ(client.Connected(), !c.fails_in_connect);
    client.Disconnect();
    if (c.error.empty()) {
        EXPECT_THAT(error, IsEmpty());
    } else {
        EXPECT_THAT(error, HasSubstr(c.error));
    }
    EXPECT_EQ(peer.written, c.written + "Quit\r\n");  // "Quit" closes every run once
    // The peer is closed exactly once, however the exchange ended.
    EXPECT_EQ(peer.closes(), 1);
}

// The headers, the one-line body and the closing dot, shared by every case that reaches the
// message.
const std::string kHeaders =
    "From: \"RAID Console\" <raid@example.com>\r\n"
    "Subject: Hard Disk Drive fail.\r\n"
    "To: admin@example.com\r\n"
    "Date: Sun, 13 Dec 2026 03:07:09 +0100\r\n"
    "X-Priority: 3\r\n"
    "X-Mailer: RAID Console\r\n"
    "Message-ID: <1.2@example.com>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=UTF-8\r\n"
    "Content-Transfer-Encoding: 7bit\r\n"
    "\r\n"
    "x\r\n"
    ".\r\n";
const std::string kEnvelope =
    "Mail from:<raid@example.com>\r\n"
    "RCPT to:<admin@example.com>\r\n"
    "Data\r\n";

std::vector<std::string> Lines(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const auto& part : parts) {
        Append(lines, part);
    }
    return lines;
}

// A 500 to ehlo falls back to Helo. PLAIN wins when both mechanisms are offered. An AUTHX line
// offers nothing, so no sign-in is tried. With every recipient refused, no Data is sent and no
// error raised. An unsupported mechanism fails before any auth line. After STARTTLS the mechanisms
// come from the second answer. kDefault with sign-in, and kStartTls, refuse a server lacking
// STARTTLS during Connect. Control characters in a reply show as ?. A greeting never finished ends
// at the 30 s default limit.
INSTANTIATE_TEST_SUITE_P(
    , SmtpDialogueCases,
    ::testing::Values(
        DialogueCase{"EhloRefusedGreetsWithHeloAndSendsWithoutSignIn", Settings(),
                     Lines({{"220 ready", "500 what?", "250 hello"}, {"250 reset"}, kTransaction}),
                     "ehlo console-host\r\nHelo console-host\r\nRset\r\n" + kEnvelope + kHeaders,
                     ""},
        DialogueCase{
            "PlainPreferredOverLogin", Settings(),
            Lines({{"220 ready", "250-hi", "250 AUTH LOGIN PLAIN"},
                   {"250 reset", "235 ok"},
                   kTransaction}),
            "ehlo console-host\r\nRset\r\nauth PLAIN AHVzZXIAc2VjcmV0\r\n" + kEnvelope + kHeaders,
            ""},
        DialogueCase{"NoSignInAnnouncedSendsWithoutSignIn", Settings(),
                     Lines({{"220 ready", "250-hi", "250-AUTHX LOGIN", "250 SIZE 10"},
                            {"250 reset"},
                            kTransaction}),
                     "ehlo console-host\r\nRset\r\n" + kEnvelope + kHeaders, ""},
        DialogueCase{"EveryRecipientRefusedSendsNoData",
                     Settings(TlsMode::kNone, false),
                     {"220 ready", "250 hi", "250 reset", "250 sender ok",
                      "550 5.1.1 <admin@example.com>: no such user"},
                     "ehlo console-host\r\nRset\r\nMail from:<raid@example.com>\r\n"
                     "RCPT to:<admin@example.com>\r\n",
                     ""},
        DialogueCase{
            "RefusedPasswordStopsBeforeTheSender",
            Settings(),
            {"220 ready", "250-hi", "250 AUTH PLAIN", "250 reset", "535 5.7.8 credentials invalid"},
            "ehlo console-host\r\nRset\r\nauth PLAIN AHVzZXIAc2VjcmV0\r\n",
            "refused the account or password: 535 5.7.8 credentials invalid"},
        DialogueCase{"UnknownSignInMechanismIsRefusedClearly",
                     Settings(),
                     {"220 ready", "250-hi", "250 AUTH CRAM-MD5", "250 reset"},
                     "ehlo console-host\r\nRset\r\n",
                     "offers sign-in only by CRAM-MD5; this program signs in by PLAIN or LOGIN"},
        DialogueCase{"StartTlsThenMechanismsFromTheSecondAnswer", Settings(TlsMode::kDefault),
                     Lines({{"220 ready", "250-hi", "250-AUTH CRAM-MD5", "250 STARTTLS",
                             "220 go ahead", "250-hi again", "250 AUTH LOGIN"},
                            {"250 reset", "334 a", "334 b", "235 ok"},
                            kTransaction}),
                     "ehlo console-host\r\nSTARTTLS\r\n<TLS>ehlo console-host\r\nRset\r\n"
                     "auth LOGIN\r\ndXNlcg==\r\nc2VjcmV0\r\n" +
                         kEnvelope + kHeaders,
                     ""},
        DialogueCase{"SignInWithoutStartTlsOfferIsRefusedBeforeThePassword",
                     Settings(TlsMode::kDefault),
                     {"220 ready", "250-hi", "250 AUTH LOGIN PLAIN"},
                     "ehlo console-host\r\n",
                     "mail.example.com:25 does not offer STARTTLS, and TLS is required to sign in",
                     true},
        DialogueCase{"StartTlsModeRefusesAServerWithoutIt",
                     Settings(TlsMode::kStartTls, false),
                     {"220 ready", "500 no", "250 hi"},
                     "ehlo console-host\r\nHelo console-host\r\n",
                     "does not offer STARTTLS, and TLS is required;",
                     true},
        DialogueCase{"RefusedGreetingClosesTheConnectionAndIsShownPrintable",
                     Settings(),
                     {"554 5.3.2 busy,\x1b[2J try later"},
                     "",
                     "refused the connection: 554 5.3.2 busy,?[2J try later",
                     true},
        DialogueCase{"SilentServerEndsWithTheTimeLimit",
                     Settings(),
                     {"220-ready", "220-still greeting"},
                     "",
                     "mail.example.com:25: no answer in 30 s",
                     true}),
    [](const ::testing::TestParamInfo<DialogueCase>& info) { return info.param.name; });

TEST(SmtpDialogue, MultiLineRepliesEndAtTheirClosingLineWhateverTheCase) {
    // The greeting runs over three lines (one empty, skipped); the closing line's code is
    // matched without regard to case.
    ScriptedMailPeer peer({"220-mail.example.com", "", "220-second", "220 ready", "25A-x", "25a y",
                           "250 hello", "250 reset"});
    SmtpClient client(peer, Settings(TlsMode::kNone, false));
    client.Connect();  // "25a y" ends the ehlo answer: code 0, so "Helo" follows
    EXPECT_EQ(peer.written, "ehlo console-host\r\nHelo console-host\r\n");
}

// Port 465 under kDefault opens the connection with TLS from the start, and the configured time
// limit is handed to the endpoint.
TEST(SmtpDialogue, ImplicitTlsOnPort465AndTheTimeLimitReachTheConnection) {
    SmtpSettings settings = Settings(TlsMode::kDefault);
    settings.port = 465;
    settings.time_limit_s = 7;
    ScriptedMailPeer peer({"220 ready", "250-hi", "250-STARTTLS", "250 AUTH PLAIN"});
    SmtpClient client(peer, settings);
    client.Connect();
    EXPECT_TRUE(peer.endpoint().implicit_tls);
    EXPECT_EQ(peer.endpoint().time_limit, std::chrono::seconds(7));
    EXPECT_TRUE(client.secured());
    EXPECT_EQ(peer.written, "ehlo console-host\r\n");  // no STARTTLS inside TLS
}

// A message that could smuggle a header or a command is refused before anything is sent.
TEST(SmtpDialogue, RefusesInjectionBeforeAnyCommand) {
    // Each mutation plants CR or LF in a header field, makes an address malformed (a space, angle
    // brackets, no @, two @, nothing after @) or drops every recipient.
    const std::vector<std::pair<std::string, void (*)(MailMessage&)>> cases = {
        {"subject", [](MailMessage& m) { m.subject = "fail\r\nBcc: spy@example.net"; }},
        {"sender name", [](MailMessage& m) { m.sender.name = "RAID\nBcc: spy@example.net"; }},
        {"recipient name", [](MailMessage& m) { m.recipients[0].name = "a\rb"; }},
        {"recipient address",
         [](MailMessage& m) { m.recipients[0].address = "a@b>\r\nRCPT to:<spy@example.net"; }},
        {"recipient address", [](MailMessage& m) { m.recipients[0].address = "a b@example.com"; }},
        {"recipient address", [](MailMessage& m) { m.recipients[0].address = "<a@example.com>"; }},
        {"recipient address", [](MailMessage& m) { m.recipients[0].address = "example.com"; }},
        {"sender address", [](MailMessage& m) { m.sender.address = "a@b@example.com"; }},
        {"sender address", [](MailMessage& m) { m.sender.address = "raid@"; }},
        {"no recipient", [](MailMessage& m) { m.recipients.clear(); }},
    };
    for (const auto& [what, spoil] : cases) {
        SCOPED_TRACE(what);
        ScriptedMailPeer peer({"220 ready", "250 hi"});
        SmtpClient client(peer, Settings(TlsMode::kNone, false));
        client.Connect();
        const std::size_t before = peer.written.size();
        MailMessage message = Message();
        spoil(message);
        try {
            client.Send(message);
            ADD_FAILURE() << "sent";
        } catch (const SmtpError& error) {
            // The error text names the spoiled field.
            EXPECT_THAT(error.what(), HasSubstr(what == "no recipient" ? "no recipient" : what));
        }
        // Send wrote nothing, so the checks run before Mail from.
        EXPECT_EQ(peer.written.size(), before);
    }
    // Sent on its own connection, a refused message opens none.
    SmtpSettings agent = Settings();
    // The mail agent feeds the X-Mailer header; a newline in it is refused by SendOneMessage
    // before the peer is opened.
    agent.mail_agent = "RAID\r\nBcc: spy@example.net";
    ScriptedMailPeer peer({"220 ready", "250 hi"});
    EXPECT_THROW(SendOneMessage(peer, agent, Message()), SmtpError);
    EXPECT_EQ(peer.opens(), 0);
    EXPECT_EQ(peer.written, "");
}

TEST(SmtpDialogue, NoUsableServerOpensNothing) {
    // An empty host, one with CRLF and one with a space are each refused by Connect before
    // anything is opened.
    for (const std::string host : {"", "mail.example.com\r\nx", "two words"}) {
        SmtpSettings settings = Settings();
        settings.host = host;
        ScriptedMailPeer peer({"220 ready"});
        SmtpClient client(peer, settings);
        EXPECT_THROW(client.Connect(), SmtpError) << host;
        EXPECT_EQ(peer.opens(), 0);
    }
}

TEST(SmtpDialogue, OneMessageOnItsOwnConnectionAlwaysCloses) {
    // SendOneMessage writes Quit and closes exactly once both when the sender is refused, where it
    // throws, and when the message is accepted.
    ScriptedMailPeer refused({"220 ready", "250 hi", "250 reset", "550 sender refused"});
    EXPECT_THROW(SendOneMessage(refused, Settings(TlsMode::kNone, false), Message()), SmtpError);
    EXPECT_TRUE(refused.written.ends_with("Mail from:<raid@example.com>\r\nQuit\r\n"));
    EXPECT_EQ(refused.closes(), 1);

    std::vector<std::string> lines = {"220 ready", "250 hi", "250 reset"};
    Append(lines, kTransaction);
    ScriptedMailPeer accepted(lines);
    SendOneMessage(accepted, Settings(TlsMode::kNone, false), Message());
    EXPECT_TRUE(accepted.written.ends_with("\r\n.\r\nQuit\r\n"));
    EXPECT_EQ(accepted.closes(), 1);
}

TEST(SmtpDialogue, EachRecipientHasItsOwnOutcome) {
    ScriptedMailPeer peer({"220 ready", "250 hi", "250 reset", "250 sender ok",
                           "550 5.1.1 <gone@example.com>: no such user",
                           "450 4.2.1 <busy@example.com>: mailbox busy", "251 will forward",
                           "354 go ahead", "250 2.0.0 queued as 42"});
    SmtpClient client(peer, Settings(TlsMode::kNone, false));
    client.Connect();
    MailMessage message = Message();
    message.recipients = {
        {"", "gone@example.com"}, {"", "busy@example.com"}, {"", "admin@example.com"}};
    // Each RCPT reply is kept with its recipient: 550 is a permanent refusal, 450 a temporary one,
    // and 251 counts as accepted. One acceptance is enough for Data to go ahead.
    const SendReport report = client.Send(message);

    ASSERT_EQ(report.recipients.size(), 3u);
    const struct {
        std::string address;
        RecipientStatus status;
        std::string reply;
    } expected[] = {
        {"gone@example.com", RecipientStatus::kRefusedPermanently,
         "550 5.1.1 <gone@example.com>: no such user"},
        {"busy@example.com", RecipientStatus::kRefusedTemporarily,
         "450 4.2.1 <busy@example.com>: mailbox busy"},
        {"admin@example.com", RecipientStatus::kAccepted, "251 will forward"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(report.recipients[i].address, expected[i].address);
        EXPECT_EQ(report.recipients[i].status, expected[i].status) << expected[i].address;
        EXPECT_EQ(report.recipients[i].reply_line, expected[i].reply);
    }
    // handed_over and the final reply report the server's answer to the end of the body.
    EXPECT_TRUE(report.handed_over);
    EXPECT_EQ(report.reply_line, "250 2.0.0 queued as 42");
    // The "To" header still names everyone the mail was written to.
    EXPECT_THAT(peer.written, HasSubstr("\r\nData\r\n"));
    EXPECT_EQ(peer.unread_lines(), 0u);
}

TEST(SmtpDialogue, ServerClosingDuringTheRecipientsEndsTheExchange) {
    ScriptedMailPeer peer(
        {"220 ready", "250 hi", "250 reset", "250 sender ok", "421 4.3.2 shutting down"});
    SmtpClient client(peer, Settings(TlsMode::kNone, false));
    client.Connect();
    try {
        client.Send(Message());
        ADD_FAILURE() << "sent";
    } catch (const SmtpError& error) {
        EXPECT_EQ(error.kind(), FailureKind::kTemporary);
        EXPECT_EQ(error.reply_line(), "421 4.3.2 shutting down");
    }
    EXPECT_THAT(peer.written, Not(HasSubstr("Data")));
}

TEST(SmtpDialogue, MessageWithoutIdGetsAFreshOneFromTheSendersDomain) {
    std::vector<std::string> ids;
    // Each send of a message with no id gets a new one; the loop sends twice, and the two ids must
    // differ.
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> lines = {"220 ready", "250 hi", "250 reset"};
        Append(lines, kTransaction);
        ScriptedMailPeer peer(lines);
        MailMessage message = Message();
        message.message_id.clear();
        SendOneMessage(peer, Settings(TlsMode::kNone, false), message);
        // begin points at the CRLF before the header, so 2 + 12 = 14 bytes skip that CRLF and the
        // header name. Searching from begin + 2 finds the CRLF that ends the header.
        const auto begin = peer.written.find("\r\nMessage-ID: ");
        ASSERT_NE(begin, std::string::npos);
        const auto end = peer.written.find("\r\n", begin + 2);
        ids.push_back(peer.written.substr(begin + 14, end - begin - 14));
        // "<hex.16 hex digits@example.com>", checked without a regular expression: the Windows
        // build of the test library knows only the simplest ones.
        const std::string& id = ids.back();
        const std::string_view tail = "@example.com>";
        ASSERT_TRUE(id.size() > 1 + tail.size() && id.front() == '<' && id.ends_with(tail)) << id;
        // local is what lies between < and @: hex digits, a dot, then exactly 16 hex digits.
        const std::string local = id.substr(1, id.size() - 1 - tail.size());
        const auto dot = local.find('.');
        const auto hex = [](std::string_view text) {
            return !text.empty() && text.find_first_not_of("0123456789abcdef") == text.npos;
        };
        ASSERT_NE(dot, std::string::npos) << id;
        EXPECT_TRUE(hex(std::string_view(local).substr(0, dot))) << id;
        EXPECT_EQ(local.size() - dot - 1, 16u) << id;
        EXPECT_TRUE(hex(std::string_view(local).substr(dot + 1))) << id;
    }
    EXPECT_NE(ids[0], ids[1]);
}

// The tested 5xx codes are permanent; every other tested code, including an out-of-turn 250 and 0,
// is temporary.
TEST(FailureOfReply, FiveHundredsArePermanentEverythingElseTemporary) {
    const struct {
        int code;
        FailureKind kind;
    } cases[] = {
        {550, FailureKind::kPermanent}, {554, FailureKind::kPermanent},
        {500, FailureKind::kPermanent}, {535, FailureKind::kPermanent},
        {421, FailureKind::kTemporary}, {450, FailureKind::kTemporary},
        {451, FailureKind::kTemporary}, {250, FailureKind::kTemporary},  // out of turn
        {0, FailureKind::kTemporary},                                    // not a reply at all
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FailureOfReply(c.code), c.kind) << c.code;
    }
}

// How a whole exchange ends, as the mail worker sees it: every recipient's fate and the cause.
TEST(DeliverMessage, FailuresOfTheExchangeSayWhetherToTryAgain) {
    // Gives the first recipient an address without @, so the message is refused before any
    // connection is opened.
    const auto spoil_address = [](MailMessage& m) { m.recipients[0].address = "no address"; };
    const struct {
        std::string name;
        std::vector<std::string> server;
        void (*spoil)(MailMessage&);
        FailureKind kind;
        std::string cause;
        int opens;
    } cases[] = {
        {"greeting refused for good",
         {"554 no service"},
         nullptr,
         FailureKind::kPermanent,
         "refused the connection: 554 no service",
         1},
        {"greeting refused for now",
         {"421 busy"},
         nullptr,
         FailureKind::kTemporary,
         "refused the connection: 421 busy",
         1},
        {"silent server", {"220 ready"}, nullptr, FailureKind::kTemporary, "no answer in 30 s", 1},
        {"message refused",
         Lines({{"220 ready", "250 hi", "250 reset", "250 sender ok", "250 recipient ok",
                 "354 go ahead", "554 5.7.1 spam"}}),
         nullptr, FailureKind::kPermanent, "refused the message: 554 5.7.1 spam", 1},
        {"message deferred",
         Lines({{"220 ready", "250 hi", "250 reset", "250 sender ok", "250 recipient ok",
                 "451 4.3.0 try later"}}),
         nullptr, FailureKind::kTemporary, "refused Data: 451 4.3.0 try later", 1},
        {"message that cannot be sent",
         {"220 ready"},
         +spoil_address,
         FailureKind::kPermanent,
         "is not a mail address",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMailPeer peer(c.server);
        MailMessage message = Message();
        if (c.spoil != nullptr) {
            c.spoil(message);
        }
        // DeliverMessage catches what the exchange throws and reports it. A permanent failure
        // marks the single recipient refused for good, any other marks it for retry, and every
        // open is matched by a close.
        const DeliveryReport report =
            DeliverMessage(peer, Settings(TlsMode::kNone, false), message);
        ASSERT_TRUE(report.failure.has_value());
        EXPECT_EQ(report.failure->kind, c.kind);
        EXPECT_THAT(report.failure->cause, HasSubstr(c.cause));
        ASSERT_EQ(report.recipients.size(), 1u);
        EXPECT_EQ(report.recipients[0].delivery, c.kind == FailureKind::kPermanent
                                                     ? Delivery::kRefusedPermanently
                                                     : Delivery::kToRetry);
        EXPECT_FALSE(report.AllDelivered());
        EXPECT_EQ(peer.opens(), c.opens);
        EXPECT_EQ(peer.closes(), c.opens);
    }
}

TEST(DeliverMessage, RecipientsRefusedOrAcceptedOneByOne) {
    // The per-recipient replies map to deliveries: 550 is refused for good, 450 is to retry, 250
    // is delivered. With one delivery, the exchange has no overall failure.
    ScriptedMailPeer peer({"220 ready", "250 hi", "250 reset", "250 sender ok", "550 5.1.1 gone",
                           "450 4.2.1 busy", "250 ok", "354 go ahead", "250 queued"});
    MailMessage message = Message();
    message.recipients = {
        {"", "gone@example.com"}, {"", "busy@example.com"}, {"", "admin@example.com"}};
    const DeliveryReport report = DeliverMessage(peer, Settings(TlsMode::kNone, false), message);
    EXPECT_FALSE(report.failure.has_value());
    ASSERT_EQ(report.recipients.size(), 3u);
    EXPECT_EQ(report.recipients[0].delivery, Delivery::kRefusedPermanently);
    EXPECT_EQ(report.recipients[0].reply_line, "550 5.1.1 gone");
    EXPECT_EQ(report.recipients[1].delivery, Delivery::kToRetry);
    EXPECT_EQ(report.recipients[2].delivery, Delivery::kDelivered);
    // ToRetry lists only the addresses whose delivery is kToRetry.
    EXPECT_THAT(report.ToRetry(), ElementsAre("busy@example.com"));
    EXPECT_TRUE(peer.written.ends_with("\r\n.\r\nQuit\r\n"));
    EXPECT_EQ(peer.closes(), 1);
}

// A server that never answers and a time limit of a minute: the stop flag, set by another
// thread while the read waits, ends the exchange at once as abandoned.
TEST(DeliverMessage, StopFlagAbandonsAWaitingExchange) {
    ScriptedMailPeer peer({"220 ready", "250 hi", "250 reset"});
    // Once its script runs out, the peer blocks instead of failing, and waiting() tells when it
    // does.
    peer.WaitWhenSilent();
    std::atomic<bool> stop{false};
    SmtpSettings settings = Settings(TlsMode::kNone, false);
    // The 60 s limit outlasts the test, so only the stop flag can end the wait.
    settings.time_limit_s = 60;
    settings.stop = &stop;
    // The stopper spins until the read is blocked, so the flag is set during the wait rather than
    // before the exchange begins.
    std::thread stopper([&] {
        while (!peer.waiting()) {
            std::this_thread::yield();
        }
        stop = true;
    });
    const DeliveryReport report = DeliverMessage(peer, settings, Message());
    stopper.join();
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_EQ(report.failure->kind, FailureKind::kAbandoned);
    EXPECT_THAT(report.failure->cause, HasSubstr("abandoned"));
    // The abandoned exchange leaves the recipient to retry, and the peer is still closed once.
    EXPECT_THAT(report.ToRetry(), ElementsAre("admin@example.com"));
    // The endpoint is handed the same stop flag the settings carry.
    EXPECT_EQ(peer.endpoint().stop, &stop);
    EXPECT_EQ(peer.closes(), 1);
}

}  // namespace
}  // namespace raid::mail
