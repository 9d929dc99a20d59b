// Code-page conversions through iconv.
#include <iconv.h>

#include <cerrno>

#include "lang/CodePages.h"
#include "util/Secret.h"

namespace qv {
namespace {

// One iconv conversion descriptor, closed on destruction.
class Iconv {
public:
    // iconv_open takes the target before the source: decoding passes "UTF-16LE" first, encoding
    // passes it second.
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        // A failed iconv_open leaves no descriptor to close.
        if (valid()) iconv_close(cd_);
    }
    // A copy would close the same descriptor a second time.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Returns (size_t)-1 with errno set like iconv(3).
    std::size_t convert(char** in, std::size_t* inLeft, char** out, std::size_t* outLeft) {
        return iconv(cd_, in, inLeft, out, outLeft);
    }

private:
    iconv_t cd_;
};

// Joins byte pairs low byte first, so 41 00 gives U+0041 whatever the machine's own byte order. An
// odd last byte is dropped.
void appendUtf16LeBytes(std::u16string& out, const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto lo = static_cast<unsigned char>(bytes[i]);
        const auto hi = static_cast<unsigned char>(bytes[i + 1]);
        out.push_back(static_cast<char16_t>((hi << 8) | lo));
    }
}

}  // namespace

// Tries the decoding direction, from the named code page to UTF-16LE; the descriptor is closed
// again on return.
bool codePageKnown(const std::string& name) {
    Iconv cd("UTF-16LE", name.c_str());
    return cd.valid();
}

std::optional<std::u16string> decodeCodePage(const std::string& name, std::span<const std::uint8_t> bytes) {
    Iconv cd("UTF-16LE", name.c_str());
    if (!cd.valid()) return std::nullopt;
    // iconv wants a pointer to non-const char, hence the copy.
    std::vector<char> input(bytes.begin(), bytes.end());
    std::u16string text;
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t rc = cd.convert(&in, &inLeft, &out, &outLeft);
        // Saved at once: the append below may allocate and change errno.
        int err = errno;
        appendUtf16LeBytes(text, buffer, sizeof buffer - outLeft);
        if (rc != static_cast<std::size_t>(-1)) break;
        // The buffer is full, the input is not at fault: in and inLeft already stand at the next
        // unread byte, and the next round starts with an empty buffer.
        if (err == E2BIG) continue;
        // An invalid or incomplete sequence: mark it and go on after its first byte.
        text.push_back(kReplacementCharacter);
        ++in;
        --inLeft;
        // Puts the descriptor back in its initial state, so the bad bytes do not colour what
        // follows.
        cd.convert(nullptr, nullptr, nullptr, nullptr);
    }
    return text;
}

CodecResult encodeToCodePage(std::u16string_view text, const std::string& name, std::vector<std::uint8_t>& out,
                             std::size_t maxBytes) {
    Iconv cd(name.c_str(), "UTF-16LE");
    if (!cd.valid()) return CodecResult::failure(CodecError::UnknownCodePage);

    // Both buffers are sized once so no copy of the text is left behind by a reallocation.
    std::vector<char> input(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        input[2 * i] = static_cast<char>(text[i] & 0xFF);
        input[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    // Four bytes for each unit and 16 to spare: 3 units give 6 input and 28 output bytes. A result
    // needing more would stop with E2BIG and be reported as Unconvertible.
    std::vector<char> output(text.size() * 4 + 16);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* outPtr = output.data();
    std::size_t outLeft = output.size();
    std::size_t rc = cd.convert(&in, &inLeft, &outPtr, &outLeft);
    // With the input used up, this writes the closing shift sequence a stateful code page may
    // need; those bytes count in produced.
    if (rc == 0) rc = cd.convert(nullptr, nullptr, &outPtr, &outLeft);
    std::size_t produced = output.size() - outLeft;

    CodecResult result = CodecResult::success();
    // A non-zero count means characters were replaced by look-alikes: refused as well.
    if (rc != 0 || inLeft != 0) {
        result = CodecResult::failure(CodecError::Unconvertible);
    } else if (produced > maxBytes) {
        result = CodecResult::failure(CodecError::TooLong);
    } else {
        out.reserve(produced);
        out.assign(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(produced));
    }
    // Reached on success and on both failures above, so neither working copy outlives the call
    // unwiped.
    secureWipe(input.data(), input.size());
    secureWipe(output.data(), output.size());
    return result;
}

}  // namespace qv
