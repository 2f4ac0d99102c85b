// A recording editor, made by the effect through the editor factory in place of the real one.
#include "tests/effect/FakeEditor.h"

#include "presets/PresetSystemEffect.h"

namespace ferrox {
namespace test {

EditorHooks* makeRecordingEditor(CPresetSystemEffect& effect, EditorServices& services,
                                 vst::AEffEditor** editorOut) {
    (void)services;
    // With makeEditors false, both the out pointer and the returned hooks are null, so the effect
    // gets no editor of either kind.
    if (!RecordingEditor::makeEditors) {
        *editorOut = nullptr;
        return nullptr;
    }
    auto* editor = new RecordingEditor(&effect);
    RecordingEditor::last = editor;
    *editorOut = editor;
    // One object goes out through two base classes, AEffEditor by editorOut and EditorHooks by the
    // return value; the two pointers can differ in address.
    return editor;
}

std::atomic<bool> RecordingEditor::makeEditors{true};
std::atomic<RecordingEditor*> RecordingEditor::last{nullptr};
std::atomic<int> RecordingEditor::deleted{0};

RecordingEditor::~RecordingEditor() {
    RecordingEditor* self = this;
    // Clears last only while it still names this editor: if a newer one was made first, last stays
    // on that.
    last.compare_exchange_strong(self, nullptr);
    ++deleted;
}

void RecordingEditor::record(EditorEvent event) {
    std::lock_guard<std::mutex> guard(mutex);
    log.push_back(std::move(event));
}

std::vector<EditorEvent> RecordingEditor::events() const {
    std::lock_guard<std::mutex> guard(mutex);
    return log;
}

void RecordingEditor::clear() {
    std::lock_guard<std::mutex> guard(mutex);
    log.clear();
}

} // namespace test
} // namespace ferrox
