// How the effect gets its editor: the editor library provides createEditor; without it a fallback answers
// none.
#pragma once

namespace vst {
class AEffEditor;
}

namespace ferrox {

class EditorHooks;
class Vesk;

// Construction thread, with the effect's lock held. Creates the editor for effect: *editorOut receives the
// object the dispatcher drives (the effect takes ownership), the answer is the same object's hooks. Both null
// when no editor can be made; the effect then runs without one.
EditorHooks* createEditor(Vesk& effect, vst::AEffEditor** editorOut);

} // namespace ferrox
