// A recording editor for in-process effect tests: what the effect tells its editor, in order.
#pragma once

#include "presets/EditorHooks.h"
#include "presets/EditorServices.h"
#include "vst/AEffEditor.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace ferrox::test {

struct EditorEvent {
    std::string what; // "setParameter", "programWillLoad", "tempoChanged", "programNameChanged"
    int index;
    float value;
    std::string text;
};

class RecordingEditor : public vst::AEffEditor, public EditorHooks {
public:
    explicit RecordingEditor(vst::AudioEffect* effect) : vst::AEffEditor(effect) {}
    ~RecordingEditor() override;

    void setParameter(int index, float value) override { record({"setParameter", index, value, {}}); }
    void programWillLoad() override { record({"programWillLoad", 0, 0.0f, {}}); }
    void tempoChanged(float tempoNorm) override { record({"tempoChanged", 0, tempoNorm, {}}); }
    void programNameChanged(int program, const char* name) override {
        record({"programNameChanged", program, 0.0f, name ? name : ""});
    }

    std::vector<EditorEvent> events() const;
    void clear();

    // Whether the next effect made gets an editor, and the last one made (null after it was deleted).
    static std::atomic<bool> makeEditors;
    static std::atomic<RecordingEditor*> last;
    static std::atomic<int> deleted;

private:
    void record(EditorEvent event);
    mutable std::mutex mutex;
    std::vector<EditorEvent> log;
};

// The EditorFactory the in-process effects are made with: a RecordingEditor unless makeEditors is false.
EditorHooks* makeRecordingEditor(CPresetSystemEffect& effect, EditorServices& services,
                                 vst::AEffEditor** editorOut);

} // namespace ferrox::test
