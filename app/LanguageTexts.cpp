/*
 * Reads each text from the language table as UTF-8.
 */
#include "app/LanguageTexts.h"

#include <vector>

#include "lang/TextCodec.h"
#include "util/Secret.h"

namespace qv {

std::string LanguageTexts::text(MessageKey key) const { return table_.utf8(key); }

}  // namespace qv
