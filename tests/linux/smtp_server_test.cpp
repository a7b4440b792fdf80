// The mail client against a real mail server on a loopback port: Debian's aiosmtpd, run by
// tests/support/smtp_test_server.py, with certificates made by openssl for the test.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mail/mail_delivery.hpp"
#include "mail/smtp_client.hpp"
#include "mail/smtp_error.hpp"
#include "os/linux/tls_mail_connection.hpp"

// Passed to posix_spawn, so the server child inherits this process's environment, SSL_CERT_FILE
// included.
extern char** environ;

namespace raid::mail {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// An absolute path, because posix_spawn, unlike posix_spawnp, does not search PATH.
constexpr char kPython[] = "/usr/bin/python3";
constexpr auto kServerStartLimit = std::chrono::seconds(60);
// Split into two halves: one waiting after stdin closes, one after SIGTERM.
constexpr auto kServerStopLimit = std::chrono::seconds(10);

// Binary mode keeps CR LF as sent. A file that cannot be opened yields empty text.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits on the separator `end`. A trailing separator adds no empty last element, and empty text
// gives no lines: "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    for (std::size_t begin = 0; begin < text.size();) {
        auto stop = text.find(end, begin);
        if (stop == std::string::npos) {
            stop = text.size();
        }
        lines.push_back(text.substr(begin, stop - begin));
        begin = stop + end.size();
    }
    return lines;
}

// The test mail server as a child process: started on a free loopback port, stopped (its
// standard input closed, then signalled) when the test ends. Every wait is bounded.
class TestMailServer {
  public:
    // Both pipes are close-on-exec, so only the dup2 copies reach the child as stdin and stdout.
    // The parent closes the child's ends afterwards, so reading output_ sees end of file once the
    // child exits. argv points into words, which must outlive the posix_spawn call.
    explicit TestMailServer(std::vector<std::string> arguments) {
        int to_child[2];
        int from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
        std::vector<std::string> words = {
            kPython, std::string(RAID_TEST_SUPPORT_DIR) + "/smtp_test_server.py"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(to_child[0]);
        close(from_child[1]);
        input_ = to_child[1];
        output_ = from_child[0];
        // pid_ is set back to -1 so the destructor's wait steps are skipped for a child that never
        // started.
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + std::string(kPython));
        }
        // Blocks until the server has said it is listening, so port() is valid once construction
        // returns.
        port_ = WaitUntilReady();
    }

    // Stops in rising steps: closing stdin lets the server end on its own, SIGTERM follows if it
    // is still running after half the limit, and SIGKILL with a blocking waitpid after the other
    // half. Each path reaps the child, so no zombie is left behind.
    ~TestMailServer() {
        close(input_);  // the server ends when its input closes
        close(output_);
        if (pid_ > 0 && !Reaped(kServerStopLimit / 2)) {
            kill(pid_, SIGTERM);
            if (!Reaped(kServerStopLimit / 2)) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
    }

    std::uint16_t port() const { return port_; }

  private:
    // Polls waitpid with WNOHANG every 20 ms until the deadline. It returns true only once this
    // child has been reaped. Half of kServerStopLimit converts implicitly to 5000 ms.
    bool Reaped(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The port from the server's "READY <port>" line.
    std::uint16_t WaitUntilReady() {
        // A single deadline for the whole start-up, so the poll waits together stay within
        // kServerStartLimit.
        const auto deadline = std::chrono::steady_clock::now() + kServerStartLimit;
        std::string said;
        while (said.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{output_, POLLIN, 0};
            if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                throw std::runtime_error("the test mail server did not start in time");
            }
            char chunk[256];
            const ssize_t got = read(output_, chunk, sizeof chunk);
            // Zero means end of file, that is, the child has exited. Whatever it printed so far
            // goes into the message.
            if (got <= 0) {
                throw std::runtime_error(
                    "the test mail server ended at once; is python3-aiosmtpd installed "
                    "(scripts/install-deps)? It said: " +
                    said);
            }
            said.append(chunk, static_cast<std::size_t>(got));
        }
        if (!said.starts_with("READY ")) {
            throw std::runtime_error("the test mail server said: " + said);
        }
        // Skips the six characters of "READY "; stoi stops at the newline. "READY 41233\n" gives
        // 41233.
        return static_cast<std::uint16_t>(std::stoi(said.substr(6)));
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback server that plays a fixed part on one connection: it sends the first reply at
// once and each further one after a line from the client. Every wait is bounded.
class ScriptedLoopbackServer {
  public:
    // The zeroed address leaves the port at 0, so the kernel picks a free one, which getsockname
    // reads back. The thread starts last, after port_ is set, and takes the replies by move.
    // Return values of these socket calls are not checked.
    explicit ScriptedLoopbackServer(std::vector<std::string> replies) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, replies = std::move(replies)] { Play(replies); });
    }
    // join waits for Play, which ends after at most a few 10-second waits.
    ~ScriptedLoopbackServer() {
        thread_.join();
        close(listener_);
    }
    std::uint16_t port() const { return port_; }

  private:
    static bool Ready(int fd) {
        pollfd entry{fd, POLLIN, 0};
        // Each wait is bounded at 10 s.
        return poll(&entry, 1, 10'000) > 0;
    }
    // The first reply goes out at once (for i == 0 the inner loop does not run). Each later reply
    // waits for bytes up to and including a '\n', read one at a time. After the last reply, the
    // server drains input until the client closes or stays silent for 10 s, so the client is never
    // cut off mid-exchange.
    void Play(const std::vector<std::string>& replies) {
        if (!Ready(listener_)) {
            return;
        }
        const int peer = accept(listener_, nullptr, nullptr);
        for (std::size_t i = 0; i < replies.size(); ++i) {
            for (char c = 0; i > 0 && c != '\n';) {
                if (!Ready(peer) || read(peer, &c, 1) != 1) {
                    close(peer);
                    return;
                }
            }
            // MSG_NOSIGNAL keeps a client that has closed its end from raising SIGPIPE in the test
            // process.
            send(peer, replies[i].data(), replies[i].size(), MSG_NOSIGNAL);
        }
        char rest[256];
        while (Ready(peer) && read(peer, rest, sizeof rest) > 0) {
        }
        close(peer);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// What the server received for one message.
struct Received {
    std::vector<std::string> envelope;  // "from ...", "to ..."..., "tls yes|no", "user ..."
    std::vector<std::string> headers;   // physical header lines
    std::vector<std::string> body;
};

class SmtpServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = fs::temp_directory_path() / ("smtp-test-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        MakeCertificate("good", "localhost", "DNS:localhost,IP:127.0.0.1");
        MakeCertificate("wrong", "mail.example.net", "DNS:mail.example.net");
        // Both are trusted: the wrong one fails on its name alone.
        std::ofstream(folder_ / "trusted.pem")
            << ReadFile(folder_ / "good.pem") << ReadFile(folder_ / "wrong.pem");
        setenv("SSL_CERT_FILE", (folder_ / "trusted.pem").c_str(), 1);
    }

    static void TearDownTestSuite() {
        unsetenv("SSL_CERT_FILE");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Makes a self-signed P-256 certificate with an unencrypted key (-nodes), valid for 2 days and
    // bounded by a 60-second timeout. The ASSERT only returns from this helper, not from the suite
    // setup.
    static void MakeCertificate(const std::string& name, const std::string& common_name,
                                const std::string& alt_names) {
        const fs::path base = folder_ / name;
        const std::string command =
            "timeout 60 openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
            "-nodes -days 2 -keyout '" +
            base.string() + ".key' -out '" + base.string() + ".pem' -subj '/CN=" + common_name +
            "' -addext 'subjectAltName=" + alt_names + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Each test gets its own output folder, named after the test, so NothingReceived and the
    // numbered files concern that test alone.
    void SetUp() override {
        out_ = folder_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(out_);
    }

    std::vector<std::string> ServerArguments(const std::string& mode,
                                             const std::string& certificate = "good") const {
        return {"--mode", mode,
                "--out",  out_.string(),
                "--cert", (folder_ / (certificate + ".pem")).string(),
                "--key",  (folder_ / (certificate + ".key")).string()};
    }

    // The default password equals the one Settings sends; passing a different one makes the server
    // refuse the sign-in.
    static std::vector<std::string> SignIn(const std::string& mechanisms,
                                           const std::string& password = "s3cret:pass") {
        return {"--user", "raid-user", "--password", password, "--mechanisms", mechanisms};
    }

    static SmtpSettings Settings(std::string host, std::uint16_t port, TlsMode tls,
                                 bool authenticate) {
        SmtpSettings settings;
        settings.host = std::move(host);
        settings.port = port;
        settings.tls = tls;
        settings.authenticate = authenticate;
        settings.account = "raid-user";
        settings.password = "s3cret:pass";
        settings.time_limit_s = 20;
        settings.mail_agent = "RAID Console";
        return settings;
    }

    // The fields exercise the composer: a quote inside the display name, non-ASCII text in the
    // subject and a recipient name, lines beginning with a dot, an empty line, and a line that
    // starts with "\n". The 60-minute offset appears as +0100 in the Date header.
    static MailMessage Message() {
        MailMessage message;
        message.sender = {"RAID \"Box\"", "raid@example.com"};
        message.subject = "Hard Disk Drive fail. Gerät 1";
        message.recipients = {{"", "admin@example.com"}, {"Öps", "ops@example.com"}};
        message.body_lines = {"Device1 information :", ".", ".hidden", "",
                              "\n=========== [System Information] =============="};
        message.date = {{2026, 12, 13, 3, 7, 9}, 60};
        return message;
    }

    // Sends `message`; the error's text, or empty text when it went.
    static std::string Send(const SmtpSettings& settings, const MailMessage& message) {
        // A fresh connection for each call. Only SmtpError is turned into text; any other
        // exception reaches the test framework.
        os::linux_os::TlsMailConnection connection;
        SmtpClient client(connection, settings);
        try {
            client.Connect();
            client.Send(message);
            client.Disconnect();
        } catch (const SmtpError& error) {
            return error.what();
        }
        return {};
    }

    // The server writes <n>.envelope and <n>.eml into the test's folder for message n. The headers
    // end at the first empty CR LF line; the body is split on CR LF.
    Received ReceivedMessage(int number) const {
        const fs::path base = out_ / std::to_string(number);
        Received received;
        received.envelope = SplitLines(ReadFile(base.string() + ".envelope"), "\n");
        const std::string content = ReadFile(base.string() + ".eml");
        const auto blank = content.find("\r\n\r\n");
        if (blank == std::string::npos) {
            ADD_FAILURE() << "no end of the headers in: " << content;
            return received;
        }
        received.headers = SplitLines(content.substr(0, blank), "\r\n");
        received.body = SplitLines(content.substr(blank + 4), "\r\n");
        return received;
    }

    // True when the server wrote no file at all.
    bool NothingReceived() const { return fs::is_empty(out_); }

    static inline fs::path folder_;
    fs::path out_;
};

// The headers as received, the Message-ID (unique to each message) matched by its form.
const std::vector<::testing::Matcher<const std::string&>> kHeaders = {
    "From: \"RAID \\\"Box\\\"\" <raid@example.com>",
    "Subject: Hard Disk Drive fail. =?UTF-8?Q?Ger=C3=A4t?= 1",
    "To: admin@example.com, =?UTF-8?Q?=C3=96ps?= <ops@example.com>",
    "Date: Sun, 13 Dec 2026 03:07:09 +0100",
    "X-Priority: 3",
    "X-Mailer: RAID Console",
    ::testing::MatchesRegex("Message-ID: <[0-9a-f]+\\.[0-9a-f]+@example\\.com>"),
    "MIME-Version: 1.0",
    "Content-Type: text/plain; charset=UTF-8",
    "Content-Transfer-Encoding: 7bit",
};
// The composer's "\n" before a line is a line break of its own.
const std::vector<std::string> kBody = {"Device1 information :",
                                        ".",
                                        ".hidden",
                                        "",
                                        "",
                                        "=========== [System Information] =============="};

// A connection with no TLS: the envelope records "tls no" and the signed-in account.
TEST_F(SmtpServerTest, PlainConnectionWithLoginSignIn) {
    auto arguments = ServerArguments("plain");
    for (const auto& word : SignIn("LOGIN")) {
        arguments.push_back(word);
    }
    TestMailServer server(arguments);
    EXPECT_THAT(Send(Settings("127.0.0.1", server.port(), TlsMode::kNone, true), Message()),
                IsEmpty());
    const Received received = ReceivedMessage(1);
    EXPECT_THAT(received.envelope, ElementsAre("from raid@example.com", "to admin@example.com",
                                               "to ops@example.com", "tls no", "user raid-user"));
    EXPECT_THAT(received.headers, ::testing::ElementsAreArray(kHeaders));
    EXPECT_EQ(received.body, kBody);
}

TEST_F(SmtpServerTest, StartTlsThenPlainSignIn) {
    auto arguments = ServerArguments("starttls");
    for (const auto& word : SignIn("PLAIN,LOGIN")) {
        arguments.push_back(word);
    }
    TestMailServer server(arguments);
    // The server offers sign-in only after STARTTLS: the second "ehlo" answer counts.
    EXPECT_THAT(Send(Settings("127.0.0.1", server.port(), TlsMode::kDefault, true), Message()),
                IsEmpty());
    // "tls yes" shows that TlsMode::kDefault upgraded the connection when STARTTLS was offered.
    const Received received = ReceivedMessage(1);
    EXPECT_THAT(received.envelope, ElementsAre("from raid@example.com", "to admin@example.com",
                                               "to ops@example.com", "tls yes", "user raid-user"));
    EXPECT_THAT(received.headers, ::testing::ElementsAreArray(kHeaders));
    EXPECT_EQ(received.body, kBody);
}

TEST_F(SmtpServerTest, ImplicitTlsByHostName) {
    auto arguments = ServerArguments("tls");
    for (const auto& word : SignIn("LOGIN")) {
        arguments.push_back(word);
    }
    TestMailServer server(arguments);
    // Connecting by the name "localhost" matches the DNS name in the good certificate.
    EXPECT_THAT(Send(Settings("localhost", server.port(), TlsMode::kTls, true), Message()),
                IsEmpty());
    EXPECT_THAT(ReceivedMessage(1).envelope,
                ElementsAre("from raid@example.com", "to admin@example.com", "to ops@example.com",
                            "tls yes", "user raid-user"));
}

// One refused recipient does not fail the delivery: the report lists each recipient with its
// outcome and the server's reply line, and only admin appears in the envelope. "user -" means no
// sign-in took place.
TEST_F(SmtpServerTest, RefusedRecipientsAreNamedAndTheOthersGetTheMail) {
    auto arguments = ServerArguments("plain");
    arguments.insert(arguments.end(), {"--refuse", "ops@example.com"});
    TestMailServer server(arguments);
    os::linux_os::TlsMailConnection connection;
    const DeliveryReport report = DeliverMessage(
        connection, Settings("127.0.0.1", server.port(), TlsMode::kNone, false), Message());
    EXPECT_FALSE(report.failure.has_value()) << report.failure->cause;
    ASSERT_EQ(report.recipients.size(), 2u);
    EXPECT_EQ(report.recipients[0].delivery, Delivery::kDelivered);
    EXPECT_EQ(report.recipients[1].address, "ops@example.com");
    EXPECT_EQ(report.recipients[1].delivery, Delivery::kRefusedPermanently);
    EXPECT_THAT(report.recipients[1].reply_line, HasSubstr("550 5.1.1"));
    EXPECT_THAT(ReceivedMessage(1).envelope,
                ElementsAre("from raid@example.com", "to admin@example.com", "tls no", "user -"));

    // Every recipient refused, for good or for now: no message is handed over.
    const fs::path second_out = out_ / "second";
    fs::create_directories(second_out);
    TestMailServer refusing({"--mode", "plain", "--out", second_out.string(), "--refuse",
                             "admin@example.com", "--defer", "ops@example.com"});
    os::linux_os::TlsMailConnection second;
    const DeliveryReport none = DeliverMessage(
        second, Settings("127.0.0.1", refusing.port(), TlsMode::kNone, false), Message());
    ASSERT_EQ(none.recipients.size(), 2u);
    EXPECT_EQ(none.recipients[0].delivery, Delivery::kRefusedPermanently);
    EXPECT_EQ(none.recipients[1].delivery, Delivery::kToRetry);
    EXPECT_THAT(none.recipients[1].reply_line, HasSubstr("450 4.2.1"));
    // With no recipient accepted, the message is never handed over, so the server wrote nothing.
    EXPECT_TRUE(fs::is_empty(second_out));
}

// A server hardened against SMTP smuggling refuses any CR or LF outside a CR LF, and servers
// refuse lines over 1000 octets: the composer's "\n" lines, a long contents line and 8-bit
// text all reach it, byte for byte once decoded.
TEST_F(SmtpServerTest, MessageHasOnlyCrLfLineEndsAndShortLines) {
    auto arguments = ServerArguments("plain");
    arguments.push_back("--strict-line-ends");
    TestMailServer server(arguments);
    MailMessage message = Message();
    // A 3000-character line with 8-bit bytes at its end: it is too long for one line and not plain
    // ASCII, which forces quoted-printable.
    const std::string long_line = std::string(3000, 'x') + " Ger\xC3\xA4t";
    message.body_lines.push_back(long_line);
    EXPECT_THAT(Send(Settings("127.0.0.1", server.port(), TlsMode::kNone, false), message),
                IsEmpty());

    const std::string content = ReadFile(out_ / "1.eml");
    std::string outside_crlf = content;
    // Removes every CR LF pair; any CR or LF left over was a bare line end.
    for (std::size_t at; (at = outside_crlf.find("\r\n")) != std::string::npos;) {
        outside_crlf.erase(at, 2);
    }
    EXPECT_EQ(outside_crlf.find_first_of("\r\n"), std::string::npos);
    for (const std::string& line : SplitLines(content, "\r\n")) {
        // 998 is the 1000-octet limit minus the CR LF.
        EXPECT_LE(line.size(), 998u);
    }
    const Received received = ReceivedMessage(1);
    EXPECT_THAT(received.headers,
                ::testing::Contains("Content-Transfer-Encoding: quoted-printable"));
    // The first body lines are plain ASCII and stay as they are under quoted-printable.
    EXPECT_THAT(std::vector<std::string>(received.body.begin(), received.body.begin() + 4),
                ElementsAre("Device1 information :", ".", ".hidden", ""));
    // The lines after the empty ones, decoded: soft breaks joined, "=XX" turned back to bytes.
    std::vector<std::string> decoded(1);
    // Index 5 is the separator line: indices 0 to 3 are the plain lines, and 4 is the extra empty
    // line produced by the leading "\n".
    for (std::size_t i = 5; i < received.body.size(); ++i) {
        std::string line = received.body[i];
        const bool soft = line.ends_with('=');
        if (soft) {
            line.pop_back();
        }
        for (std::size_t k = 0; k < line.size(); ++k) {
            if (line[k] == '=') {
                // Converts the two hex digits after '='; k += 2 then skips them.
                decoded.back() += static_cast<char>(std::stoi(line.substr(k + 1, 2), nullptr, 16));
                k += 2;
            } else {
                decoded.back() += line[k];
            }
        }
        if (!soft) {
            decoded.emplace_back();
        }
    }
    EXPECT_THAT(decoded,
                ElementsAre("=========== [System Information] ==============", long_line, ""));
}

TEST_F(SmtpServerTest, RefusedPasswordSendsNothing) {
    auto arguments = ServerArguments("starttls");
    // The server expects "another password" while the client sends the default one, so the server
    // refuses with 535 and no message is written.
    for (const auto& word : SignIn("PLAIN", "another password")) {
        arguments.push_back(word);
    }
    TestMailServer server(arguments);
    const std::string error =
        Send(Settings("127.0.0.1", server.port(), TlsMode::kStartTls, true), Message());
    EXPECT_THAT(error, HasSubstr("refused the account or password: 535"));
    EXPECT_TRUE(NothingReceived());
}

TEST_F(SmtpServerTest, CertificateForAnotherHostIsRefused) {
    for (const auto& [mode, tls] :
         {std::pair{"starttls", TlsMode::kStartTls}, std::pair{"tls", TlsMode::kTls}}) {
        SCOPED_TRACE(mode);
        TestMailServer server(ServerArguments(mode, "wrong"));
        const std::string error = Send(Settings("127.0.0.1", server.port(), tls, true), Message());
        EXPECT_THAT(error, HasSubstr("127.0.0.1:" + std::to_string(server.port()) +
                                     ": the server's certificate is not accepted: IP address "
                                     "mismatch"));
        EXPECT_TRUE(NothingReceived());
    }
}

TEST_F(SmtpServerTest, RepliesSentAheadOfTheTlsHandshakeAreRefused) {
    // What follows the STARTTLS answer in the clear could be an attacker's: it must never be
    // read as the server's answer inside TLS.
    ScriptedLoopbackServer server({"220 ready\r\n", "250-hi\r\n250 STARTTLS\r\n",
                                   "220 go ahead\r\n250-hi\r\n250 AUTH PLAIN\r\n"});
    EXPECT_THAT(Send(Settings("127.0.0.1", server.port(), TlsMode::kStartTls, true), Message()),
                HasSubstr("the server sent more than its STARTTLS answer before TLS started"));
}

TEST_F(SmtpServerTest, SilentServerEndsWithTheTimeLimit) {
    // A socket that accepts connections (the kernel completes them) and never says a word.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t port = ntohs(address.sin_port);

    for (const TlsMode tls : {TlsMode::kNone, TlsMode::kTls}) {
        SmtpSettings settings = Settings("127.0.0.1", port, tls, false);
        // A 1-second limit. while_waiting runs once per slice, so at least two calls show the wait
        // was cut up; the TLS mode waits in the same way.
        settings.time_limit_s = 1;
        // The wait is cut in slices, between which a window would draw.
        int slices = 0;
        settings.while_waiting = [&slices] { ++slices; };
        EXPECT_EQ(Send(settings, Message()),
                  "127.0.0.1:" + std::to_string(port) + ": no answer in 1 s");
        EXPECT_GE(slices, 2);
    }
    close(listener);
}

TEST_F(SmtpServerTest, StopFlagAbandonsAWaitOnASilentServer) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t port = ntohs(address.sin_port);

    for (const TlsMode tls : {TlsMode::kNone, TlsMode::kTls}) {
        // A minute to wait; another thread asks to stop once the wait has begun.
        std::atomic<bool> stop{false};
        std::atomic<bool> waiting{false};
        SmtpSettings settings = Settings("127.0.0.1", port, tls, false);
        settings.time_limit_s = 60;
        settings.stop = &stop;
        settings.while_waiting = [&waiting] { waiting = true; };
        std::thread stopper([&] {
            // Spins with yield until the client has begun waiting.
            while (!waiting) {
                std::this_thread::yield();
            }
            stop = true;
        });
        os::linux_os::TlsMailConnection connection;
        const DeliveryReport report = DeliverMessage(connection, settings, Message());
        // Joined before the assertions: an ASSERT return would otherwise destroy a joinable
        // thread, which terminates the program.
        stopper.join();
        ASSERT_TRUE(report.failure.has_value());
        EXPECT_EQ(report.failure->kind, FailureKind::kAbandoned);
        EXPECT_EQ(report.failure->cause,
                  "127.0.0.1:" + std::to_string(port) + ": abandoned: the mail was stopped");
    }
    // Closed only after both modes have used the same listener.
    close(listener);
}

}  // namespace
}  // namespace raid::mail
