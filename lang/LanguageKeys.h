/*
 * Gives the interface texts one shared compile-time table, where a text's identity, its size limit
 * and its fallback wording stand side by side. languageKeyIndex leads from a key to its position,
 * and that position selects the entry in kLanguageKeys. The line parser in lang/LanguageLine.h
 * produces keys in the same spelling and cuts texts by the same measure of room, so the entries
 * here and the lines of a language file can be matched directly. Nothing here changes at run time,
 * so lookups need no set-up and no locking.
 */
#pragma once
// The 71 keyed texts of the user interface: each key with its room (UTF-16
// units, the terminating zero included) and its built-in text. Built-in texts
// break lines with a single line feed; a language file's escapes give CR LF.
// The table is a constant expression, so a key named in code (lang/MessageKey.h)
// is checked against it when the program is compiled.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace qv {

// One row of the table. Its views point at string literals, which live as long as the program, so
// they may be kept without copying.
struct LanguageKeySpec {
    // Letters must be upper case: parseLanguageLine upper-cases the key it reads and the
    // comparison is exact, so a lower-case letter here would never be matched by a parsed line.
    std::u16string_view key;
    // A room of 64 holds 63 units of text: fitToRoom, given 64, cuts at 63, or at 62 when the cut
    // would split a surrogate pair. The built-in texts below keep within their rooms, but the type
    // does not check this, so compare the length when changing either one.
    std::size_t room;
    // A line break here is one unit, while the CR LF made from a file's escape takes two, so a
    // translation with the same breaks uses up slightly more of the room.
    std::u16string_view builtin;
};

// Must equal the number of rows. Too many rows do not compile, but too few do: the array then ends
// in rows with an empty key and room 0, and languageKeyIndex would find the first of them for an
// empty key.
inline constexpr std::size_t kLanguageKeyCount = 73;
// The 25 KLVUI keys come first, then the 48 KLVS keys, in file order.
inline constexpr std::size_t kLanguageUiKeyCount = 25;

// Positions cannot be worked out from the key names, because the numbering has gaps: there is no
// KLVUI08, so KLVUI09 is at position 7, and KLVS14 follows KLVS12 at 36. Inserting or moving a row
// shifts the positions after it, so a stored number would then mean another text. Keys must stay
// unique, since the lookup stops at the first match and a second row with the same key would never
// be reached.
inline constexpr std::array<LanguageKeySpec, kLanguageKeyCount> kLanguageKeys{{
    {u"KLVUI01", 64, u"Dravik Quenvault"},
    {u"KLVUI02", 64, u"Status"},
    {u"KLVUI03", 64, u"Setup Area"},
    {u"KLVUI04", 64, u"Device Format"},
    {u"KLVUI05", 64, u"About Quenvault"},
    {u"KLVUI06", 64, u"Selected Device :"},
    {u"KLVUI07", 64, u"Device Capacity in total: "},
    {u"KLVUI09", 64, u"Setting"},
    {u"KLVUI0A", 64, u"Disk Config"},
    {u"KLVUI0B", 64, u"Change Password"},
    {u"KLVUI0C", 64, u"Drive in used, Device can not be configured."},
    {u"KLVUI0D", 64, u"Password Status : "},
    {u"KLVUI0E", 64, u"Protected Area Status : "},
    {u"KLVUI0F", 64, u"Set"},
    {u"KLVUI0G", 64, u"Not Set"},
    {u"KLVUI0H", 64, u"Locked"},
    {u"KLVUI0I", 64, u"Unlocked"},
    {u"KLVUI0J", 64, u"Format successfully."},
    {u"KLVUI0L", 128, u"Password is different between \"New Password\" and \"Confirm New Password\"."},
    {u"KLVUI0M", 128, u"Password hint can not leave empty."},
    {u"KLVUI0N", 256,
     u"After disk format, all data will be deleted and can not be recovered.\n"
     u"However, password and hints are kept the same."},
    {u"KLVUI0O", 128, u"Lock"},
    {u"KLVUI0P", 128, u"Unlock"},
    {u"KLVUI0Q", 128, u"Another Instance is Running!"},
    {u"KLVUI0R", 128, u"Device is not connected to PC.\nPlease disconnect the device and insert it again to PC."},
    {u"KLVS02", 64, u"Free Area"},
    {u"KLVS03", 64, u"Enter Password"},
    {u"KLVS04", 64, u"Change Language "},
    {u"KLVS05", 64, u"Protect Area"},
    {u"KLVS06", 64, u"Free Area\n(At least 32MB is required)"},
    {u"KLVS07", 64, u"Old Password"},
    {u"KLVS08", 64, u"New Password"},
    {u"KLVS09", 64, u"Confirm New Password"},
    {u"KLVS10", 64, u"Password Hint"},
    {u"KLVS11", 64, u"Forget your password?"},
    {u"KLVS12", 64, u"Login"},
    {u"KLVS14", 64, u"Format"},
    {u"KLVS16", 64, u"OK"},
    {u"KLVS17", 256,
     u"Please enter your existing password, then your new password. Choose a Hint that will help you "
     u"remember in case you lose your new password."},
    {u"KLVS18", 128, u"All data and Password will be erased!! Continue?"},
    {u"KLVS19", 256,
     u"Setup complete. Please unplug the Fendral from your computer. If you want to use your Private Zone, "
     u"pleae double-click the \"Dravik Quenvault.exe\" file and enter your password."},
    {u"KLVS20", 64, u"Password changed."},
    {u"KLVS23", 64, u"Incorrect password!!"},
    {u"KLVS24", 64, u"Formatting..."},
    {u"KLVS26", 256,
     u"Incorrect password has been entered more than 3 times! The program will back to the \"Status\" page.\n"
     u"Please unplug the USB Memory and try again, or you can reset the protected area size and password."},
    {u"KLVS30", 64, u"Please enter new password!!"},
    {u"KLVS31", 64, u"Device error!!"},
    {u"KLVS35", 256,
     u"Please enter your new password. Choose a Hint that will help you remember in case you lose your new "
     u"password."},
    {u"KLVS36", 256,
     u"You can use the slider to adjust protected and free area size.\nRed is protected area, gray is free "
     u"area.\n\nPlease note that the minimum size of limited free area is 32MB."},
    {u"KLVS37", 128, u"Setup complete. Please unplug the USB Memory from your computer."},
    {u"KLVS38", 128, u"All data will be erased!! Continue?"},
    {u"KLVS39", 128, u"Password Hint can't be over 21 characters. Excess characters will be cut off. Continue?"},
    {u"KLVS40", 128, u"The length can't be over 21 characters."},
    {u"KLVS41", 128, u"Invalid characters! Please enter again."},
    {u"KLVS42", 128, u"Protect area will be closed and locked, Continue?"},
    {u"KLVS43", 128, u"Unlocked protected area will all be closed. Continue?"},
    {u"KLVS44", 128, u"No Windows program is at hand: \"Dravik Quenvault.exe\" was not placed on the Free Area."},
    {u"KLVS45", 128, u"Another program is using this drive. Waiting for it to finish..."},
    {u"KLVS46", 128, u"Another program is using this drive. Please try again when it has finished."},
    {u"KLVS47", 64, u"Protected storage for your USB drive"},
    {u"KLVS48", 192,
     u"The password has been saved, but the drive did not open the Protected Area. It stays locked; unlock it with the "
     u"new password."},
    {u"KLVS51", 128,
     u"The drive's areas do not match its area table: an earlier setup did not finish. Please run Setup again."},
    {u"KLVS52", 192,
     u"The drive went away while the new password was being saved: the new password may be in force. Plug the drive in "
     u"again and try the new password first."},
    {u"KLVS53", 64, u"Command:"},
    {u"KLVS54", 64, u"The drive answered:"},
    {u"KLVS55", 64, u"Being written:"},
    {u"KLVS56", 128, u"The drive took the write but did not keep it."},
    {u"KLVS57", 64, u"Area table"},
    {u"KLVS58", 64, u"Area layout"},
    {u"KLVS59", 64, u"Password record"},
    {u"KLVS60", 192,
     u"Incorrect password!! The drive went away while a new password was being saved: the new password may be in "
     u"force. Try the new password first."},
    {u"KLVS61", 64, u"Open the Protected Area after unlocking"},
    {u"KLVS62", 192,
     u"The Protected Area is in use and stays open. Close these programs or leave its folder, then lock again:"},
}};

// Position of a key in kLanguageKeys; exact, case-sensitive match.
std::optional<std::size_t> languageKeyIndex(std::u16string_view key);

}  // namespace qv
