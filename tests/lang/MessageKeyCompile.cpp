// Built by MessageKeyCompile.cmake once per case, never linked: a key named
// in code is checked when it is compiled. Case 0 must compile; every other
// case must be refused, each for its own reason.
#include <string>

#include "lang/MessageKey.h"

namespace qv {
inline int show(MessageKey key) { return static_cast<int>(key.index()); }
}  // namespace qv

int main() {
#if QV_CASE == 0  // a constant of the table
    return qv::show(qv::msg::KLVS31) + qv::show(qv::MessageKey(u"KLVUI0R"));
#elif QV_CASE == 1  // a misspelt constant
    return qv::show(qv::msg::KLVS32);
#elif QV_CASE == 2  // a key spelt out that the table lacks
    return qv::show(qv::MessageKey(u"KLVS32"));
#elif QV_CASE == 3  // a string where a key belongs
    return qv::show("KLVS31");
#elif QV_CASE == 4  // a UTF-16 string where a key belongs
    return qv::show(u"KLVS31");
#elif QV_CASE == 5  // a key read at run time
    const std::u16string name = u"KLVS31";
    return qv::show(qv::MessageKey(name));
#endif
}
