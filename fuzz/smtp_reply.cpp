// What a mail server sends: replies read line by line until the input runs out, and the
// mechanisms and STARTTLS an "ehlo" reply announces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "mail/smtp_error.hpp"
#include "mail/smtp_reply.hpp"
#include "platform/mail_connection.hpp"

namespace {

using raid::platform::MailConnection;

// A server whose whole output is the input; the connection closes when it is used up.
class InputServer final : public MailConnection {
  public:
    explicit InputServer(std::string_view bytes) { buffer_.Append(bytes.data(), bytes.size()); }

    void Open(const raid::platform::MailEndpoint&) override {}
    void Write(std::string_view) override {}
    std::string ReadLine(Deadline) override {
        bool too_long = false;
        if (auto line = buffer_.TakeLine(too_long)) {
            return *line;
        }
        throw raid::platform::MailConnectionError("fuzz:25: the server closed the connection");
    }
    void StartTls() override {}
    void Close() noexcept override {}
    bool IsOpen() const override { return true; }
    std::string LocalHostName() override { return "fuzz"; }

  private:
    raid::platform::MailLineBuffer buffer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    raid::fuzz::FuzzInput input(data, size);
    InputServer server(input.RestText());
    try {
        for (;;) {
            const raid::mail::SmtpReply reply =
                raid::mail::ReadReply(server, MailConnection::Deadline::max());
            if (reply.lines.empty() || reply.lines.size() > raid::mail::kMaxReplyLines) {
                __builtin_trap();
            }
            for (const std::string& line : reply.lines) {
                // Each line kept is trimmed: no empty line, no blank at either end.
                if (line.empty() || line.find_first_of(" \t") == 0 ||
                    line.find_last_of(" \t") == line.size() - 1) {
                    __builtin_trap();
                }
            }
            (void)raid::mail::AnnouncedMechanisms(reply.lines);
            (void)raid::mail::AnnouncesStartTls(reply.lines);
        }
    } catch (const raid::platform::MailConnectionError&) {
    } catch (const raid::mail::SmtpError&) {
    }
    return 0;
}
