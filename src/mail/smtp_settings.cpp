/*
 * Derives from SmtpSettings the time limit and the TLS behaviour that SmtpClient follows.
 */
#include "mail/smtp_settings.hpp"

namespace raid::mail {

std::chrono::seconds EffectiveTimeLimit(const SmtpSettings& settings) {
    // Example: 10 gives 10 s; 0 or -5 gives kDefaultTimeLimit.
    return settings.time_limit_s > 0 ? std::chrono::seconds(settings.time_limit_s)
                                     : kDefaultTimeLimit;
}

bool UsesImplicitTls(const SmtpSettings& settings) {
    return settings.tls == TlsMode::kTls ||
           (settings.tls == TlsMode::kDefault && settings.port == kImplicitTlsPort);
}

bool RequiresStartTls(const SmtpSettings& settings) {
    if (UsesImplicitTls(settings)) {
        return false;
    }
    // A password never crosses the network in clear unless the user said so (kNone).
    return settings.tls == TlsMode::kStartTls ||
           (settings.tls == TlsMode::kDefault && settings.authenticate);
}

bool UsesStartTls(const SmtpSettings& settings) {
    // Example: kDefault on port 587 tries STARTTLS when offered; kNone and any implicit-TLS
    // setting never do.
    return !UsesImplicitTls(settings) && settings.tls != TlsMode::kNone;
}

}  // namespace raid::mail
