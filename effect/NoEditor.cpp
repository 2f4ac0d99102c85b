// Editor factory for builds without the editor library: the effect runs without an editor.
#include "effect/EditorFactory.h"

namespace ferrox {

EditorHooks* createEditor(Vesk& effect, vst::AEffEditor** editorOut) {
    (void)effect;
    if (editorOut) *editorOut = nullptr;
    return nullptr;
}

} // namespace ferrox
