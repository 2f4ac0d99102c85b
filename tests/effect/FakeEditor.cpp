// A recording editor, made by the effect through the editor factory in place of the real one.
#include "tests/effect/FakeEditor.h"

#include "effect/EditorFactory.h"
#include "effect/Vesk.h"

namespace ferrox {

EditorHooks* createEditor(Vesk& effect, vst::AEffEditor** editorOut) {
    if (!test::RecordingEditor::makeEditors) {
        *editorOut = nullptr;
        return nullptr;
    }
    auto* editor = new test::RecordingEditor(&effect);
    test::RecordingEditor::last = editor;
    *editorOut = editor;
    return editor;
}

namespace test {

std::atomic<bool> RecordingEditor::makeEditors{true};
std::atomic<RecordingEditor*> RecordingEditor::last{nullptr};
std::atomic<int> RecordingEditor::deleted{0};

RecordingEditor::~RecordingEditor() {
    RecordingEditor* self = this;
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
