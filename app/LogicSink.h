#pragma once
// The user actions of a window handed to the window logic, one call each
// (app/README.md, "What a front end calls"). The program adds what is its
// own: the language box's change and the close button.
#include "app/TFm_Main.h"
#include "app/ViewEvents.h"

namespace qv {

// The sink's actions on the controls, calling into `logic` (which outlives the sink).
EventSink logicSink(TFm_Main& logic);

}  // namespace qv
