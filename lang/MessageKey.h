#pragma once
// The keys of the language table as a type of their own. Code names a text by
// one of the constants below (msg::KLVS31); a key that is not in the table
// does not compile, and no string converts to a key. Language files read at
// run time still map their key strings to texts inside the table
// (LanguageTable::mappingLanguage).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "lang/LanguageKeys.h"

namespace qv {

class MessageKey {
public:
    // Compile-time only: a name missing from kLanguageKeys is an error of
    // the build, never an empty text.
    consteval explicit MessageKey(std::u16string_view name) : index_(indexOf(name)) {}

    // The key's row in kLanguageKeys and the language table.
    constexpr std::size_t index() const noexcept { return index_; }
    constexpr std::u16string_view name() const noexcept { return kLanguageKeys[index_].key; }
    // The name in UTF-8 (keys are ASCII), for test output.
    std::string utf8Name() const {
        std::string out;
        for (char16_t c : name()) out += static_cast<char>(c);
        return out;
    }

    friend constexpr bool operator==(const MessageKey&, const MessageKey&) noexcept = default;

private:
    static consteval std::uint8_t indexOf(std::u16string_view name) {
        for (std::size_t i = 0; i < kLanguageKeys.size(); ++i) {
            if (kLanguageKeys[i].key == name) return static_cast<std::uint8_t>(i);
        }
        throw "not a key of the language table";
    }

    std::uint8_t index_;
};

namespace detail {
template <std::size_t... I>
consteval std::array<MessageKey, sizeof...(I)> everyMessageKey(std::index_sequence<I...>) {
    return {MessageKey(kLanguageKeys[I].key)...};
}
}  // namespace detail

// Every key, in the order of the table (for going over all texts).
inline constexpr std::array<MessageKey, kLanguageKeyCount> kMessageKeys =
    detail::everyMessageKey(std::make_index_sequence<kLanguageKeyCount>());

// One constant per key, with the start of its built-in (English) text.
namespace msg {

inline constexpr MessageKey KLVUI01{u"KLVUI01"};  // Dravik Quenvault
inline constexpr MessageKey KLVUI02{u"KLVUI02"};  // Status
inline constexpr MessageKey KLVUI03{u"KLVUI03"};  // Setup Area
inline constexpr MessageKey KLVUI04{u"KLVUI04"};  // Device Format
inline constexpr MessageKey KLVUI05{u"KLVUI05"};  // About Quenvault
inline constexpr MessageKey KLVUI06{u"KLVUI06"};  // Selected Device :
inline constexpr MessageKey KLVUI07{u"KLVUI07"};  // Device Capacity in total:
inline constexpr MessageKey KLVUI09{u"KLVUI09"};  // Setting
inline constexpr MessageKey KLVUI0A{u"KLVUI0A"};  // Disk Config
inline constexpr MessageKey KLVUI0B{u"KLVUI0B"};  // Change Password
inline constexpr MessageKey KLVUI0C{u"KLVUI0C"};  // Drive in used, Device can not be configured.
inline constexpr MessageKey KLVUI0D{u"KLVUI0D"};  // Password Status :
inline constexpr MessageKey KLVUI0E{u"KLVUI0E"};  // Protected Area Status :
inline constexpr MessageKey KLVUI0F{u"KLVUI0F"};  // Set
inline constexpr MessageKey KLVUI0G{u"KLVUI0G"};  // Not Set
inline constexpr MessageKey KLVUI0H{u"KLVUI0H"};  // Locked
inline constexpr MessageKey KLVUI0I{u"KLVUI0I"};  // Unlocked
inline constexpr MessageKey KLVUI0J{u"KLVUI0J"};  // Format successfully.
inline constexpr MessageKey KLVUI0L{u"KLVUI0L"};  // Password is different between "New Password" and "Confirm...
inline constexpr MessageKey KLVUI0M{u"KLVUI0M"};  // Password hint can not leave empty.
inline constexpr MessageKey KLVUI0N{u"KLVUI0N"};  // After disk format, all data will be deleted and can not b...
inline constexpr MessageKey KLVUI0O{u"KLVUI0O"};  // Lock
inline constexpr MessageKey KLVUI0P{u"KLVUI0P"};  // Unlock
inline constexpr MessageKey KLVUI0Q{u"KLVUI0Q"};  // Another Instance is Running!
inline constexpr MessageKey KLVUI0R{u"KLVUI0R"};  // Device is not connected to PC. Please disconnect the devi...
inline constexpr MessageKey KLVS02{u"KLVS02"};    // Free Area
inline constexpr MessageKey KLVS03{u"KLVS03"};    // Enter Password
inline constexpr MessageKey KLVS04{u"KLVS04"};    // Change Language
inline constexpr MessageKey KLVS05{u"KLVS05"};    // Protect Area
inline constexpr MessageKey KLVS06{u"KLVS06"};    // Free Area (At least 32MB is required)
inline constexpr MessageKey KLVS07{u"KLVS07"};    // Old Password
inline constexpr MessageKey KLVS08{u"KLVS08"};    // New Password
inline constexpr MessageKey KLVS09{u"KLVS09"};    // Confirm New Password
inline constexpr MessageKey KLVS10{u"KLVS10"};    // Password Hint
inline constexpr MessageKey KLVS11{u"KLVS11"};    // Forget your password?
inline constexpr MessageKey KLVS12{u"KLVS12"};    // Login
inline constexpr MessageKey KLVS14{u"KLVS14"};    // Format
inline constexpr MessageKey KLVS16{u"KLVS16"};    // OK
inline constexpr MessageKey KLVS17{u"KLVS17"};    // Please enter your existing password, then your new passwo...
inline constexpr MessageKey KLVS18{u"KLVS18"};    // All data and Password will be erased!! Continue?
inline constexpr MessageKey KLVS19{u"KLVS19"};    // Setup complete. Please unplug the Fendral from your compu...
inline constexpr MessageKey KLVS20{u"KLVS20"};    // Password changed.
inline constexpr MessageKey KLVS23{u"KLVS23"};    // Incorrect password!!
inline constexpr MessageKey KLVS24{u"KLVS24"};    // Formatting...
inline constexpr MessageKey KLVS26{u"KLVS26"};    // Incorrect password has been entered more than 3 times! Th...
inline constexpr MessageKey KLVS30{u"KLVS30"};    // Please enter new password!!
inline constexpr MessageKey KLVS31{u"KLVS31"};    // Device error!!
inline constexpr MessageKey KLVS35{u"KLVS35"};    // Please enter your new password. Choose a Hint that will h...
inline constexpr MessageKey KLVS36{u"KLVS36"};    // You can use the slider to adjust protected and free area...
inline constexpr MessageKey KLVS37{u"KLVS37"};    // Setup complete. Please unplug the USB Memory from your co...
inline constexpr MessageKey KLVS38{u"KLVS38"};    // All data will be erased!! Continue?
inline constexpr MessageKey KLVS39{u"KLVS39"};    // Password Hint can't be over 21 characters. Excess charact...
inline constexpr MessageKey KLVS40{u"KLVS40"};    // The length can't be over 21 characters.
inline constexpr MessageKey KLVS41{u"KLVS41"};    // Invalid characters! Please enter again.
inline constexpr MessageKey KLVS42{u"KLVS42"};    // Protect area will be closed and locked, Continue?
inline constexpr MessageKey KLVS43{u"KLVS43"};    // Unlocked protected area will all be closed. Continue?
inline constexpr MessageKey KLVS44{u"KLVS44"};    // No Windows program is at hand: "Dravik Quenvault.exe" was...
inline constexpr MessageKey KLVS45{u"KLVS45"};    // Another program is using this drive. Waiting for it to fi...
inline constexpr MessageKey KLVS46{u"KLVS46"};    // Another program is using this drive. Please try again whe...
inline constexpr MessageKey KLVS47{u"KLVS47"};    // Protected storage for your USB drive
inline constexpr MessageKey KLVS48{u"KLVS48"};    // The password has been saved, but the drive did not open t...
inline constexpr MessageKey KLVS51{u"KLVS51"};    // The drive's areas do not match its area table: an earlier...
inline constexpr MessageKey KLVS52{u"KLVS52"};    // The drive went away while the new password was being save...
inline constexpr MessageKey KLVS53{u"KLVS53"};    // Command:
inline constexpr MessageKey KLVS54{u"KLVS54"};    // The drive answered:
inline constexpr MessageKey KLVS55{u"KLVS55"};    // Being written:
inline constexpr MessageKey KLVS56{u"KLVS56"};    // The drive took the write but did not keep it.
inline constexpr MessageKey KLVS57{u"KLVS57"};    // Area table
inline constexpr MessageKey KLVS58{u"KLVS58"};    // Area layout
inline constexpr MessageKey KLVS59{u"KLVS59"};    // Password record
inline constexpr MessageKey KLVS60{u"KLVS60"};    // Incorrect password!! The drive went away while a new passw...
inline constexpr MessageKey KLVS61{u"KLVS61"};    // Open the Protected Area after unlocking
inline constexpr MessageKey KLVS62{u"KLVS62"};    // The Protected Area is in use and stays open. Close these pr...

}  // namespace msg
}  // namespace qv
