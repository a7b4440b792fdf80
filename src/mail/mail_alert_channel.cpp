/*
 * Turns each alert into a notification mail and delivers it, reporting whether the alert is done,
 * should be retried or is given up. Deliver reads the current MailState through parts_.settings
 * and picks the recipients: every configured address on a first try, delivery.pending after that.
 * It composes subject and body with ComposeNotificationMail and hands the message to
 * DeliverMessage over a fresh connection. The per-recipient report is folded back into
 * delivery.pending, so a retry reaches only the addresses refused for now. TestAlerts builds one
 * test alert per unsuppressed kind, each meant to pass through Deliver like any other alert.
 */
#include "mail/mail_alert_channel.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "mail/mail_delivery.hpp"
#include "mail/mail_dispatch.hpp"
#include "mail/smtp_error.hpp"

namespace raid::mail {

namespace {

using events::DeliveryOutcome;
using events::DeliveryResult;

// The first line of a test mail of one kind.
constexpr std::string_view kTestLine =
    "Test notification from raidctl monitor: a \"{}\" alert reads like this.";

// Builds "[title Message] ", then a prefix for the cause, then the kind's first subject line. For
// example, title "raidctl", a reminder and kind_subject {"Disk failed"} give "[raidctl Message]
// Reminder: Disk failed". An empty kind_subject leaves only the prefixes.
std::string SubjectOf(const std::string& title, const events::Alert& alert,
                      const std::vector<std::string>& kind_subject) {
    std::string subject = fmt::format("[{} Message] ", title);
    if (alert.facts.cause == events::AlertCause::kReminder) {
        subject += "Reminder: ";
    } else if (alert.facts.cause == events::AlertCause::kTest) {
        subject += "Test: ";
    }
    if (!kind_subject.empty()) {
        subject += kind_subject.front();
    }
    return subject;
}

}  // namespace

NotificationMail ComposeNotificationMail(const events::Alert& alert, const MailState& state,
                                         const std::vector<std::string>& system_info,
                                         const std::string& program_title) {
    // The kind's numeric value indexes the per-kind subject and contents tables. A kind at or
    // beyond kKindSlots gets no contents and a subject without a kind part.
    const auto kind = static_cast<std::size_t>(alert.facts.kind);
    NotificationMail mail;
    if (alert.facts.cause == events::AlertCause::kReminder) {
        mail.body.push_back(
            fmt::format("Reminder: this has lasted since {} and is not over.", alert.facts.since));
    }
    // Body order: the reminder line (reminders only), the alert's own text, the system info block,
    // then the contents the user set for the kind.
    mail.body.insert(mail.body.end(), alert.event_text.begin(), alert.event_text.end());
    mail.body.insert(mail.body.end(), system_info.begin(), system_info.end());
    if (kind < kKindSlots) {
        mail.body.insert(mail.body.end(), state.kind_contents[kind].begin(),
                         state.kind_contents[kind].end());
        mail.subject = SubjectOf(program_title, alert, state.kind_subject[kind]);
    } else {
        mail.subject = SubjectOf(program_title, alert, {});
    }
    return mail;
}

DeliveryOutcome MailAlertChannel::Deliver(events::Delivery& delivery,
                                          const std::atomic<bool>& stop) {
    const std::shared_ptr<const MailState> state = parts_.settings();
    const events::AlertFacts& facts = delivery.alert.facts;
    // No state, or no stored settings key, means mail was never configured here. Only a test alert
    // reports that, as a failure.
    if (!state || !state->settings_key_exists) {
        if (facts.cause == events::AlertCause::kTest) {
            return {DeliveryResult::kGivenUp, "mail is not set up here (raidctl mail set)"};
        }
        return {};  // mail was never set up here: nothing to send
    }
    // Settings exist but failed to load. A retry can succeed once they are corrected, since
    // settings() reloads them when they change.
    if (!state->settings_loaded) {
        return {DeliveryResult::kRetry,
                "the mail settings could not be loaded; correct them (raidctl mail show)"};
    }
    // Test alerts skip the suppression check; TestAlerts already leaves suppressed kinds out.
    if (facts.cause != events::AlertCause::kTest &&
        (state->email_send & KindInfo(facts.kind).suppression_bit) != 0) {
        return {};  // the user does not want this kind mailed
    }
    // The first try goes to every recipient in force; a later one to those still waiting.
    std::vector<std::string> recipients =
        delivery.failures == 0 && delivery.pending.empty() ? state->addresses : delivery.pending;
    // The alert is given up rather than retried: with neither configured nor pending recipients,
    // there is no one to send to.
    if (recipients.empty()) {
        return {DeliveryResult::kGivenUp,
                "no recipient is set (raidctl mail recipients add ADDRESS)"};
    }
    // Recorded before the stop check and the send, so a retry after a stop or an exchange-wide
    // failure reaches the same recipients.
    delivery.pending = recipients;
    if (stop) {
        return {DeliveryResult::kRetry, "the monitor stopped first"};
    }

    const NotificationMail composed =
        ComposeNotificationMail(delivery.alert, *state, parts_.system_info, parts_.program_title);
    MailMessage message;
    const MailSettings& values = state->settings;
    message.sender = {values[kSettingSenderName], values[kSettingSenderAddress]};
    message.subject = composed.subject;
    message.body_lines = composed.body;
    for (const std::string& address : recipients) {
        message.recipients.push_back({"", address});
    }
    message.date = {parts_.wall_clock.Now(), parts_.wall_clock.UtcOffsetMinutes()};
    // For example, recipients {"a@x", "b@y"} give "to a@x, b@y", the prefix of each problem text
    // below.
    const std::string to = fmt::format("to {}", fmt::join(recipients, ", "));
    SmtpSettings settings;
    try {
        settings = SmtpSettingsFrom(*state);
    } catch (const std::exception& error) {
        // The user may mend the settings before the next try.
        return {DeliveryResult::kRetry, fmt::format("{}: {}", to, error.what())};
    }
    settings.mail_agent = parts_.program_title;  // "X-Mailer"
    settings.stop = &stop;
    const std::unique_ptr<platform::MailConnection> connection = parts_.make_connection();
    const DeliveryReport report = DeliverMessage(*connection, settings, message);
    // A whole-exchange failure leaves delivery.pending as set above, so a temporary failure
    // retries every recipient of this attempt.
    if (report.failure) {
        const std::string problem = fmt::format("{}: {}", to, report.failure->cause);
        const bool permanent = report.failure->kind == FailureKind::kPermanent;
        return {permanent ? DeliveryResult::kGivenUp : DeliveryResult::kRetry, problem};
    }
    DeliveryOutcome outcome;
    std::vector<std::string> refused_for_now;
    for (const RecipientDelivery& recipient : report.recipients) {
        if (recipient.delivery == mail::Delivery::kRefusedPermanently) {
            outcome.notes.push_back(
                fmt::format("the mail server refused {}: {}; it is not tried again",
                            recipient.address, recipient.reply_line));
        } else if (recipient.delivery == mail::Delivery::kToRetry) {
            refused_for_now.push_back(
                fmt::format("{} ({})", recipient.address, recipient.reply_line));
        }
    }
    // Only addresses refused for now stay pending. Permanently refused ones are dropped and appear
    // only in the notes.
    delivery.pending = report.ToRetry();
    // Given up only when every attempted recipient was refused for good, e.g. 2 recipients and 2
    // notes. A mix of delivered and permanently refused recipients returns the outcome carrying
    // the notes, with no retry.
    if (delivery.pending.empty() && !report.AllDelivered() &&
        outcome.notes.size() == recipients.size()) {
        // Every recipient refused for good: no one got it.
        return {DeliveryResult::kGivenUp,
                fmt::format("{}: {}", to, fmt::join(outcome.notes, "; "))};
    }
    if (!delivery.pending.empty()) {
        outcome.result = DeliveryResult::kRetry;
        outcome.problem =
            fmt::format("the mail server refused {} for now", fmt::join(refused_for_now, ", "));
    }
    return outcome;
}

std::vector<events::Alert> MailAlertChannel::TestAlerts(const events::Alert& test) const {
    const std::shared_ptr<const MailState> state = parts_.settings();
    std::vector<events::Alert> alerts;
    // A null state suppresses nothing, so every kind then gets a test alert.
    for (const MailEventKindInfo& kind : kMailEventKinds) {
        if (state && (state->email_send & kind.suppression_bit) != 0) {
            continue;
        }
        events::Alert alert = test;
        alert.facts.kind = kind.kind;
        alert.event_text = {fmt::format(fmt::runtime(kTestLine), kind.name)};
        alerts.push_back(std::move(alert));
    }
    return alerts;
}

}  // namespace raid::mail
