#include "ui/ModalDepth.h"

namespace qv::ui {
namespace {
int depth = 0;  // the user-interface thread only
}

int modalDepth() { return depth; }
ModalScope::ModalScope() { ++depth; }
ModalScope::~ModalScope() { --depth; }

}  // namespace qv::ui
