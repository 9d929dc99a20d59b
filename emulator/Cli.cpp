#include "emulator/Cli.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ostream>

#include "emulator/ImageDrive.h"
#include "emulator/Inspect.h"
#include "util/CommandSuggestion.h"
#include "util/SizeText.h"

namespace qv::emu {
namespace {
constexpr const char* kUsage =
    "usage: quenvault-emu create IMAGE --size SIZE [--kind supported|foreign|system]\n"
    "           [--model NAME] [--version MAJOR.MINOR] [--handshake-level N]\n"
    "           [--flash-bit] [--allocation-unit SECTORS] [--usb-vendor HEX4]\n"
    "           [--usb-product HEX4] [--serial TEXT] [--log]\n"
    "       quenvault-emu inspect IMAGE [--json]\n"
    "       quenvault-emu area IMAGE free|protected\n"
    "       quenvault-emu replug IMAGE\n"
    "       quenvault-emu fault IMAGE --fail-nth N | --vanish-at-nth N\n"
    "           | --fail-op OPERATION | --vanish-at-op OPERATION N\n"
    "           | --drop-at-op OPERATION N | --vanish | --clear\n"
    "       quenvault-emu in-use IMAGE free|protected on|off\n"
    "       quenvault-emu serve-usb IMAGE --listen unix:PATH|HOST:PORT\n"
    "           [--manufacturer TEXT] [--product TEXT] [--once] [--trace]\n"
    "       quenvault-emu --help | --version\n";

constexpr const char* kSizeText =
    "SIZE: a number (fractions too) and a unit in any case: KiB..TiB or K..T count\n"
    "      1024s, KB..TB count 1000s, B or none bytes, s 512-byte sectors\n"
    "      (8G, 2.5GiB, 8GB, 4096s)\n";

constexpr const char* kAbout =
    "quenvault-emu makes and inspects emulated Dravik Quenvault drives, to try the\n"
    "programs without a drive: an image file holds the medium, a state file beside\n"
    "it the controller's state. quenvault and quenvault-cli use a folder of them\n"
    "with --emulator DIR.\n\n";

constexpr const char* kCommandsText =
    "\nCommands:\n"
    "  create     a factory-fresh drive of SIZE\n"
    "  inspect    the area table, the password record and the lock state\n"
    "  area       the byte offset and length of an area in the image\n"
    "  replug     as if the drive were unplugged and plugged in again\n"
    "  fault      test hook: a command that fails, a drive that vanishes\n"
    "  in-use     test hook: a unit another program holds open\n"
    "  serve-usb  the drive as a USB device of a virtual machine (Linux builds\n"
    "             with libusbredirparser)\n\n";

template <typename T>
bool parseNumber(const std::string& text, T& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// "unknown option: --szie; did you mean --size?": the closest of known, when it is a slip.
std::string unknown(const std::string& what, const std::string& typed, const std::vector<std::string>& known) {
    std::string text = what + ": " + typed;
    if (const std::optional<std::string> meant = closestCommand(typed, known)) text += "; did you mean " + *meant + "?";
    return text;
}

const std::vector<std::string> kCommands{"create", "inspect", "area", "replug", "fault", "in-use", "serve-usb"};
const std::vector<std::string> kCreateOptions{
    "--size",       "--kind",        "--model",  "--version", "--handshake-level", "--flash-bit", "--allocation-unit",
    "--usb-vendor", "--usb-product", "--serial", "--log"};
const std::vector<std::string> kFaults{"--fail-nth",   "--vanish-at-nth", "--fail-op", "--vanish-at-op",
                                       "--drop-at-op", "--vanish",        "--clear"};

int usage(std::ostream& err, const std::string& what) {
    err << "quenvault-emu: " << what << "\n" << kUsage << kSizeText;
    return 2;
}

std::optional<Unit> parseUnit(const std::string& name) {
    if (name == "free") return Unit::Free;
    if (name == "protected" || name == "secured") return Unit::Secured;
    return std::nullopt;
}

int create(const std::vector<std::string>& a, const Config& config, std::ostream& err) {
    CreateOptions o;
    bool haveSize = false;
    for (std::size_t i = 2; i < a.size(); ++i) {
        const std::string& opt = a[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= a.size()) return false;
            out = a[++i];
            return true;
        };
        std::string v;
        if (std::find(kCreateOptions.begin(), kCreateOptions.end(), opt) == kCreateOptions.end())
            return usage(err, unknown("unknown option", opt, kCreateOptions));
        if (opt == "--flash-bit")
            o.flashStatusBit = true;
        else if (opt == "--log")
            o.logToFile = true;
        else if (!value(v))
            return usage(err, "missing value for " + opt);
        else if (opt == "--size") {
            std::string problem;
            if (!parseSize(v, o.sizeBytes, problem)) return usage(err, "bad size: " + problem);
            haveSize = true;
        } else if (opt == "--kind") {
            if (v == "supported")
                o.kind = DriveKind::Supported;
            else if (v == "foreign")
                o.kind = DriveKind::Foreign;
            else if (v == "system")
                o.kind = DriveKind::System;
            else
                return usage(err, "unknown kind: " + v);
        } else if (opt == "--model")
            o.model = v;
        else if (opt == "--version") {
            auto dot = v.find('.');
            unsigned major = 0, minor = 0;
            if (dot == std::string::npos || !parseNumber(v.substr(0, dot), major) ||
                !parseNumber(v.substr(dot + 1), minor) || major > 255 || minor > 255)
                return usage(err, "bad version: " + v);
            o.versionMajor = static_cast<std::uint8_t>(major);
            o.versionMinor = static_cast<std::uint8_t>(minor);
        } else if (opt == "--handshake-level") {
            unsigned level = 0;
            if (!parseNumber(v, level) || level > 255) return usage(err, "bad handshake level: " + v);
            o.handshakeLevel = static_cast<std::uint8_t>(level);
        } else if (opt == "--allocation-unit") {
            if (!parseNumber(v, o.allocationUnit)) return usage(err, "bad allocation unit: " + v);
        } else if (opt == "--usb-vendor")
            o.usbVendorId = v;
        else if (opt == "--usb-product")
            o.usbProductId = v;
        else if (opt == "--serial")
            o.serial = v;
        else
            return usage(err, "unknown option: " + opt);
    }
    if (!haveSize) return usage(err, "create needs --size");
    DriveResult r = createDrive(a[1], o, config);
    if (!r.ok) {
        err << "quenvault-emu: " << r.error << "\n";
        return 1;
    }
    return 0;
}

std::unique_ptr<ImageDrive> openDrive(const std::string& path, const Config& config, std::ostream& err) {
    std::string error;
    auto drive = ImageDrive::open(path, config, &error);
    if (!drive) err << "quenvault-emu: " << error << "\n";
    return drive;
}

int inspect(const std::vector<std::string>& a, const Config& config, std::ostream& out, std::ostream& err) {
    bool json = a.size() == 3 && a[2] == "--json";
    if (a.size() > 3 || (a.size() == 3 && !json)) return usage(err, "inspect takes IMAGE [--json]");
    auto drive = openDrive(a[1], config, err);
    if (!drive) return 1;
    auto state = drive->snapshot();
    if (!state) return 1;
    std::array<SlotSummary, 8> slots{};
    if (state->securityArea.size >= slots.size()) {
        std::array<std::uint8_t, 512> sector{};
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (!drive->readMedium(state->securityArea.start + i, sector)) {
                err << "quenvault-emu: cannot read the security area\n";
                return 1;
            }
            slots[i] = SlotSummary{sector[0] == 0 && sector[1] == 0, sector[0]};
        }
    }
    bool signatureOk =
        std::equal(config.vendorSignature.begin(), config.vendorSignature.end(), state->areaTable.begin());
    out << (json ? inspectJson(*state, slots, signatureOk) : inspectText(*state, slots, signatureOk));
    return 0;
}

int area(const std::vector<std::string>& a, const Config& config, std::ostream& out, std::ostream& err) {
    if (a.size() != 3 || !parseUnit(a[2])) return usage(err, "area takes IMAGE free|protected");
    auto drive = openDrive(a[1], config, err);
    if (!drive) return 1;
    auto state = drive->snapshot();
    if (!state) return 1;
    AreaRange r = *parseUnit(a[2]) == Unit::Free ? state->freeArea : state->protectedArea;
    if (r.size == 0) {
        err << "quenvault-emu: the drive has no " << a[2] << " area\n";
        return 1;
    }
    out << std::uint64_t{r.start} * 512 << " " << std::uint64_t{r.size} * 512 << "\n";
    return 0;
}

int replug(const std::vector<std::string>& a, const Config& config, std::ostream& err) {
    if (a.size() != 2) return usage(err, "replug takes IMAGE");
    auto drive = openDrive(a[1], config, err);
    if (!drive) return 1;
    DriveResult r = drive->replug();
    if (!r.ok) err << "quenvault-emu: " << r.error << "\n";
    return r.ok ? 0 : 1;
}

int fault(const std::vector<std::string>& a, const Config& config, std::ostream& err) {
    if (a.size() < 3 || a.size() > 5) return usage(err, "fault takes IMAGE and one fault");
    std::function<void(DriveState&)> change;
    const std::string& kind = a[2];
    if (kind == "--clear" && a.size() == 3)
        change = [](DriveState& s) { s.faults = FaultPlan{}; };
    else if (kind == "--vanish" && a.size() == 3)
        change = [](DriveState& s) { s.faults.vanished = true; };
    else if (kind == "--fail-nth" && a.size() == 4) {
        std::uint32_t n = 0;
        if (!parseNumber(a[3], n) || n == 0) return usage(err, "bad command number: " + a[3]);
        change = [n](DriveState& s) {
            s.faults.failNth = n;
            s.faults.commandsSinceArmed = 0;
        };
    } else if (kind == "--vanish-at-nth" && a.size() == 4) {
        std::uint32_t n = 0;
        if (!parseNumber(a[3], n) || n == 0) return usage(err, "bad command number: " + a[3]);
        change = [n](DriveState& s) {
            s.faults.failNth = n;
            s.faults.commandsSinceArmed = 0;
            s.faults.failNthVanishes = true;
        };
    } else if (kind == "--fail-op" && a.size() == 4) {
        auto op = operationFromName(a[3]);
        if (!op) return usage(err, "unknown operation: " + a[3]);
        change = [op](DriveState& s) {
            s.faults.failOperationActive = true;
            s.faults.failOperation = static_cast<std::uint8_t>(*op);
        };
    } else if ((kind == "--vanish-at-op" || kind == "--drop-at-op") && a.size() == 5) {
        // At the Nth command of one operation: the drive vanishes, or the command is dropped.
        auto op = operationFromName(a[3]);
        if (!op) return usage(err, "unknown operation: " + a[3]);
        std::uint32_t n = 0;
        if (!parseNumber(a[4], n) || n == 0) return usage(err, "bad command number: " + a[4]);
        const bool vanish = kind == "--vanish-at-op";
        change = [op, n, vanish](DriveState& s) {
            FaultPlan& f = s.faults;
            (vanish ? f.vanishOperationActive : f.dropOperationActive) = true;
            (vanish ? f.vanishOperation : f.dropOperation) = static_cast<std::uint8_t>(*op);
            (vanish ? f.vanishCountdown : f.dropCountdown) = n;
        };
    } else if (std::find(kFaults.begin(), kFaults.end(), kind) == kFaults.end()) {
        return usage(err, unknown("unknown fault", kind, kFaults));
    } else {
        return usage(err, "unknown fault");
    }
    auto drive = openDrive(a[1], config, err);
    if (!drive) return 1;
    DriveResult r = drive->update(change);
    if (!r.ok) err << "quenvault-emu: " << r.error << "\n";
    return r.ok ? 0 : 1;
}

int inUse(const std::vector<std::string>& a, const Config& config, std::ostream& err) {
    if (a.size() != 4 || !parseUnit(a[2]) || (a[3] != "on" && a[3] != "off"))
        return usage(err, "in-use takes IMAGE free|protected on|off");
    auto drive = openDrive(a[1], config, err);
    if (!drive) return 1;
    const std::uint8_t mask = *parseUnit(a[2]) == Unit::Free ? kUnitMaskFree : kUnitMaskSecured;
    const bool on = a[3] == "on";
    DriveResult r = drive->update([&](DriveState& s) {
        s.inUseMask =
            on ? static_cast<std::uint8_t>(s.inUseMask | mask) : static_cast<std::uint8_t>(s.inUseMask & ~mask);
    });
    if (!r.ok) err << "quenvault-emu: " << r.error << "\n";
    return r.ok ? 0 : 1;
}
}  // namespace

void printHelp(std::ostream& out) { out << kAbout << kUsage << kCommandsText << kSizeText; }

bool parseSize(const std::string& text, std::uint64_t& bytes, std::string& error) {
    const SizeReading reading = readSize(text);
    error = reading.error;
    if (reading.bytes) bytes = *reading.bytes;
    return reading.bytes.has_value();
}

int runCli(const std::vector<std::string>& a, const Config& config, std::ostream& out, std::ostream& err) {
    if (a.empty()) return usage(err, "no command");
    const std::string& cmd = a[0];
    if (std::find(kCommands.begin(), kCommands.end(), cmd) == kCommands.end()) {
        std::vector<std::string> words = kCommands;
        words.insert(words.end(), {"--help", "--version"});
        return usage(err, unknown("unknown command", cmd, words));
    }
    if (a.size() < 2) return usage(err, "no image given");
    if (cmd == "create") return create(a, config, err);
    if (cmd == "inspect") return inspect(a, config, out, err);
    if (cmd == "area") return area(a, config, out, err);
    if (cmd == "replug") return replug(a, config, err);
    if (cmd == "fault") return fault(a, config, err);
    if (cmd == "in-use") return inUse(a, config, err);
    return usage(err, "serve-usb is not built into this program");
}

}  // namespace qv::emu
