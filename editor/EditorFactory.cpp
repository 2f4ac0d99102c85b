// The editor library's createEditor: the window notices go in first, then the editor is made.
#include "effect/EditorFactory.h"

#include "editor/Editor.h"
#include "editor/WindowNotice.h"

namespace ferrox {

EditorHooks* createEditor(Vesk& effect, vst::AEffEditor** editorOut) {
    installWindowNotice();
    auto* editor = new Editor(&effect);
    if (editorOut) *editorOut = editor;
    return editor;
}

} // namespace ferrox
