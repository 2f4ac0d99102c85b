// The editor library's createEditor: the window notices go in first, then the editor is made.
#include "editor/EditorFactory.h"

#include "editor/Editor.h"
#include "editor/WindowNotice.h"

#include <type_traits>

namespace ferrox {

static_assert(std::is_same_v<decltype(&createEditor), EditorFactory>, "createEditor is an EditorFactory");

EditorHooks* createEditor(CPresetSystemEffect& effect, EditorServices& services,
                          vst::AEffEditor** editorOut) {
    installWindowNotice();
    auto* editor = new Editor(&effect, &services);
    if (editorOut) *editorOut = editor;
    return editor;
}

} // namespace ferrox
