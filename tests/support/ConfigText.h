#pragma once
// The shipped drive configuration's text with another USB product ID, so that
// each copy a lookup test lays out is recognised by what it reads back.
#include <fstream>
#include <sstream>
#include <string>
#include "TestPaths.h"

namespace qv::testing {

inline std::string configWithProduct(const std::string& product) {
    std::ifstream in(QV_TEST_SOURCE_DIR "/config/quenvault.conf");
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    const std::size_t at = text.find("\nusb_product_id");
    const std::size_t end = text.find('\n', at + 1);
    return text.replace(at + 1, end - at - 1, "usb_product_id = " + product);
}

}  // namespace qv::testing
