// Resonant state-variable filter: reset; the per-sample steps are inline in the header.
#include "engine/Filter.h"

namespace ferrox {

void filterReset(FilterState& f) {
    f = FilterState{};
}

} // namespace ferrox
