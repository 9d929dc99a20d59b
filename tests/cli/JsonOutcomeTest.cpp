// The one JSON object of a --json run, and the message its error carries.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/ExitCodes.h"
#include "cli/JsonOutcome.h"
#include "cli/VerboseOpener.h"
#include "util/CommandSuggestion.h"

namespace qv::cli {
namespace {

// On failure the error becomes the last member of the object the command printed, so "result"
// survives the cancelled case. On success the message is dropped. An empty document counts as {},
// and text that is not JSON is replaced by an object holding the error alone.
TEST(JsonOutcome, OneObjectWithTheErrorBesideTheFields) {
    struct Case {
        const char* document;
        int code;
        const char* expected;
    } cases[] = {
        {"{\"a\":1}\n", kExitDone, "{\"a\":1}\n"},
        {"", kExitDone, "{}\n"},
        {"", kExitNoDrive, "{\"error\":{\"code\":3,\"kind\":\"no_drive\",\"message\":\"m \\\"x\\\"\"}}\n"},
        {"{\"result\":\"cancelled\"}\n", kExitCancelled,
         "{\"result\":\"cancelled\",\"error\":{\"code\":7,\"kind\":\"cancelled\",\"message\":\"m \\\"x\\\"\"}}\n"},
        {"not json", kExitDeviceError,
         "{\"error\":{\"code\":1,\"kind\":\"device_error\",\"message\":\"m \\\"x\\\"\"}}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(finishJsonDocument(c.document, c.code, "m \"x\""), c.expected);
    }
    // Each of these exit codes must have a kind other than "failed".
    for (int code : {1, 2, 3, 4, 5, 6, 7, 74, 78}) EXPECT_NE(errorKind(code), "failed") << code;
}

// A device error names the step, the part being written, the command and
// what the drive or the system answered; other failures add nothing.
TEST(JsonOutcome, ADeviceErrorCarriesItsCommandAndAnswer) {
    // With an operation set, the command shows both bytes, 0xFC/0x05. The sense values appear
    // twice, in hexadecimal within the answer and as plain numbers under "sense", so ASC 0x0C is
    // also 12.
    DeviceFault sense;
    sense.opcode = 0xFC;
    sense.operation = 0x05;
    sense.category = ResultCategory::CheckCondition;
    sense.scsiStatus = 2;
    sense.senseKey = 3;
    sense.asc = 0x0C;
    // No operation is set, so the command is the opcode alone, 0x2A without a slash.
    DeviceFault system;
    system.opcode = 0x2A;
    system.category = ResultCategory::OsError;
    system.osError = 5;
    DriveFailure refused = DriveFailure::device("divide the drive", sense);
    refused.written = WrittenPart::AreaTable;
    DriveFailure failedWrite = DriveFailure::device("format the Free Area", system);
    failedWrite.written = WrittenPart::FreeArea;
    // Built without a fault, this failure has no opcode to name: "command" is left out and the
    // answer follows "area" directly.
    DriveFailure notKept = DriveFailure::device("format the Protected Area");
    notKept.written = WrittenPart::ProtectedArea;
    const DriveFailure wrong = DriveFailure::of(Failure::WrongPassword);
    // The table keeps addresses of the failures above, so they must outlive the loop. For the
    // wrong password, the closing braces right after the message show that nothing was added,
    // although the exit code passed is a device error's.
    struct Case {
        const DriveFailure* failure;
        const char* detail;
    } cases[] = {
        {&refused,
         R"(,"step":"divide the drive","area":"the area table","command":"0xFC/0x05","answer":"CHECK CONDITION, )"
         R"(sense key 0x03 ASC 0x0C ASCQ 0x00","scsi_status":2,"sense":{"key":3,"asc":12,"ascq":0})"},
        {&failedWrite, R"(,"step":"format the Free Area","area":"the Free Area","command":"0x2A","answer":")"},
        {&notKept, R"(,"step":"format the Protected Area","area":"the Protected Area","answer":"the drive took )"},
        {&wrong, R"("message":"m"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        const std::string json = finishJsonDocument("", kExitDeviceError, "m", c.failure);
        EXPECT_NE(json.find(c.detail), std::string::npos) << json;
    }
    // The closing braces make "system_error" the last member: no SCSI status or sense follows it.
    EXPECT_NE(finishJsonDocument("", kExitDeviceError, "m", &failedWrite).find(R"("system_error":5}})"),
              std::string::npos);
}

TEST(JsonOutcome, KeepsTheLastMessageLineWithoutItsPrefix) {
    std::ostringstream target;
    // The keeper writes through to the target's buffer, so the target must be declared first. It
    // is given one program name, yet "quenvault-cli: " is stripped as well.
    LastLineKeeper keeper(target.rdbuf(), "Dravik Quenvault");
    std::ostream err(&keeper);
    err << "quenvault-cli: first\n";
    EXPECT_EQ(keeper.lastLine(), "first");
    err << "Dravik Quenvault: Incorrect password!!\nFormatting... 53%\nRun with --help\n";
    EXPECT_EQ(keeper.lastLine(), "Incorrect password!!");  // lines without a prefix are not messages
    EXPECT_EQ(target.str(),
              "quenvault-cli: first\nDravik Quenvault: Incorrect password!!\nFormatting... 53%\nRun with --help\n");
}

// Accepted slips are a lost letter, two swapped letters, a missing hyphen, other case, and
// "password", two letters away from "passwd". The nearest name wins: "lockall" is one edit from
// "lock-all" but three from "lock". Very short input such as "x" gets no suggestion.
TEST(CommandSuggestion, SuggestsOnlyASlip) {
    const std::vector<std::string> known = {"list", "status", "unlock", "lock",     "passwd",
                                            "hint", "setup",  "format", "language", "lock-all"};
    struct Case {
        const char* typed;
        std::optional<std::string> meant;
    } cases[] = {
        {"staus", "status"},    {"stauts", "status"}, {"unlcok", "unlock"}, {"lockall", "lock-all"},
        {"password", "passwd"}, {"STATUS", "status"}, {"fromat", "format"}, {"frobnicate", std::nullopt},
        {"x", std::nullopt},    {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(closestCommand(c.typed, known), c.meant);
    }
}

// Only the first four command bytes are shown, and the data appears as a direction and a length.
// Comparing the whole line proves that neither the later command bytes nor the password in the
// buffer leaks into it.
TEST(VerboseOpener, ShowsTheCommandsKindAndResultButNeverItsData) {
    const std::uint8_t cdb[16] = {0xFC, 0x02, 0xFF, 0x80, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
    std::uint8_t data[12] = {'S', 'e', 'c', 'r', 'e', 't', '1'};
    const ScsiRequest request{cdb, data, DataDirection::ToDevice, 3};
    EXPECT_EQ(commandLine("sdb", request, ScsiOutcome::ok()), "sdb: fc 02 ff 80, 12 bytes out: good");
    // Sense bytes 2 and 12 hold the key and the ASC; byte 13, left zero, is the ASCQ, hence
    // 5/24/00 in hexadecimal.
    ScsiOutcome check{ResultCategory::CheckCondition, 2, 0, 18, {}};
    check.sense[2] = 0x05;
    check.sense[12] = 0x24;
    EXPECT_EQ(commandLine("sdb", request, check), "sdb: fc 02 ff 80, 12 bytes out: check condition (sense 5/24/00)");
    EXPECT_EQ(commandLine("sdb", request, ScsiOutcome::failedCall(5)),
              "sdb: fc 02 ff 80, 12 bytes out: system error 5");
}

}  // namespace
}  // namespace qv::cli
