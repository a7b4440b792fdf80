// make-firmware-image: writes a made-up firmware image file for an enclosure of a scenario of
// the simulated enclosure: its type code, code version and product code, optionally with one
// defect, for tests and for trying the firmware commands.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "sim/image_maker.hpp"
#include "sim/scenario.hpp"
#include "sim/sim_flash.hpp"

namespace {

using raid::sim::EnclosureState;
using raid::sim::ImageDefect;
namespace header = raid::sim::image_header;

// Exit status: 0 on success, 1 on bad options or scenario, 2 when the output file cannot be
// written.
constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;
constexpr int kExitWriteFailed = 2;
// Room for a file too large for any flash, to try the size check.
constexpr std::uint32_t kMaxImageSize = 2 * raid::sim::SimFlash::kMaxSize;

// Every error goes to stderr with the tool's name in front.
void Fail(const std::string& message) {
    fmt::print(stderr, "make-firmware-image: {}\n", message);
}

// Optionals tell "not given" apart from a given zero; disk, size and seed take their defaults from
// the scenario when absent.
struct Options {
    std::string scenario_file;
    std::optional<unsigned> disk;
    std::optional<std::uint32_t> size;
    std::optional<std::uint32_t> seed;
    std::string defect = "none";
    std::string out;
};

// Finds the name in the defect table by its name member; an unknown name gives nullopt.
std::optional<ImageDefect> DefectNamed(const std::string& name) {
    const auto* it =
        std::ranges::find(raid::sim::kImageDefectNames, name, &raid::sim::ImageDefectName::name);
    if (it == raid::sim::kImageDefectNames.end()) {
        return std::nullopt;
    }
    return it->defect;
}

// The table's names, used by main to limit --defect to them.
std::vector<std::string> DefectNames() {
    std::vector<std::string> names;
    for (const auto& entry : raid::sim::kImageDefectNames) {
        names.emplace_back(entry.name);
    }
    return names;
}

// The disk asked for, or the first enclosure of the scenario.
const raid::sim::DiskState* ChosenDisk(const raid::sim::Scenario& scenario, const Options& options,
                                       std::string& error) {
    // With --disk, the disk with that number is chosen and refused if it is not an enclosure;
    // otherwise the first enclosure is. For disks 0 (plain) and 1 (enclosure): --disk 0 gives
    // "disk 0 is not an enclosure", and no --disk picks disk 1.
    for (const auto& disk : scenario.disks) {
        if (options.disk ? disk.number == *options.disk : disk.enclosure.has_value()) {
            if (!disk.enclosure) {
                error = fmt::format("disk {} is not an enclosure", disk.number);
                return nullptr;
            }
            return &disk;
        }
    }
    // No match at all: the message names the missing disk, or says the scenario has no enclosure.
    error = options.disk ? fmt::format("the scenario has no disk {}", *options.disk)
                         : std::string("the scenario has no enclosure");
    return nullptr;
}

int Run(const Options& options) {
    raid::sim::Scenario scenario;
    try {
        // An empty --scenario uses the built-in scenario; a load error exits with status 1.
        scenario = options.scenario_file.empty()
                       ? raid::sim::DefaultScenario()
                       : raid::sim::LoadScenarioFile(options.scenario_file);
    } catch (const raid::sim::ScenarioError& e) {
        Fail(e.what());
        return kExitBadInput;
    }
    std::string error;
    const raid::sim::DiskState* disk = ChosenDisk(scenario, options, error);
    if (disk == nullptr) {
        Fail(fmt::format(
            "{}: {}", options.scenario_file.empty() ? "built-in scenario" : options.scenario_file,
            error));
        return kExitBadInput;
    }
    const EnclosureState& enclosure = *disk->enclosure;
    // A --defect given on the command line has already been checked against the table's names by
    // main.
    const ImageDefect defect = *DefectNamed(options.defect);
    // By default the size is at least the header length: an image_size of 0 in the flash still
    // gives a file of kLength bytes.
    const std::uint32_t size =
        options.size.value_or(std::max(enclosure.flash.image_size, header::kLength));
    // Another body than the flash holds, so that writing the image changes the flash.
    const std::uint32_t seed = options.seed.value_or(enclosure.flash.seed + 1);
    const std::vector<std::uint8_t> bytes = raid::sim::MakeImageFor(enclosure, size, seed, defect);

    // trunc replaces any earlier file. Both a failed write and a failed close leave the stream
    // failed, and the single check after close catches either.
    std::ofstream file(options.out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        Fail(fmt::format("cannot write {}", options.out));
        return kExitWriteFailed;
    }
    // Prints the type code as two hex digits, the code version as eight, and each product byte as
    // two.
    fmt::print(
        "{}: {} bytes for physical drive {} (type code {:02X}, code version {:08X}, "
        "product {:02X} {:02X}), defect: {}\n",
        options.out, bytes.size(), disk->number, enclosure.flash.type_code,
        enclosure.flash.code_version, enclosure.flash.product_code[0],
        enclosure.flash.product_code[1], options.defect);
    return kExitOk;
}

}  // namespace

// Parses the options, then Run does the work; the return value becomes the exit status.
int main(int argc, char** argv) {
    CLI::App app(
        "make-firmware-image: a made-up firmware image file for an enclosure of a simulated "
        "scenario (its type code, code version and product code), optionally with a defect",
        "make-firmware-image");
    Options options;
    app.add_option("--scenario", options.scenario_file,
                   "the scenario file (default: the built-in scenario)")
        ->type_name("FILE");
    app.add_option("--disk", options.disk,
                   "the enclosure's physical drive number (default: the first enclosure)")
        ->check(CLI::Range(0u, 9u))
        ->type_name("N");
    app.add_option("--size", options.size,
                   "the file's size in bytes (default: the size of the image in the "
                   "enclosure's flash)")
        ->check(CLI::Range(header::kLength, kMaxImageSize))
        ->type_name("BYTES");
    app.add_option("--seed", options.seed,
                   "the seed of the image's made-up bytes (default: the flash's seed plus one)")
        ->type_name("N");
    app.add_option("--defect", options.defect,
                   "what is wrong with the image; short: cut before the end of its header")
        ->check(CLI::IsMember(DefectNames()))
        ->type_name("DEFECT");
    app.add_option("OUT", options.out, "the file to write")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, the version or the error; a success status, as for --help,
        // becomes 0, and anything else 1.
        const int status = app.exit(e);  // prints the help, the version or the mistake
        return status == static_cast<int>(CLI::ExitCodes::Success) ? kExitOk : kExitBadInput;
    }
    try {
        return Run(options);
    } catch (const std::exception& e) {
        Fail(e.what());
        return kExitBadInput;
    }
}
