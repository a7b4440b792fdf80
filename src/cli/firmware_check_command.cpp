/*
 * Checks a firmware image file, and when --sim, --replay or --device is given, checks it against
 * an enclosure found by discovery. That enclosure supplies the ImageTarget the load checks
 * against. FirmwareImage::Load does the checks, while LoadMessages sends its messages to stderr
 * and notes whether a byte sum was computed. A loaded image goes to Judge; for a refused one, the
 * file's size and header are read again so the report still shows them. The Report is printed as
 * text or JSON. The exit status is 0 only when the check passed, else kExitBadInput, which a
 * failed trace also adds.
 */
#include "cli/firmware_check_command.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/console_messages.hpp"
#include "cli/enclosure_choice.hpp"
#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/json_output.hpp"
#include "cli/nothing_found.hpp"
#include "firmware/firmware_image.hpp"
#include "firmware/firmware_image_layout.hpp"
#include "firmware/firmware_image_texts.hpp"
#include "firmware/flash_access.hpp"
#include "model/status_layout.hpp"

namespace raid::cli {

namespace {

using nlohmann::json;
namespace image = firmware::image;

// The load's message boxes go to stderr as one line each; its status panels are not printed
// (this command prints the file, the byte sum and the versions itself). Notes whether the byte
// sum was worked out: only a file read whole has one.
class LoadMessages final : public platform::UserMessages {
  public:
    void ShowMessage(std::string_view text, std::string_view caption,
                     platform::MessageIcon icon) override {
        console_.ShowMessage(text, caption, icon);
    }
    void SetStatusPanel(int panel, std::string_view /*text*/) override {
        // Panel texts are dropped; the flag stays set once the byte-sum panel has been shown.
        byte_sum_shown = byte_sum_shown || panel == firmware::image_text::kByteSumPanel;
    }

    bool byte_sum_shown = false;

  private:
    ConsoleMessages console_;
};

// Most significant byte first: 01 02 03 04 gives 0x01020304. `bytes` needs at least four entries.
std::uint32_t BigEndian32(std::span<const std::uint8_t> bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

// The fields of an image header, or of the enclosure's own firmware, that an upgrade compares.
struct Fields {
    std::uint32_t version = 0;
    image::ProductCode product{};
    std::optional<std::uint8_t> type_code;  // the enclosure's, when discovery read its flash
};

Fields ImageFields(std::span<const std::uint8_t> head) {
    Fields fields;
    // Version, product and type code are read at fixed header offsets; an image's type code is
    // always present.
    fields.version = BigEndian32(head.subspan(image::kCodeVersionOffset, image::kCodeVersionSize));
    std::copy_n(head.begin() + image::kProductCodeOffset, image::kProductCodeSize,
                fields.product.begin());
    fields.type_code = head[image::kTypeCodeOffset];
    return fields;
}

// The file's size and its header, read again for an image the load refused (and released):
// the report shows its fields all the same. Nothing when the file cannot be read or is too
// short to hold them.
struct FileFacts {
    std::optional<std::uint64_t> size;
    std::optional<Fields> fields;
};

// The size is kept even for a file too short for a header. The header of kMinimumSize bytes is
// read only when the file holds that many.
FileFacts ReadFacts(firmware::ImageFiles& files, const std::string& path) {
    FileFacts facts;
    std::string error;
    const auto file = files.Open(path, error);
    if (!file) {
        return facts;
    }
    facts.size = file->Size();
    std::array<std::uint8_t, image::kMinimumSize> head{};
    if (*facts.size >= head.size() && file->Read(0, head, error)) {
        facts.fields = ImageFields(head);
    }
    return facts;
}

// The enclosure the image is checked against, as discovery found it.
struct Enclosure {
    std::size_t position = 0;
    std::uint8_t drive = 0;
    std::string path;
    device::BridgeType bridge_type = 0;
    Fields fields;
    std::array<std::uint8_t, model::info::kFirmwareSize> revision{};

    // Position 0, drive 1, path /dev/sdb gives "Device1 (physical drive 1, /dev/sdb)"; without a
    // path the last part is left out.
    std::string name() const {
        return fmt::format("Device{} (physical drive {}{})", position + 1, drive,
                           path.empty() ? std::string() : ", " + path);
    }
};

// Returns the first published enclosure that matches. With no --device this is simply the first
// one, even when several were found.
std::optional<Enclosure> FindEnclosure(const DiscoverySession& session, const std::string& device) {
    const auto& list = session.selection().published;
    for (std::size_t position = 0; position < list.count; ++position) {
        Enclosure found;
        found.position = position;
        found.drive = static_cast<std::uint8_t>(list.entries[position] & device::kEntryDriveMask);
        found.path = session.pass().facts[position].disk.path;
        if (!device.empty() && !MatchesDevice(found.drive, found.path, device)) {
            continue;
        }
        // Runtime records are indexed by list position, information records by drive number.
        const model::DeviceRuntime& runtime = session.records().runtime[position];
        found.bridge_type = runtime.bridge_type;
        const auto& info = session.records().information[found.drive];
        // The firmware revision bytes come from the information record. Version and product are
        // then read from within them at their own offsets, not at the image-header offsets.
        std::copy_n(info.begin() + model::info::kFirmware, found.revision.size(),
                    found.revision.begin());
        found.fields.version =
            BigEndian32(std::span(found.revision)
                            .subspan(image::kRevisionVersionOffset, image::kCodeVersionSize));
        std::copy_n(found.revision.begin() + image::kRevisionProductOffset, image::kProductCodeSize,
                    found.fields.product.begin());
        found.fields.type_code = runtime.firmware_type;
        return found;
    }
    return std::nullopt;
}

std::string Hex2(std::uint8_t byte) {
    return fmt::format("{:02X}", byte);
}

std::string ProductText(const image::ProductCode& product) {
    return fmt::format("{:02X} {:02X}", product[0], product[1]);
}

json FieldsJson(const Fields& fields) {
    // The version is hex without padding; a missing type code becomes null.
    return {{"version", fmt::format("{:X}", fields.version)},
            {"type_code", fields.type_code ? json(Hex2(*fields.type_code)) : json(nullptr)},
            {"product_code", ProductText(fields.product)}};
}

// What the check found, for both outputs.
struct Report {
    std::string file;
    FileFacts facts;
    std::optional<std::uint32_t> byte_sum;
    std::optional<Enclosure> enclosure;
    bool passed = false;
    std::string verdict;
    std::vector<std::string> notes;
};

json ReportJson(const Report& report) {
    json enclosure = nullptr;
    if (report.enclosure) {
        const Enclosure& e = *report.enclosure;
        enclosure = FieldsJson(e.fields);
        enclosure["device"] = fmt::format("Device{}", e.position + 1);
        enclosure["drive_number"] = e.drive;
        enclosure["path"] = e.path;
        // The marker pair shown is the enclosure's bridge type.
        enclosure["marker_pair"] = e.bridge_type;
    }
    return {{"file", report.file},
            {"size", report.facts.size ? json(*report.facts.size) : json(nullptr)},
            {"byte_sum",
             report.byte_sum ? json(fmt::format("{:08X}", *report.byte_sum)) : json(nullptr)},
            {"image", report.facts.fields ? FieldsJson(*report.facts.fields) : json(nullptr)},
            {"enclosure", enclosure},
            {"passed", report.passed},
            {"verdict", report.verdict},
            {"notes", report.notes}};
}

void PrintReport(const Report& report) {
    namespace text = firmware::image_text;
    fmt::print("File:        {}\n", report.file);
    if (report.facts.size) {
        fmt::print("Size:        {} bytes\n", *report.facts.size);
    }
    if (report.byte_sum) {
        fmt::print("Byte sum:    {}{:08X}\n", text::kByteSumPrefix, *report.byte_sum);
    }
    if (report.facts.fields) {
        const Fields& f = *report.facts.fields;
        // type_code is dereferenced here and below; ImageFields and FindEnclosure both always set
        // it.
        fmt::print("Image:       version {}{:X}, type code {}, product {}\n",
                   text::kImageVersionPrefix, f.version, Hex2(*f.type_code),
                   ProductText(f.product));
    }
    if (report.enclosure) {
        const Enclosure& e = *report.enclosure;
        fmt::print("Enclosure:   {}, marker pair {}\n", e.name(), e.bridge_type);
        fmt::print("             version {}{:X}, type code {}, product {}\n",
                   text::kEnclosureVersionPrefix, e.fields.version, Hex2(*e.fields.type_code),
                   ProductText(e.fields.product));
    }
    fmt::print("Verdict:     {}\n", report.verdict);
    for (const std::string& note : report.notes) {
        fmt::print("Note:        {}\n", note);
    }
}

// The verdict on an image that loaded: against an enclosure of marker pair 0 the type codes
// must match, as the upgrade refuses another type there.
void Judge(Report& report) {
    // Without an enclosure only the load's own checks apply, and they passed.
    if (!report.enclosure) {
        report.passed = true;
        report.verdict =
            "OK: a firmware image (name an enclosure with --sim or --device to check its product "
            "and type code)";
        return;
    }
    const Enclosure& e = *report.enclosure;
    // Judge is called only after a successful load, which sets facts.fields.
    const Fields& image_fields = *report.facts.fields;
    const std::uint8_t enclosure_type = *e.fields.type_code;
    const std::uint8_t image_type = *image_fields.type_code;
    const std::string types =
        fmt::format("the enclosure's flash holds type {}, the image is type {}",
                    Hex2(enclosure_type), Hex2(image_type));
    // Only marker pair 0 fails on a type mismatch; other marker pairs pass and get notes instead.
    if (e.bridge_type == 0 && enclosure_type != image_type) {
        report.verdict =
            "FAILED: wrong firmware type: " + types + "; an upgrade of this enclosure refuses it";
        return;
    }
    report.passed = true;
    report.verdict = "OK: the image passes every check for " + e.name();
    if (e.bridge_type != 0) {
        report.notes.push_back(
            "an enclosure of marker pair 1 takes an image of any product and type code: they "
            "were not compared");
        if (enclosure_type != image_type) {
            report.notes.push_back("the firmware types differ: " + types);
        }
    } else if (e.fields.version <= image::kProductCheckAbove ||
               image_fields.version <= image::kProductCheckAbove) {
        report.notes.push_back(fmt::format(
            "the product was not compared: a version at or below {:X} carries no product code",
            image::kProductCheckAbove));
    }
}

// The error line always goes to stderr; the JSON form then holds only the file and the message.
int Refuse(const FirmwareCheckOptions& options, const std::string& message, int exit_code) {
    Fail(message);
    if (options.enclosure.json) {
        fmt::print("{}\n", DumpJson({{"file", options.file}, {"error", message}}, 2));
    }
    return exit_code;
}

}  // namespace

int RunFirmwareCheck(const FirmwareCheckOptions& options) {
    const StatusOptions& where = options.enclosure;
    Report report;
    report.file = options.file;

    std::unique_ptr<DiscoverySession> session;
    std::optional<firmware::ImageTarget> target;
    // Discovery runs only when a source was named; otherwise target stays empty and the image is
    // checked on its own.
    if (where.session.simulated || !where.session.replay_file.empty() || !where.device.empty()) {
        std::string error;
        session = DiscoverySession::Open(where.session, error);
        if (!session) {
            return Refuse(options, error, kExitBadInput);
        }
        session->Discover();
        // FindEnclosure, unlike ChooseOneEnclosure, takes the first enclosure rather than refusing
        // when several match.
        report.enclosure = FindEnclosure(*session, where.device);
        if (!report.enclosure) {
            const NothingFoundReport nothing = ExplainNothingFound(*session, where.device);
            return Refuse(options, nothing.error, nothing.exit_code);
        }
        // The load checks the image against the enclosure's bridge type, its firmware revision and
        // the flash size.
        target = firmware::ImageTarget{report.enclosure->bridge_type, report.enclosure->revision,
                                       firmware::kFlashSize};
    }

    firmware::LocalImageFiles files;
    LoadMessages messages;
    firmware::FirmwareImage image;
    const bool loaded = image.Load(files, options.file, target, messages);
    // A byte sum is reported only when the load showed its panel, which happens for a file read
    // whole.
    if (messages.byte_sum_shown) {
        report.byte_sum = image.byte_sum();
    }
    if (loaded) {
        report.facts.size = image.size();
        report.facts.fields = ImageFields(image.bytes());
        Judge(report);
    } else {
        // The refused image was released, so size and header come from a fresh read; passed stays
        // false.
        report.facts = ReadFacts(files, options.file);
        report.verdict = "FAILED: " + image.failure();
    }

    int exit_code = report.passed ? kExitOk : kExitBadInput;
    // The trace is finished before the report is printed, and its failure has its own error line.
    if (session && !session->FinishTrace()) {
        Fail("writing the trace file failed");
        exit_code |= kExitBadInput;
    }
    if (where.json) {
        fmt::print("{}\n", DumpJson(ReportJson(report), 2));
    } else {
        PrintReport(report);
    }
    return exit_code;
}

}  // namespace raid::cli
